// Shader file names and text-mode files on any input: the parser never reads past the name, a
// name judged plain never holds a way out of its folder, names the library makes are plain and
// parse back, and text survives the trip to disk and back (with a line feed at its end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl/gl_constants.h"
#include "shaders/shader_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const sl::ShaderFileName parsed = sl::ParseShaderFileName(input);
  if (parsed.type != 0 && parsed.type != GL_VERTEX_SHADER && parsed.type != GL_FRAGMENT_SHADER &&
      parsed.type != GL_COMPUTE_SHADER)
    std::abort();
  if (sl::IsPlainFileName(input)) {
    if (input.empty() || input == "." || input == ".." || input.find_first_of("/\\:") != std::string::npos)
      std::abort();
    for (unsigned char c : input)
      if (c < 0x20) std::abort();
  }

  uint32_t program = 0, crc = 0;
  std::memcpy(&program, data, size < 4 ? size : 4);
  if (size > 4) std::memcpy(&crc, data + 4, size < 8 ? size - 4 : 4);
  for (uint32_t type : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER}) {
    const std::string name = sl::MakeShaderFileName(program, sl::ShaderTypeName(type), crc);
    const sl::ShaderFileName back = sl::ParseShaderFileName(name);
    if (!sl::IsPlainFileName(name) || back.type != type || back.firstCrc != crc || back.secondCrc != 0) std::abort();
  }

  std::string expected = input;
  if (!expected.empty() && expected.back() != '\n') expected.push_back('\n');
  if (sl::TextFromFileBytes(sl::TextFileBytes(input)) != expected) std::abort();
  return 0;
}
