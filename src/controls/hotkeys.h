#pragma once
// Keys a player presses while the game runs: the built-in hotkeys, the user's once, hold and
// toggle bindings (keyboard or game pad), and the passes of the threads that poll them. Pure
// logic over a small input seam, so tests drive it with a fake clock and fake key states.

#include <cstdint>

namespace sl {

// Controller 0 as XInput reports it.
struct PadState {
  uint16_t buttons = 0;
  uint8_t leftTrigger = 0;
  uint8_t rightTrigger = 0;
};

// The keyboard, the game pad and the clock as the polling threads see them. Windows fills it
// with the real functions when the threads start; tests with fakes.
struct HotkeyInput {
  int16_t (*asyncKeyState)(int virtualKey) = nullptr;  // GetAsyncKeyState
  bool (*keyDown)(int virtualKey) = nullptr;           // the key is held now
  bool (*padState)(PadState* state) = nullptr;         // false without a connected pad
  uint32_t (*tickCount)() = nullptr;                   // milliseconds, GetTickCount
};
HotkeyInput& HotkeyInputs();

// Work of higher layers the keys hand on to (null: the key does nothing). The proxy's start-up
// fills them: the overlay's F10 entry, and the shader entries through InstallHuntingKeys.
struct HotkeyHooks {
  void (*ensureShaderPipeline)() = nullptr;  // before the developer keys are read
  void (*toggleOverlay)() = nullptr;         // F10: overlay visibility and input capture
  bool (*huntingEnabled)() = nullptr;
  void (*nextVertexShader)() = nullptr;      // NUMPAD5
  void (*previousVertexShader)() = nullptr;  // NUMPAD4
  void (*nextPixelShader)() = nullptr;       // NUMPAD2
  void (*previousPixelShader)() = nullptr;   // NUMPAD1
  void (*frameAnalysis)() = nullptr;         // FrameAnalysisKey (F8): record the next pair
  void (*toggleHighlight)() = nullptr;       // HuntingHighlightKey (NUMPAD7), while hunting
};
HotkeyHooks& HotkeyHooksTable();

namespace vk {
inline constexpr int kControl = 0x11, kT = 0x54, kHome = 0x24;
inline constexpr int kF1 = 0x70, kF2 = 0x71, kF3 = 0x72, kF4 = 0x73, kF9 = 0x78;
inline constexpr int kF10 = 0x79, kF11 = 0x7A, kF12 = 0x7B;
inline constexpr int kNumpad1 = 0x61, kNumpad2 = 0x62, kNumpad4 = 0x64, kNumpad5 = 0x65;
}  // namespace vk

inline constexpr uint32_t kGeneralMonitorPeriodMs = 60;
inline constexpr uint32_t kDevKeyboardPeriodMs = 100;
inline constexpr uint32_t kNvapiQueryPeriodMs = 500;
inline constexpr uint32_t kBuiltInDebounceMs = 100;
inline constexpr float kMaxSeparation = 1000.0f;

// A built-in key read with GetAsyncKeyState: a press counts when the "pressed since the last
// query" bit is set, more than 100 ms have passed since the last accepted press, and the state
// differs from the one read last time (which is stored every time).
struct BuiltInKey {
  int virtualKey;
  int16_t lastState = 0;
  uint32_t lastAccepted = 0;
  bool accepted = false;  // no press accepted yet: the 100 ms rule does not apply
};
bool BuiltInKeyPressed(BuiltInKey& key);

// Game-pad codes of the key-name table: a button's XInput bit in one hexadecimal digit and 0xF
// in the other three, or one of the two trigger codes.
inline constexpr int32_t kPadLeftTrigger = 0x1111;
inline constexpr int32_t kPadRightTrigger = 0x2222;
bool IsPadCode(int32_t key);
// The XInput button bit of a pad button code; 0 for triggers and anything else.
uint16_t PadButtonOf(int32_t key);
// Triggers from 128 on; a button only when it is the only one held.
bool PadPressed(int32_t key, const PadState& state);
// The pad test with a fresh query of controller 0; false without a pad.
bool PadTest(int32_t key);

// Ctrl+F3/F4 step for a convergence value.
float ConvergenceStep(float convergence);

// One pass of each polling thread (the thread itself only loops, sleeps and stops).
void GeneralMonitorPass();
void DevKeyboardPass();

// Fills the shader entries of the hotkey hooks with the shader pipeline and the hunting
// selection (the DevKeyboard thread calls them).
void InstallHuntingKeys();

// Back to the state at load: key histories, latches and toggle histories cleared.
void ResetHotkeysForTesting();

}  // namespace sl
