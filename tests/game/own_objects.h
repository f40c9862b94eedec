// --own-objects N: objects of the game's own that nobody else may write, checked after every
// swap. A library drawing at the swap with names kept from a context the game has since
// replaced would bind these (the numbers start again in every context) and overwrite them.
#pragma once

#include <string>
#include <vector>

#include "gl_api.h"

namespace sl::testgame {

class OwnObjects {
 public:
  // N buffers of known bytes and N programs with a mat4 and a sampler of known values, made
  // in the current context (core profile).
  OwnObjects(const GLApi& gl, int count);
  ~OwnObjects();
  OwnObjects(const OwnObjects&) = delete;
  OwnObjects& operator=(const OwnObjects&) = delete;

  // What no longer holds what the game put there, e.g. "buffer 7"; empty when all is intact.
  std::vector<std::string> Changed() const;

 private:
  const GLApi& gl_;
  std::vector<GLuint> buffers_, programs_;
  std::vector<GLint> matrixLocations_, samplerLocations_;
};

// Floats read back from a program's uniform against the ones expected; the mismatch as text.
std::string UniformDifference(const GLApi& gl, GLuint program, GLint location, const float* expected, int count,
                              const char* name);

}  // namespace sl::testgame
