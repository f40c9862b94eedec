#pragma once
// The functions beyond OpenGL 1.1 the OpenGL presenter calls, from one list: each line gives
// the GL name and the member it is kept in, and whether the presenter can do without it.

#include "gl_dispatch.h"

namespace sl::present_gl {

// REQUIRED(glName, member): without it this context cannot show stereo.
// OPTIONAL(glName, member): without it the presenter draws without a vertex array, sampler
// reset or client-array switch-off.
#define SL_PRESENTER_GL_FUNCTIONS(REQUIRED, OPTIONAL)           \
  REQUIRED(glGenFramebuffers, genFramebuffers)                  \
  REQUIRED(glDeleteFramebuffers, deleteFramebuffers)            \
  REQUIRED(glCheckFramebufferStatus, checkFramebufferStatus)    \
  REQUIRED(glBlitFramebuffer, blitFramebuffer)                  \
  REQUIRED(glBindFramebuffer, bindFramebuffer)                  \
  REQUIRED(glFramebufferTexture2D, framebufferTexture2D)        \
  REQUIRED(glCreateShader, createShader)                        \
  REQUIRED(glShaderSource, shaderSource)                        \
  REQUIRED(glCompileShader, compileShader)                      \
  REQUIRED(glGetShaderiv, getShaderiv)                          \
  REQUIRED(glDeleteShader, deleteShader)                        \
  REQUIRED(glCreateProgram, createProgram)                      \
  REQUIRED(glAttachShader, attachShader)                        \
  REQUIRED(glDetachShader, detachShader)                        \
  REQUIRED(glLinkProgram, linkProgram)                          \
  REQUIRED(glGetProgramiv, getProgramiv)                        \
  REQUIRED(glDeleteProgram, deleteProgram)                      \
  REQUIRED(glUseProgram, useProgram)                            \
  REQUIRED(glGetUniformLocation, getUniformLocation)             \
  REQUIRED(glUniform1i, uniform1i)                              \
  REQUIRED(glUniform4f, uniform4f)                              \
  REQUIRED(glActiveTexture, activeTexture)                      \
  REQUIRED(glBindBuffer, bindBuffer)                            \
  OPTIONAL(glGenVertexArrays, genVertexArrays)                  \
  OPTIONAL(glDeleteVertexArrays, deleteVertexArrays)            \
  OPTIONAL(glBindVertexArray, bindVertexArray)                  \
  OPTIONAL(glBindSampler, bindSampler)                          \
  OPTIONAL(glDisableVertexAttribArray, disableVertexAttribArray) \
  OPTIONAL(glClientActiveTexture, clientActiveTexture)

// Looked up once per creation.
struct Functions {
#define SL_PRESENTER_GL_MEMBER(name, member) gl::fn::name member = nullptr;
  SL_PRESENTER_GL_FUNCTIONS(SL_PRESENTER_GL_MEMBER, SL_PRESENTER_GL_MEMBER)
#undef SL_PRESENTER_GL_MEMBER

  // False, with "<name> not found !!!!" logged for each, when a required one is missing.
  bool Load();
};

}  // namespace sl::present_gl
