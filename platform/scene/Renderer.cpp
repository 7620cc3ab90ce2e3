#include "platform/scene/Renderer.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <unordered_map>

#include "platform/scene/ColorSpace.h"
#include "platform/scene/SceneError.h"

namespace vantrelle::scene {

namespace {

// Lux to the renderer's linear radiance: a white matte surface square to a 2,600 lux light
// returns about 0.6 before tone mapping, which leaves room for the environment's light.
constexpr float radiancePerLux = 1 / 1300.0f;
// The shadow map covers the casters near the camera (the case and its disks), so a modest
// map gives them sub-millimetre texels; its filter is sized in texels to match.
constexpr int shadowSize = 1024;
// While most of the picture moves on a software rasteriser, the light's maps are drawn at
// half the size and read with one comparison: about as soft an edge, at a quarter of the
// cost of drawing them and a third of reading them.
constexpr int coarseShadowSize = shadowSize / 2;
// A translucent caster (the smoked lid) holds back this part of its opacity of the light.
constexpr float veilStrength = 0.5f;

constexpr const char* meshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
void main() {
  vec4 world = uModel * vec4(aPosition, 1.0);
  vWorld = world.xyz;
  vNormal = uNormalMatrix * aNormal;
  vUv = aUv;
  gl_Position = uViewProjection * world;
}
)";

constexpr const char* fragmentVersion = "#version 330 core\n";
constexpr const char* coarseFragment = "#define COARSE\n";

constexpr const char* commonFragment = R"(
const float PI = 3.14159265;
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
uniform vec3 uBaseColor;
uniform bool uHasTexture;
uniform sampler2D uTexture;
uniform float uOpacity;
out vec4 fragColor;
uniform bool uEncodeSrgb;
vec3 encodeSrgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
}
vec4 finish(vec3 linear, float alpha) {
  // Premultiplied alpha; an sRGB framebuffer encodes by itself.
  vec3 c = uEncodeSrgb ? encodeSrgb(linear) : linear;
  return vec4(c * alpha, alpha);
}
)";

constexpr const char* physicalFragment = R"(
uniform float uRoughness;
uniform float uMetallic;
uniform vec3 uCameraPosition;
uniform bool uHasLight;
uniform vec3 uLightDirection;
uniform vec3 uLightRadiance;
uniform bool uHasShadow;
uniform sampler2DShadow uShadowMap;
uniform mat4 uShadowMatrix;
uniform float uShadowBias;
uniform bool uHasVeil;
uniform sampler2DShadow uVeilMap;
uniform float uVeilStrength;
uniform bool uHasEnvironment;
uniform sampler2DArray uEnvironment;
uniform float uEnvironmentScale;

vec2 equirect(vec3 d) {
  return vec2(atan(d.x, -d.z) / (2.0 * PI) + 0.5, acos(clamp(d.y, -1.0, 1.0)) / PI);
}
vec3 radiance(vec3 d, float level) {
  vec2 uv = equirect(d);
  float l0 = floor(level);
  float l1 = min(l0 + 1.0, 5.0);
  vec3 lower = texture(uEnvironment, vec3(uv, l0)).rgb;
  // A roughness that falls on a level (the matte desk, on the last one) needs one lookup.
  if (l1 == l0 || level == l0) return lower;
  return mix(lower, texture(uEnvironment, vec3(uv, l1)).rgb, level - l0);
}
float ggx(float nh, float a) {
  float a2 = a * a;
  float d = nh * nh * (a2 - 1.0) + 1.0;
  return a2 / (PI * d * d);
}
float visibility(float nv, float nl, float a) {
  float k = a * 0.5;
  return 0.25 / ((nv * (1.0 - k) + k) * (nl * (1.0 - k) + k));
}
vec3 fresnel(float c, vec3 f0) {
  return f0 + (1.0 - f0) * pow(1.0 - c, 5.0);
}
// Split-sum environment BRDF, analytic fit.
vec2 environmentBrdf(float roughness, float nv) {
  const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
  const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
  vec4 r = roughness * c0 + c1;
  float a004 = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
  return vec2(-1.04, 1.04) * a004 + r.zw;
}
// Four depth comparisons, each filtered by the hardware over 2 × 2 texels, together a soft
// edge four texels wide; on the coarse map, one comparison over texels twice as wide.
float filtered(sampler2DShadow map, vec3 p) {
#ifdef COARSE
  return texture(map, p);
#else
  vec2 texel = 1.0 / vec2(textureSize(map, 0));
  return 0.25 * (texture(map, vec3(p.xy + vec2(-1.0, -1.0) * texel, p.z)) +
                 texture(map, vec3(p.xy + vec2(1.0, -1.0) * texel, p.z)) +
                 texture(map, vec3(p.xy + vec2(-1.0, 1.0) * texel, p.z)) +
                 texture(map, vec3(p.xy + vec2(1.0, 1.0) * texel, p.z)));
#endif
}
float shadow(vec3 n) {
  if (!uHasShadow) return 1.0;
  vec4 p = uShadowMatrix * vec4(vWorld + n * 0.0006, 1.0);
  if (p.z >= 1.0) return 1.0;
  vec3 q = vec3(p.xy, p.z - uShadowBias);
  float lit = filtered(uShadowMap, q);
  if (uHasVeil && lit > 0.0) lit *= 1.0 - uVeilStrength * (1.0 - texture(uVeilMap, q));
  return lit;
}
// Hue-preserving tone curve: linear through the mid tones, soft towards white.
vec3 tone(vec3 c) {
  float low = min(c.r, min(c.g, c.b));
  float offset = low < 0.08 ? low - 6.25 * low * low : 0.04;
  c -= offset;
  float peak = max(c.r, max(c.g, c.b));
  const float start = 0.76;
  if (peak < start) return c;
  const float d = 1.0 - start;
  float newPeak = 1.0 - d * d / (peak + d - start);
  c *= newPeak / peak;
  float g = 1.0 - 1.0 / (0.15 * (peak - newPeak) + 1.0);
  return mix(c, vec3(newPeak), g);
}
void main() {
  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
  vec3 v = normalize(uCameraPosition - vWorld);
  vec4 tex = uHasTexture ? texture(uTexture, vUv) : vec4(1.0);
  vec3 albedo = uBaseColor * tex.rgb;
  float alpha = uOpacity * tex.a;
  float roughness = clamp(uRoughness, 0.045, 1.0);
  float a = roughness * roughness;
  vec3 f0 = mix(vec3(0.04), albedo, uMetallic);
  vec3 diffuse = albedo * (1.0 - uMetallic);
  float nv = max(dot(n, v), 1e-4);
  vec3 color = vec3(0.0);
  if (uHasLight) {
    vec3 l = uLightDirection;
    vec3 h = normalize(l + v);
    float nl = max(dot(n, l), 0.0);
    vec3 f = fresnel(max(dot(v, h), 0.0), f0);
    vec3 specular = ggx(max(dot(n, h), 0.0), a) * visibility(nv, nl, a) * f;
    if (nl > 0.0)
      color += ((1.0 - f) * diffuse / PI + specular) * uLightRadiance * nl * shadow(n);
  }
  if (uHasEnvironment) {
    vec3 irradiance = texture(uEnvironment, vec3(equirect(n), 6.0)).rgb;
    vec3 prefiltered = radiance(reflect(-v, n), roughness * 5.0);
    vec2 ab = environmentBrdf(roughness, nv);
    color += (diffuse * irradiance + prefiltered * (f0 * ab.x + ab.y)) * uEnvironmentScale;
  }
  fragColor = finish(tone(color), alpha);
}
)";

