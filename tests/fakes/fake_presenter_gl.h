#pragma once
// Extends FakeSystemGL with the functions the OpenGL presenter calls: texture, framebuffer,
// shader and program functions, recorded as text into the same call list. Textures,
// framebuffers and vertex arrays are named from 1 upwards per kind and kept in ledgers;
// shaders and programs are strict objects (fake_gl_objects.h) whose errors reach the system
// fake's glGetError and `errors`.

#include <string>

#include "fakes/fake_gl_objects.h"
#include "fakes/fake_system_gl.h"

namespace sl::testing {

class FakePresenterGL {
 public:
  explicit FakePresenterGL(FakeSystemGL& system);
  ~FakePresenterGL();
  FakePresenterGL(const FakePresenterGL&) = delete;
  FakePresenterGL& operator=(const FakePresenterGL&) = delete;

  static FakePresenterGL& Current();

  // A shader whose source holds this text fails to compile (empty: none fails); a program
  // whose attached texts hold `objects.failLinkContaining` fails to link.
  std::string failCompileContaining;
  unsigned framebufferStatus = 0x8CD5;  // GL_FRAMEBUFFER_COMPLETE
  void* currentDC = reinterpret_cast<void*>(0x4D);
  void* currentContext = reinterpret_cast<void*>(0xC0);
  unsigned nextTexture = 1, nextFramebuffer = 1, nextVertexArray = 1;
  std::string lastShaderSource;
  GLObjects objects;
  NameLedger textures, framebuffers, vertexArrays;
};

}  // namespace sl::testing
