#pragma once
// GL shader and program objects behind the fake system wglGetProcAddress, as strict as a
// driver (fake_gl_objects.h): errors go to the system fake's glGetError and `gl.errors`, and
// every call is recorded.

#include <string>

#include "fakes/fake_gl_objects.h"
#include "fakes/fake_system_gl.h"

namespace sl::testing {

class FakeShaderGL : public GLObjects {
 public:
  explicit FakeShaderGL(FakeSystemGL& gl);  // registers the functions in gl.procs
  ~FakeShaderGL();
  static FakeShaderGL& Current();

  // What the game does before the library sees its attach: a shader created, given its text
  // and compiled; a program created.
  unsigned GameShader(unsigned type, const std::string& source);
  unsigned GameProgram();
  // glUseProgram, glUniform1f and glUniform4f on the programs' uniform values, for tests
  // without FakeUniformGL.
  void ProvideUniformState();

  FakeSystemGL& gl;
  unsigned currentProgram = 0;
};

}  // namespace sl::testing
