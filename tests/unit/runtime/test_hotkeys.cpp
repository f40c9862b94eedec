// The General Monitor and DevKeyboard passes with a fake clock, fake keys and a fake pad.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "settings/render_modes.h"
#include "unit/runtime/hotkey_fixture.h"

namespace sl {
namespace {

using testing::HotkeyTest;
using Params = std::array<float, 4>;

// Key codes for the user bindings in the binding tests below.
constexpr int kH = 0x48, kJ = 0x4A, kK = 0x4B;
// All four custom parameters at -1, the value the tests read as unset; a binding's -1 entries
// leave the matching parameter as it was, as the hold test shows with customParams[3] keeping its
// 9.
constexpr Params kUnset = {-1.0f, -1.0f, -1.0f, -1.0f};

// The OpenXR virtual screen's re-centre key: each press counted once, only in that mode, on the
// key the settings name.
TEST_F(HotkeyTest, TheRecentreKeyCountsEachPressInTheHeadsetModeOnly) {
  // The count is compared with its value at the start rather than with zero, so the test holds
  // whatever the shared stereo state held before it.
  std::atomic<uint32_t>& presses = GetStereoState().recenterPresses;
  const uint32_t before = presses;
  settings.RecenterKey = 0x24 + 1;  // not the F9 default: the settings' key is the one read
  settings.RenderMode = 2;
  // Pressed while the render mode is 2, which the message below names side-by-side, so the press
  // must not count.
  PressBuiltIn(0x25);
  Pass();
  EXPECT_EQ(presses, before) << "side-by-side has no screen to re-centre";
  settings.RenderMode = ModeValue(RenderModeId::kOpenXrVirtualScreen);
  // Release and run a pass so the next PressBuiltIn reads as a new press; left set, the key would
  // be the same state read again and would not count.
  keys.async[0x25] = 0;
  Pass();
  PressBuiltIn(0x25);
  Pass();
  EXPECT_EQ(presses, before + 1);
  // The key state is unchanged since the last pass, so this pass sees no new press and the count
  // stays at one.
  Pass();  // still held: no new press
  EXPECT_EQ(presses, before + 1);
  PressBuiltIn(vk::kF9);
  Pass();
  EXPECT_EQ(presses, before + 1) << "F9 is not the key the settings name";
}

TEST_F(HotkeyTest, BuiltInSwitchesFlipOncePerPressWithA100MsDebounce) {
  // Each row holds a reference to its atomic switch, so one loop checks all three keys against the
  // live state.
  struct Row {
    int key;
    std::atomic<bool>& field;
  } rows[] = {{vk::kF12, GetStereoState().statsVisible},
              {vk::kHome, GetStereoState().shortcutsVisible},
              {vk::kF11, GetStereoState().mouseSyncEyeSwap}};
  for (Row& row : rows) {
    const bool before = row.field;
    PressBuiltIn(row.key);
    Pass();
    EXPECT_NE(row.field, before) << row.key << ": a press flips";
    // Nothing changed on the key, so this pass sees the same state again and the switch must stay
    // flipped.
    Pass();  // the same state read again is no new press
    EXPECT_NE(row.field, before) << row.key;
    // Clear the key and pass once so the next PressBuiltIn is a fresh press.
    keys.async[row.key] = 0;
    Pass();
    PressBuiltIn(row.key);
    Pass();
    EXPECT_EQ(row.field, before) << row.key << ": 180 ms later a new press flips back";
  }
}

// Worked trace: the press at 1000 is accepted; at 1090 only 90 ms have passed since it, so it is
// refused; at 1101 it is 101 ms since 1000, not since the refused 1090, so it is accepted.
TEST_F(HotkeyTest, BuiltInKeyDebounceCountsFromTheLastAcceptedPress) {
  BuiltInKey key{vk::kF12};
  // time is the fake clock in ms, state is the raw async key state (low bit: pressed since last
  // query, high bit: down), counts is the expected result.
  struct Step {
    uint32_t time;
    int16_t state;
    bool counts;
  } steps[] = {
      {1000, 0x0001, true},    // pressed since the last query
      {1050, 0x0000, false},   // released
      {1090, 0x0001, false},   // 90 ms after the accepted press: too soon
      {1095, 0x0000, false},
      {1101, 0x0001, true},    // 101 ms after it
      {1300, 0x0001, false},   // the same state as read last time
      {1400, -32768, false},   // held, but not pressed since the last query
      {1500, -32767, true},    // down and pressed again (0x8001)
  };
  // The same key object is passed at every step, so the steps run as one sequence against it and
  // each result depends on the steps before.
  for (const Step& step : steps) {
    keys.now = step.time;
    keys.async[vk::kF12] = step.state;
    EXPECT_EQ(BuiltInKeyPressed(key), step.counts) << "at " << step.time;
  }
}

TEST_F(HotkeyTest, CtrlF2RaisesSeparationUpTo1000AndCtrlF1StopsAt0) {
  StereoState& s = GetStereoState();
  Hold(vk::kControl);
  Hold(vk::kF2);
  Pass();
  // One pass with Ctrl+F2 adds 1 to the fixture's starting 50.
  EXPECT_EQ(s.separation, 51.0f);
  EXPECT_EQ(settings.Separation, 51u);
  // Worked value: 0.065 * 51 / 100 = 0.03315.
  EXPECT_FLOAT_EQ(s.eyeSeparation, 0.065f * 51.0f / 100.0f);
  // Set just under the cap: 998, 999, 1000, then the remaining three passes stay at 1000.
  s.separation = 998.0f;
  Pass(5);
  EXPECT_EQ(s.separation, 1000.0f);
  EXPECT_EQ(settings.Separation, 1000u);
  Hold(vk::kF2, false);
  Hold(vk::kF1);
  // 2, 1, 0, then the remaining passes stay at 0 rather than going negative, and eyeSeparation
  // becomes exactly 0.
  s.separation = 2.0f;
  Pass(5);
  EXPECT_EQ(s.separation, 0.0f);
  EXPECT_EQ(settings.Separation, 0u);
  EXPECT_EQ(s.eyeSeparation, 0.0f);
}

TEST_F(HotkeyTest, CtrlF3StepsDownToZeroAndNeverBelowAndCtrlF4StepsByTheValuesSize) {
  StereoState& s = GetStereoState();
  Hold(vk::kControl);
  Hold(vk::kF3);
  // Ctrl+F3 at 0.03 steps by 0.001, giving 0.029.
  s.convergence = 0.03f;
  Pass();
  EXPECT_NEAR(s.convergence, 0.029f, 1e-6f);
  // 29 more steps of 0.001 reach 0; the other passes show it never goes below.
  Pass(40);
  EXPECT_EQ(s.convergence, 0.0f);
  EXPECT_EQ(settings.Convergence, 0.0f);
  Hold(vk::kF3, false);
  Hold(vk::kF4);
  // Each row is one Ctrl+F4 step: from 0 and 0.1 the step is 0.001, from 0.5 and 1 it is 0.01,
  // from 2 and 10 it is 0.1, from 50 and 100 it is 1, from 150 it is 10.
  struct Row {
    float from, to;
  } rows[] = {{0.0f, 0.001f}, {0.1f, 0.101f}, {0.5f, 0.51f}, {1.0f, 1.01f}, {2.0f, 2.1f}, {10.0f, 10.1f},
              {50.0f, 51.0f}, {100.0f, 101.0f}, {150.0f, 160.0f}};
  // Each row sets its own starting value, so a single pass shows a single step, and the settings
  // must mirror the new value.
  for (const Row& row : rows) {
    s.convergence = row.from;
    Pass();
    EXPECT_NEAR(s.convergence, row.to, 1e-5f) << row.from;
    EXPECT_EQ(settings.Convergence, s.convergence);
  }
}

// The four depth keys are one chain: a held separation key wins, and the convergence keys act
// only when neither separation key is held.
TEST_F(HotkeyTest, CtrlF1AndF2GoFirstAndF3OrF4ActOnlyWithoutThem) {
  // The last row holds F1 and F2 together with F4: only F1 takes effect, so separation drops to 49
  // and convergence stays at 2.
  struct Row {
    std::vector<int> held;
    float separation, convergence;
  } rows[] = {
      {{vk::kF1, vk::kF3}, 49.0f, 2.0f}, {{vk::kF1, vk::kF4}, 49.0f, 2.0f}, {{vk::kF2, vk::kF3}, 51.0f, 2.0f},
      {{vk::kF2, vk::kF4}, 51.0f, 2.0f}, {{vk::kF3}, 50.0f, 1.9f},          {{vk::kF4}, 50.0f, 2.1f},
      {{vk::kF1, vk::kF2, vk::kF4}, 49.0f, 2.0f},
  };
  StereoState& s = GetStereoState();
  for (const Row& row : rows) {
    // Reset both values each row, since the previous row changed one of them.
    s.separation = 50.0f;
    s.convergence = 2.0f;
    Hold(vk::kControl);
    for (int key : row.held) Hold(key);
    Pass();
    // Release the row's keys so the next row holds only its own; Control stays held throughout.
    for (int key : row.held) Hold(key, false);
    std::string what;
    // Builds a label such as " F1 F3" from each key's offset from vk::kF1 for the failure message.
    for (int key : row.held) what += " F" + std::to_string(key - vk::kF1 + 1);
    EXPECT_EQ(s.separation, row.separation) << what;
    EXPECT_NEAR(s.convergence, row.convergence, 1e-6f) << what;
  }
}

TEST_F(HotkeyTest, CtrlKeysDoNothingWithoutCtrlOrWhileTheDriverOwnsStereo) {
  StereoState& s = GetStereoState();
  Hold(vk::kF2);
  Hold(vk::kF4);
  // Without Ctrl, three passes leave both values at the fixture's 50 and 2.
  Pass(3);
  EXPECT_EQ(s.separation, 50.0f);
  EXPECT_EQ(s.convergence, 2.0f);
  Hold(vk::kControl);
  s.stereoEnabled = true;  // no driver answers here, so nothing may change at all
  Pass(3);
  EXPECT_EQ(s.separation, 50.0f);
  EXPECT_EQ(s.convergence, 2.0f);
  // The settings must stay untouched as well as the live state.
  EXPECT_EQ(settings.Separation, 50u);
}

TEST_F(HotkeyTest, CtrlTFlipsTheStereoSwitchOncePerPress) {
  StereoState& s = GetStereoState();
  Hold(vk::kControl);
  Hold(vk::kT);
  // Four passes with T held are one press: the switch flips once and does not flip back on the
  // later passes.
  Pass(4);
  EXPECT_FALSE(s.stereoSwitch);
  EXPECT_FALSE(s.stereoActive);
  Hold(vk::kT, false);
  Pass();
  Hold(vk::kT);
  Pass();
  // After a release and a new press both flags flip together, so stereoActive is set along with
  // the switch.
  EXPECT_TRUE(s.stereoSwitch);
  EXPECT_TRUE(s.stereoActive);
}

TEST_F(HotkeyTest, HoldAppliesEveryPassAndTheReleaseRestoresExactly) {
  StereoState& s = GetStereoState();
  // Set so the -1 in the binding's fourth slot can be seen to leave this parameter at 9.
  s.customParams[3] = 9.0f;
  // Hold binding on H: separation 80, convergence 6.5, parameters 0 and 2 set, 1 and 3 left alone.
  Bind(kH, kBindingHold, 80.0f, 6.5f, {0.75f, -1.0f, 0.25f, -1.0f});
  const float eyeBefore = s.eyeSeparation;
  const Params paramsBefore = CustomParams();

  Hold(kH);
  Pass();
  EXPECT_EQ(s.separation, 80.0f);
  EXPECT_EQ(s.convergence, 6.5f);
  // Eye separation is the value before the hold scaled by 80/100.
  EXPECT_FLOAT_EQ(s.eyeSeparation, eyeBefore * 0.8f);
  EXPECT_EQ(CustomParams(), (Params{0.75f, -1.0f, 0.25f, 9.0f}));
  // The held key is recorded in the settings while the hold is active.
  EXPECT_EQ(settings.ActiveHoldKey, static_cast<uint32_t>(kH));
  EXPECT_EQ(settings.Separation, 80u);
  // Something else changes the values while the key is held: the next pass applies them again.
  s.customParams[0] = 3.0f;
  // The settings' convergence is overwritten too, to show the next pass writes 6.5 back into them.
  settings.Convergence = 1.0f;
  Pass();
  EXPECT_EQ(s.customParams[0], 0.75f);
  EXPECT_EQ(settings.Convergence, 6.5f);
  EXPECT_FLOAT_EQ(s.eyeSeparation, eyeBefore * 0.8f) << "the separation is applied once per hold";

  // Releasing the key must restore every value taken before the hold, including the untouched
  // customParams[3], and clear all three hold flags.
  Hold(kH, false);
  Pass();
  EXPECT_EQ(s.separation, 50.0f);
  EXPECT_EQ(s.convergence, 2.0f);
  EXPECT_EQ(s.eyeSeparation, eyeBefore);
  EXPECT_EQ(CustomParams(), paramsBefore);
  EXPECT_EQ(settings.Separation, 50u);
  EXPECT_EQ(settings.Convergence, 2.0f);
  EXPECT_FALSE(s.holdActive || s.separationOverride || s.convergenceOverride);
}

TEST_F(HotkeyTest, TogglePairsAlternateAndTheLastOnePressedAgainSwitchesOff) {
  StereoState& s = GetStereoState();
  Bind(kJ, kBindingToggle, 20.0f, 1.0f, {0.5f, -1.0f, -1.0f, -1.0f});
  Bind(kK, kBindingToggle, 90.0f, 4.0f, {0.25f, -1.0f, -1.0f, -1.0f});
  const float eyeBefore = s.eyeSeparation;
  // One full press and release per call, so each call is a fresh press for the toggle.
  auto press = [&](int key) {
    Hold(key);
    Pass();
    Hold(key, false);
    Pass();
  };
  struct Step {
    int key;
    float separation, convergence, x;
  } steps[] = {{kJ, 20.0f, 1.0f, 0.5f}, {kK, 90.0f, 4.0f, 0.25f}, {kJ, 20.0f, 1.0f, 0.5f}};
  for (const Step& step : steps) {
    press(step.key);
    EXPECT_EQ(s.separation, step.separation);
    EXPECT_EQ(s.convergence, step.convergence);
    EXPECT_EQ(s.customParams[0], step.x);
  }
  press(kJ);  // the same toggle again: everything as before the first press
  EXPECT_EQ(s.separation, 50.0f);
  EXPECT_EQ(s.convergence, 2.0f);
  EXPECT_EQ(s.eyeSeparation, eyeBefore);
  EXPECT_EQ(CustomParams(), kUnset);
  EXPECT_FALSE(s.separationOverride || s.convergenceOverride);
  // Bindings 0 and 1 are J and K, in the order Bind added them.
  EXPECT_FALSE(settings.KeyBindings[0].toggleActive || settings.KeyBindings[1].toggleActive);
}

TEST_F(HotkeyTest, OnceFiresOncePerPressAndAtMostOneBindingActsPerPass) {
  StereoState& s = GetStereoState();
  Bind(kJ, kBindingOnce, 70.0f, 3.0f, {1.0f, -1.0f, -1.0f, -1.0f});
  // Separation -1: K changes only the convergence.
  Bind(kK, kBindingOnce, -1.0f, 8.0f);
  Hold(kJ);
  Hold(kK);
  Pass();
  EXPECT_EQ(s.separation, 70.0f);
  // Both keys are down in the same pass, but only J, the first binding, acts.
  EXPECT_EQ(s.convergence, 3.0f) << "the first binding acted; the second waits";
  // Set between passes: K's 8 must replace it, and if J fired again its 3 would appear instead.
  settings.Convergence = 1.5f;
  Pass(3);  // both still held: the first does not fire again, the second fires once
  EXPECT_EQ(s.convergence, 8.0f);
  settings.Convergence = 1.5f;
  Pass(3);
  EXPECT_EQ(s.convergence, 1.5f) << "the settings' value comes back once nothing fires";
}

TEST_F(HotkeyTest, ABindingWithoutSeparationAndConvergenceChangesOnlyCustomParameters) {
  StereoState& s = GetStereoState();
  const float eyeBefore = s.eyeSeparation;
  for (int32_t type : {kBindingOnce, kBindingHold, kBindingToggle}) {
    // Clear so each type is tested with a single binding in the first slot.
    settings.KeyBindings.clear();
    Bind(kJ, type, -1.0f, -1.0f, {0.5f, 0.25f, -1.0f, 2.0f});
    Hold(kJ);
    Pass();
    EXPECT_EQ(CustomParams(), (Params{0.5f, 0.25f, -1.0f, 2.0f})) << type;
    EXPECT_EQ(s.separation, 50.0f) << type;
    EXPECT_EQ(s.convergence, 2.0f) << type;
    // With separation and convergence both -1, the eye separation and the settings must stay
    // exactly as they were.
    EXPECT_EQ(s.eyeSeparation, eyeBefore) << type;
    EXPECT_EQ(settings.Separation, 50u) << type;
    EXPECT_EQ(settings.Convergence, 2.0f) << type;
    Hold(kJ, false);
    Pass();
    // Reset by hand so each type starts from all parameters unset, whatever the previous type left
    // behind.
    for (auto& p : s.customParams) p = -1.0f;
  }
}

// A pad code has one nibble holding a single bit and the other three at F; it maps to that bit in
// the same nibble, e.g. 0xFF1F to 0x0010. 0x1111 and 0x2222 are pad codes with no button bit; all
// F, a nibble with two bits, two set nibbles, a negative code and a code above 16 bits are not pad
// codes.
TEST(PadCodes, ButtonBitsTriggersAndNonPadCodes) {
  struct Row {
    int32_t code;
    uint16_t button;
    bool pad;
  } rows[] = {{0xFFF1, 0x0001, true}, {0xFFF8, 0x0008, true}, {0xFF1F, 0x0010, true}, {0xFF8F, 0x0080, true},
              {0xF1FF, 0x0100, true}, {0xF2FF, 0x0200, true}, {0x1FFF, 0x1000, true}, {0x8FFF, 0x8000, true},
              {0x1111, 0, true},      {0x2222, 0, true},      {0x7A, 0, false},       {0xFFFF, 0, false},
              {0xFF3F, 0, false},     {0x11FF, 0, false},     {-1, 0, false},         {0x1FFFF, 0, false}};
  for (const Row& row : rows) {
    EXPECT_EQ(PadButtonOf(row.code), row.button) << std::hex << row.code;
    EXPECT_EQ(IsPadCode(row.code), row.pad) << std::hex << row.code;
  }
}

// A button code is pressed only when its button is the only one down: 0x3000 presses neither
// 0x1FFF nor 0x2FFF. Triggers count from 128 (127 is not pressed), and a button held alongside
// does not stop a trigger code.
TEST(PadCodes, TwoButtonsTogetherCountAsNeitherAndTriggersCountFrom128) {
  struct Row {
    uint16_t buttons;
    uint8_t left, right;
    int32_t code;
    bool pressed;
  } rows[] = {{0x1000, 0, 0, 0x1FFF, true},    {0x3000, 0, 0, 0x1FFF, false}, {0x3000, 0, 0, 0x2FFF, false},
              {0x1001, 0, 0, 0xFFF1, false},   {0x0000, 128, 0, 0x1111, true}, {0x0000, 127, 0, 0x1111, false},
              {0x1000, 0, 200, 0x2222, true},  {0x0000, 0, 0, 0x2222, false}};
  for (const Row& row : rows) {
    // A fresh state per row, so no buttons or triggers carry over.
    PadState state;
    state.buttons = row.buttons;
    state.leftTrigger = row.left;
    state.rightTrigger = row.right;
    EXPECT_EQ(PadPressed(row.code, state), row.pressed) << std::hex << row.code << " " << row.buttons;
  }
}

TEST_F(HotkeyTest, PadBindingsFireOnTheirButtonAloneAndEachTestQueriesThePad) {
  StereoState& s = GetStereoState();
  Bind(0x1FFF, kBindingHold, -1.0f, 5.0f);   // A
  Bind(0x2FFF, kBindingOnce, -1.0f, 7.0f);   // B
  keys.buttons = 0x3000;                     // A and B together
  // A and B down together press neither, so the hold never starts and convergence keeps the
  // fixture's 2.
  Pass(2);
  EXPECT_EQ(s.convergence, 2.0f);
  EXPECT_FALSE(s.holdActive);
  keys.buttons = 0x1000;
  // Read before the pass so only this pass's pad queries are counted.
  const int queries = keys.padQueries;
  Pass();
  EXPECT_EQ(s.convergence, 5.0f);
  EXPECT_EQ(keys.padQueries, queries + 1) << "the hold acted: the visit ended after one pad test";
  keys.buttons = 0x2000;
  Pass();  // A released (restores), then B fires
  EXPECT_EQ(s.convergence, 7.0f);
  // With the pad gone neither binding can fire; the once value stays because it was written to the
  // settings.
  keys.padConnected = false;
  Pass(2);
  EXPECT_EQ(s.convergence, 7.0f) << "the once binding's value stays in the settings";
}

TEST_F(HotkeyTest, APassWithoutAReadyPresenterTouchesNothing) {
  StereoState& s = GetStereoState();
  s.presenterReady = false;
  Hold(vk::kControl);
  Hold(vk::kF2);
  PressBuiltIn(vk::kF12);
  Pass();
  // F12 would flip statsVisible, and Ctrl+F2 would raise separation; both stay as the fixture set
  // them.
  EXPECT_EQ(s.separation, 50.0f);
  EXPECT_TRUE(s.statsVisible);
}

TEST_F(HotkeyTest, DeveloperKeysCallTheirHooksAndNothingWithoutThem) {
  std::vector<std::string> called;
  // The hooks are given capture-less lambdas, so they reach the local log through this static
  // pointer.
  static std::vector<std::string>* calledLog;
  calledLog = &called;
  // Saved here and put back at the end, so the hooks set below do not reach other tests.
  HotkeyHooks saved = HotkeyHooksTable();
  PressBuiltIn(vk::kF10);
  PressBuiltIn(vk::kNumpad4);
  DevKeyboardPass();  // no hooks filled in: nothing happens, nothing fails

  // Reset so F10 and NUMPAD4, still set from above, read as new presses on the next pass.
  ResetHotkeysForTesting();
  HotkeyHooks& hooks = HotkeyHooksTable();
  hooks.ensureShaderPipeline = [] { calledLog->push_back("pipeline"); };
  hooks.toggleOverlay = [] { calledLog->push_back("F10"); };
  hooks.huntingEnabled = [] { return true; };
  hooks.nextVertexShader = [] { calledLog->push_back("NUMPAD5"); };
  hooks.previousVertexShader = [] { calledLog->push_back("NUMPAD4"); };
  hooks.nextPixelShader = [] { calledLog->push_back("NUMPAD2"); };
  hooks.previousPixelShader = [] { calledLog->push_back("NUMPAD1"); };
  PressBuiltIn(vk::kNumpad2);  // NUMPAD4 comes first in the order
  DevKeyboardPass();
  // The pipeline hook runs before any key hook, and of the two numpad keys pressed only NUMPAD4
  // acts in this pass.
  EXPECT_EQ(called, (std::vector<std::string>{"pipeline", "F10", "NUMPAD4"}));
  HotkeyHooksTable() = saved;
}

TEST_F(HotkeyTest, FrameAnalysisAndHighlightKeysComeFromTheSettings) {
  std::vector<std::string> called;
  static std::vector<std::string>* calledLog;
  calledLog = &called;
  HotkeyHooks saved = HotkeyHooksTable();
  HotkeyHooks& hooks = HotkeyHooksTable();
  hooks.huntingEnabled = [] { return true; };
  hooks.frameAnalysis = [] { calledLog->push_back("analysis"); };
  hooks.toggleHighlight = [] { calledLog->push_back("highlight"); };
  struct Row {
    int analysisKey, highlightKey, pressed;
    std::vector<std::string> expected;
  } rows[] = {
      {0x77, 0x67, 0x77, {"analysis"}},   // F8, the default
      {0x77, 0x67, 0x67, {"highlight"}},  // NUMPAD7, the default
      {0x78, 0x67, 0x77, {}},             // FrameAnalysisKey=F9: F8 does nothing
      {0x78, 0x67, 0x78, {"analysis"}},
  };
  for (const Row& row : rows) {
    // Reset and clear every key so the previous row's press does not carry into this row.
    ResetHotkeysForTesting();
    for (auto& key : keys.async) key = 0;
    settings.FrameAnalysisKey = row.analysisKey;
    settings.HuntingHighlightKey = row.highlightKey;
    called.clear();
    PressBuiltIn(row.pressed);
    DevKeyboardPass();
    EXPECT_EQ(called, row.expected) << std::hex << row.pressed;
  }
  HotkeyHooksTable() = saved;
}

}  // namespace
}  // namespace sl
