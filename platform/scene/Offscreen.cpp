/*
 * Sets up OpenGL rendering without a window and brings the finished picture back to memory.
 * OffscreenContext makes a 3.3 core context on a display shared by the process and makes it
 * current, remembering what was current before. OffscreenTarget needs such a context for its whole
 * life, destructor included: drawing goes to a multisampled buffer, which read() resolves into a
 * plain one and returns with the top row first. Failures are thrown as SceneError.
 */
#include "platform/scene/Offscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/scene/SceneError.h"

namespace vantrelle::scene {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw SceneError(SceneError::Kind::renderer, what);
}

// The surfaceless display, initialised once for the process and never terminated: other
// code of the process may hold contexts on it.
EGLDisplay display() {
    // The outcome is kept either way: if initialising fails, later calls get EGL_NO_DISPLAY again
    // without another attempt.
    static std::once_flag once;
    static EGLDisplay shared = EGL_NO_DISPLAY;
    std::call_once(once, [] {
        // Asked of no display, this lists the client extensions; it is null where EGL cannot
        // answer that, hence the test below.
        const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        // An extension function, so it is looked up at run time and not linked against.
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLDisplay d = EGL_NO_DISPLAY;
        if (extensions && std::strstr(extensions, "EGL_MESA_platform_surfaceless") &&
            getPlatformDisplay)
            d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) shared = d;
    });
    return shared;
}

} // namespace

OffscreenContext::OffscreenContext() {
    const EGLDisplay d = display();
    if (d == EGL_NO_DISPLAY) fail("No EGL display for offscreen rendering.");
    const char* extensions = eglQueryString(d, EGL_EXTENSIONS);
    if (!extensions || !std::strstr(extensions, "EGL_KHR_surfaceless_context") ||
        !std::strstr(extensions, "EGL_KHR_no_config_context"))
        fail("The EGL display cannot render without a surface.");
    // Saved before anything changes, for the destructor to put back.
    previousDisplay_ = eglGetCurrentDisplay();
    previousContext_ = eglGetCurrentContext();
    previousDraw_ = eglGetCurrentSurface(EGL_DRAW);
    previousRead_ = eglGetCurrentSurface(EGL_READ);
    // The bound API is state of the thread that eglCreateContext reads, so it is switched just for
    // that call and restored before the result is checked.
    const EGLenum previousApi = eglQueryAPI();
    if (!eglBindAPI(EGL_OPENGL_API)) fail("EGL offers no desktop OpenGL.");
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    const EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    eglBindAPI(previousApi);
    if (c == EGL_NO_CONTEXT) fail("No OpenGL 3.3 core context can be made.");
    // A throwing constructor does not get its destructor run, so the context has to be destroyed
    // here.
    if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) {
        eglDestroyContext(d, c);
        fail("The offscreen OpenGL context cannot be made current.");
    }
    context_ = c;
    GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // A picture has to fit all of these limits, so the smallest counts: 16384 for textures and
    // 8192 for renderbuffers gives 8192.
    largestSide_ = std::min({texture, renderbuffer, viewport[0], viewport[1]});
}

OffscreenContext::~OffscreenContext() {
    const EGLDisplay d = display();
    // The current context belongs to a thread, so destruction must happen on the thread that
    // constructed the object. Ours is replaced or released first, because EGL puts off destroying
    // a context that is still current.
    if (previousContext_ != EGL_NO_CONTEXT && previousDisplay_ != EGL_NO_DISPLAY)
        eglMakeCurrent(previousDisplay_, previousDraw_, previousRead_, previousContext_);
    else
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(d, context_);
}

OffscreenTarget::OffscreenTarget(int width, int height, int samples, bool srgbBuffer)
    : width_(width), height_(height), srgb_(srgbBuffer) {
    const GLenum color = srgbBuffer ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    // Clears errors left by earlier calls, which the check at the end would otherwise blame on
    // this constructor.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    // A request for 8 samples where 4 are the most becomes 4; 0 gives an ordinary buffer.
    samples = std::clamp(samples, 0, most);
    glGenRenderbuffers(3, buffers_);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers_[0]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, color, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers_[1]);
    // Uses the same sample count as the colour buffer, without which the frame buffer would be
    // incomplete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers_[2]);
    // The resolved side has one sample per pixel and the same colour format, and needs no depth,
    // being just the target of a copy.
    glRenderbufferStorage(GL_RENDERBUFFER, color, width, height);
    glGenFramebuffers(1, &multisampled_);
    glBindFramebuffer(GL_FRAMEBUFFER, multisampled_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers_[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers_[1]);
    const bool first = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glGenFramebuffers(1, &resolved_);
    glBindFramebuffer(GL_FRAMEBUFFER, resolved_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers_[2]);
    const bool second = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The error check also catches storage that could not be allocated. As the destructor will not
    // run after the throw, the objects are deleted here. On success resolved_ is still bound, so
    // drawing into multisampled_ needs a bind first.
    if (!first || !second || glGetError() != GL_NO_ERROR) {
        glDeleteFramebuffers(1, &multisampled_);
        glDeleteFramebuffers(1, &resolved_);
        glDeleteRenderbuffers(3, buffers_);
        fail("The offscreen frame buffers cannot be made.");
    }
}

OffscreenTarget::~OffscreenTarget() {
    glDeleteFramebuffers(1, &multisampled_);
    glDeleteFramebuffers(1, &resolved_);
    glDeleteRenderbuffers(3, buffers_);
}

std::vector<unsigned char> OffscreenTarget::read() {
    glDisable(GL_FRAMEBUFFER_SRGB); // copy the stored values as they are
    glBindFramebuffer(GL_READ_FRAMEBUFFER, multisampled_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved_);
    // glReadPixels cannot read a multisampled buffer, so the samples are first merged into
    // resolved_. Both rectangles are the same size, as a resolving blit demands.
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved_);
    const std::size_t row = std::size_t(width_) * 4;
    std::vector<unsigned char> bottomUp(row * height_), pixels(row * height_);
    // With an alignment of 8 set elsewhere, rows of an odd width would be padded and overrun
    // bottomUp.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // OpenGL holds an error until it is asked for, so one raised by earlier drawing also makes the
    // read fail.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) fail("The offscreen picture cannot be read back.");
    // OpenGL delivers the bottom row first. With a height of 3, row 0 of the result comes from row
    // 2.
    for (int y = 0; y < height_; ++y)
        std::memcpy(&pixels[y * row], &bottomUp[(height_ - 1 - y) * row], row);
    return pixels;
}

} // namespace vantrelle::scene
