// The post-1.1 OpenGL functions the game uses. opengl32.dll exports only OpenGL 1.1, so
// these come from wglGetProcAddress, as in any real game.
#pragma once

#include <windows.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

namespace sl::testgame {

// Each entry pairs a glext.h pointer type with a function name. The name serves both as a GLApi
// member and, stringised, as the name looked up, so adding an entry here both declares and loads
// the function. List order decides which missing function LoadGLApi reports, since it stops at the
// first.
#define SL_TESTGAME_GL_FUNCTIONS(X)                                      \
  X(PFNGLCREATESHADERPROC, glCreateShader)                               \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                               \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                             \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                 \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                       \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                               \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                             \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                               \
  X(PFNGLDETACHSHADERPROC, glDetachShader)                               \
  X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)                   \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                 \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                               \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                     \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                                   \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                             \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                   \
  X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                       \
  X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                   \
  X(PFNGLGETUNIFORMFVPROC, glGetUniformfv)                               \
  X(PFNGLGETUNIFORMIVPROC, glGetUniformiv)                               \
  X(PFNGLUNIFORM1IPROC, glUniform1i)                                     \
  X(PFNGLGETBUFFERSUBDATAPROC, glGetBufferSubData)                       \
  X(PFNGLGETBUFFERPARAMETERIVPROC, glGetBufferParameteriv)               \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                                   \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                                   \
  X(PFNGLBUFFERDATAPROC, glBufferData)                                   \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                             \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                 \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)         \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray)       \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                         \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                         \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                   \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                         \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                         \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                   \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)           \
  X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                       \
  X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                       \
  X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                 \
  X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, glRenderbufferStorageMultisample) \
  X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                 \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)         \
  X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                         \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)

// The ARB shader-object entry points, loaded only by a game that asks for them.
#define SL_TESTGAME_ARB_FUNCTIONS(X)                                     \
  X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB)             \
  X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB)                         \
  X(PFNGLCOMPILESHADERARBPROC, glCompileShaderARB)                       \
  X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB)         \
  X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB)                             \
  X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB)           \
  X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB)                         \
  X(PFNGLBINDATTRIBLOCATIONARBPROC, glBindAttribLocationARB)             \
  X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB)                           \
  X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB)                 \
  X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB)             \
  X(PFNGLUNIFORMMATRIX4FVARBPROC, glUniformMatrix4fvARB)                 \
  X(PFNGLUNIFORM4FVARBPROC, glUniform4fvARB)                             \
  X(PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB)

// Holds one pointer per entry of both lists. LoadGLApi fills only the first list, and the ARB
// members stay null unless LoadArbShaderObjects runs. wglGetProcAddress pointers belong to the
// context current when loaded, which is why main reloads this after making a new context.
struct GLApi {
// Each member starts as nullptr, so a function never loaded reads as null.
#define SL_TESTGAME_DECLARE(type, name) type name = nullptr;
  SL_TESTGAME_GL_FUNCTIONS(SL_TESTGAME_DECLARE)
  SL_TESTGAME_ARB_FUNCTIONS(SL_TESTGAME_DECLARE)
#undef SL_TESTGAME_DECLARE
};

// Resolves every function with the current context; on failure names the first missing one.
bool LoadGLApi(GLApi& api, std::string& missing);
// The same for the ARB shader-object functions.
bool LoadArbShaderObjects(GLApi& api, std::string& missing);

// wglGetProcAddress, treating the values some drivers return for "not found" as null.
void* GetGLProc(const char* name);

}  // namespace sl::testgame
