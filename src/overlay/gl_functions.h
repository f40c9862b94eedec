#pragma once
// The OpenGL functions the overlay calls, in one table. Production fills it with the system
// functions (the exports' system entries, the interception slots, the extension loader), never
// with this library's replacements, so the shader pipeline never sees the overlay's shaders and
// programs; tests fill it with a fake.

#include "proxy/entry_table.h"

namespace sl {

// X(name, result, parameters)
#define SL_OVERLAY_GL_FUNCTIONS(X)                                                             \
  X(glGetError, unsigned, ())                                                                  \
  X(glGetIntegerv, void, (unsigned, int*))                                                     \
  X(glIsEnabled, unsigned char, (unsigned))                                                    \
  X(glEnable, void, (unsigned))                                                                \
  X(glDisable, void, (unsigned))                                                               \
  X(glViewport, void, (int, int, int, int))                                                    \
  X(glScissor, void, (int, int, int, int))                                                     \
  X(glPolygonMode, void, (unsigned, unsigned))                                                 \
  X(glPixelStorei, void, (unsigned, int))                                                      \
  X(glGenTextures, void, (int, unsigned*))                                                     \
  X(glDeleteTextures, void, (int, const unsigned*))                                            \
  X(glBindTexture, void, (unsigned, unsigned))                                                 \
  X(glTexParameteri, void, (unsigned, unsigned, int))                                          \
  X(glTexImage2D, void, (unsigned, int, int, int, int, int, unsigned, unsigned, const void*))  \
  X(glDrawElements, void, (unsigned, int, unsigned, const void*))                              \
  X(wglGetCurrentContext, void*, ())                                                           \
  X(glActiveTexture, void, (unsigned))                                                         \
  X(glBindSampler, void, (unsigned, unsigned))                                                 \
  X(glBlendEquationSeparate, void, (unsigned, unsigned))                                       \
  X(glBlendFuncSeparate, void, (unsigned, unsigned, unsigned, unsigned))                       \
  X(glGenBuffers, void, (int, unsigned*))                                                      \
  X(glDeleteBuffers, void, (int, const unsigned*))                                             \
  X(glBindBuffer, void, (unsigned, unsigned))                                                  \
  X(glBufferData, void, (unsigned, intptr_t, const void*, unsigned))                           \
  X(glGenVertexArrays, void, (int, unsigned*))                                                 \
  X(glDeleteVertexArrays, void, (int, const unsigned*))                                        \
  X(glBindVertexArray, void, (unsigned))                                                       \
  X(glEnableVertexAttribArray, void, (unsigned))                                               \
  X(glVertexAttribPointer, void, (unsigned, int, unsigned, unsigned char, int, const void*))   \
  X(glCreateShader, unsigned, (unsigned))                                                      \
  X(glShaderSource, void, (unsigned, int, const char* const*, const int*))                     \
  X(glCompileShader, void, (unsigned))                                                         \
  X(glGetShaderiv, void, (unsigned, unsigned, int*))                                           \
  X(glDeleteShader, void, (unsigned))                                                          \
  X(glCreateProgram, unsigned, ())                                                             \
  X(glAttachShader, void, (unsigned, unsigned))                                                \
  X(glDetachShader, void, (unsigned, unsigned))                                                \
  X(glLinkProgram, void, (unsigned))                                                           \
  X(glGetProgramiv, void, (unsigned, unsigned, int*))                                          \
  X(glDeleteProgram, void, (unsigned))                                                         \
  X(glUseProgram, void, (unsigned))                                                            \
  X(glGetUniformLocation, int, (unsigned, const char*))                                        \
  X(glGetAttribLocation, int, (unsigned, const char*))                                         \
  X(glUniform1i, void, (int, int))                                                             \
  X(glUniformMatrix4fv, void, (int, int, unsigned char, const float*))                         \
  X(glBindFramebuffer, void, (unsigned, unsigned))                                             \
  X(glBlitFramebuffer, void, (int, int, int, int, int, int, int, int, unsigned, unsigned))

struct OverlayGL {
#define SL_OVERLAY_GL_FIELD(name, result, parameters) result(SL_APIENTRY* name) parameters = nullptr;
  SL_OVERLAY_GL_FUNCTIONS(SL_OVERLAY_GL_FIELD)
#undef SL_OVERLAY_GL_FIELD
};

// Fills `gl` from the system library for the current context; false, with "<name> not found
// !!!!" logged for each, when one is missing (glBindSampler may be: OpenGL 3.3).
bool LoadOverlayGL(OverlayGL& gl);

}  // namespace sl
