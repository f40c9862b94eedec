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

// A few values instead of the whole block, for drawing that changes only those (the OpenGL
// presenter's present): each is read when saved, with the block's own reads, and Restore puts
// them back in the reverse order, like a stack, so a value saved after a change (the window's
// draw buffer, saved once the window's framebuffer is bound) goes back before that change is
// undone. A query per value instead of the block's sweep over every texture unit.
class GLStateSubset {
 public:
  enum class Item : uint8_t {
    kProgram,
    kVertexArray,
    kActiveTexture,
    kTextureUnit,      // the unit's 2D texture and sampler; the parameter is the unit number
    kViewport,
    kPolygonMode,      // both faces
    kColorMask,
    kCapability,       // the parameter is the capability
    kCapabilityIfOn,   // put back only when it was on: the drawing turns it off only then
    kDrawFramebuffer,
    kReadFramebuffer,
    kDrawBuffer,       // of the framebuffer bound when saved
  };
  static constexpr int kCapacity = 24;

  // Reads the value now. Past kCapacity values the item is not saved, and a log line says so.
  void Save(Item item, unsigned parameter = 0);
  // Whether a saved capability was on (false when it was not saved).
  bool WasOn(unsigned capability) const;
  // Puts every saved value back, the last saved first; the subset stays as it is.
  void Restore() const;
  // Forgets the saved values.
  void Clear() { count_ = 0; }
  int Count() const { return count_; }

 private:
  struct Entry {
    Item item;
    unsigned parameter;
    int32_t values[4];
  };
  Entry entries_[kCapacity] = {};
  int count_ = 0;
};

// The one process-wide block, created zeroed on first use. The first creation also runs the
// extension loader when the first swap has not run it yet.
GLStateBlock& GetGLStateBlock();
// Whether the process-wide block exists now.
bool HasGLStateBlock();
// Frees the process-wide block (presenter teardown); the next GetGLStateBlock makes a new one.
void FreeGLStateBlock();

}  // namespace sl
