#pragma once
#include <array>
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

    // Draws every enabled entity under `root` as seen by `camera` (an entity with a
    // PerspectiveCamera). `background` is straight RGBA, sRGB. SceneError (renderer) when
    // OpenGL reports an error.
    void render(const Entity& root, const Entity& camera, const RenderTarget& target,
                std::array<float, 4> background);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vantrelle::scene