constexpr const char* unlitFragment = R"(
void main() {
  vec4 tex = uHasTexture ? texture(uTexture, vUv) : vec4(1.0);
  fragColor = finish(uBaseColor * tex.rgb, uOpacity * tex.a);
}
)";

constexpr const char* depthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uModel;
uniform mat4 uViewProjection;
void main() { gl_Position = uViewProjection * uModel * vec4(aPosition, 1.0); }
)";

constexpr const char* depthFragment = R"(#version 330 core
void main() {}
)";

[[noreturn]] void fail(const std::string& what) {
    throw SceneError(SceneError::Kind::renderer, what);
}

GLuint compile(GLenum kind, std::initializer_list<const char*> parts, const char* name) {
    const GLuint shader = glCreateShader(kind);
    std::vector<const char*> sources(parts);
    glShaderSource(shader, GLsizei(sources.size()), sources.data(), nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        glDeleteShader(shader);
        fail(std::string("The ") + name + " shader does not compile: " + log);
    }
    return shader;
}

GLuint link(GLuint vertex, GLuint fragment, const char* name) {
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[4096] = {};
        glGetProgramInfoLog(program, sizeof log - 1, nullptr, log);
        glDeleteProgram(program);
        fail(std::string("The ") + name + " shaders do not link: " + log);
    }
    return program;
}

void checkErrors(const char* when) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return;
    while (glGetError() != GL_NO_ERROR) {
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", error);
    fail(std::string("OpenGL reported error ") + code + " while " + when + ".");
}

Vec3 linear(Color c) {
    return {srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b)};
}

std::array<float, 9> normalMatrix(const Mat4& model) {
    const Mat4 inv = model.inverse();
    std::array<float, 9> n{};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) n[c * 3 + r] = inv.at(c, r); // transpose of the inverse
    return n;
}

// A linked program and the locations of its uniforms, looked up once.
struct Program {
    GLuint id = 0;
    struct {
        GLint model, viewProjection, normalMatrix, baseColor, opacity, hasTexture, texture,
            encodeSrgb, roughness, metallic, cameraPosition, hasLight, lightDirection,
            lightRadiance, hasShadow, shadowMap, shadowMatrix, shadowBias, hasVeil, veilMap,
            veilStrength, hasEnvironment, environment, environmentScale;
    } u{};
    void locate() {
        auto at = [this](const char* name) { return glGetUniformLocation(id, name); };
        u = {at("uModel"),          at("uViewProjection"), at("uNormalMatrix"),
             at("uBaseColor"),      at("uOpacity"),        at("uHasTexture"),
             at("uTexture"),        at("uEncodeSrgb"),     at("uRoughness"),
             at("uMetallic"),       at("uCameraPosition"), at("uHasLight"),
             at("uLightDirection"), at("uLightRadiance"),  at("uHasShadow"),
             at("uShadowMap"),      at("uShadowMatrix"),   at("uShadowBias"),
             at("uHasVeil"),        at("uVeilMap"),        at("uVeilStrength"),
             at("uHasEnvironment"), at("uEnvironment"),    at("uEnvironmentScale")};
    }
};

struct GpuMesh {
    std::weak_ptr<const Mesh> source;
    GLuint vao = 0, vbo = 0, ebo = 0;
    GLsizei count = 0;
};

template <class T> struct GpuObject {
    std::weak_ptr<const T> source;
    GLuint name = 0;
    std::size_t bytes = 0; // of the pixels given to GL
};

struct Drawable {
    const Entity* entity;
    Mat4 model;
    const Mesh* mesh;
    const Material* material;
    const Entity* lightSource;
    float depth; // distance from the camera, for sorting
};

const Material& defaultMaterial() {
    static const Material m;
    return m;
}

// Where a frame is seen from.
struct View {
    Vec3 eye;
    Mat4 viewProjection;
};

View viewFrom(const Entity& cameraEntity, const RenderTarget& target) {
    const PerspectiveCamera lens = cameraEntity.camera.value_or(PerspectiveCamera{});
    const Mat4 cameraWorld = cameraEntity.worldMatrix();
    const Mat4 projection =
        Mat4::perspective(lens.fieldOfViewDegrees * std::numbers::pi_v<float> / 180,
                          float(target.width) / float(target.height), lens.near, lens.far);
    return {cameraWorld.point({0, 0, 0}), projection * cameraWorld.inverse()};
}

// What a frame draws: the enabled meshes, opaque ones in the scene's order and transparent
// ones far to near, and the first enabled directional light. Drawing the opaque ones near to
// far saves nothing measurable on llvmpipe with multisampling, which shades the fragments
// that the depth test then hides whatever the order.
struct Collection {
    std::vector<Drawable> opaque, transparent;
    const Entity* sun = nullptr;
    Mat4 sunWorld;
};

void collectInto(Collection& c, const Entity& e, const Mat4& parentWorld, Vec3 eye) {
    if (!e.enabled) return;
    const Mat4 world = parentWorld * e.transform.matrix();
    if (e.directionalLight && !c.sun) {
        c.sun = &e;
        c.sunWorld = world;
    }
    if (e.model && e.model->mesh && !e.model->mesh->indices().empty()) {
        const Material* m = e.model->materials.empty() || !e.model->materials[0]
                                ? &defaultMaterial()
                                : e.model->materials[0].get();
        const Vec3 centre =
            world.point((e.model->mesh->bounds().min + e.model->mesh->bounds().max) * 0.5f);
        Drawable d{
            &e, world, e.model->mesh.get(), m, e.lightSource.lock().get(), length(centre - eye)};
        (m->transparent ? c.transparent : c.opaque).push_back(d);
    }
    for (const auto& child : e.children()) collectInto(c, *child, world, eye);
}

