#pragma once
// A small model of GL shader and program objects behind the fake system wglGetProcAddress:
// objects keep their type, text, attachments and status, and every call is recorded.

#include <functional>
#include <map>
#include <string>
#include <utility>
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
  // A uniform of a linked program (strict mode): declared in an attached shader's text.
  struct Uniform {
    unsigned type = 0;
    int location = -1;
    float values[16] = {};
  };
  struct Program {
    std::vector<unsigned> attached;
    bool linked = false;
    std::vector<std::pair<std::string, Uniform>> uniforms;  // in declaration order
    int links = 0;
  };

  explicit FakeShaderGL(FakeSystemGL& gl);  // registers the functions in gl.procs
  ~FakeShaderGL();
  static FakeShaderGL& Current();

  // What the game does before the library sees its attach.
  unsigned GameShader(unsigned type, const std::string& source);
  unsigned GameProgram();
  // glUseProgram, glUniform1f and glUniform4f on the programs' uniform state (strict mode),
  // for tests without FakeUniformGL.
  void ProvideUniformState();

  FakeSystemGL& gl;
  std::map<unsigned, Shader> shaders;
  std::map<unsigned, Program> programs;
  unsigned nextName = 1;
  std::function<bool(const std::string&)> compiles = [](const std::string&) { return true; };
  bool linkSucceeds = true;
  // As a driver: attaching an attached shader is an error (not a second attach); a link fails
  // with a stage missing, a shader not compiled, two shaders with main in one stage, or when
  // `linkRefuses` says so for the attached texts; uniform locations exist only for names the
  // linked shaders declare, numbered from `locationBase` (a driver may number them anew at
  // every link), and a link sets every value to 0.
  bool strict = false;
  std::function<bool(const std::vector<std::string>&)> linkRefuses = [](const std::vector<std::string>&) {
    return false;
  };
  int locationBase = 0;
  unsigned currentProgram = 0;
  std::vector<std::string> errors;  // "GL_INVALID_OPERATION: ..." of calls a driver refuses
  std::string infoLog = "0:1(1): error: syntax error";
};

}  // namespace sl::testing
