/*
 * Polls the keyboard, the game pad and the clock through the HotkeyInputs seam and turns what it
 * reads into stereo and developer actions. GeneralMonitorPass holds the StereoState lock and reads
 * the built-in toggles. While stereo is not enabled it also reads the Ctrl depth keys. It then
 * visits the user's key bindings and stops at the first one that acts, and finally re-reads
 * separation and convergence unless an override holds them. DevKeyboardPass reads the developer
 * keys and hands each press to the hooks in HotkeyHooksTable. Per-key memory lives in two
 * function-local statics, one per polling thread.
 */
#include "controls/hotkeys.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>

#include "settings/key_bindings.h"
#include "settings/render_modes.h"
#include "settings/settings.h"
#include "shaders/frame_analysis.h"
#include "shaders/hunting.h"
#include "shaders/pipeline.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// The defaults report no key, no pad and a clock at 0, so BuiltInKeyPressed never fires before
// real functions are installed: bit 0 of the state is never set.
int16_t NoKeyState(int) { return 0; }
bool NoKeyDown(int) { return false; }
bool NoPad(PadState*) { return false; }
uint32_t NoTicks() { return 0; }

// Only the General Monitor thread touches these, under the StereoState lock.
struct MonitorKeys {
  // Each BuiltInKey keeps its own last state and debounce time, so the keys never block each
  // other.
  BuiltInKey f11{vk::kF11}, f12{vk::kF12}, home{vk::kHome};
  // GeneralMonitorPass overwrites the virtual key on every pass in headset mode, so a settings
  // reload takes effect.
  BuiltInKey recenter{vk::kF9};  // its key comes from the settings
  // Set when Ctrl+T flips stereo and cleared only once T is up, so holding the keys flips just
  // once.
  bool ctrlTLatch = false;
  // Only the last element and emptiness matter.
  std::deque<float> convergenceHistory, separationHistory;
};

// Only the DevKeyboard thread touches these.
struct DeveloperKeys {
  BuiltInKey f10{vk::kF10};
  BuiltInKey numpad5{vk::kNumpad5}, numpad4{vk::kNumpad4}, numpad2{vk::kNumpad2}, numpad1{vk::kNumpad1};
  // Their codes come from the settings at each pass (FrameAnalysisKey, HuntingHighlightKey).
  BuiltInKey frameAnalysis{0}, highlight{0};
};

// Made on first use; ResetHotkeysForTesting assigns a fresh object over it.
MonitorKeys& Monitor() {
  static MonitorKeys keys;
  return keys;
}

DeveloperKeys& Developer() {
  static DeveloperKeys keys;
  return keys;
}

const HotkeyInput& Input() { return HotkeyInputs(); }

bool KeyDown(int key) { return Input().keyDown(key); }

// A binding's key as a code that can be held: the keyboard down-state or the pad test.
bool BindingHeld(int32_t key) {
  // A negative code is never held. Pad codes go to PadTest. Keyboard codes above 0xFF that are not
  // pad codes are never held.
  if (key < 0) return false;
  if (IsPadCode(key)) return PadTest(key);
  return key <= 0xFF && KeyDown(key);
}

// Once and toggle bindings fire on the change to "down"; the new state is kept in every case.
bool BindingFired(KeyBinding& binding) {
  // Example: with lastState 0 and the key held, state is 1 and the binding fires; on the next pass
  // while still held, 1 equals 1 and it does not; a release stores 0, so the next press fires
  // again. An unbound key returns before lastState is touched.
  if (binding.key < 0) return false;
  int32_t state = BindingHeld(binding.key) ? 1 : 0;
  bool fired = state != 0 && state != binding.lastState;
  binding.lastState = state;
  return fired;
}

// Example: eye separation 6.0 at separation 50 gives 3.0; a factor of 2 makes it 6.0. A factor of
// zero or below leaves it unscaled.
float ScaledEyeSeparation(float eyeSeparation, float separation, const WrapperSettings& settings) {
  float scaled = eyeSeparation * separation / 100.0f;
  if (settings.DepthMultiplicationFactor > 0.0f) scaled *= settings.DepthMultiplicationFactor;
  return scaled;
}

