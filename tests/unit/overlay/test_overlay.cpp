// DrawOverlay as a whole: the context and its rules, the window side's set-up and input, the
// menu and the window order, with the fake OpenGL table, a fake presenter and fake Win32 calls.
#include <gtest/gtest.h>


#include "fakes/fake_overlay_gl.h"
#include "fakes/fake_system_gl.h"
#include "fakes/headless_imgui.h"
#include "fakes/temp_folder.h"
#include "overlay/info_windows.h"
#include "overlay/overlay.h"
#include "overlay/overlay_frame.h"
#include "overlay/overlay_input.h"
#include "overlay/overlay_state.h"
#include "overlay/win32_backend.h"
#include "present/display_modules.h"
#include "present/presenter.h"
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

// A VR module whose IsVRSetupControls answers what the test says.
bool g_vrControls = false;
bool VrSetupControls() { return g_vrControls; }
void VrRender(int32_t* rate, float* eyeDistance, int32_t, int32_t, bool, float, float) {
  *rate = 90;
  *eyeDistance = 64.0f;
}
class VrModuleWithControls final : public ModuleSystem {
 public:
  void* Load(const std::string&) override { return this; }
  void* FindExport(void*, const char* name) override {
    if (std::string(name) == "IsVRSetupControls") return reinterpret_cast<void*>(&VrSetupControls);
    if (std::string(name) == "RenderVr") return reinterpret_cast<void*>(&VrRender);
    return nullptr;
  }
  std::string CurrentDirectory() override { return "C:\\game"; }
  void ChangeDirectory(const std::string&) override {}
  void SetModuleSearchFolder(const std::string&) override {}
};

