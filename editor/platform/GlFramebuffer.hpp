#pragma once
// The framebuffer calls of the editor's cached picture. Linux's GL library exports them;
// Windows' exports GL 1.1 only, so there they are looked up in the current context.
#include "OpenGL-include.hpp"

namespace z808::gl {

// Makes the calls below usable in the current GL context; false when it has none of
// them (the picture is then not cached).
bool loadFramebufferFunctions();

void bindFramebuffer(GLenum target, GLuint framebuffer);
GLenum checkFramebufferStatus(GLenum target);
void blitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,
                     GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter);

} // namespace z808::gl