// A value of -1 leaves that parameter as it is.
void StoreCustomParams(StereoState& state, const KeyBinding& binding) {
  const float values[4] = {binding.x, binding.y, binding.z, binding.w};
  for (int i = 0; i < 4; ++i) {
    if (values[i] != -1.0f) state.customParams[i].store(values[i], std::memory_order_relaxed);
  }
}

// Returns true when the binding acted (which ends the visit of the list).
bool HoldBinding(KeyBinding& binding, StereoState& state, WrapperSettings& settings) {
  // Cast so it can be compared with ActiveHoldKey, which stores the key as unsigned.
  const uint32_t key = static_cast<uint32_t>(binding.key);
  if (BindingHeld(binding.key)) {
    if (binding.convergence != -1.0f) {
      state.convergence = binding.convergence;
      WriteConvergence(binding.convergence);
      state.convergenceOverride = true;
      settings.ActiveHoldKey = key;
    }
    // The separationOverride test makes this branch run only on the first pass of a hold, so
    // savedEyeSeparation keeps the value from before the press.
    if (binding.separation != -1.0f && !state.separationOverride) {
      state.savedEyeSeparation = state.eyeSeparation;
      state.separation = binding.separation;
      state.eyeSeparation = ScaledEyeSeparation(state.eyeSeparation, binding.separation, settings);
      settings.ActiveHoldKey = key;
      WriteSeparation(binding.separation);
      state.separationOverride = true;
    }
    settings.ActiveHoldKey = key;
    // The custom parameters are saved only on the first pass of a hold; later passes would
    // otherwise save the held values.
    if (!state.holdActive) {
      for (int i = 0; i < 4; ++i) state.savedCustomParams[i] = state.customParams[i].load(std::memory_order_relaxed);
    }
    StoreCustomParams(state, binding);
    state.holdActive = true;
    // Returning true ends the visit, so no later binding runs while this one is held.
    return true;
  }
  // Only the binding whose key set ActiveHoldKey restores, so other unheld hold bindings pass
  // through. savedSeparation and savedConvergence were last refreshed before the override began
  // (see the end of GeneralMonitorPass).
  if (state.holdActive && settings.ActiveHoldKey == key) {
    // The release puts back exactly what the press found.
    if (state.savedEyeSeparation != 0.0f) {
      state.eyeSeparation = state.savedEyeSeparation;
      state.savedEyeSeparation = 0.0f;
    }
    WriteSeparation(state.savedSeparation);
    WriteConvergence(state.savedConvergence);
    for (int i = 0; i < 4; ++i) state.customParams[i].store(state.savedCustomParams[i], std::memory_order_relaxed);
    state.separationOverride = false;
    state.convergenceOverride = false;
    state.holdActive = false;
  }
  return false;
}

bool OnceBinding(KeyBinding& binding, StereoState& state, const WrapperSettings& settings) {
  if (!BindingFired(binding)) return false;
  if (binding.convergence != -1.0f) {
    state.convergence = binding.convergence;
    WriteConvergence(binding.convergence);
    // With no override, the re-read at the end of the pass takes the written value as the new
    // saved base.
    state.convergenceOverride = false;
  }
  if (binding.separation != -1.0f) {
    float current = state.separation;
    ReadSeparation(current);
    // Compared after rounding. Example: a binding of 50.4 against a current 50.2 rounds to 50 both
    // times, so nothing changes.
    if (std::lround(binding.separation) != std::lround(current)) {
      state.separation = binding.separation;
      state.eyeSeparation = ScaledEyeSeparation(state.eyeSeparation, binding.separation, settings);
      WriteSeparation(binding.separation);
      state.separationOverride = false;
    }
  }
  StoreCustomParams(state, binding);
  return true;
}