Collection collect(const Entity& root, Vec3 eye) {
    Collection c;
    collectInto(c, root, root.parent() ? root.parent()->worldMatrix() : Mat4{}, eye);
    std::stable_sort(c.transparent.begin(), c.transparent.end(),
                     [](const Drawable& a, const Drawable& b) { return a.depth > b.depth; });
    return c;
}

// Whether a transparent mesh darkens the light behind it: lit surfaces of some opacity do;
// unlit decals only show a picture and cast nothing.
bool castsVeil(const Drawable& d) {
    return d.material->kind == Material::Kind::physical && d.material->opacity > 0;
}

// How the frame's meshes are lit by the directional light, if there is one.
struct Lighting {
    bool hasSun = false;
    Vec3 toLight{0, 1, 0};
    Vec3 radiance;
    bool shadowed = false;
    Mat4 shadowMatrix; // world to shadow-map texture space
    float shadowBias = 0;
    bool veiled = false; // translucent casters hold back part of the light
    float veil = 0;
    Mat4 toLightSpace, fromLightSpace; // the light looks down its −z
    float texel = 0;                   // a shadow-map texel, in metres
    // What the maps show, drawn only once a frame knows which maps it reads.
    Mat4 lightViewProjection;
    std::vector<const Drawable*> solid, veiling;
    Bounds casters; // in light space
    float reach = 0, depthBias = 0;
};

// Fits the light's projection around a box of light space that holds every caster.
void fitShadow(Lighting& l, const Bounds& box) {
    const float margin = 0.01f;
    l.texel = std::max(box.max.x - box.min.x, box.max.y - box.min.y) / float(shadowSize) +
              2 * margin / float(shadowSize);
    const Mat4 lightProjection =
        Mat4::orthographic(box.min.x - margin, box.max.x + margin, box.min.y - margin,
                           box.max.y + margin, -box.max.z - l.reach, -box.min.z + l.reach);
    l.lightViewProjection = lightProjection * l.toLightSpace;
    Mat4 bias; // clip space to texture space
    bias.m = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};
    l.shadowMatrix = bias * l.lightViewProjection;
    const float depthRange = (-box.min.z + l.reach) - (-box.max.z - l.reach);
    l.shadowBias = l.depthBias * 0.0015f / depthRange;
}

bool holds(const Bounds& outer, const Bounds& inner) {
    return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && outer.min.z <= inner.min.z &&
           inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

// A rectangle of a target's pixels, x0..x1 by y0..y1 (ends excluded), rows from the bottom.
struct PixelRect {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;

    static PixelRect whole(int width, int height) { return {0, 0, width, height}; }
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    long long area() const { return empty() ? 0 : (long long)(x1 - x0) * (y1 - y0); }
    void add(const PixelRect& r) {
        if (r.empty()) return;
        x0 = std::min(x0, r.x0);
        y0 = std::min(y0, r.y0);
        x1 = std::max(x1, r.x1);
        y1 = std::max(y1, r.y1);
    }
    bool meets(const PixelRect& r) const {
        return !empty() && !r.empty() && x0 < r.x1 && r.x0 < x1 && y0 < r.y1 && r.y0 < y1;
    }
    PixelRect within(int width, int height) const {
        PixelRect r{std::max(x0, 0), std::max(y0, 0), std::min(x1, width), std::min(y1, height)};
        return r.empty() ? PixelRect{} : r;
    }
};

// The pixels a box of the world can cover, with a margin for multisampled edges; the whole
// target when part of the box lies behind the eye.
PixelRect onScreen(const Bounds& b, const Mat4& viewProjection, int width, int height) {
    if (b.empty()) return {};
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const Mat4& m = viewProjection;
    for (int i = 0; i < 8; ++i) {
        const Vec3 p{i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y,
                     i & 4 ? b.max.z : b.min.z};
        const float w = m.at(3, 0) * p.x + m.at(3, 1) * p.y + m.at(3, 2) * p.z + m.at(3, 3);
        if (!(w > 1e-6f)) return PixelRect::whole(width, height);
        const float x = (m.at(0, 0) * p.x + m.at(0, 1) * p.y + m.at(0, 2) * p.z + m.at(0, 3)) / w;
        const float y = (m.at(1, 0) * p.x + m.at(1, 1) * p.y + m.at(1, 2) * p.z + m.at(1, 3)) / w;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    const float w = float(width), h = float(height);
    auto pixel = [](float v) { return int(std::clamp(v, -1e6f, 1e6f)); };
    return PixelRect{
        pixel(std::floor((x0 + 1) * 0.5f * w)) - 2, pixel(std::floor((y0 + 1) * 0.5f * h)) - 2,
        pixel(std::ceil((x1 + 1) * 0.5f * w)) + 2, pixel(std::ceil((y1 + 1) * 0.5f * h)) + 2}
        .within(width, height);
}

// One caster as the light sees it.
struct Cast {
    std::uint64_t mesh;
    std::array<float, 16> model;
    bool operator==(const Cast&) const = default;
};

// A depth map the light sees, `size` texels square, kept until what it shows moves.
struct ShadowMap {
    explicit ShadowMap(int texels) : size(texels) {}
    int size;
    GLuint texture = 0, framebuffer = 0;
    // What the map was last drawn from: the light's projection and every caster's mesh and
    // pose. The same again draws nothing.
    std::array<float, 16> projection{};
    std::vector<Cast> casts;
    std::vector<PixelRect> texels; // where each caster lies on the map

    void release() {
        glDeleteTextures(1, &texture);
        glDeleteFramebuffers(1, &framebuffer);
        texture = framebuffer = 0;
        casts.clear();
    }
};

// A mesh as a view's frame drew it: what the next frame compares to see what changed.
struct Shown {
    const Entity* entity;
    std::uint64_t mesh;
    const Material* material;
    std::shared_ptr<const Material> holds; // keeps `material` from meaning another one
    std::uint64_t environment;
    float environmentScale;
    std::array<float, 16> model;
    Bounds world;

    bool sameAs(const Shown& o) const {
        return mesh == o.mesh && material == o.material && environment == o.environment &&
               environmentScale == o.environmentScale && model == o.model;
    }
};

// Where a view's frames are drawn: a multisampled colour and depth buffer for the finished
// picture, the single-sampled picture it resolves into (with a depth buffer of its own for
// the parts drawn without multisampling), and one of half the size for frames in which
// most of the picture moves, whose corner also takes the frames drawn smaller still.
// A view that becomes smaller is drawn in the corner of the buffers it has: on a software
// rasteriser new buffers are cleared whole as they are made, which for the multisampled ones
// took longer than the frame itself when a panel narrowed the view.
struct ViewBuffers {
    enum Level { multisampled, picture, small };
    GLuint framebuffers[3] = {0, 0, 0};
    GLuint buffers[6] = {0, 0, 0, 0, 0, 0};
    int width = 0, height = 0;
    int madeWidth = 0, madeHeight = 0; // the size the buffers were made at
    bool srgb = false;

    RenderTarget sized(Level level, int w, int h) const {
        return level == small ? RenderTarget{framebuffers[small], (w + 1) / 2, (h + 1) / 2, srgb}
                              : RenderTarget{framebuffers[level], w, h, srgb};
    }
    // The small buffer's corner that holds a picture `scale` times smaller, 2 or more.
    RenderTarget reduced(int scale) const {
        return {framebuffers[small], (width + scale - 1) / scale, (height + scale - 1) / scale,
                srgb};
    }
    RenderTarget target(Level level) const { return sized(level, width, height); }
    // Whether the size or the colour changed, which leaves nothing in them to keep. They are
    // made anew, at least as large as before, only when they are too small or of another
    // colour.
    bool make(int w, int h, bool srgbColor, int wanted) {
        if (framebuffers[0] && srgbColor == srgb && w <= madeWidth && h <= madeHeight) {
            const bool changed = w != width || h != height;
            width = w;
            height = h;
            return changed;
        }
        const bool larger = framebuffers[0] && srgbColor == srgb;
        const int madeW = larger ? std::max(w, madeWidth) : w;
        const int madeH = larger ? std::max(h, madeHeight) : h;
        release();
        GLint most = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &most);
        width = w;
        height = h;
        madeWidth = madeW;
        madeHeight = madeH;
        srgb = srgbColor;
        const GLenum color = srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
        glGenRenderbuffers(6, buffers);
        glGenFramebuffers(3, framebuffers);
        for (int i = 0; i < 3; ++i) {
            const RenderTarget t = sized(Level(i), madeWidth, madeHeight);
            const int samples = i == multisampled ? std::clamp(wanted, 0, int(most)) : 0;
            glBindRenderbuffer(GL_RENDERBUFFER, buffers[2 * i]);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, color, t.width, t.height);
            glBindRenderbuffer(GL_RENDERBUFFER, buffers[2 * i + 1]);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24,
                                             t.width, t.height);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      buffers[2 * i]);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                      buffers[2 * i + 1]);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                release();
                fail("The view's buffers cannot be made.");
            }
        }
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        return true;
    }
    void release() {
        madeWidth = madeHeight = 0;
        glDeleteFramebuffers(3, framebuffers);
        glDeleteRenderbuffers(6, buffers);
        std::fill(std::begin(framebuffers), std::end(framebuffers), 0u);
        std::fill(std::begin(buffers), std::end(buffers), 0u);
    }
};

