#pragma once
// A state-keeping fake of the overlay's OpenGL table: every setter changes a model of the
// context's state that the getters answer from, so a test can compare the whole state before
// and after the overlay drew. Draws and blits are recorded as text.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "overlay/gl_functions.h"

namespace sl::testing {

struct FakeGLState {
  std::map<unsigned, bool> enabled;
  std::map<unsigned, std::vector<int>> values;        // glGetIntegerv answers not kept per unit
  std::map<int, int> textures, samplers;              // per texture unit
  std::map<int, int> elementBuffers;                  // per vertex array
  std::map<int, std::set<unsigned>> enabledAttributes;  // per vertex array
  bool operator==(const FakeGLState& other) const {
    return enabled == other.enabled && values == other.values && textures == other.textures &&
           samplers == other.samplers && elementBuffers == other.elementBuffers &&
           enabledAttributes == other.enabledAttributes;
  }
};

class FakeOverlayGL {
 public:
  FakeOverlayGL();
  ~FakeOverlayGL();
  FakeOverlayGL(const FakeOverlayGL&) = delete;
  FakeOverlayGL& operator=(const FakeOverlayGL&) = delete;
  static FakeOverlayGL& Current();

  // A game state in which every value the overlay touches differs from its defaults.
  void SetBusyGameState();
  // Calls whose text starts with one of the prefixes.
  std::vector<std::string> Calls(std::initializer_list<const char*> prefixes) const;

  OverlayGL table;
  FakeGLState state;
  std::vector<std::string> calls;  // draws, blits, framebuffer binds, object creation and deletion
  std::set<unsigned> liveTextures, liveBuffers, livePrograms, liveVertexArrays;
  void* context = reinterpret_cast<void*>(0xC0);
  bool failCompile = false;
  unsigned nextName = 100;
};

}  // namespace sl::testing