// Takes the whole list because activating one toggle clears toggleActive on all the others.
bool ToggleBinding(std::vector<KeyBinding>& bindings, size_t index, StereoState& state,
                   const WrapperSettings& settings) {
  KeyBinding& binding = bindings[index];
  if (!BindingFired(binding)) return false;
  MonitorKeys& keys = Monitor();
  if (binding.convergence != -1.0f) {
    const float v = binding.convergence;
    // Example: toggle A with convergence 5 on an empty history pushes 5 and applies it; pressing A
    // again finds 5 last, clears the history and writes savedConvergence. Pressing B with 8
    // instead pushes 8 and applies it.
    if (keys.convergenceHistory.empty() || keys.convergenceHistory.back() != v) {
      state.convergenceOverride = true;
      keys.convergenceHistory.push_back(v);
      state.convergence = v;
      WriteConvergence(v);
    } else {  // the same toggle again: back to the saved value
      state.convergenceOverride = false;
      keys.convergenceHistory.clear();
      WriteConvergence(state.savedConvergence);
    }
  }
  if (binding.separation != -1.0f) {
    const float v = binding.separation;
    if (keys.separationHistory.empty() || keys.separationHistory.back() != v) {
      // Saved only on the first override, so a chain of toggles still returns to the eye
      // separation from before the first one.
      if (!state.separationOverride) state.savedEyeSeparation = state.eyeSeparation;
      state.separationOverride = true;
      keys.separationHistory.push_back(v);
      state.eyeSeparation = ScaledEyeSeparation(state.eyeSeparation, v, settings);
      state.separation = v;
      WriteSeparation(v);
    } else {
      if (state.savedEyeSeparation != 0.0f) {
        state.eyeSeparation = state.savedEyeSeparation;
        state.savedEyeSeparation = 0.0f;
      }
      state.separationOverride = false;
      keys.separationHistory.clear();
      WriteSeparation(state.savedSeparation);
    }
  }
  // Read before the loop, which changes toggleActive.
  const bool wasActive = binding.toggleActive;
  const float values[4] = {binding.x, binding.y, binding.z, binding.w};
  // The flags change only for a binding with at least one custom parameter. A second press of an
  // active toggle stores -1 and switches the toggle off.
  for (int i = 0; i < 4; ++i) {
    if (values[i] == -1.0f) continue;
    state.customParams[i].store(wasActive ? -1.0f : values[i], std::memory_order_relaxed);
    for (size_t other = 0; other < bindings.size(); ++other) bindings[other].toggleActive = false;
    binding.toggleActive = !wasActive;
  }
  // With no toggle active, all four parameters go back to -1, including ones this binding never
  // set.
  bool anyActive = std::any_of(bindings.begin(), bindings.end(), [](const KeyBinding& b) { return b.toggleActive; });
  if (!anyActive) {
    for (auto& param : state.customParams) param.store(-1.0f, std::memory_order_relaxed);
  }
  return true;
}

// Ctrl+F1..F4 and Ctrl+T, our own depth controls while the driver does not own stereo.
// Returns true when one of Ctrl+F1..F4 was held.
bool StereoControlKeys(StereoState& state) {
  const bool ctrl = KeyDown(vk::kControl);
  bool held = false;
  // Only the first held key of F1..F4 acts, in that order. Example: at separation 0.5, Ctrl+F1
  // gives -0.5, which is refused, yet held stays true.
  if (ctrl && KeyDown(vk::kF1)) {
    held = true;
    const float s = state.separation - 1.0f;
    if (s >= 0.0f) {
      state.separation = s;
      WriteSeparation(s);
      float eye = 0.0f;
      // Eye separation is recomputed only when the driver read returns NVAPI_OK.
      if (ReadEyeSeparation(eye) == NVAPI_OK) state.eyeSeparation = eye * state.separation / 100.0f;
    }
  } else if (ctrl && KeyDown(vk::kF2)) {
    held = true;
    const float s = state.separation + 1.0f;
    if (s <= kMaxSeparation) {
      state.separation = s;
      WriteSeparation(s);
      float eye = 0.0f;
      if (ReadEyeSeparation(eye) == NVAPI_OK) state.eyeSeparation = eye * state.separation / 100.0f;
    }
  } else if (ctrl && KeyDown(vk::kF3)) {  // one chain: the separation keys come first
    held = true;
    // Example: convergence 5 steps by 0.1 to 4.9; 0.0005 steps by 0.001 and is clamped to 0.
    state.convergence = std::max(state.convergence - ConvergenceStep(state.convergence), 0.0f);
    WriteConvergence(state.convergence);
  } else if (ctrl && KeyDown(vk::kF4)) {
    held = true;
    state.convergence = state.convergence + ConvergenceStep(state.convergence);
    WriteConvergence(state.convergence);
  }
  MonitorKeys& keys = Monitor();
  const bool t = KeyDown(vk::kT);
  if (ctrl && t && !keys.ctrlTLatch) {
    const bool flipped = !state.stereoSwitch.load();
    state.stereoSwitch = flipped;
    state.stereoActive = flipped;
    keys.ctrlTLatch = true;
  } else if (!t) {
    keys.ctrlTLatch = false;
  }
  // A true result makes GeneralMonitorPass return before the bindings and the re-reads, so the
  // values just written are not read back over in this pass.
  return held;
}

