// The framebuffer calls straight from the GL library, which exports them.
#include "editor/platform/GlFramebuffer.hpp"

namespace z808::gl {

bool loadFramebufferFunctions()
{
    return true;
}

void bindFramebuffer(GLenum target, GLuint framebuffer)
{
    glBindFramebuffer(target, framebuffer);
}

GLenum checkFramebufferStatus(GLenum target)
{
    return glCheckFramebufferStatus(target);
}

void blitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,
                     GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter)
{
    glBlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
}

} // namespace z808::gl
