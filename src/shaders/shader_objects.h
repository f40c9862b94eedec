#pragma once
// Shader and program object helpers shared by the attach and link steps and the hunting tools.
// All go to the system functions (the dispatch), never to the library's replacements.

#include <cstdint>
#include <string>

namespace sl {

struct ShaderPipeline;

// Logs "<name> not found !!!!" when `function` is null; returns it.
template <typename Function>
Function Required(Function function, const char* name);

// Looks up (and logs a missing) glCreateShader, glCompileShader, glGetShaderiv,
// glGetAttachedShaders, glAttachShader, glDetachShader and glDeleteShader.
void RequireShaderFunctions();

unsigned ShaderType(unsigned shader);
std::string ReadShaderSource(unsigned shader);
void SetShaderSource(unsigned shader, const std::string& text);
bool CompileStatus(unsigned shader);
bool LinkStatus(unsigned program);

// Developer mode: message boxes and log lines for a shader that does not compile.
void ReportCompileFailure(unsigned shader, uint32_t crc);
// Developer mode: the program's info log appended to the pipeline's link error text.
void ReportLinkFailure(ShaderPipeline& pipeline, unsigned program);

}  // namespace sl

#include "settings/log.h"

namespace sl {
template <typename Function>
Function Required(Function function, const char* name) {
  if (!function) WriteLog("%s not found !!!!", name);
  return function;
}
}  // namespace sl