// A view's last frame.
// When more than this part of the picture moves, what moved is drawn at half the size: a
// software rasteriser would take longer than a frame may to draw it at full size. When more
// than the larger part moves (the lid turning, the disks flipping through the case), it is
// drawn at a third of the size, which still takes the time of a frame at half.
constexpr double smallShare = 0.1, smallerShare = 0.5;

struct Kept {
    ViewBuffers buffers;
    bool drawn = false;         // the picture shows `shown` with `setting`
    PixelRect unfinished;       // where it was drawn without multisampling since
    std::vector<float> setting; // the target, the eye and the light it was drawn with
    std::vector<Shown> shown;
};

} // namespace

struct Renderer::State {
    Program physical, coarsePhysical, unlit, depth;
    bool software = false;
    Kept kept;
    std::unordered_map<std::uint64_t, GpuMesh> meshes;
    std::unordered_map<std::uint64_t, GpuObject<Texture>> textures;
    std::unordered_map<std::uint64_t, GpuObject<Environment>> environments;
    ShadowMap shadow{shadowSize}, veil{shadowSize};
    ShadowMap coarseShadow{coarseShadowSize}, coarseVeil{coarseShadowSize};

    ~State() {
        for (auto& [id, m] : meshes) release(m);
        for (auto& [id, t] : textures) glDeleteTextures(1, &t.name);
        for (auto& [id, e] : environments) glDeleteTextures(1, &e.name);
        for (ShadowMap* map : {&shadow, &veil, &coarseShadow, &coarseVeil}) map->release();
        kept.buffers.release();
        for (Program* p : {&physical, &coarsePhysical, &unlit, &depth}) glDeleteProgram(p->id);
    }
    static void release(GpuMesh& m) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ebo);
    }

    // Drops GPU copies whose source no longer exists.
    void sweep() {
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (!it->second.source.expired()) {
                ++it;
                continue;
            }
            release(it->second);
            it = meshes.erase(it);
        }
        auto drop = [](auto& map) {
            for (auto it = map.begin(); it != map.end();) {
                if (!it->second.source.expired()) {
                    ++it;
                    continue;
                }
                glDeleteTextures(1, &it->second.name);
                it = map.erase(it);
            }
        };
        drop(textures);
        drop(environments);
    }

    GpuMesh& mesh(const std::shared_ptr<const Mesh>& m) {
        auto [it, fresh] = meshes.try_emplace(m->id());
        GpuMesh& g = it->second;
        if (!fresh) return g;
        g.source = m;
        g.count = GLsizei(m->indices().size());
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ebo);
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m->vertices().size() * sizeof(Vertex)),
                     m->vertices().data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m->indices().size() * 4),
                     m->indices().data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsetof(Vertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsetof(Vertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsetof(Vertex, uv)));
        glBindVertexArray(0);
        return g;
    }

    GLuint texture(const std::shared_ptr<const Texture>& t) {
        auto [it, fresh] = textures.try_emplace(t->id());
        if (!fresh) return it->second.name;
        it->second.source = t;
        GLuint& name = it->second.name;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const auto levels = t->levels();
        for (std::size_t i = 0; i < levels->size(); ++i) {
            const Texture::Level& level = (*levels)[i];
            glTexImage2D(GL_TEXTURE_2D, GLint(i), GL_SRGB8_ALPHA8, level.width, level.height, 0,
                         GL_RGBA, GL_UNSIGNED_BYTE, level.rgba.data());
            it->second.bytes += level.rgba.size();
        }
        if (levels->empty()) { // a source that no longer makes its picture: plain white
            const std::uint8_t white[4] = {255, 255, 255, 255};
            glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         white);
        }
        // The GPU copy is the texture now; the pixels are made again should another context
        // need them.
        t->letGo();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL,
                        std::max<GLint>(0, GLint(levels->size()) - 1));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return name;
    }

    GLuint environment(const std::shared_ptr<const Environment>& e) {
        auto [it, fresh] = environments.try_emplace(e->id());
        if (!fresh) return it->second.name;
        it->second.source = e;
        GLuint& name = it->second.name;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D_ARRAY, name);
        glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGB16F, Environment::width, Environment::height,
                     Environment::layers, 0, GL_RGB, GL_FLOAT, e->data().data());
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return name;
    }

    static void ensure(ShadowMap& map) {
        if (map.texture) return;
        glGenTextures(1, &map.texture);
        glBindTexture(GL_TEXTURE_2D, map.texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, map.size, map.size, 0,
                     GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        const float white[4] = {1, 1, 1, 1};
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, white);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(1, &map.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, map.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, map.texture, 0);
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            fail("The shadow map cannot be made.");
    }

    Lighting light(const Collection& scene, Vec3 eye);
    // Brings the maps a frame reads, the coarse ones or the finished ones, up to date.
    void drawShadows(const Lighting& lighting, bool coarse);
    Lighting coarseLight(const Lighting& exact);
    Bounds coarseBox;
    Mat4 coarseToLight;
    float coarseReach = -1;
    void drawShadowMap(ShadowMap& map, const std::vector<const Drawable*>& casters,
                       const Mat4& lightViewProjection);
    void drawFrame(const Collection& scene, const View& view, const Lighting& lighting,
                   const RenderTarget& target, std::array<float, 4> background,
                   const PixelRect* only = nullptr, bool nearFirst = false, bool coarse = false);
    Quality drawView(const Collection& scene, const View& view, const Lighting& lighting,
                     const RenderTarget& target, std::array<float, 4> background);
    void setFrameUniforms(Program& p, const View& view, const Lighting& lighting,
                          const RenderTarget& target);
    void draw(const Drawable& d);

    // The program that draws the frame's lit meshes.
    Program* lit = &physical;
    // What the last draw left bound, so unchanged state is not set again.
    const Program* bound = nullptr;
    const Entity* boundLightSource = nullptr;
    int boundCull = -1;
};