void Flip(std::atomic<bool>& value) { value = !value.load(); }

void Call(void (*hook)()) {
  if (hook) hook();
}

}  // namespace

// No keyboard, no pad and a stopped clock until the threads start with the real ones.
HotkeyInput& HotkeyInputs() {
  static HotkeyInput input{&NoKeyState, &NoKeyDown, &NoPad, &NoTicks};
  return input;
}

HotkeyHooks& HotkeyHooksTable() {
  static HotkeyHooks hooks;
  return hooks;
}

bool BuiltInKeyPressed(BuiltInKey& key) {
  const HotkeyInput& input = Input();
  const int16_t state = input.asyncKeyState(key.virtualKey);
  const uint32_t now = input.tickCount();
  // Example: with lastState 0, a state of 0x8001 sets bit 0; with no press accepted yet it counts,
  // and now is stored. The same 0x8001 read again is refused because it equals lastState. The
  // unsigned subtraction stays correct when the tick count wraps.
  bool pressed = (state & 1) != 0 && (!key.accepted || now - key.lastAccepted > kBuiltInDebounceMs) &&
                 state != key.lastState;
  key.lastState = state;
  if (pressed) {
    key.lastAccepted = now;
    key.accepted = true;
  }
  return pressed;
}

// The triggers are tested by value because their codes have no 0xF digit, so PadButtonOf gives 0
// for them.
bool IsPadCode(int32_t key) { return key == kPadLeftTrigger || key == kPadRightTrigger || PadButtonOf(key) != 0; }

uint16_t PadButtonOf(int32_t key) {
  if (key < 0 || key > 0xFFFF) return 0;
  // Example: 0xFFF1 gives 0x1. For 0xFF1F, digit 0 is skipped and digit 1 gives 0x10. 0xFF11 gives
  // 0 because others is 0xFF1F. 0xFFFF skips every digit and gives 0.
  for (int digit = 0; digit < 4; ++digit) {
    const int shift = 4 * digit;
    const int nibble = (key >> shift) & 0xF;
    if (nibble == 0xF) continue;
    // Exactly one digit carries a single bit; the three others are 0xF.
    const int others = key | (0xF << shift);
    if (others != 0xFFFF || (nibble != 1 && nibble != 2 && nibble != 4 && nibble != 8)) return 0;
    return static_cast<uint16_t>(nibble << shift);
  }
  return 0;
}

bool PadPressed(int32_t key, const PadState& state) {
  if (key == kPadLeftTrigger) return state.leftTrigger >= 128;
  if (key == kPadRightTrigger) return state.rightTrigger >= 128;
  const uint16_t button = PadButtonOf(key);
  // Equality means a second held button blocks the press.
  return button != 0 && state.buttons == button;
}

bool PadTest(int32_t key) {
  PadState state;
  if (!Input().padState(&state)) return false;
  return PadPressed(key, state);
}

// The bounds are strict. Example: exactly 100 steps by 1.0, and exactly 10 by 0.1.
float ConvergenceStep(float c) {
  if (c > 100.0f) return 10.0f;
  if (c > 10.0f) return 1.0f;
  if (c > 1.0f) return 0.1f;
  if (c > 0.1f) return 0.01f;
  return 0.001f;
}

