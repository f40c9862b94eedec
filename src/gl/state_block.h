#pragma once
// GLStateBlock: the parts of the game's OpenGL state the library disturbs when it draws into the
// game's context, recorded before that work and put back after it. A zeroed block is a valid,
// empty state. Used on the rendering thread, with the game's context current.

#include <cstdint>

namespace sl {

struct GLStateBlock {
  static constexpr int kTextureUnits = 32;
  static constexpr int kDrawBuffers = 8;

  int32_t vertexArray = 0;
  int32_t arrayBuffer = 0;
  int32_t uniformBuffer = 0;
  int32_t program = 0;
  int32_t textures[kTextureUnits] = {};  // GL_TEXTURE_2D binding of each unit
  int32_t samplers[kTextureUnits] = {};
  int32_t activeTexture = 0;
  int32_t viewport[4] = {};
  int32_t scissorBox[4] = {};
  int32_t scissorTest = 0;
  int32_t blendSource = 0;
  int32_t blendDestination = 0;
  int32_t blendEquationColor = 0;
  int32_t blendEquationAlpha = 0;
  int32_t depthTest = 0;
  uint8_t depthWriteMask = 0;
  int32_t depthFunction = 0;
  int32_t stencilTest = 0;
  int32_t stencilReference = 0;
  int32_t stencilFunction = 0;
  int32_t stencilFail = 0;
  int32_t stencilDepthFail = 0;
  int32_t stencilDepthPass = 0;
  int32_t stencilValueMask = 0;
  int32_t stencilWriteMask = 0;
  int32_t polygonMode = 0;  // the front-face value
  int32_t frontFace = 0;
  int32_t cullFace = 0;
  int32_t cullFaceMode = 0;
  int32_t drawFramebuffer = 0;
  int32_t framebufferSrgb = 0;
  uint8_t colorWriteMask[4] = {};
  int32_t drawBuffers[kDrawBuffers] = {};

  // Reads the current state into the block.
  void Capture();
  // Sets the state back from the block. The blend enable switch is not part of it.
  void Restore() const;
};

// The one process-wide block, created zeroed on first use. The first creation also runs the
// extension loader when the first swap has not run it yet.
GLStateBlock& GetGLStateBlock();
// Whether the process-wide block exists now.
bool HasGLStateBlock();
// Frees the process-wide block (presenter teardown); the next GetGLStateBlock makes a new one.
void FreeGLStateBlock();

}  // namespace sl