Renderer::Renderer() : state_(std::make_unique<State>()) {
    auto make = [](Program& p, std::initializer_list<const char*> vertex,
                   std::initializer_list<const char*> fragment, const char* name) {
        const GLuint v = compile(GL_VERTEX_SHADER, vertex, name);
        GLuint f = 0;
        try {
            f = compile(GL_FRAGMENT_SHADER, fragment, name);
        } catch (...) {
            glDeleteShader(v);
            throw;
        }
        p.id = link(v, f, name);
        p.locate();
    };
    make(state_->physical, {meshVertex}, {fragmentVersion, commonFragment, physicalFragment},
         "physically based");
    make(state_->coarsePhysical, {meshVertex},
         {fragmentVersion, coarseFragment, commonFragment, physicalFragment},
         "coarse physically based");
    make(state_->unlit, {meshVertex}, {fragmentVersion, commonFragment, unlitFragment}, "unlit");
    make(state_->depth, {depthVertex}, {depthFragment}, "shadow depth");
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string renderer = name ? name : "";
    for (const char* rasteriser : {"llvmpipe", "softpipe", "SWR", "Software", "software"})
        if (renderer.find(rasteriser) != std::string::npos) state_->software = true;
    checkErrors("setting up the renderer");
}

bool Renderer::software() const {
    return state_->software;
}

Renderer::~Renderer() = default;

Renderer::Usage Renderer::usage() const {
    Usage u;
    for (const auto& [id, t] : state_->textures) {
        ++u.textures;
        u.textureBytes += t.bytes;
    }
    return u;
}

// The shadow map covers the opaque meshes that lie within the light's reach of the camera;
// its depth runs that reach beyond them on both sides, so receivers behind them count too.
// Translucent meshes within reach cast a lighter shadow through a map of their own.
Lighting Renderer::State::light(const Collection& scene, Vec3 eye) {
    Lighting l;
    if (!scene.sun) return l;
    const DirectionalLight& sun = *scene.sun->directionalLight;
    l.hasSun = true;
    l.toLight = normalize(scene.sunWorld.direction({0, 0, 1}));
    l.radiance = Vec3{1, 1, 1} * (sun.intensity * radiancePerLux);
    if (!sun.shadow) return l;

    const float reach = sun.shadowDistance;
    auto lightView = Entity::make();
    lightView->look({0, 0, 0}, l.toLight,
                    std::fabs(l.toLight.y) > 0.99f ? Vec3{0, 0, 1} : Vec3{0, 1, 0});
    const Mat4 toLightSpace = lightView->worldMatrix().inverse();
    auto near = [&](const Drawable& d, Bounds& world) {
        world = d.mesh->bounds().transformed(d.model);
        return length(world.min - eye) <= reach && length(world.max - eye) <= reach;
    };
    Bounds casters;
    std::vector<const Drawable*> solid, veiling;
    for (const Drawable& d : scene.opaque) {
        Bounds world;
        if (!near(d, world)) continue;
        casters.add(world.transformed(toLightSpace));
        solid.push_back(&d);
    }
    for (const Drawable& d : scene.transparent) {
        Bounds world;
        if (!castsVeil(d) || !near(d, world)) continue;
        casters.add(world.transformed(toLightSpace));
        veiling.push_back(&d);
        l.veil = std::max(l.veil, veilStrength * std::clamp(d.material->opacity, 0.0f, 1.0f));
    }
    if (casters.empty()) return l;

    l.shadowed = true;
    l.toLightSpace = toLightSpace;
    l.fromLightSpace = lightView->worldMatrix();
    l.casters = casters;
    l.reach = reach;
    l.depthBias = sun.depthBias;
    fitShadow(l, casters);
    l.solid = std::move(solid);
    l.veiled = !veiling.empty();
    l.veiling = std::move(veiling);
    return l;
}

// While the casters move about within a box, the coarse maps keep one projection, so that
// only the casters that moved are drawn on them again: the lid turning leaves the case's map
// as it was. The box is refitted with room to spare when a caster leaves it, and when it
// has grown far larger than the casters.
Lighting Renderer::State::coarseLight(const Lighting& exact) {
    if (!exact.shadowed) return exact;
    const Bounds& c = exact.casters;
    const Vec3 extent = c.max - c.min;
    const Vec3 kept = coarseBox.max - coarseBox.min;
    if (coarseToLight.m != exact.toLightSpace.m || coarseReach != exact.reach ||
        !holds(coarseBox, c) || kept.x > 1.6f * extent.x || kept.y > 1.6f * extent.y) {
        const Vec3 room = extent * 0.15f;
        coarseBox = {c.min - room, c.max + room};
        coarseToLight = exact.toLightSpace;
        coarseReach = exact.reach;
    }
    Lighting l = exact;
    fitShadow(l, coarseBox);
    return l;
}

