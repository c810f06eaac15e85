// The framebuffer calls on Windows, whose opengl32 exports GL 1.1 only: looked up in the
// current context, under their GL 3.0 names or the extensions' where a driver has only
// those. Every window of the process is on the same driver, so one lookup serves all.
#include "editor/platform/GlFramebuffer.hpp"

#include <windows.h>

#include <atomic>

namespace z808::gl {
namespace {

PFNGLBINDFRAMEBUFFERPROC bindFn = nullptr;
PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFn = nullptr;
PFNGLBLITFRAMEBUFFERPROC blitFn = nullptr;
std::atomic<bool> loaded{false};

template <class Fn>
Fn lookUp(const char* name, const char* extensionName)
{
    PROC p = wglGetProcAddress(name);
    // Some drivers answer 1, 2, 3 or -1 for what they do not have.
    const auto bad = [](PROC q) {
        const intptr_t v = reinterpret_cast<intptr_t>(q);
        return v == 0 || v == 1 || v == 2 || v == 3 || v == -1;
    };
    if (bad(p))
        p = wglGetProcAddress(extensionName);
    return bad(p) ? nullptr : reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}

} // namespace

bool loadFramebufferFunctions()
{
    if (loaded.load())
        return true;
    if (wglGetCurrentContext() == nullptr)
        return false;
    bindFn = lookUp<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer", "glBindFramebufferEXT");
    checkFn = lookUp<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus", "glCheckFramebufferStatusEXT");
    blitFn = lookUp<PFNGLBLITFRAMEBUFFERPROC>("glBlitFramebuffer", "glBlitFramebufferEXT");
    loaded = bindFn != nullptr && checkFn != nullptr && blitFn != nullptr;
    return loaded.load();
}

void bindFramebuffer(GLenum target, GLuint framebuffer)
{
    bindFn(target, framebuffer);
}

GLenum checkFramebufferStatus(GLenum target)
{
    return checkFn(target);
}

void blitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,
                     GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter)
{
    blitFn(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
}

} // namespace z808::gl
