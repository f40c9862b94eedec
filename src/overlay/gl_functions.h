#pragma once
// The OpenGL functions the overlay calls, in one table. Production fills it from the dispatch
// (the system functions, never this library's replacements, so the shader pipeline never sees
// the overlay's shaders and programs); tests fill it with a fake that keeps the state.

#include "gl_dispatch.h"

namespace sl {

// The overlay's functions, each with the dispatch's own type.
#define SL_OVERLAY_GL_FUNCTIONS(X) \
  X(glGetError) \
  X(glGetIntegerv) \
  X(glIsEnabled) \
  X(glEnable) \
  X(glDisable) \
  X(glViewport) \
  X(glScissor) \
  X(glPolygonMode) \
  X(glPixelStorei) \
  X(glGenTextures) \
  X(glDeleteTextures) \
  X(glBindTexture) \
  X(glTexParameteri) \
  X(glTexImage2D) \
  X(glDrawElements) \
  X(wglGetCurrentContext) \
  X(glActiveTexture) \
  X(glBindSampler) \
  X(glBlendEquationSeparate) \
  X(glBlendFuncSeparate) \
  X(glGenBuffers) \
  X(glDeleteBuffers) \
  X(glBindBuffer) \
  X(glBufferData) \
  X(glGenVertexArrays) \
  X(glDeleteVertexArrays) \
  X(glBindVertexArray) \
  X(glEnableVertexAttribArray) \
  X(glVertexAttribPointer) \
  X(glCreateShader) \
  X(glShaderSource) \
  X(glCompileShader) \
  X(glGetShaderiv) \
  X(glDeleteShader) \
  X(glCreateProgram) \
  X(glAttachShader) \
  X(glDetachShader) \
  X(glLinkProgram) \
  X(glGetProgramiv) \
  X(glDeleteProgram) \
  X(glUseProgram) \
  X(glGetUniformLocation) \
  X(glGetAttribLocation) \
  X(glUniform1i) \
  X(glUniformMatrix4fv) \
  X(glBindFramebuffer) \
  X(glBlitFramebuffer) \
  X(glDrawElementsBaseVertex)

struct OverlayGL {
#define SL_OVERLAY_GL_FIELD(name) gl::fn::name name = nullptr;
  SL_OVERLAY_GL_FUNCTIONS(SL_OVERLAY_GL_FIELD)
#undef SL_OVERLAY_GL_FIELD
};

// Fills `gl` from the dispatch; false, with "<name> not found !!!!" logged for each, when one
// is missing (glBindSampler may be: OpenGL 3.3; glDrawElementsBaseVertex: OpenGL 3.2).
bool LoadOverlayGL(OverlayGL& gl);

}  // namespace sl