void Renderer::State::drawShadows(const Lighting& l, bool coarse) {
    if (!l.shadowed) return;
    drawShadowMap(coarse ? coarseShadow : shadow, l.solid, l.lightViewProjection);
    if (l.veiled) drawShadowMap(coarse ? coarseVeil : veil, l.veiling, l.lightViewProjection);
}

void Renderer::State::drawShadowMap(ShadowMap& map, const std::vector<const Drawable*>& casters,
                                    const Mat4& lightViewProjection) {
    std::vector<Cast> casts;
    std::vector<PixelRect> texels;
    casts.reserve(casters.size());
    texels.reserve(casters.size());
    for (const Drawable* d : casters) {
        casts.push_back({d->mesh->id(), d->model.m});
        texels.push_back(onScreen(d->mesh->bounds().transformed(d->model), lightViewProjection,
                                  map.size, map.size));
    }
    if (map.texture && map.projection == lightViewProjection.m && map.casts == casts) return;
    // With the same light and casters, only where the moved ones were and are is drawn anew.
    PixelRect only = PixelRect::whole(map.size, map.size);
    if (map.texture && map.projection == lightViewProjection.m &&
        map.casts.size() == casts.size()) {
        only = {};
        for (std::size_t i = 0; i < casts.size(); ++i)
            if (!(map.casts[i] == casts[i])) {
                only.add(map.texels[i]);
                only.add(texels[i]);
            }
    }
    ensure(map);
    map.projection = lightViewProjection.m;
    map.casts = std::move(casts);
    map.texels = texels;
    glBindFramebuffer(GL_FRAMEBUFFER, map.framebuffer);
    glViewport(0, 0, map.size, map.size);
    glEnable(GL_SCISSOR_TEST);
    glScissor(only.x0, only.y0, only.x1 - only.x0, only.y1 - only.y0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_CULL_FACE);
    glUseProgram(depth.id);
    glUniformMatrix4fv(depth.u.viewProjection, 1, GL_FALSE, lightViewProjection.m.data());
    for (std::size_t i = 0; i < casters.size(); ++i) {
        if (!texels[i].meets(only)) continue;
        const Drawable* d = casters[i];
        const GpuMesh& g = mesh(d->entity->model->mesh);
        glUniformMatrix4fv(depth.u.model, 1, GL_FALSE, d->model.m.data());
        glBindVertexArray(g.vao);
        glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
    }
    glDisable(GL_SCISSOR_TEST);
}

// The uniforms every mesh of a frame shares, set once per program and frame.
void Renderer::State::setFrameUniforms(Program& p, const View& view, const Lighting& lighting,
                                       const RenderTarget& target) {
    glUseProgram(p.id);
    glUniform1i(p.u.encodeSrgb, target.srgbFramebuffer ? 0 : 1);
    glUniformMatrix4fv(p.u.viewProjection, 1, GL_FALSE, view.viewProjection.m.data());
    glUniform1i(p.u.texture, 0);
    if (&p == &unlit) return;
    const Vec3 eye = view.eye, toLight = lighting.toLight, radiance = lighting.radiance;
    glUniform3f(p.u.cameraPosition, eye.x, eye.y, eye.z);
    glUniform1i(p.u.hasLight, lighting.hasSun ? 1 : 0);
    glUniform3f(p.u.lightDirection, toLight.x, toLight.y, toLight.z);
    glUniform3f(p.u.lightRadiance, radiance.x, radiance.y, radiance.z);
    glUniform1i(p.u.hasShadow, lighting.shadowed ? 1 : 0);
    glUniform1i(p.u.shadowMap, 1);
    glUniformMatrix4fv(p.u.shadowMatrix, 1, GL_FALSE, lighting.shadowMatrix.m.data());
    glUniform1f(p.u.shadowBias, lighting.shadowBias);
    glUniform1i(p.u.hasVeil, lighting.veiled ? 1 : 0);
    glUniform1i(p.u.veilMap, 3);
    glUniform1f(p.u.veilStrength, lighting.veil);
    glUniform1i(p.u.environment, 2);
}

// With `only`, the frame is drawn within those pixels alone, and meshes that cannot reach
// them are left out. `nearFirst` draws the opaque meshes near to far, which lets a
// single-sampled software rasteriser skip the hidden ones, and may decide differently
// between two surfaces at the same depth. `coarse` reads the coarse maps of the light.
void Renderer::State::drawFrame(const Collection& scene, const View& view, const Lighting& lighting,
                                const RenderTarget& target, std::array<float, 4> background,
                                const PixelRect* only, bool nearFirst, bool coarse) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, target.width, target.height);
    // Within the target's size even without `only`: a view's buffers may be larger.
    const PixelRect within = only ? *only : PixelRect::whole(target.width, target.height);
    glEnable(GL_SCISSOR_TEST);
    glScissor(within.x0, within.y0, within.x1 - within.x0, within.y1 - within.y0);
    auto reaches = [&](const Drawable& d) {
        return !only || onScreen(d.mesh->bounds().transformed(d.model), view.viewProjection,
                                 target.width, target.height)
                            .meets(*only);
    };
    if (target.srgbFramebuffer)
        glEnable(GL_FRAMEBUFFER_SRGB);
    else
        glDisable(GL_FRAMEBUFFER_SRGB);
    const float a = std::clamp(background[3], 0.0f, 1.0f);
    auto channel = [&](float c) { return (target.srgbFramebuffer ? srgbToLinear(c) : c) * a; };
    glClearColor(channel(background[0]), channel(background[1]), channel(background[2]), a);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_MULTISAMPLE);

    setFrameUniforms(unlit, view, lighting, target);
    lit = coarse ? &coarsePhysical : &physical;
    setFrameUniforms(*lit, view, lighting, target);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, lighting.shadowed ? (coarse ? coarseShadow : shadow).texture : 0);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, lighting.veiled ? (coarse ? coarseVeil : veil).texture : 0);
    bound = lit;
    boundLightSource = nullptr;
    boundCull = -1;
    glUniform1i(lit->u.hasEnvironment, 0);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);

    glDisable(GL_BLEND);
    std::vector<const Drawable*> opaque;
    opaque.reserve(scene.opaque.size());
    for (const Drawable& d : scene.opaque)
        if (reaches(d)) opaque.push_back(&d);
    if (nearFirst)
        std::stable_sort(opaque.begin(), opaque.end(),
                         [](const Drawable* a, const Drawable* b) { return a->depth < b->depth; });
    for (const Drawable* d : opaque) draw(*d);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (const Drawable& d : scene.transparent)
        if (reaches(d)) draw(d);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
    checkErrors("drawing a frame");
}

