/*
 * Gives the hotkey tests a fixture that swaps the keyboard, pad and clock hooks of HotkeyInputs
 * for lambdas that read a FakeKeys record. It also puts the shared stereo record and the global
 * settings into a known state. SetUp saves the real hooks, installs the fakes and resets the
 * hotkey and stereo state, then publishes the fixture's settings and takes the stereo values from
 * them. TearDown restores the hooks and clears the globals. A test writes keys, buttons or the
 * clock into FakeKeys, adds bindings with Bind, and drives the monitor with Pass, which runs one
 * pass and then moves the clock on by one period.
 */
#pragma once
// A keyboard, a game pad and a clock the tests set by hand, and the stereo record in the state
// the running stereo output leaves it (presenter ready, no NVIDIA stereo: the settings hold
// separation and convergence).

#include <gtest/gtest.h>

#include <array>
#include <atomic>

#include "controls/hotkeys.h"
#include "fakes/temp_folder.h"
#include "present/presenter.h"
#include "settings/key_bindings.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"

namespace sl::testing {

// Each array is indexed by key code 0 to 255: down answers keyDown and async answers
// asyncKeyState. now is the tick count the clock hook returns, and padQueries counts every pad
// query, connected or not.
struct FakeKeys {
  std::array<std::atomic<bool>, 256> down{};
  std::array<std::atomic<int16_t>, 256> async{};  // GetAsyncKeyState answers
  std::atomic<uint16_t> buttons{0};
  std::atomic<uint8_t> leftTrigger{0}, rightTrigger{0};
  std::atomic<bool> padConnected{true};
  std::atomic<uint32_t> now{100000};
  std::atomic<int> padQueries{0};
};
// The hook lambdas capture nothing, so they reach the test's FakeKeys through this pointer. It
// must point at live keys whenever a hook runs, and TearDown clears it.
inline FakeKeys* fakeKeys = nullptr;

inline void InstallFakeInput(FakeKeys& keys) {
  fakeKeys = &keys;
  HotkeyInput& input = HotkeyInputs();
  // Key codes outside 0 to 255 answer 0 or not down instead of indexing past the arrays.
  input.asyncKeyState = [](int k) -> int16_t { return k >= 0 && k < 256 ? fakeKeys->async[k].load() : 0; };
  input.keyDown = [](int k) { return k >= 0 && k < 256 && fakeKeys->down[k].load(); };
  input.padState = [](PadState* s) {
    ++fakeKeys->padQueries;
    // A disconnected pad returns false and leaves *s unwritten, after padQueries has already
    // counted the call.
    if (!fakeKeys->padConnected) return false;
    s->buttons = fakeKeys->buttons;
    s->leftTrigger = fakeKeys->leftTrigger;
    s->rightTrigger = fakeKeys->rightTrigger;
    return true;
  };
  input.tickCount = [] { return fakeKeys->now.load(); };
}

inline void ResetStereoRecord() {
  StereoState& s = GetStereoState();
  s.presenterReady = true;
  s.stereoEnabled = false;
  s.stereoActive = true;
  s.stereoHandle = nullptr;
  s.separation = 0.0f;
  s.convergence = 0.0f;
  s.eyeSeparation = 0.0f;
  s.savedSeparation = s.savedConvergence = s.savedEyeSeparation = 0.0f;
  s.separationOverride = s.convergenceOverride = s.holdActive = false;
  for (auto& p : s.customParams) p = -1.0f;
  for (auto& p : s.savedCustomParams) p = -1.0f;
  s.stereoSwitch = true;
  s.statsVisible = true;
  s.shortcutsVisible = true;
  s.mouseSyncEyeSwap = false;
  s.gpuUsage = 0;
  s.gpuTemperature = 0;
  s.threadsRunning = true;
}

class HotkeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The real hooks are copied before InstallFakeInput overwrites them, so TearDown can put them
    // back.
    saved = HotkeyInputs();
    InstallFakeInput(keys);
    ResetHotkeysForTesting();
    ResetStereoRecord();
    settings.Separation = 50;
    settings.Interaxial = 65;
    settings.Convergence = 2.0f;
    SetGlobalSettings(&settings);
    TakeStereoValues();  // what the presenter's creation leaves: 50 %, 2, 0.065 x 0.5
  }
  void TearDown() override {
    HotkeyInputs() = saved;
    fakeKeys = nullptr;
    GetStereoState().presenterReady = false;
    // settings is a member destroyed with the fixture, so the global pointer to it is cleared
    // here.
    SetGlobalSettings(nullptr);
  }

  // One General Monitor pass, then the 60 ms the thread sleeps.
  void Pass(int passes = 1) {
    for (int i = 0; i < passes; ++i) {
      GeneralMonitorPass();
      // Example: from a fresh FakeKeys, Pass(3) runs three passes and leaves now at 100000 + 3 ×
      // kGeneralMonitorPeriodMs.
      keys.now += kGeneralMonitorPeriodMs;
    }
  }
  // A built-in key pressed since the last query (and still down).
  void PressBuiltIn(int key) { keys.async[key] = static_cast<int16_t>(0x8001); }
  void Hold(int key, bool down = true) { keys.down[key] = down; }

  // The returned reference points into settings.KeyBindings, and a later Bind may reallocate that
  // vector and leave the reference dangling, so change a binding before adding the next one. Every
  // number not passed stays at -1.
  KeyBinding& Bind(int32_t key, int32_t type, float separation = -1.0f, float convergence = -1.0f,
                   std::array<float, 4> params = {-1.0f, -1.0f, -1.0f, -1.0f}) {
    KeyBinding b;
    b.key = key;
    b.type = type;
    b.separation = separation;
    b.convergence = convergence;
    b.x = params[0];
    b.y = params[1];
    b.z = params[2];
    b.w = params[3];
    settings.KeyBindings.push_back(b);
    return settings.KeyBindings.back();
  }

  std::array<float, 4> CustomParams() const {
    const StereoState& s = GetStereoState();
    return {s.customParams[0].load(), s.customParams[1].load(), s.customParams[2].load(), s.customParams[3].load()};
  }

  TempGameFolder folder;
  WrapperSettings settings;
  FakeKeys keys;
  HotkeyInput saved;
};

}  // namespace sl::testing
