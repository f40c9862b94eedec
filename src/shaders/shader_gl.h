#pragma once
// The system shader and program functions the pipeline calls itself. Each is taken from its
// interception slot when the game asked for it, else fetched by name from the system
// wglGetProcAddress when first needed; a missing one is logged as "<name> not found !!!!".

#include "proxy/entry_table.h"

namespace sl::shader_gl {

using CreateShader = unsigned(SL_APIENTRY*)(unsigned type);
using CompileShader = void(SL_APIENTRY*)(unsigned shader);
using GetShaderiv = void(SL_APIENTRY*)(unsigned shader, unsigned pname, int* params);
using GetShaderSource = void(SL_APIENTRY*)(unsigned shader, int bufSize, int* length, char* source);
using ShaderSource = void(SL_APIENTRY*)(unsigned shader, int count, const char* const* strings, const int* lengths);
using AttachShader = void(SL_APIENTRY*)(unsigned program, unsigned shader);
using DetachShader = void(SL_APIENTRY*)(unsigned program, unsigned shader);
using DeleteShader = void(SL_APIENTRY*)(unsigned shader);
using LinkProgram = void(SL_APIENTRY*)(unsigned program);
using GetProgramiv = void(SL_APIENTRY*)(unsigned program, unsigned pname, int* params);
using GetInfoLog = void(SL_APIENTRY*)(unsigned object, int bufSize, int* length, char* log);
using BindLocation = void(SL_APIENTRY*)(unsigned program, unsigned index, const char* name);
using GetUniformLocation = int(SL_APIENTRY*)(unsigned program, const char* name);
using CreateShaderObjectARB = unsigned(SL_APIENTRY*)(unsigned type);
using GetAttachedShaders = void(SL_APIENTRY*)(unsigned program, int maxCount, int* count, unsigned* shaders);

CreateShader glCreateShader();
CompileShader glCompileShader();
GetShaderiv glGetShaderiv();
GetShaderSource glGetShaderSource();
ShaderSource glShaderSource();
AttachShader glAttachShader();
DetachShader glDetachShader();
DeleteShader glDeleteShader();
LinkProgram glLinkProgram();
GetProgramiv glGetProgramiv();
GetInfoLog glGetProgramInfoLog();
GetInfoLog glGetShaderInfoLog();
CompileShader glCompileShaderARB();
CreateShaderObjectARB glCreateShaderObjectARB();
AttachShader glAttachObjectARB();
LinkProgram glLinkProgramARB();
BindLocation glBindAttribLocation();
BindLocation glBindFragDataLocation();
GetUniformLocation glGetUniformLocation();
GetAttachedShaders glGetAttachedShaders();

// Forget the functions fetched by name (tests only).
void ResetForTesting();

}  // namespace sl::shader_gl