void Renderer::State::draw(const Drawable& d) {
    const Material& m = *d.material;
    Program& p = m.kind == Material::Kind::unlit ? unlit : *lit;
    if (bound != &p) {
        glUseProgram(p.id);
        bound = &p;
    }
    glUniformMatrix4fv(p.u.model, 1, GL_FALSE, d.model.m.data());
    glUniformMatrix3fv(p.u.normalMatrix, 1, GL_FALSE, normalMatrix(d.model).data());
    const Vec3 color = linear(m.color);
    glUniform3f(p.u.baseColor, color.x, color.y, color.z);
    glUniform1f(p.u.opacity, m.transparent ? std::clamp(m.opacity, 0.0f, 1.0f) : 1.0f);
    glUniform1i(p.u.hasTexture, m.texture ? 1 : 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m.texture ? texture(m.texture) : 0);
    if (&p == lit) {
        glUniform1f(p.u.roughness, m.roughness);
        glUniform1f(p.u.metallic, m.metallic);
        if (d.lightSource != boundLightSource) {
            boundLightSource = d.lightSource;
            const ImageBasedLight* ibl = d.lightSource && d.lightSource->imageBasedLight &&
                                                 d.lightSource->imageBasedLight->source
                                             ? &*d.lightSource->imageBasedLight
                                             : nullptr;
            glUniform1i(p.u.hasEnvironment, ibl ? 1 : 0);
            glActiveTexture(GL_TEXTURE2);
            glBindTexture(GL_TEXTURE_2D_ARRAY, ibl ? environment(ibl->source) : 0);
            glUniform1f(p.u.environmentScale, ibl ? std::exp2(ibl->intensityExponent) : 0.0f);
        }
    }
    const int cull = m.twoSided ? 0 : 1;
    if (cull != boundCull) {
        boundCull = cull;
        if (cull) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        } else {
            glDisable(GL_CULL_FACE);
        }
    }
    const GpuMesh& g = mesh(d.entity->model->mesh);
    glBindVertexArray(g.vao);
    glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
}

void Renderer::render(const Entity& root, const Entity& cameraEntity, const RenderTarget& target,
                      std::array<float, 4> background) {
    State& s = *state_;
    s.sweep();
    if (target.width <= 0 || target.height <= 0) return;
    const View view = viewFrom(cameraEntity, target);
    const Collection scene = collect(root, view.eye);
    const Lighting lighting = s.light(scene, view.eye);
    s.drawShadows(lighting, false);
    s.drawFrame(scene, view, lighting, target, background);
}

namespace {

std::vector<Shown> shownIn(const Collection& scene) {
    std::vector<Shown> shown;
    shown.reserve(scene.opaque.size() + scene.transparent.size());
    for (const auto* list : {&scene.opaque, &scene.transparent})
        for (const Drawable& d : *list) {
            const auto& materials = d.entity->model->materials;
            const ImageBasedLight* ibl = d.lightSource && d.lightSource->imageBasedLight &&
                                                 d.lightSource->imageBasedLight->source
                                             ? &*d.lightSource->imageBasedLight
                                             : nullptr;
            shown.push_back({d.entity, d.mesh->id(), d.material,
                             materials.empty() ? nullptr : materials[0],
                             ibl ? ibl->source->id() : 0, ibl ? ibl->intensityExponent : 0,
                             d.model.m, d.mesh->bounds().transformed(d.model)});
        }
    return shown;
}

// Everything a frame shares: when any of it changes, the whole picture does.
std::vector<float> settingOf(const View& view, const Lighting& l, const RenderTarget& target,
                             std::array<float, 4> background) {
    std::vector<float> s{float(target.width), float(target.height),
                         target.srgbFramebuffer ? 1.0f : 0.0f};
    s.insert(s.end(), background.begin(), background.end());
    s.insert(s.end(), view.viewProjection.m.begin(), view.viewProjection.m.end());
    s.insert(s.end(), {view.eye.x, view.eye.y, view.eye.z, l.hasSun ? 1.0f : 0.0f, l.toLight.x,
                       l.toLight.y, l.toLight.z, l.radiance.x, l.radiance.y, l.radiance.z,
                       l.shadowed ? 1.0f : 0.0f, l.shadowBias, l.veiled ? 1.0f : 0.0f, l.veil});
    s.insert(s.end(), l.shadowMatrix.m.begin(), l.shadowMatrix.m.end());
    return s;
}

// A plane of the world, a·p + d: positive on the side that counts.
struct Plane {
    Vec3 a;
    float d;
    float at(Vec3 p) const { return a.x * p.x + a.y * p.y + a.z * p.z + d; }
};

// The part of a box of the world on the positive side of every plane, as the box around the
// corners of its clipped faces.
Bounds clipped(const Bounds& box, const std::array<Plane, 5>& planes) {
    Bounds out;
    auto corner = [&](int i) {
        return Vec3{i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                    i & 4 ? box.max.z : box.min.z};
    };
    // Each face by its corners in order around it.
    static constexpr int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                        {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    // A quadrangle cut by five planes keeps at most nine corners.
    std::array<Vec3, 12> polygon, kept;
    for (const auto& face : faces) {
        std::size_t count = 4;
        for (int i = 0; i < 4; ++i) polygon[i] = corner(face[i]);
        for (const Plane& plane : planes) {
            std::size_t n = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const Vec3 a = polygon[i], b = polygon[(i + 1) % count];
                const float fa = plane.at(a), fb = plane.at(b);
                if (fa >= 0) kept[n++] = a;
                if ((fa >= 0) != (fb >= 0)) kept[n++] = a + (b - a) * (fa / (fa - fb));
            }
            std::copy_n(kept.begin(), n, polygon.begin());
            count = n;
            if (count == 0) break;
        }
        for (std::size_t i = 0; i < count; ++i) out.add(polygon[i]);
    }
    return out;
}

// The pixels where the shadows of the moved boxes can have changed: the parts of every
// receiver that lie behind a moved box as the light sees it, widened by the shadow's soft
// edge. Many moved boxes count as the one box around them.
PixelRect shadowsOf(std::vector<Bounds> moved, const std::vector<Shown>& receivers,
                    const Lighting& l, const View& view, int width, int height) {
    const float edge = 3 * l.texel + 0.001f;
    std::vector<Bounds> casters;
    for (const Bounds& b : moved) casters.push_back(b.transformed(l.toLightSpace));
    if (casters.size() > 8) {
        Bounds all;
        for (const Bounds& c : casters) all.add(c);
        casters = {all};
    }
    std::vector<Bounds> seen;
    seen.reserve(receivers.size());
    for (const Shown& r : receivers) seen.push_back(r.world.transformed(l.toLightSpace));
    const Mat4& m = l.toLightSpace;
    auto axis = [&](int i, float sign, float bound) {
        return Plane{Vec3{m.at(i, 0), m.at(i, 1), m.at(i, 2)} * sign,
                     sign * m.at(i, 3) - sign * bound};
    };
    PixelRect dirty;
    for (const Bounds& caster : casters) {
        const Bounds reach{caster.min - Vec3{edge, edge, 0}, caster.max + Vec3{edge, edge, 0}};
        const std::array<Plane, 5> prism{axis(0, 1, reach.min.x), axis(0, -1, reach.max.x),
                                         axis(1, 1, reach.min.y), axis(1, -1, reach.max.y),
                                         axis(2, -1, reach.max.z)};
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const Bounds& r = seen[i];
            if (r.max.x < reach.min.x || r.min.x > reach.max.x || r.max.y < reach.min.y ||
                r.min.y > reach.max.y || r.min.z >= reach.max.z)
                continue;
            dirty.add(
                onScreen(clipped(receivers[i].world, prism), view.viewProjection, width, height));
        }
    }
    return dirty;
}

