#pragma once
// A small model of GL shader and program objects behind the fake system wglGetProcAddress:
// objects keep their type, text, attachments and status, and every call is recorded.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fakes/fake_system_gl.h"

namespace sl::testing {

class FakeShaderGL {
 public:
  struct Shader {
    unsigned type = 0;
    std::string source;
    bool compiled = false;
    bool deleted = false;
  };
  struct Program {
    std::vector<unsigned> attached;
    bool linked = false;
  };

  explicit FakeShaderGL(FakeSystemGL& gl);  // registers the functions in gl.procs
  ~FakeShaderGL();
  static FakeShaderGL& Current();

  // What the game does before the library sees its attach.
  unsigned GameShader(unsigned type, const std::string& source);
  unsigned GameProgram();

  FakeSystemGL& gl;
  std::map<unsigned, Shader> shaders;
  std::map<unsigned, Program> programs;
  unsigned nextName = 1;
  std::function<bool(const std::string&)> compiles = [](const std::string&) { return true; };
  bool linkSucceeds = true;
  std::string infoLog = "0:1(1): error: syntax error";
};

}  // namespace sl::testing
