#pragma once
// Extends FakeSystemGL with the functions the OpenGL presenter calls: texture, framebuffer,
// shader and program functions, recorded as text into the same call list. Names are handed out
// from 1 upwards per kind.

#include <string>

#include "fakes/fake_system_gl.h"

namespace sl::testing {

class FakePresenterGL {
 public:
  explicit FakePresenterGL(FakeSystemGL& system);
  ~FakePresenterGL();
  FakePresenterGL(const FakePresenterGL&) = delete;
  FakePresenterGL& operator=(const FakePresenterGL&) = delete;

  static FakePresenterGL& Current();

  // A shader whose source holds this text fails to compile (empty: none fails).
  std::string failCompileContaining;
  unsigned framebufferStatus = 0x8CD5;  // GL_FRAMEBUFFER_COMPLETE
  void* currentDC = reinterpret_cast<void*>(0x4D);
  void* currentContext = reinterpret_cast<void*>(0xC0);
  unsigned nextTexture = 1, nextFramebuffer = 1, nextShader = 1, nextProgram = 1, nextVertexArray = 1;
  std::string lastShaderSource;
};

}  // namespace sl::testing
