#pragma once
// The functions wglGetProcAddress hands out instead of the system ones. Each takes the same
// arguments as its GL function (GL types spelt out: enums and names are 32-bit unsigned).

#include "proxy/entry_table.h"

namespace sl::replacement {

// Forward to the saved system function (looked up first when the game asked before a context).
void SL_APIENTRY glBindVertexArray(unsigned array);
void SL_APIENTRY glBindBuffer(unsigned target, unsigned buffer);
void SL_APIENTRY glBindSampler(unsigned unit, unsigned sampler);
void SL_APIENTRY glBlendEquationSeparate(unsigned modeRGB, unsigned modeAlpha);
void SL_APIENTRY glDrawBuffers(int n, const unsigned* buffers);
void SL_APIENTRY glActiveTexture(unsigned texture);
void SL_APIENTRY glDeleteShader(unsigned shader);
void SL_APIENTRY glBindMultiTextureEXT(unsigned texunit, unsigned target, unsigned texture);
unsigned SL_APIENTRY glCreateProgram();
void SL_APIENTRY glDeleteProgram(unsigned program);
void SL_APIENTRY glShaderSource(unsigned shader, int count, const char* const* strings, const int* lengths);
void SL_APIENTRY glBindFramebuffer(unsigned target, unsigned framebuffer);

// Framebuffer attachments: forwarded; depth-buffer discovery hooks in here.
void SL_APIENTRY glFramebufferRenderbuffer(unsigned target, unsigned attachment, unsigned rbTarget, unsigned rb);
void SL_APIENTRY glFramebufferRenderbufferEXT(unsigned target, unsigned attachment, unsigned rbTarget, unsigned rb);
void SL_APIENTRY glFramebufferTexture2D(unsigned target, unsigned attachment, unsigned texTarget, unsigned texture, int level);
void SL_APIENTRY glFramebufferTexture2DEXT(unsigned target, unsigned attachment, unsigned texTarget, unsigned texture, int level);
void SL_APIENTRY glFramebufferTexture(unsigned target, unsigned attachment, unsigned texture, int level);
void SL_APIENTRY glNamedFramebufferTexture(unsigned framebuffer, unsigned attachment, unsigned texture, int level);

// Program use and draws: the per-program stereo uniforms.
void SL_APIENTRY glUseProgram(unsigned program);
void SL_APIENTRY glUseProgramObjectARB(unsigned program);
void SL_APIENTRY glDrawElementsBaseVertex(unsigned mode, int count, unsigned type, const void* indices, int baseVertex);

// The shader pipeline: capture, identify and inject at attach; clean up after link.
void SL_APIENTRY glBindAttribLocation(unsigned program, unsigned index, const char* name);
void SL_APIENTRY glBindFragDataLocation(unsigned program, unsigned color, const char* name);
int SL_APIENTRY glGetUniformLocation(unsigned program, const char* name);
void SL_APIENTRY glAttachObjectARB(unsigned program, unsigned shader);
void SL_APIENTRY glLinkProgramARB(unsigned program);
void SL_APIENTRY glAttachShader(unsigned program, unsigned shader);
void SL_APIENTRY glDetachShader(unsigned program, unsigned shader);
void SL_APIENTRY glLinkProgram(unsigned program);
void SL_APIENTRY glCompileShader(unsigned shader);

}  // namespace sl::replacement
