#include "editor/OffscreenPicture.hpp"

#include "OpenGL-include.hpp"
#include "editor/platform/GlFramebuffer.hpp"
#include "src/nanovg/nanovg.h"
#include "src/nanovg/nanovg_gl_utils.h"

namespace z808::ui {

namespace {

GLint boundFramebuffer()
{
    GLint fbo = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    return fbo;
}

bool complete(const NVGLUframebuffer* fb, GLint restore)
{
    gl::bindFramebuffer(GL_FRAMEBUFFER, fb->fbo);
    const bool ok = gl::checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl::bindFramebuffer(GL_FRAMEBUFFER, restore);
    return ok;
}

} // namespace

bool OffscreenPicture::prepare(int w, int h, bool& fresh)
{
    fresh = false;
    if (canvas != nullptr && w == width && h == height)
        return true;
    if (w <= 0 || h <= 0 || (w == failedWidth && h == failedHeight))
        return false;
    if (!gl::loadFramebufferFunctions()) {
        failedWidth = w;
        failedHeight = h;
        return false;
    }

    release();
    NVGcontext* const ctx = vg.getContext();
    const GLint window = boundFramebuffer();
    canvas = nvgluCreateFramebuffer(ctx, w, h, 0);
    shown = nvgluCreateFramebuffer(ctx, w, h, 0);
    if (shown != nullptr) {
        // The window's own pixel order (BGRA) and rows: copying a picture to the window
        // then needs no conversion, which a software rasteriser does as a plain memory
        // copy rather than a textured draw over every pixel of the window.
        glBindTexture(GL_TEXTURE_2D, shown->texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (canvas == nullptr || shown == nullptr || !complete(canvas, window) || !complete(shown, window)) {
        release();
        failedWidth = w;
        failedHeight = h;
        return false;
    }
    width = w;
    height = h;
    fresh = true;
    return true;
}

void OffscreenPicture::release()
{
    nvgluDeleteFramebuffer(canvas);
    nvgluDeleteFramebuffer(shown);
    canvas = shown = nullptr;
    width = height = 0;
}

void OffscreenPicture::beginRedraw()
{
    windowFramebuffer = boundFramebuffer();
    vg.endFrame();  // the window's frame, empty so far
    glDisable(GL_SCISSOR_TEST);
}

void OffscreenPicture::beginRect(const PixelRect& r)
{
    // GL counts rows from the bottom. Outside the viewport nothing is drawn, so only the
    // pixels of the rectangle cost anything.
    const int y = height - (r.y + r.h);
    gl::bindFramebuffer(GL_FRAMEBUFFER, canvas->fbo);
    glViewport(r.x, y, r.w, r.h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x, y, r.w, r.h);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);  // as the window is cleared before each frame
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    vg.beginFrame(static_cast<uint>(r.w), static_cast<uint>(r.h));
    vg.translate(static_cast<float>(-r.x), static_cast<float>(-r.y));
}

void OffscreenPicture::endRect(const PixelRect& r)
{
    vg.endFrame();
    const int y = height - (r.y + r.h);
    gl::bindFramebuffer(GL_READ_FRAMEBUFFER, canvas->fbo);
    gl::bindFramebuffer(GL_DRAW_FRAMEBUFFER, shown->fbo);
    gl::blitFramebuffer(r.x, y, r.x + r.w, y + r.h, r.x, r.y + r.h, r.x + r.w, r.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void OffscreenPicture::endRedraw()
{
    gl::bindFramebuffer(GL_FRAMEBUFFER, windowFramebuffer);
    glViewport(0, 0, width, height);
    vg.beginFrame(static_cast<uint>(width), static_cast<uint>(height));
}

void OffscreenPicture::present()
{
    const GLint window = boundFramebuffer();
    glDisable(GL_SCISSOR_TEST);
    gl::bindFramebuffer(GL_READ_FRAMEBUFFER, shown->fbo);
    gl::bindFramebuffer(GL_DRAW_FRAMEBUFFER, window);
    // Upside down again: the window's rows, as the picture was turned.
    gl::blitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl::bindFramebuffer(GL_FRAMEBUFFER, window);
}

void OffscreenPicture::spareNextClear()
{
    // The clear obeys the scissor test; NanoVG turns the test off only when it draws,
    // and the frame left open here for the framework to end draws nothing. Filling
    // every pixel of the window for nothing costs a software rasteriser on every frame.
    vg.endFrame();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 0, 0);
    vg.beginFrame(static_cast<uint>(width), static_cast<uint>(height));
}

} // namespace z808::ui
