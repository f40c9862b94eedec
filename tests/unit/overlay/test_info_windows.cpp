// The information windows drawn headless: titles, texts, the values they show, sizes and
// positions, for given settings, bindings and stereo state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fakes/headless_imgui.h"
#include "overlay/info_windows.h"
#include "overlay/overlay_frame.h"
#include "settings/key_bindings.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

using testing::HeadlessImGui;
using testing::Packed;
using testing::UiFrame;
using testing::UiWindow;

// The clock FakeTicks hands to the info windows; tests move it forward in milliseconds, 7000 being
// the welcome window's seven seconds.
uint64_t g_now = 0;
uint64_t FakeTicks() { return g_now; }

// Points the global settings, tick source and stereo state at known values; TearDown unhooks them
// and resets the windows so a welcome timer does not carry into the next test.
class InfoWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlobalSettings(&settings);
    SetTickSourceForTesting(&FakeTicks);
    ResetInfoWindowsForTesting();
    g_now = 100000;
    StereoState& state = GetStereoState();
    state.renderWidth = 1920;
    state.renderHeight = 1080;
    state.stereoActive = true;
    state.eyeSeparation = 0.065f;
    state.separation = 100.0f;
    state.convergence = 0.03f;
    // Zeroed GPU fields make the driverless case show "GPU:" with nothing after it, 0% and 0
    // Celsius; tests wanting figures fill them in.
    std::memset(state.gpuName, 0, sizeof state.gpuName);
    state.gpuUsage = 0;
    state.gpuTemperature = 0;
  }
  void TearDown() override {
    SetGlobalSettings(nullptr);
    SetTickSourceForTesting(nullptr);
    ResetInfoWindowsForTesting();
  }
  // One frame with a 1/50 s delta, which the stats window reports as "Frame time 20.000 ms/frame
  // (50.0 FPS)".
  UiFrame Stats() {
    return ui.Frame([] { DrawRenderStats(true); }, 1.0f / 50.0f);
  }

  WrapperSettings settings;
  HeadlessImGui ui{1920, 1080};
  // Colours are compared as packed ImU32 values, so expected colours go through the same Packed
  // call.
  const ImU32 accent = Packed(0.70980394f, 0.9019608f, 0.11372549f, 1.0f);
  const ImU32 red = Packed(1, 0, 0, 1);
};

TEST_F(InfoWindows, RenderStatsWithTheDriverShowGpuFiguresTimingModeAndStereoValues) {
  StereoState& state = GetStereoState();
  std::strcpy(state.gpuName, "NVIDIA GeForce RTX 3080");
  state.gpuUsage = 87;
  state.gpuTemperature = 64;
  settings.RenderMode = 2;
  UiFrame frame = Stats();
  const UiWindow* w = frame.Find("3D Vision Rendering Stats");
  ASSERT_NE(w, nullptr);
  const char* expected[][2] = {
      {"GPU: NVIDIA GeForce RTX 3080", "accent"},
      {"GPU Usage: 87%", "accent"},
      {"GPU Temperature: 64 Celsius", "accent"},
      {"Frame time 20.000 ms/frame (50.0 FPS)", "white"},
      {"Side-by-Side(L/R) Render Mode.", "accent"},
      {"Stereo 3D is Active.", "accent"},
      {"Eye Separation: 0.065000.", "white"},
      {"Depth: 100.000000.", "accent"},
      {"Convergence: 0.030000.", "accent"},
      {"Press \"F12\" Key to hide.", "white"},
  };
  ASSERT_EQ(w->lines.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i][0]);
    EXPECT_EQ(w->lines[i].text, expected[i][0]);
    const bool isAccent = std::strcmp(expected[i][1], "accent") == 0;
    EXPECT_EQ(w->lines[i].colour, isAccent ? accent : Packed(1, 1, 1, 1));
  }
  // Top right: 30 pixels from the right and top edges, 12 lines high.
  const float t = ImGui::CalcTextSize("Vertical Interleaved(L/R) Render Mode.   ").x;
  EXPECT_FLOAT_EQ(w->size.x, std::floor(t / 15 + t));
  // Twelve lines of height hold the ten texts.
  EXPECT_FLOAT_EQ(w->size.y, std::floor(ImGui::GetTextLineHeightWithSpacing() * 12));
  // ImGui keeps window positions in whole pixels.
  EXPECT_FLOAT_EQ(w->pos.x, std::floor(1920 - (t / 15 + t) - 30));
  EXPECT_FLOAT_EQ(w->pos.y, 30);
}

