#pragma once
#include <array>
#include <cstddef>
#include <memory>

#include "platform/scene/Entity.h"

namespace vantrelle::scene {

// Where a frame goes: a framebuffer of the current GL context. With srgbFramebuffer the
// buffer stores sRGB and the hardware encodes; otherwise the shaders encode.
struct RenderTarget {
    unsigned framebuffer = 0;
    int width = 0, height = 0;
    bool srgbFramebuffer = false;
};

// Draws a scene graph with OpenGL 3.3 core: physically based shading (Cook-Torrance with
// GGX), the first directional light of the scene with an optional soft shadow map, the
// image-based light of the entities' light source, opaque meshes first and then transparent
// ones back to front, premultiplied alpha out. GPU copies of meshes, textures and
// environments are made on first use and belong to the context the renderer was made in;
// that context must be current for every call, the destructor included.
class Renderer {
  public:
    // SceneError (renderer) when a shader does not compile or link; the message holds the log.
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Whether OpenGL draws on the processor (Mesa's llvmpipe or softpipe, or another software
    // rasteriser) rather than on a graphics card; read from GL_RENDERER once.
    bool software() const;

    // Draws every enabled entity under `root` as seen by `camera` (an entity with a
    // PerspectiveCamera). `background` is straight RGBA, sRGB. SceneError (renderer) when
    // OpenGL reports an error.
    void render(const Entity& root, const Entity& camera, const RenderTarget& target,
                std::array<float, 4> background);

    // How `renderView` drew a frame: the finished picture, or a cheaper one while most of
    // it changes, which the next call replaces even when nothing has moved by then.
    enum class Quality { full, moving };

    // Draws one frame of a view that shows the scene again and again, into a single-sampled
    // target, multisampled `viewSamples` times in buffers of the renderer's own. On a
    // graphics card every frame is drawn whole. On a software rasteriser the last frame is
    // kept with its depth and only the part of the picture that can have changed is drawn
    // again: where meshes moved, came or went, and where their shadows fall; a frame in
    // which most of the picture changes is drawn without multisampling. The target's
    // contents are replaced whole either way. Errors as `render`.
    Quality renderView(const Entity& root, const Entity& camera, const RenderTarget& target,
                       std::array<float, 4> background);
    static constexpr int viewSamples = 4;

    // The GPU copies of textures it holds, and the bytes of pixels given for them. A copy
    // goes in the first frame after its texture no longer exists.
    struct Usage {
        std::size_t textures = 0, textureBytes = 0;
    };
    Usage usage() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vantrelle::scene
