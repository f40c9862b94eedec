// DrawOverlay as a whole: the context and its rules, the window side's set-up and input, the
// menu and the window order, with the fake OpenGL table, a fake presenter and fake Win32 calls.
#include <gtest/gtest.h>


#include "fakes/fake_overlay_gl.h"
#include "fakes/fake_system_gl.h"
#include "fakes/headless_imgui.h"
#include "overlay/info_windows.h"
#include "overlay/overlay.h"
#include "overlay/overlay_frame.h"
#include "overlay/overlay_input.h"
#include "overlay/overlay_state.h"
#include "overlay/win32_backend.h"
#include "stereo/presenter.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

using testing::FakeOverlayGL;
using testing::UiFrame;

bool g_clientOk = true;
int64_t g_counter = 1000;
bool ClientSize(void*, int& w, int& h) {
  w = 800;
  h = 600;
  return g_clientOk;
}
bool Frequency(int64_t& f) {
  f = 1000;
  return true;
}
bool Counter(int64_t& c) {
  c = g_counter += 16;
  return true;
}
const OverlayPlatform kPlatform{&ClientSize, &Frequency, &Counter};

class EyePresenter final : public Presenter {
 public:
  bool Create(void*) override { return true; }
  void Teardown() override {}
  void LockLeft() override {}
  void LockRight() override {}
  void UnlockLeft() override {}
  void UnlockRight() override {}
  void CaptureLeft() override {}
  void CaptureRight() override {}
  void Present() override {}
  uint32_t LeftFramebuffer() const override { return 1; }
  uint32_t RightFramebuffer() const override { return 2; }
  uint32_t PostFramebuffer() const override { return 3; }
};

class FakeInput final : public OverlayInput {
 public:
  bool IsKeyDown(int vk) override { return vk == 0x11 && ctrl; }
  bool WasKeyPressed(int) override { return false; }
  unsigned KeyToChar(int) override { return 0; }
  bool IsMouseButtonDown(int) override { return false; }
  float MouseX() override { return 5; }
  float MouseY() override { return 6; }
  float Wheel() override { return wheel; }
  void NewFrame() override { ++frames; }
  bool ctrl = false;
  float wheel = 0;
  int frames = 0;
};

class DrawOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlobalSettings(&settings);
    settings.RenderMode = 2;
    settings.DevMode = true;
    StereoState& state = GetStereoState();
    state.renderWidth = 800;
    state.renderHeight = 600;
    state.reinitRequested = false;
    state.statsVisible = true;
    state.shortcutsVisible = true;
    ResetOverlayStateForTesting();
    ResetOverlayWin32ForTesting();
    ResetInfoWindowsForTesting();
    SetOverlayPlatformForTesting(&kPlatform);
    g_clientOk = true;
  }
  void TearDown() override {
    ResetOverlayForTesting();
    ResetOverlayWin32ForTesting();
    SetOverlayPlatformForTesting(nullptr);
    SetGlobalSettings(nullptr);
  }
  UiFrame Draw() {
    DrawOverlayWith(gl.table, presenter, window);
    return testing::ReadDrawData();
  }

  WrapperSettings settings;
  testing::FakeSystemGL system;  // the state block's calls
  FakeOverlayGL gl;
  EyePresenter presenter;
  void* window = reinterpret_cast<void*>(0x1234);
};

TEST_F(DrawOverlayTest, ContextFollowsTheRulesAndTheWindowSetUp) {
  Draw();
  ASSERT_TRUE(IsOverlayReady());
  ImGuiIO& io = ImGui::GetIO();
  EXPECT_FLOAT_EQ(io.FontGlobalScale, 1.2f);  // any non-zero RenderMode
  EXPECT_EQ(io.ConfigFlags, ImGuiConfigFlags_NavEnableKeyboard);
  EXPECT_EQ(io.BackendFlags & (ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_HasSetMousePos),
            ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_HasSetMousePos);
  EXPECT_EQ(io.ImeWindowHandle, window);
  const std::pair<ImGuiKey_, int> keys[] = {{ImGuiKey_Tab, 0x09}, {ImGuiKey_PageUp, 0x21}, {ImGuiKey_Home, 0x24},
                                            {ImGuiKey_Enter, 0x0D}, {ImGuiKey_Escape, 0x1B}, {ImGuiKey_Z, 'Z'}};
  for (const auto& [key, code] : keys) EXPECT_EQ(io.KeyMap[key], code) << key;
  EXPECT_EQ(io.DisplaySize.x, 800);
  EXPECT_FALSE(io.MouseDrawCursor);
  EXPECT_STREQ(ImGui::GetVersion(), "1.86");

  // A rebuild of the presenter makes a new context, set up again for the same window.
  Draw();
  EXPECT_EQ(ImGui::GetFrameCount(), 2);
  GetStereoState().reinitRequested = true;
  settings.RenderMode = 0;
  Draw();
  GetStereoState().reinitRequested = false;
  EXPECT_EQ(ImGui::GetFrameCount(), 1);  // a new context
  EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1.0f);
  EXPECT_EQ(ImGui::GetIO().KeyMap[ImGuiKey_Tab], 0x09);
}

