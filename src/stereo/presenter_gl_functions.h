#pragma once
// Signatures of the OpenGL functions the OpenGL presenter calls beyond those entry_table.h
// declares: for SYSTEM_GL (1.1 exports), LOADED_GL (loader names) and the interception slots.

#include "proxy/entry_table.h"

namespace sl::sig {
using glGenTextures = void(SL_APIENTRY*)(int, unsigned*);
using glDeleteTextures = void(SL_APIENTRY*)(int, const unsigned*);
using glTexImage2D = void(SL_APIENTRY*)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
using glTexParameteri = void(SL_APIENTRY*)(unsigned, unsigned, int);
using wglGetCurrentDC = void*(SL_APIENTRY*)();
using wglGetCurrentContext = void*(SL_APIENTRY*)();
using glPushClientAttrib = void(SL_APIENTRY*)(unsigned);
using glPopClientAttrib = void(SL_APIENTRY*)();
using glDisableClientState = void(SL_APIENTRY*)(unsigned);

using glGenFramebuffers = void(SL_APIENTRY*)(int, unsigned*);
using glDeleteFramebuffers = void(SL_APIENTRY*)(int, const unsigned*);
using glCheckFramebufferStatus = unsigned(SL_APIENTRY*)(unsigned);
using glBlitFramebuffer = void(SL_APIENTRY*)(int, int, int, int, int, int, int, int, unsigned, unsigned);
using glFramebufferTexture2D = void(SL_APIENTRY*)(unsigned, unsigned, unsigned, unsigned, int);
using glGenVertexArrays = void(SL_APIENTRY*)(int, unsigned*);
using glDeleteVertexArrays = void(SL_APIENTRY*)(int, const unsigned*);
using glCreateShader = unsigned(SL_APIENTRY*)(unsigned);
using glShaderSource = void(SL_APIENTRY*)(unsigned, int, const char* const*, const int*);
using glCompileShader = void(SL_APIENTRY*)(unsigned);
using glGetShaderiv = void(SL_APIENTRY*)(unsigned, unsigned, int*);
using glDeleteShader = void(SL_APIENTRY*)(unsigned);
using glCreateProgram = unsigned(SL_APIENTRY*)();
using glAttachShader = void(SL_APIENTRY*)(unsigned, unsigned);
using glDetachShader = void(SL_APIENTRY*)(unsigned, unsigned);
using glLinkProgram = void(SL_APIENTRY*)(unsigned);
using glGetProgramiv = void(SL_APIENTRY*)(unsigned, unsigned, int*);
using glDeleteProgram = void(SL_APIENTRY*)(unsigned);
using glGetUniformLocation = int(SL_APIENTRY*)(unsigned, const char*);
using glUniform1i = void(SL_APIENTRY*)(int, int);
using glUniform4f = void(SL_APIENTRY*)(int, float, float, float, float);
using glDisableVertexAttribArray = void(SL_APIENTRY*)(unsigned);
using glClientActiveTexture = void(SL_APIENTRY*)(unsigned);
using wglSwapIntervalEXT = int(SL_APIENTRY*)(int);
using wglGetExtensionsStringARB = const char*(SL_APIENTRY*)(void*);
}  // namespace sl::sig