TEST_F(InfoWindows, RenderStatsWithoutTheDriverShowEmptyFiguresAndStereoOffInRed) {
  GetStereoState().stereoActive = false;
  settings.RenderMode = 0;
  UiFrame frame = Stats();
  const UiWindow* w = frame.Find("3D Vision Rendering Stats");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Has("GPU:"));
  EXPECT_TRUE(w->Has("GPU Usage: 0%"));
  EXPECT_TRUE(w->Has("GPU Temperature: 0 Celsius"));
  EXPECT_TRUE(w->Has("Nvidia 3D Vision Render Mode."));
  ASSERT_TRUE(w->Has("Stereo 3D is not Active."));
  // The stereo-off line replaces the active one and is drawn in red rather than the accent colour.
  EXPECT_EQ(w->Line("Stereo 3D is not Active.")->colour, red);
  EXPECT_FALSE(w->Has("Stereo 3D is Active."));
}

// Modes 0 to 9, 99 and 20 to 22 have a mode line and 10 lines in all; 10, -1, 98 and 23 have none
// and 9 lines; 22 adds a headset line, giving 11.
TEST_F(InfoWindows, ModeLineFollowsRenderModeAndIsLeftOutForUnknownModes) {
  const std::pair<int, const char*> rows[] = {
      {0, "Nvidia 3D Vision Render Mode."},        {1, "Steam VR Render Mode."},
      {2, "Side-by-Side(L/R) Render Mode."},       {3, "Side-by-Side(R/L) Render Mode."},
      {4, "Top-Bottom(L/R) Render Mode."},         {5, "Top-Bottom(R/L) Render Mode."},
      {6, "Interleaved(L/R) Render Mode."},        {7, "Interleaved(R/L) Render Mode."},
      {8, "Vertical Interleaved(L/R) Render Mode."}, {9, "Vertical Interleaved(R/L) Render Mode."},
      {99, "Spatial Labs Render Mode."},           {10, nullptr}, {-1, nullptr}, {98, nullptr},
      {20, "Anaglyph Red-Cyan Render Mode."},      {21, "Anaglyph Green-Magenta Render Mode."},
      {22, "OpenXR Virtual Screen Render Mode."}, {23, nullptr},
  };
  for (const auto& [mode, text] : rows) {
    SCOPED_TRACE(mode);
    settings.RenderMode = mode;
    UiFrame frame = Stats();
    const UiWindow* w = frame.Find("3D Vision Rendering Stats");
    ASSERT_NE(w, nullptr);
    // The line between the frame time and the stereo line; the headset mode says what the
    // headset shows below it.
    const bool headset = mode == 22;
    EXPECT_EQ(w->lines.size(), (text ? 10u : 9u) + (headset ? 1u : 0u));
    if (text) {
      // Index 4 follows the GPU name, usage, temperature and frame-time lines.
      EXPECT_EQ(w->lines[4].text, text);
    }
  }
}

// kNone and kSearching give the same text; headsetStatus is set back to 0 because SetUp does not
// reset it.
TEST_F(InfoWindows, TheHeadsetModeSaysWhatTheHeadsetShows) {
  settings.RenderMode = 22;
  const std::pair<HeadsetStatus, const char*> rows[] = {
      {HeadsetStatus::kNone, "Headset: none found, side-by-side."},
      {HeadsetStatus::kSearching, "Headset: none found, side-by-side."},
      {HeadsetStatus::kShowing, "Headset: showing the pair."},
  };
  for (const auto& [status, text] : rows) {
    GetStereoState().headsetStatus = static_cast<int>(status);
    UiFrame frame = Stats();
    const UiWindow* w = frame.Find("3D Vision Rendering Stats");
    ASSERT_NE(w, nullptr);
    ASSERT_GT(w->lines.size(), 5u);
    EXPECT_EQ(w->lines[5].text, text);
  }
  GetStereoState().headsetStatus = 0;
}

// Each draw function's first argument is its visibility flag; a closed welcome window draws
// nothing even with the overlay shown.
TEST_F(InfoWindows, ClosedFlagsDrawNothing) {
  settings.KeyBindings = {KeyBinding{}};
  settings.KeyBindings[0].key = 0x74;
  settings.KeyBindings[0].description = "More depth";
  settings.DescribedBindingCount = 1;
  bool about = false;
  UiFrame frame = ui.Frame([&] {
    DrawRenderStats(false);
    DrawShortcutKeys(false);
    DrawWelcome(about, true);
  });
  EXPECT_EQ(frame.Find("3D Vision Rendering Stats"), nullptr);
  EXPECT_EQ(frame.Find("Shortcut Keys [Press \"HOME\" Key to hide]:"), nullptr);
  EXPECT_EQ(frame.Find("Welcome"), nullptr);
}