// The pixels that can differ between two frames drawn with the same setting.
PixelRect changes(const std::vector<Shown>& before, const std::vector<Shown>& now,
                  const Lighting& l, const View& view, int width, int height) {
    std::unordered_map<const Entity*, const Shown*> was;
    was.reserve(before.size());
    for (const Shown& s : before) was.emplace(s.entity, &s);
    std::vector<Bounds> moved;
    for (const Shown& s : now) {
        const auto it = was.find(s.entity);
        if (it == was.end()) {
            moved.push_back(s.world);
            continue;
        }
        if (!it->second->sameAs(s)) {
            moved.push_back(s.world);
            moved.push_back(it->second->world);
        }
        was.erase(it);
    }
    for (const auto& [entity, gone] : was) moved.push_back(gone->world);
    PixelRect dirty;
    for (const Bounds& b : moved) dirty.add(onScreen(b, view.viewProjection, width, height));
    if (l.shadowed && !moved.empty()) dirty.add(shadowsOf(moved, now, l, view, width, height));
    return dirty;
}

void copy(GLuint from, GLuint to, const PixelRect& r) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glBlitFramebuffer(r.x0, r.y0, r.x1, r.y1, r.x0, r.y0, r.x1, r.y1, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
}

} // namespace

Renderer::Quality Renderer::renderView(const Entity& root, const Entity& cameraEntity,
                                       const RenderTarget& target,
                                       std::array<float, 4> background) {
    State& s = *state_;
    s.sweep();
    if (target.width <= 0 || target.height <= 0) return Quality::full;
    const View view = viewFrom(cameraEntity, target);
    const Collection scene = collect(root, view.eye);
    const Lighting lighting = s.light(scene, view.eye);
    return s.drawView(scene, view, lighting, target, background);
}

Renderer::Quality Renderer::State::drawView(const Collection& scene, const View& view,
                                            const Lighting& lighting, const RenderTarget& target,
                                            std::array<float, 4> background) {
    const int width = target.width, height = target.height;
    const PixelRect whole = PixelRect::whole(width, height);
    Kept& k = kept;
    // A new size changes the setting: the next frame is drawn whole, cheaply while the size
    // keeps changing, and finished once it stays.
    if (k.buffers.make(width, height, target.srgbFramebuffer, viewSamples)) k.unfinished = {};
    const RenderTarget multisampled = k.buffers.target(ViewBuffers::multisampled);
    const RenderTarget picture = k.buffers.target(ViewBuffers::picture);
    if (!software) {
        drawShadows(lighting, false);
        drawFrame(scene, view, lighting, multisampled, background);
        copy(multisampled.framebuffer, target.framebuffer, whole);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        checkErrors("drawing a view's frame");
        return Quality::full;
    }
    // What moved is drawn at once without multisampling (at half the size when most of the
    // picture moves), and finished with it once nothing moves any more.
    std::vector<Shown> shown = shownIn(scene);
    std::vector<float> setting = settingOf(view, lighting, target, background);
    Quality quality = Quality::full;
    if (!k.drawn) {
        drawShadows(lighting, false);
        drawFrame(scene, view, lighting, multisampled, background);
        copy(multisampled.framebuffer, picture.framebuffer, whole);
        k.unfinished = {};
    } else {
        const PixelRect dirty =
            setting != k.setting ? whole : changes(k.shown, shown, lighting, view, width, height);
        const double share = double(dirty.area()) / double(whole.area());
        if (share > smallShare) {
            // Drawn smaller with the coarse shadows, a texel beyond on every side so that the
            // enlargement finds its neighbours drawn too.
            const int scale = share > smallerShare ? 3 : 2;
            const RenderTarget small = k.buffers.reduced(scale);
            const PixelRect part{dirty.x0 / scale, dirty.y0 / scale, (dirty.x1 + scale - 1) / scale,
                                 (dirty.y1 + scale - 1) / scale};
            const PixelRect drawn =
                PixelRect{part.x0 - 1, part.y0 - 1, part.x1 + 1, part.y1 + 1}.within(small.width,
                                                                                     small.height);
            const Lighting coarse = coarseLight(lighting);
            drawShadows(coarse, true);
            drawFrame(scene, view, coarse, small, background, &drawn, true, true);
            // Enlarged by a whole factor; what falls beyond the picture's edge is not written.
            const PixelRect enlarged{scale * part.x0, scale * part.y0, scale * part.x1,
                                     scale * part.y1};
            glBindFramebuffer(GL_READ_FRAMEBUFFER, small.framebuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, picture.framebuffer);
            glBlitFramebuffer(part.x0, part.y0, part.x1, part.y1, enlarged.x0, enlarged.y0,
                              enlarged.x1, enlarged.y1, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            k.unfinished.add(enlarged.within(width, height));
            quality = Quality::moving;
        } else if (!dirty.empty()) {
            drawShadows(lighting, false);
            drawFrame(scene, view, lighting, picture, background, &dirty, true);
            k.unfinished.add(dirty);
            quality = Quality::moving;
        } else if (!k.unfinished.empty()) {
            drawShadows(lighting, false);
            drawFrame(scene, view, lighting, multisampled, background, &k.unfinished);
            copy(multisampled.framebuffer, picture.framebuffer, k.unfinished);
            k.unfinished = {};
        }
    }
    k.drawn = true;
    k.setting = std::move(setting);
    k.shown = std::move(shown);
    copy(picture.framebuffer, target.framebuffer, whole);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    checkErrors("drawing a view's frame");
    return quality;
}

} // namespace vantrelle::scene