// The notice shows while the VR thread's last pass found the module's controls active.
TEST_F(DrawOverlayTest, TheVrControlsNoticeFollowsTheModulesAnswer) {
  testing::TempGameFolder folder;  // the module's log lines land there
  VrModuleWithControls module;
  ResetDisplayModulesForTesting();
  SetModuleSystemForTesting(&module);
  LoadVrModule();
  for (bool controls : {true, false, true}) {
    g_vrControls = controls;
    ASSERT_TRUE(RunVrPass());  // what the VR thread does
    UiFrame frame = Draw();
    EXPECT_EQ(frame.Find("VR Controls notification") != nullptr, controls) << controls;
  }
  ResetDisplayModulesForTesting();
  SetModuleSystemForTesting(nullptr);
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

// The game window's input reaches the overlay through the input redirection; F10 hands it over.
#include "hooks/input.h"

namespace sl {
namespace {

int g_clipsReleased = 0;

class OverlayInputTest : public DrawOverlayTest {
 protected:
  void SetUp() override {
    DrawOverlayTest::SetUp();
    ResetInputForTesting();
    ResetOverlayInputForTesting();
    InstallMessageHooks();  // under Wine it fills Input() with the real calls once: before the fakes
    saved_ = Input();
    Input() = InputSystem();
    // Client and screen coordinates are the same; a freed cursor clip is counted.
    Input().screenToClient = [](void*, int32_t*, int32_t*) { return true; };
    Input().releaseCursorClip = [] { ++g_clipsReleased; };
    g_clipsReleased = 0;
    // The welcome window is closed: it opens again from the menu.
    GetOverlayState().aboutOpen = false;
    StartOverlayInput(window);
    game = sl::PresenterWindowInput();
  }
  void TearDown() override {
    ResetOverlayInputForTesting();
    ResetInputForTesting();
    Input() = saved_;
    DrawOverlayTest::TearDown();
  }
  // What the game receives for a message at (x, y) of its window.
  uint32_t Send(uint32_t message, float x, float y, uint64_t wParam = 0) {
    InputMessage m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.x = static_cast<int32_t>(x);
    m.y = static_cast<int32_t>(y);
    EXPECT_EQ(AfterGetMessage(1, m), 1);
    return m.message;
  }
  // A click as a player makes it: move there, press, release, one frame after each.
  std::vector<uint32_t> Click(float x, float y) {
    std::vector<uint32_t> received;
    for (uint32_t message : {0x0200u, 0x0201u, 0x0202u}) {
      received.push_back(Send(message, x, y, message == 0x0201u ? 1 : 0));
      Draw();
    }
    return received;
  }
  static const testing::UiLine* FindLine(const UiFrame& frame, const std::string& text) {
    for (const testing::UiWindow& w : frame.windows)
      if (const testing::UiLine* line = w.Line(text)) return line;
    return nullptr;
  }

  std::shared_ptr<InputClass> game;
  InputSystem saved_;
};

TEST_F(OverlayInputTest, F10ShowsTheMenuAndCapturesTheInputTogether) {
  ASSERT_NE(game, nullptr);
  ToggleOverlayAndInput();
  EXPECT_TRUE(GetOverlayState().overlayVisible);
  EXPECT_TRUE(game->mouseCaptured);
  EXPECT_TRUE(game->keyboardCaptured);
  EXPECT_EQ(g_clipsReleased, 1) << "a cursor clipped by the game is freed for the overlay";
  EXPECT_TRUE(AnyMouseCapture());
  ToggleOverlayAndInput();
  EXPECT_FALSE(GetOverlayState().overlayVisible);
  EXPECT_FALSE(game->mouseCaptured);
  EXPECT_FALSE(game->keyboardCaptured);
  EXPECT_EQ(g_clipsReleased, 1);
  EXPECT_FALSE(AnyMouseCapture());

  // Without the game window's input (no developer mode) F10 still shows the menu.
  ResetInputForTesting();
  ToggleOverlayAndInput();
  EXPECT_TRUE(GetOverlayState().overlayVisible);
}

TEST_F(OverlayInputTest, ARebuiltPresentersWindowTakesTheCaptureOfTheShownMenu) {
  Draw();
  ToggleOverlayAndInput();
  Draw();
  // The presenter is rebuilt while the menu shows: a new state, uncaptured at first.
  ClearInputTables();
  StartOverlayInput(window);
  std::shared_ptr<InputClass> rebuilt = sl::PresenterWindowInput();
  ASSERT_NE(rebuilt, game);
  EXPECT_FALSE(rebuilt->mouseCaptured);
  Draw();
  EXPECT_TRUE(rebuilt->mouseCaptured);
  EXPECT_TRUE(rebuilt->keyboardCaptured);
  EXPECT_FALSE(game->mouseCaptured) << "the old state no longer holds the game's input";
  // Hiding gives the input back (flipping each switch would have captured it now).
  ToggleOverlayAndInput();
  EXPECT_FALSE(rebuilt->mouseCaptured);
  EXPECT_FALSE(rebuilt->keyboardCaptured);
  EXPECT_EQ(Send(0x0201, 10, 10, 1), 0x0201u);
}

TEST_F(OverlayInputTest, AClickOnAMenuItemOpensItsWindowAndTheGameGetsWmNull) {
  // Hidden: the game receives its clicks as they are.
  Draw();
  EXPECT_EQ(Click(30, 5), (std::vector<uint32_t>{0x0200, 0x0201, 0x0202}));
  EXPECT_EQ(Send(0x0100, 0, 0, 'W'), 0x0100u);

  ToggleOverlayAndInput();
  Draw();
  UiFrame shown = Draw();
  const testing::UiWindow* bar = shown.Find("##MainMenuBar");
  ASSERT_NE(bar, nullptr);
  const testing::UiLine* labels = bar->Line("Stereo 3D  Configuration Files  Info");
  ASSERT_NE(labels, nullptr);
  // ProggyClean is monospaced: "Info" starts that many glyphs into the line.
  const float glyph = ImGui::CalcTextSize("I").x;
  const float infoX = labels->x + glyph * static_cast<float>(labels->text.find("Info"));
  EXPECT_EQ(Click(infoX + 8, labels->y + 6), (std::vector<uint32_t>{0, 0, 0}));
  UiFrame open = Draw();
  const testing::UiLine* about = FindLine(open, "About");
  ASSERT_NE(about, nullptr) << "the Info menu did not open";
  EXPECT_EQ(Click(about->x + 8, about->y + 6), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_TRUE(GetOverlayState().aboutOpen);
  UiFrame after = Draw();
  EXPECT_NE(after.Find("Welcome"), nullptr);
  EXPECT_EQ(Send(0x0100, 0, 0, 'W'), 0u) << "the keyboard is the overlay's too";
  EXPECT_TRUE(game->IsKeyDown('W'));
  // The wheel goes to the overlay as notches, not to the game.
  EXPECT_EQ(Send(0x020A, 0, 0, static_cast<uint64_t>(240) << 16), 0u);
  EXPECT_EQ(game->wheel, 2);
}

}  // namespace
}  // namespace sl