KeyBinding Binding(int32_t key, int32_t type, const char* description) {
  KeyBinding b;
  b.key = key;
  b.type = type;
  b.description = description;
  return b;
}

// Six bindings but a count of 5; the one with an empty description is left out, type 0 gets no
// type label, and key 0x0E with type 40 shows "missing" and no type label.
TEST_F(InfoWindows, ShortcutListShowsEachDescribedBindingWithKeyNameAndType) {
  settings.KeyBindings = {
      Binding(0x74, kBindingHold, "More depth"),
      Binding(0x41, kBindingOnce, "Convergence preset"),
      Binding(0x1FFF, kBindingToggle, "Pad toggle"),
      Binding(0x75, 0, "No type"),
      Binding(0x72, kBindingToggle, ""),  // no description: not listed
      Binding(0x0E, 40, "Unknown key and type"),
  };
  settings.DescribedBindingCount = 5;
  const char* title = "Shortcut Keys [Press \"HOME\" Key to hide]:";
  // The first frame measures the widest line; the window takes its size from the second.
  ui.Frame([] { DrawShortcutKeys(true); });  // the first frame measures the widest line
  UiFrame frame = ui.Frame([] { DrawShortcutKeys(true); });
  const UiWindow* w = frame.Find(title);
  ASSERT_NE(w, nullptr);
  std::vector<std::string> texts;
  for (const auto& line : w->lines) texts.push_back(line.text);
  const std::string f5 = KeyNameFromCode(0x74);
  const std::vector<std::string> expected = {
      title,
      f5 + ": Hold - More depth",
      std::string(KeyNameFromCode(0x41)) + ": Press Once - Convergence preset",
      std::string(KeyNameFromCode(0x1FFF)) + ": Toggle - Pad toggle",
      std::string(KeyNameFromCode(0x75)) + " - No type",
      "missing - Unknown key and type",
  };
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(f5, "F5");
  for (size_t i = 1; i < w->lines.size(); ++i) EXPECT_EQ(w->lines[i].colour, accent);
  EXPECT_EQ(w->lines[0].colour, Packed(1, 1, 1, 1));
  // Bottom left; as wide as the widest line and a fifth, one line per binding and two more.
  float widest = 0;
  // Width is the widest binding line, title excluded, plus a fifth; height is 7 lines for five
  // bindings and two more; position is (30, 1080 - height - 30).
  for (size_t i = 1; i < expected.size(); ++i) widest = std::max(widest, ImGui::CalcTextSize(expected[i].c_str()).x);
  EXPECT_FLOAT_EQ(w->size.x, std::floor(widest / 5 + widest));
  EXPECT_FLOAT_EQ(w->size.y, std::floor(ImGui::GetTextLineHeightWithSpacing() * 7));
  EXPECT_FLOAT_EQ(w->pos.x, 30);
  EXPECT_FLOAT_EQ(w->pos.y, std::floor(1080 - w->size.y - 30));
}

TEST_F(InfoWindows, ShortcutListIsNotDrawnWithoutDescribedBindings) {
  settings.KeyBindings = {Binding(0x74, kBindingHold, "")};
  settings.DescribedBindingCount = 0;
  UiFrame frame = ui.Frame([] { DrawShortcutKeys(true); });
  EXPECT_EQ(frame.Find("Shortcut Keys [Press \"HOME\" Key to hide]:"), nullptr);
}

TEST_F(InfoWindows, WelcomeShowsVersionControlsAndCountdown) {
  bool open = true;
  UiFrame frame = ui.Frame([&] { DrawWelcome(open, false); });
  const UiWindow* w = frame.Find("Welcome");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->Has("Welcome to Stereoloom v.12.3!"));
  EXPECT_EQ(w->Line("Welcome to Stereoloom v.12.3!")->colour, accent);
  EXPECT_TRUE(w->Has("Special thanks:"));
  EXPECT_TRUE(w->Has("-Goes to the whole 3DVision/Stereo3D/Virtual Reality Community"));
  ASSERT_TRUE(w->Has("-To interact with the UI, PRESS \"F10\" key!"));
  EXPECT_EQ(w->Line("-To interact with the UI, PRESS \"F10\" key!")->colour, accent);
  EXPECT_TRUE(w->Has("- Use CTRL + Mouse wheel to change FONT size!"));
  EXPECT_TRUE(w->Has("(Auto-closes in: 7 sec)"));
  bool build = false;
  // Only the "Build on " prefix is checked, since the rest of that line is not fixed here.
  for (const auto& line : w->lines) build |= line.text.rfind("Build on ", 0) == 0;
  EXPECT_TRUE(build);
  // Placed once at the top, 350 pixels left of the middle.
  EXPECT_FLOAT_EQ(w->pos.x, 1920 / 2 - 350);
  EXPECT_FLOAT_EQ(w->pos.y, 20);
  const float t = ImGui::CalcTextSize("-Goes to the whole 3DVision/Stereo3D/Virtual Reality Community").x;
  EXPECT_FLOAT_EQ(w->size.x, std::floor(t / 15 + t));
  EXPECT_FLOAT_EQ(w->size.y, std::floor(ImGui::GetTextLineHeightWithSpacing() * 22));
}

