#pragma once
#include <memory>
#include <vector>

#include "platform/scene/Renderer.h"

namespace vantrelle::scene {

// A GL 3.3 core context of its own, made through EGL on Mesa's surfaceless platform, so it
// needs no display. It is current from construction to destruction, which brings back
// whatever EGL context was current before.
class OffscreenContext {
  public:
    // SceneError (renderer) when no such context can be had.
    OffscreenContext();
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    // The largest square side a target may have in this context.
    int largestSide() const { return largestSide_; }

  private:
    void* context_ = nullptr;
    void* previousDisplay_ = nullptr;
    void* previousContext_ = nullptr;
    void* previousDraw_ = nullptr;
    void* previousRead_ = nullptr;
    int largestSide_ = 0;
};

// A multisampled colour buffer with depth, resolved for reading. Needs a current context.
// The colour buffer stores sRGB and the hardware encodes, or, with `srgbBuffer` false, it is
// a plain 8-bit buffer like a window's, into which the renderer's shaders encode.
class OffscreenTarget {
  public:
    // SceneError (renderer) when the buffers cannot be made.
    OffscreenTarget(int width, int height, int samples, bool srgbBuffer = true);
    ~OffscreenTarget();
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    RenderTarget target() const { return {multisampled_, width_, height_, srgb_}; }
    // The picture as RGBA bytes, sRGB, alpha premultiplied, rows top first.
    std::vector<unsigned char> read();

  private:
    int width_, height_;
    bool srgb_;
    unsigned multisampled_ = 0, resolved_ = 0;
    unsigned buffers_[3] = {0, 0, 0}; // colour (multisampled), depth, colour (resolved)
};

} // namespace vantrelle::scene