void GeneralMonitorPass() {
  StereoState& state = GetStereoState();
  if (!state.presenterReady) return;
  WrapperSettings* settings = GlobalSettings();
  if (!settings) return;
  std::lock_guard<std::recursive_mutex> guard(StereoStateLock());
  MonitorKeys& keys = Monitor();
  if (BuiltInKeyPressed(keys.f12)) Flip(state.statsVisible);
  if (BuiltInKeyPressed(keys.home)) Flip(state.shortcutsVisible);
  if (BuiltInKeyPressed(keys.f11)) Flip(state.mouseSyncEyeSwap);
  // The count is only incremented here; whoever reads recenterPresses sees each press.
  if (IsHeadsetMode(settings->RenderMode) && settings->RecenterKey > 0) {
    keys.recenter.virtualKey = settings->RecenterKey;
    if (BuiltInKeyPressed(keys.recenter)) state.recenterPresses.fetch_add(1);
  }

  if (!state.stereoEnabled && StereoControlKeys(state)) return;

  {
    // A reload swaps the list in under this lock, so it never changes under the visit.
    std::lock_guard<std::recursive_mutex> bindingsGuard(KeyBindingsLock());
    std::vector<KeyBinding>& bindings = settings->KeyBindings;
    for (size_t i = 0; i < bindings.size(); ++i) {
      bool acted = false;
      switch (bindings[i].type) {
        case kBindingHold: acted = HoldBinding(bindings[i], state, *settings); break;
        case kBindingOnce: acted = OnceBinding(bindings[i], state, *settings); break;
        case kBindingToggle: acted = ToggleBinding(bindings, i, state, *settings); break;
        default: break;
      }
      if (acted) break;
    }
  }

  // Unless an override holds them, the driver's values become both the current and the saved base,
  // so a later hold or toggle restores to them.
  if (!state.separationOverride) {
    ReadSeparation(state.separation);
    state.savedSeparation = state.separation;
  }
  if (!state.convergenceOverride) {
    ReadConvergence(state.convergence);
    state.savedConvergence = state.convergence;
  }
}

void DevKeyboardPass() {
  if (!IsPresenterReady()) return;
  const HotkeyHooks& hooks = HotkeyHooksTable();
  // Called on every pass before any developer key is read.
  Call(hooks.ensureShaderPipeline);
  DeveloperKeys& keys = Developer();
  if (BuiltInKeyPressed(keys.f10)) Call(hooks.toggleOverlay);
  const WrapperSettings& settings = CurrentSettings();
  // The codes are reread from the settings on each pass; a code of 0 skips the key.
  keys.frameAnalysis.virtualKey = settings.FrameAnalysisKey;
  keys.highlight.virtualKey = settings.HuntingHighlightKey;
  if (keys.frameAnalysis.virtualKey && BuiltInKeyPressed(keys.frameAnalysis)) Call(hooks.frameAnalysis);
  // The hunting keys need the hook present and returning true.
  if (!hooks.huntingEnabled || !hooks.huntingEnabled()) return;
  if (keys.highlight.virtualKey && BuiltInKeyPressed(keys.highlight)) Call(hooks.toggleHighlight);
  // At most one selection per pass. Once one fires, the later keys are not queried that pass, so
  // their lastState keeps its old value.
  if (BuiltInKeyPressed(keys.numpad5)) Call(hooks.nextVertexShader);
  else if (BuiltInKeyPressed(keys.numpad4)) Call(hooks.previousVertexShader);
  else if (BuiltInKeyPressed(keys.numpad2)) Call(hooks.nextPixelShader);
  else if (BuiltInKeyPressed(keys.numpad1)) Call(hooks.previousPixelShader);
}

void ResetHotkeysForTesting() {
  std::lock_guard<std::recursive_mutex> guard(StereoStateLock());
  // Assigning fresh objects clears latches, histories and debounce times.
  Monitor() = MonitorKeys();
  Developer() = DeveloperKeys();
}

void InstallHuntingKeys() {
  HotkeyHooks& hooks = HotkeyHooksTable();
  // Lambdas without captures convert to the plain function pointers that the hooks hold.
  hooks.ensureShaderPipeline = [] { GetShaderPipeline(); };
  hooks.huntingEnabled = [] { return GetShaderPipeline().settings.Enable; };
  hooks.nextVertexShader = &SelectNextVertex;
  hooks.previousVertexShader = &SelectPreviousVertex;
  hooks.nextPixelShader = &SelectNextPixel;
  hooks.previousPixelShader = &SelectPreviousPixel;
  hooks.frameAnalysis = &RequestFrameAnalysis;
  hooks.toggleHighlight = &ToggleHuntingHighlight;
}

}  // namespace sl