// The countdown shows whole seconds left, truncated: at 999 ms 6001 ms remain, giving 6; at 6500
// and 6999 it is 0; at 7000 the window sets open to false and is not drawn.
TEST_F(InfoWindows, WelcomeClosesItselfAfterSevenSeconds) {
  const struct {
    uint64_t elapsed;
    bool open;
    const char* countdown;
  } rows[] = {
      {0, true, "(Auto-closes in: 7 sec)"},
      {999, true, "(Auto-closes in: 6 sec)"},
      {6500, true, "(Auto-closes in: 0 sec)"},
      {6999, true, "(Auto-closes in: 0 sec)"},
      {7000, false, nullptr},
  };
  const uint64_t start = g_now;
  bool open = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.elapsed);
    g_now = start + row.elapsed;
    UiFrame frame = ui.Frame([&] { DrawWelcome(open, false); });
    EXPECT_EQ(open, row.open);
    const UiWindow* w = frame.Find("Welcome");
    ASSERT_EQ(w != nullptr, row.open);
    if (w) {
      EXPECT_TRUE(w->Has(row.countdown));
    }
  }
}

// Once it has closed itself, a window reopened from the menu shows no countdown and stays open 60
// s later; the second argument only decides whether it is drawn, and open stays true while hidden.
TEST_F(InfoWindows, ReopenedWelcomeNeverClosesItselfAndShowsOnlyWhileTheOverlayIsVisible) {
  bool open = true;
  ui.Frame([&] { DrawWelcome(open, false); });
  g_now += 7000;
  ui.Frame([&] { DrawWelcome(open, false); });
  ASSERT_FALSE(open);
  open = true;  // the "About" menu item
  g_now += 60000;
  UiFrame shown = ui.Frame([&] { DrawWelcome(open, true); });
  EXPECT_TRUE(open);
  ASSERT_NE(shown.Find("Welcome"), nullptr);
  for (const auto& line : shown.Find("Welcome")->lines) EXPECT_EQ(line.text.find("Auto-closes"), std::string::npos);
  UiFrame hidden = ui.Frame([&] { DrawWelcome(open, false); });
  EXPECT_TRUE(open);
  EXPECT_EQ(hidden.Find("Welcome"), nullptr);
}

// Closing by hand within the seven seconds ends the countdown, so reopening 11 s after the start
// stays open.
TEST_F(InfoWindows, WelcomeClosedByTheUserBeforeItsTimeDoesNotCloseItselfLater) {
  bool open = true;
  ui.Frame([&] { DrawWelcome(open, true); });
  open = false;
  g_now += 1000;
  ui.Frame([&] { DrawWelcome(open, true); });
  open = true;
  g_now += 10000;
  UiFrame frame = ui.Frame([&] { DrawWelcome(open, true); });
  EXPECT_TRUE(open);
  EXPECT_NE(frame.Find("Welcome"), nullptr);
}

TEST_F(InfoWindows, VRNoticeIsCentredAndListsTheControls) {
  UiFrame frame = ui.Frame([] { DrawVRControlsNotice(); });
  const UiWindow* w = frame.Find("VR Controls notification");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->Has("INPUT REDIRECTED TO VR ENVIRONMENT!"));
  EXPECT_TRUE(w->Has("F11 - RETURN to game"));
  EXPECT_TRUE(w->Has("R.Stick/Touchpad: LEFT & RIGHT arrows - Screen Size."));
  EXPECT_TRUE(w->Has("L.Trigger + L.Shoulder/Grip + R.Trigger + R.Shoulder/Grip - Show/Hide VR Controls!"));
  // Centred: x = floor(960 - width / 2), y = floor(540 - height / 2), with a height of 16 lines.
  EXPECT_FLOAT_EQ(w->pos.x, std::floor(960 - w->size.x / 2));
  EXPECT_FLOAT_EQ(w->pos.y, std::floor(540 - w->size.y / 2));
  EXPECT_FLOAT_EQ(w->size.y, std::floor(ImGui::GetTextLineHeightWithSpacing() * 16));
}

}  // namespace
}  // namespace sl
