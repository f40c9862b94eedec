#pragma once
// A state-keeping fake of the overlay's OpenGL table: every setter changes a model of the
// context's state that the getters answer from, so a test can compare the whole state before
// and after the overlay drew. Draws and blits are recorded as text.
//
// Like a driver it keeps objects per context: after SwitchContext names start again, and a
// name made in another context is unknown (its use is refused, as in a core profile, and
// listed in `refused`). Writes into objects the game made (GameObjects) are listed in
// `gameWrites`, and a texture upload that reads past the end of its pixels under the unpack
// state in force is listed in `overruns`.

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
  // The game makes `next` current: the state and objects of the context current until now are
  // kept for when it comes back; a context not seen before starts empty.
  void SwitchContext(void* next);
  // The game makes `count` names of each kind (program, buffer, texture, vertex array) in the
  // current context: the same numbers the overlay's names had in the context before.
  void GameObjects(unsigned count);

  OverlayGL table;
  FakeGLState state;
  std::vector<std::string> calls;  // draws, blits, framebuffer binds, object creation and deletion
  // The overlay's objects in the current context, and the game's (of every kind).
  std::set<unsigned> liveTextures, liveBuffers, livePrograms, liveVertexArrays;
  std::set<unsigned> gameNames;
  std::vector<std::string> refused, gameWrites, overruns;
  void* context = reinterpret_cast<void*>(0xC0);
  bool failCompile = false;
  unsigned nextName = 100;

 private:
  struct Kept {
    FakeGLState state;
    std::set<unsigned> liveTextures, liveBuffers, livePrograms, liveVertexArrays, gameNames;
    unsigned nextName = 100;
  };
  std::map<void*, Kept> kept_;
};

}  // namespace sl::testing
