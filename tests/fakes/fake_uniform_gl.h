#pragma once
// Fakes of the uniform, program-use, draw and matrix functions, recording each call as text
// ("glUniform1f(2,-1)"). Uniform locations come from a table of names.

#include <map>
#include <string>

#include "fakes/fake_system_gl.h"

namespace sl::testing {

class FakeUniformGL {
 public:
  explicit FakeUniformGL(FakeSystemGL& gl);  // registers the functions with the fake system
  ~FakeUniformGL();
  static FakeUniformGL& Current();

  FakeSystemGL& gl;
  std::map<std::string, int> locations;  // name -> location; others -1
  float projection[16] = {};             // what glGetFloatv(GL_PROJECTION_MATRIX) answers
  float loaded[16] = {};                 // last glLoadMatrixf
};

}  // namespace sl::testing
