#pragma once
// Shader and program objects as a strict driver keeps them, shared by the recording fakes.
// Shaders and programs share one name space. A name never handed out gives GL_INVALID_VALUE,
// a name of the other kind GL_INVALID_OPERATION; a deleted shader lives on while a program
// holds it. A link fails (status false, an info log) when nothing is attached, a stage did not
// compile or has no main, or the fake is told to fail it; uniform locations exist only for
// uniforms a linked program declares. Every error goes to `raise`, so the test can see it.
//
// NameLedger keeps the names of one kind of object (textures, framebuffers, ...) that a fake
// handed out and the deletes it received, so cleanup checks compare names, not counts.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sl::testing {

inline constexpr unsigned kGLInvalidEnum = 0x0500, kGLInvalidValue = 0x0501, kGLInvalidOperation = 0x0502;

class GLObjects {
 public:
  struct Shader {
    unsigned type = 0;
    std::string source;
    bool compiled = false;
    bool deleted = false;  // flagged; the object goes when no program holds it
    std::string infoLog;
  };
  struct UniformValue {
    unsigned type = 0;  // GL_FLOAT_VEC4, GL_SAMPLER_2D, ... as declared
    float values[16] = {};
  };
  struct Program {
    std::vector<unsigned> attached;
    bool linked = false;
    bool deleted = false;
    std::string infoLog;
    std::map<std::string, int> uniforms;  // locations, of the last good link
    std::map<int, UniformValue> values;   // by location; a link sets every value to 0
    int links = 0;
  };

  // `raise(code, what)` receives every error, e.g. (GL_INVALID_VALUE, "glShaderSource(9): ...").
  explicit GLObjects(std::function<void(unsigned, const std::string&)> raise) : raise_(std::move(raise)) {}

  unsigned CreateShader(unsigned type);  // 0 for an unknown type or when told to fail
  void ShaderSource(const char* call, unsigned shader, std::string text);
  void CompileShader(const char* call, unsigned shader);
  void GetShaderiv(unsigned shader, unsigned pname, int* value);
  void GetShaderSource(unsigned shader, int bufSize, int* length, char* out);
  void GetShaderInfoLog(unsigned shader, int bufSize, int* length, char* out);
  void DeleteShader(unsigned shader);
  unsigned CreateProgram();
  void AttachShader(const char* call, unsigned program, unsigned shader);
  void DetachShader(unsigned program, unsigned shader);
  void LinkProgram(const char* call, unsigned program);
  void GetProgramiv(unsigned program, unsigned pname, int* value);
  void GetProgramInfoLog(unsigned program, int bufSize, int* length, char* out);
  void GetAttachedShaders(unsigned program, int maxCount, int* count, unsigned* out);
  void DeleteProgram(unsigned program);
  int GetUniformLocation(unsigned program, const char* name);

  // The live object of that kind; null after raising the driver's error otherwise.
  Shader* ShaderFor(const char* call, unsigned name);
  Program* ProgramFor(const char* call, unsigned name);
  // Whether the name stands for a live object of that kind now.
  bool IsShader(unsigned name) const;
  bool IsProgram(unsigned name) const;
  std::set<unsigned> LiveShaders() const;
  std::set<unsigned> LivePrograms() const;

  std::map<unsigned, Shader> shaders;
  std::map<unsigned, Program> programs;
  unsigned nextName = 1;
  // What the fake can be told to do: compile a text or not, fail every link or the links of
  // programs whose attached texts hold something, fail glCreateShader.
  std::function<bool(const std::string&)> compiles = [](const std::string&) { return true; };
  bool linkSucceeds = true;
  std::string failLinkContaining;
  bool createShaderFails = false;
  std::string infoLog = "0:1(1): error: syntax error";  // the log of a compile or link told to fail
  // Uniform locations of a link are numbered from here in declaration order (a driver may
  // number them anew at every link).
  int locationBase = 0;

 private:
  bool HeldByAProgram(unsigned shader) const;
  void Raise(unsigned code, const char* call, unsigned name, const std::string& why);

  std::function<void(unsigned, const std::string&)> raise_;
};

class NameLedger {
 public:
  void Made(unsigned name) { made.push_back(name); }
  void Deleted(unsigned name) {
    if (name != 0) deleted.push_back(name);  // 0 is silently ignored by the driver
  }
  // Empty when every name made was deleted exactly once and nothing else was deleted;
  // otherwise says what went wrong ("3 deleted twice", "5 never deleted", "9 never made").
  std::string CleanupProblems() const;
  std::set<unsigned> Live() const;  // made and not deleted

  std::vector<unsigned> made, deleted;  // in call order
};

}  // namespace sl::testing