TEST_F(DrawOverlayTest, WithoutTheClientRectangleNothingIsDrawnOrTouched) {
  g_clientOk = false;
  Draw();
  EXPECT_TRUE(gl.Calls({"draw(", "blit", "glBindFramebuffer"}).empty());
  for (const std::string& call : system.calls) EXPECT_EQ(call.find("glGetIntegerv"), std::string::npos) << "state captured: " << call;
  // The same frame with a client rectangle captures the state.
  g_clientOk = true;
  Draw();
  bool captured = false;
  for (const std::string& call : system.calls) captured |= call.rfind("glGetIntegerv", 0) == 0;
  EXPECT_TRUE(captured);
}

TEST_F(DrawOverlayTest, HiddenOverlayDrawsOnlyTheInformationWindowsIntoBothEyes) {
  gl.SetBusyGameState();
  settings.FlipImageVertically = false;
  UiFrame frame = Draw();
  EXPECT_NE(frame.Find("3D Vision Rendering Stats"), nullptr);
  EXPECT_EQ(frame.Find("##MainMenuBar"), nullptr);
  EXPECT_NE(frame.Find("Welcome"), nullptr);  // developer mode, within its first seven seconds
  const auto binds = gl.Calls({"glBindFramebuffer(0x8d40"});
  EXPECT_EQ(binds, (std::vector<std::string>{"glBindFramebuffer(0x8d40,1)", "glBindFramebuffer(0x8d40,2)"}));
  // The game's read framebuffer is bound again at the end.
  EXPECT_EQ(gl.calls.back(), "glBindFramebuffer(0x8ca8,31)");
}

TEST_F(DrawOverlayTest, F12AndHomeHideTheirWindowsF10ShowsTheMenu) {
  gl.SetBusyGameState();
  ToggleRenderStats();
  ToggleShortcutKeys();
  settings.KeyBindings.resize(1);
  settings.KeyBindings[0].key = 0x74;
  settings.KeyBindings[0].description = "Depth";
  settings.DescribedBindingCount = 1;
  UiFrame hidden = Draw();
  EXPECT_EQ(hidden.Find("3D Vision Rendering Stats"), nullptr);
  EXPECT_EQ(hidden.Find("Shortcut Keys [Press \"HOME\" Key to hide]:"), nullptr);
  ToggleRenderStats();
  ToggleShortcutKeys();
  ToggleOverlayMenu();
  Draw();  // ImGui shows a window that sizes itself from the second frame on
  UiFrame shown = Draw();
  EXPECT_NE(shown.Find("3D Vision Rendering Stats"), nullptr);
  EXPECT_NE(shown.Find("Shortcut Keys [Press \"HOME\" Key to hide]:"), nullptr);
  const testing::UiWindow* menu = shown.Find("##MainMenuBar");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->Has("Stereo 3D  Configuration Files  Info"));
  EXPECT_TRUE(ImGui::GetIO().MouseDrawCursor);
}

TEST_F(DrawOverlayTest, WithoutDevModeNoWelcome) {
  settings.DevMode = false;
  UiFrame frame = Draw();
  EXPECT_EQ(frame.Find("Welcome"), nullptr);
  EXPECT_NE(frame.Find("3D Vision Rendering Stats"), nullptr);
}

TEST_F(DrawOverlayTest, CtrlAndWheelScaleTheTextWithinItsLimits) {
  FakeInput input;
  SetOverlayInput(&input);
  Draw();
  ImGui::GetIO().FontGlobalScale = 1.0f;
  input.ctrl = true;
  input.wheel = 1;
  Draw();
  EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1.1f);
  input.ctrl = false;
  input.wheel = 3;
  Draw();
  EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1.1f);  // the wheel alone scrolls
  EXPECT_EQ(input.frames, 3);
  EXPECT_EQ(ImGui::GetIO().MousePos.x, 5);
  SetOverlayInput(nullptr);

  const struct {
    float scale, wheel, expected;
  } rows[] = {{1.0f, 1, 1.1f}, {1.0f, -2, 0.8f}, {2.45f, 1, 2.5f}, {2.5f, 5, 2.5f},
              {0.25f, -1, 0.2f}, {0.2f, -10, 0.2f}, {0.1f, 0, 0.2f}, {3.0f, 0, 2.5f}};
  for (const auto& row : rows)
    EXPECT_FLOAT_EQ(ScaleFontByWheel(row.scale, row.wheel), row.expected) << row.scale << " " << row.wheel;
}

}  // namespace
}  // namespace sl

namespace sl {
namespace {

}  // namespace
}  // namespace sl
