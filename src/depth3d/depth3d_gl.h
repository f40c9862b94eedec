/*
 * Three X-macro lists name each OpenGL function the Depth3D code calls, grouped by where its
 * address comes from: system exports, saved interception slots, or a wglGetProcAddress lookup.
 * Each entry is X(name, return type, parameter list), so a single list drives both the table's
 * members and the fill steps in depth3d_gl.cpp. Depth3DFunctions returns the installed test table
 * when there is one; otherwise it returns a static table that it fills on each call until
 * glCreateShader has been found, after which no more lookups are made. Any member can still be
 * null, so callers check a pointer before calling it.
 */
#pragma once
// The OpenGL functions of the Depth3D passes and the depth discovery, in one small table: on
// Windows it is filled with the system library's own functions (never this library's
// replacements, so nothing here is seen as the game's work); tests fill it with fakes.

#include "proxy/entry_table.h"

namespace sl {

// X(name, return type, parameter list). Exports of the system opengl32.dll (OpenGL 1.1):
#define SL_DEPTH3D_GL_EXPORTS(X)                                                                  \
  X(glGetError, unsigned, ())                                                                     \
  X(glGetIntegerv, void, (unsigned, int*))                                                        \
  X(glEnable, void, (unsigned))                                                                   \
  X(glDisable, void, (unsigned))                                                                  \
  X(glFrontFace, void, (unsigned))                                                                \
  X(glPolygonMode, void, (unsigned, unsigned))                                                    \
  X(glViewport, void, (int, int, int, int))                                                       \
  X(glDrawArrays, void, (unsigned, int, int))                                                     \
  X(glReadBuffer, void, (unsigned))                                                               \
  X(glDrawBuffer, void, (unsigned))                                                               \
  X(glGenTextures, void, (int, unsigned*))                                                        \
  X(glDeleteTextures, void, (int, const unsigned*))                                               \
  X(glBindTexture, void, (unsigned, unsigned))                                                    \
  X(glTexParameteri, void, (unsigned, unsigned, int))                                             \
  X(glTexParameterfv, void, (unsigned, unsigned, const float*))                                   \
  X(glTexImage2D, void, (unsigned, int, int, int, int, int, unsigned, unsigned, const void*))    \
  X(glGetTexLevelParameteriv, void, (unsigned, int, unsigned, int*))                              \
  X(glColorMask, void, (unsigned char, unsigned char, unsigned char, unsigned char))             \
  X(glIsEnabled, unsigned char, (unsigned))                                                       \
  X(wglGetCurrentContext, void*, ())

// Names the game also gets from wglGetProcAddress through this library: their saved system
// functions (interception slots).
#define SL_DEPTH3D_GL_SLOTS(X)                                                                    \
  X(glActiveTexture, void, (unsigned))                                                            \
  X(glBindFramebuffer, void, (unsigned, unsigned))                                                \
  X(glFramebufferTexture2D, void, (unsigned, unsigned, unsigned, unsigned, int))                  \
  X(glFramebufferTexture, void, (unsigned, unsigned, unsigned, int))                              \
  X(glFramebufferRenderbuffer, void, (unsigned, unsigned, unsigned, unsigned))                    \
  X(glShaderSource, void, (unsigned, int, const char* const*, const int*))                        \
  X(glCompileShader, void, (unsigned))                                                            \
  X(glAttachShader, void, (unsigned, unsigned))                                                   \
  X(glDetachShader, void, (unsigned, unsigned))                                                   \
  X(glDeleteShader, void, (unsigned))                                                             \
  X(glCreateProgram, unsigned, ())                                                                \
  X(glBindAttribLocation, void, (unsigned, unsigned, const char*))                                \
  X(glLinkProgram, void, (unsigned))                                                              \
  X(glDeleteProgram, void, (unsigned))                                                            \
  X(glUseProgram, void, (unsigned))                                                               \
  X(glGetUniformLocation, int, (unsigned, const char*))                                           \
  X(glBindVertexArray, void, (unsigned))                                                          \
  X(glBindBuffer, void, (unsigned, unsigned))                                                     \
  X(glBindSampler, void, (unsigned, unsigned))

// Everything else, looked up through the system wglGetProcAddress.
#define SL_DEPTH3D_GL_PROCS(X)                                                                    \
  X(glCreateShader, unsigned, (unsigned))                                                         \
  X(glGetShaderiv, void, (unsigned, unsigned, int*))                                              \
  X(glGetProgramiv, void, (unsigned, unsigned, int*))                                             \
  X(glGetProgramInfoLog, void, (unsigned, int, int*, char*))                                      \
  X(glUniform1i, void, (int, int))                                                                \
  X(glUniform1f, void, (int, float))                                                              \
  X(glUniform4f, void, (int, float, float, float, float))                                         \
  X(glGenFramebuffers, void, (int, unsigned*))                                                    \
  X(glDeleteFramebuffers, void, (int, const unsigned*))                                           \
  X(glCheckFramebufferStatus, unsigned, (unsigned))                                               \
  X(glBlitFramebuffer, void, (int, int, int, int, int, int, int, int, unsigned, unsigned))        \
  X(glTexStorage2D, void, (unsigned, int, unsigned, int, int))                                    \
  X(glBindRenderbuffer, void, (unsigned, unsigned))                                               \
  X(glGetRenderbufferParameteriv, void, (unsigned, unsigned, int*))                               \
  X(glBindRenderbufferEXT, void, (unsigned, unsigned))                                            \
  X(glGetRenderbufferParameterivEXT, void, (unsigned, unsigned, int*))                            \
  X(glGenVertexArrays, void, (int, unsigned*))                                                    \
  X(glDeleteVertexArrays, void, (int, const unsigned*))                                           \
  X(glGenBuffers, void, (int, unsigned*))                                                         \
  X(glDeleteBuffers, void, (int, const unsigned*))                                                \
  X(glBufferData, void, (unsigned, intptr_t, const void*, unsigned))                             \
  X(glEnableVertexAttribArray, void, (unsigned))                                                  \
  X(glVertexAttribPointer, void, (unsigned, int, unsigned, unsigned char, int, const void*))

// The full list in order: exports, slots, procs. To add a function, add one X line to the list
// that matches how its address is obtained; the struct member and the fill step then follow on
// their own. A name listed twice would declare a duplicate member and fail to compile.
#define SL_DEPTH3D_GL_ALL(X) SL_DEPTH3D_GL_EXPORTS(X) SL_DEPTH3D_GL_SLOTS(X) SL_DEPTH3D_GL_PROCS(X)

// A plain aggregate of function pointers, all null until filled. The static table in
// Depth3DFunctions is default-constructed, so a name the driver does not know stays null rather
// than holding garbage.
struct Depth3DGL {
// Pastes the list's pieces into one member. For example, X(glViewport, void, (int, int, int, int))
// becomes void(SL_APIENTRY* glViewport)(int, int, int, int) = nullptr, with the parameter list
// taken exactly as written in the list.
#define SL_DEPTH3D_GL_MEMBER(name, result, params) result(SL_APIENTRY* name) params = nullptr;
  SL_DEPTH3D_GL_ALL(SL_DEPTH3D_GL_MEMBER)
#undef SL_DEPTH3D_GL_MEMBER
};

// The table in use: filled from the system library on first use in the game's context (a
// function not yet found is looked up again at the next call). Tests install their own.
const Depth3DGL& Depth3DFunctions();
// Only the pointer is stored, so a test's table must outlive every call made while it is
// installed. While it is set, Depth3DFunctions returns it first and the system table is neither
// filled nor read.
void SetDepth3DFunctionsForTesting(const Depth3DGL* table);  // null: the system's again

}  // namespace sl
