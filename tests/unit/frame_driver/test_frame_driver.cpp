/*
 * These tests drive the wglSwapBuffers and wglSwapLayerBuffers entry points of the program against
 * a fake system GL and a presenter that only records what it is asked to do. With stereo off, a
 * swap is forwarded to the system between two glGetError calls. With stereo on, the first swap
 * creates the presenter and captures the left eye, and the next swap captures the right eye and
 * presents the pair instead of calling the system swap. The tests also check rebuilds after a
 * request, a resize or a new context, swaps of a second window, the Depth3D path that presents on
 * every swap, and the presenter API choice. The fixture swaps out the window and tracking
 * functions and the global settings, and TearDown puts them back so no state leaks into the next
 * test.
 */
#include <gtest/gtest.h>

#include "controls/monitor_threads.h"
#include "fakes/fake_system_gl.h"
#include "fakes/temp_folder.h"
#include "frame/frame_driver.h"
#include "gl/state_block.h"
#include "gl_dispatch.h"
#include "proxy/own_exports.h"
#include "proxy/startup.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"
#include "stereo/window_system.h"
#include "stereo/window_tracking.h"

namespace sl {
namespace {

int gameWindow;  // its address stands for the game's HWND
// Only the pointer values matter: FakeWindowFromDC maps kDC and no other device context to the
// game window, so a DC such as 0x99 has no window.
void* const kWindow = &gameWindow;
void* const kDC = reinterpret_cast<void*>(0x10);

void* FakeWindowFromDC(void* dc) { return dc == kDC ? kWindow : nullptr; }
// Reports 640 by 360 for any window but succeeds only for the game window.
bool FakeClientSize(void* window, uint32_t* w, uint32_t* h) {
  *w = 640;
  *h = 360;
  return window == kWindow;
}

// Records every operation the frame driver asks of the presenter.
class RecordingPresenter final : public Presenter {
 public:
  // The presenter keeps a reference to the fixture's ops vector, so the log must outlive it; the
  // fixture member is built before SetUp hands the presenter over.
  explicit RecordingPresenter(std::vector<std::string>& log) : log_(log) {}
  bool createSucceeds = true;

  bool Create(void* window) override {
    log_.push_back(window == kWindow ? "Create(game window)" : "Create(?)");
    // Readiness goes into the shared stereo state, which is where the frame driver sees that
    // creation worked; after a failed Create it stays false and the next swap tries again.
    if (createSucceeds) GetStereoState().presenterReady = true;
    return createSucceeds;
  }
  // Only during a rebuild does it clear readiness and the rebuild flag and set the eye to 0, so
  // the Create that follows starts from an unready presenter; outside a rebuild it only records
  // the call.
  void Teardown() override {
    log_.push_back("Teardown");
    if (GetStereoState().reinitInProgress) {
      GetStereoState().presenterReady = false;
      GetStereoState().reinitInProgress = false;
      GetStereoState().currentEye = 0;
    }
  }
  void LockLeft() override { log_.push_back("LockLeft"); }
  void LockRight() override { log_.push_back("LockRight"); }
  void UnlockLeft() override { log_.push_back("UnlockLeft"); }
  void UnlockRight() override { log_.push_back("UnlockRight"); }
  void CaptureLeft() override { log_.push_back("CaptureLeft"); }
  void CaptureRight() override { log_.push_back("CaptureRight"); }
  void Present() override { log_.push_back("Present"); }
  void ActivateStereo() override { log_.push_back("ActivateStereo"); }
  void DeactivateStereo() override { log_.push_back("DeactivateStereo"); }
  uint32_t LeftFramebuffer() const override { return 1; }
  uint32_t RightFramebuffer() const override { return 2; }

 private:
  std::vector<std::string>& log_;
};

class FrameDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWindowTrackingForTesting();
    // The tracking and window function tables are copied here and restored in TearDown, because
    // the tests overwrite their entries.
    savedTracking = TrackingSystem();
    TrackingSystem().startThread = [](void (*)()) {};  // no real resize thread in these tests
    TrackingSystem().foregroundWindow = []() -> void* { return nullptr; };
    // The start-up state is reset before RegisterLayers, so the first stereo swap runs the
    // first-swap steps again in every test.
    ResetStartupStateForTesting();
    RegisterLayers();  // the first stereo swap runs the start-up's first-swap steps
    ResetFrameDriverForTesting();
    FreeGLStateBlock();
    saved = Windows();
    Windows().windowFromDC = &FakeWindowFromDC;
    Windows().clientSize = &FakeClientSize;
    settings.DevMode = true;
    settings.Stereo3D = true;
    settings.RenderMode = 2;
    SetGlobalSettings(&settings);
    auto owned = std::make_unique<RecordingPresenter>(ops);
    presenter = owned.get();
    SetPresenterForTesting(std::move(owned));
    fake = std::make_unique<testing::FakeSystemGL>();  // after the resets, which clear the table
    StereoState& state = GetStereoState();
    // Every test starts with no presenter, no rebuild pending and eye 1, so its first stereo swap
    // is a left-eye swap that creates the presenter.
    state.presenterReady = false;
    state.reinitRequested = false;
    state.reinitInProgress = false;
    state.currentEye = 1;
  }
  void TearDown() override {
    StopMonitorThreads();  // the first stereo swap starts them
    ResetMonitorThreadsForTesting();
    Windows() = saved;
    TrackingSystem() = savedTracking;
    fake.reset();
    ResetWindowTrackingForTesting();
    ResetFrameDriverForTesting();
    FreeGLStateBlock();
    SetGlobalSettings(nullptr);
    GetStereoState().presenterReady = false;
    GetStereoState().currentEye = 1;
  }
  // The presenter operations and system calls of one swap, without the look-ups.
  std::vector<std::string> Swap() {
    // Both logs are cleared first, so the result holds only this swap's presenter operations; a
    // return value other than 1 fails the test.
    ops.clear();
    fake->calls.clear();
    EXPECT_EQ(wglSwapBuffers(kDC), 1);
    return ops;
  }

  testing::TempGameFolder folder;
  WrapperSettings settings;
  WindowSystem saved{};
  WindowTrackingSystem savedTracking{};
  std::unique_ptr<testing::FakeSystemGL> fake;
  std::vector<std::string> ops;
  RecordingPresenter* presenter = nullptr;
};

TEST_F(FrameDriverTest, StereoOffForwardsTheSwapAndNothingElse) {
  settings.Stereo3D = false;
  testing::FakeSystemGL& gl = *fake;
  wglSwapBuffers(kDC);  // the first swap also runs the extension loader
  gl.calls.clear();
  // After the loader's calls are cleared, a swap with stereo off is only the system swap, with one
  // glGetError before it and one after.
  EXPECT_EQ(wglSwapBuffers(kDC), 1);
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"glGetError()", "wglSwapBuffers(0x10)", "glGetError()"}));
  gl.calls.clear();
  // A layer swap is forwarded the same way, with its plane mask passed through unchanged.
  wglSwapLayerBuffers(kDC, 0x80000001u);
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"glGetError()", "wglSwapLayerBuffers(0x10,0x80000001)",
                                                "glGetError()"}));
  EXPECT_TRUE(ops.empty());
}

TEST_F(FrameDriverTest, ADeviceContextWithoutWindowDoesNothing) {
  testing::FakeSystemGL& gl = *fake;
  gl.calls.clear();
  // A DC without a window returns 0 after one glGetError call and never reaches the system swap or
  // the presenter.
  EXPECT_EQ(wglSwapBuffers(reinterpret_cast<void*>(0x99)), 0);
  EXPECT_EQ(gl.calls, std::vector<std::string>{"glGetError()"});
  EXPECT_TRUE(ops.empty());
}

TEST_F(FrameDriverTest, FirstSwapStartsAndCapturesTheLeftEyeSecondPresentsThePair) {
  EXPECT_EQ(Swap(), (std::vector<std::string>{"Create(game window)", "LockLeft", "LockLeft", "CaptureLeft",
                                              "UnlockLeft"}));
  EXPECT_NE(folder.Read("Stereoloom.log").find("Automatic Hooking Enabled !!!\n"), std::string::npos);
  EXPECT_EQ(GetCurrentEye(), 2);
  // The right-eye swap locks the left eye again for the pair and ends in Present; it returns the
  // eye to 1.
  EXPECT_EQ(Swap(), (std::vector<std::string>{"LockRight", "CaptureRight", "LockLeft", "UnlockLeft",
                                              "UnlockRight", "Present"}));
  EXPECT_EQ(GetCurrentEye(), 1);
  // rfind at position 0 is a prefix test: in stereo no wglSwap call may reach the system, because
  // Present shows the frame.
  for (const std::string& call : fake->calls) EXPECT_NE(call.rfind("wglSwap", 0), 0u) << "system swap called";
}

TEST_F(FrameDriverTest, AFailedCreationShowsNothingAndIsRetried) {
  presenter->createSucceeds = false;
  EXPECT_EQ(Swap(), (std::vector<std::string>{"Create(game window)", "LockLeft"}));
  EXPECT_EQ(Swap(), (std::vector<std::string>{"Create(game window)", "LockLeft"}));
  std::string log = folder.Read("Stereoloom.log");
  // find and rfind differ only when the line is logged at least twice, which shows that the second
  // swap ran creation again.
  EXPECT_NE(log.find("Automatic Hooking Enabled !!!\n"), log.rfind("Automatic Hooking Enabled !!!\n"));
}

TEST_F(FrameDriverTest, AResizePresentsThePendingPairThenRebuilds) {
  Swap();  // left
  GetStereoState().reinitRequested = true;
  // The pending left eye is presented without a right-eye capture, and the presenter is then torn
  // down and created again within the same swap.
  EXPECT_EQ(Swap(), (std::vector<std::string>{"LockRight", "LockLeft", "UnlockLeft", "UnlockRight", "Present",
                                              "DeactivateStereo", "Teardown", "Create(game window)",
                                              "ActivateStereo"}));
  EXPECT_FALSE(GetStereoState().reinitRequested);
  EXPECT_NE(folder.Read("Stereoloom.log").find("Re-initialising 3D Vision Buffers\n"), std::string::npos);
  EXPECT_EQ(GetCurrentEye(), 1);  // the next swap is a left eye again
  EXPECT_EQ(Swap(), (std::vector<std::string>{"LockLeft", "CaptureLeft", "UnlockLeft"}));
}

TEST_F(FrameDriverTest, ALeftEyeSwapWithARebuildPendingCapturesNothing) {
  Swap();
  Swap();
  GetStereoState().reinitRequested = true;
  // A left-eye swap with a rebuild pending asks nothing of the presenter, yet the eye still moves
  // on to 2.
  EXPECT_TRUE(Swap().empty());
  EXPECT_EQ(GetCurrentEye(), 2);
}

// Without Depth3D programs (no GL here) both eyes get the game's frame: captured while locked.
TEST_F(FrameDriverTest, Depth3DPresentsEverySwapAndKeepsTheLeftEye) {
  settings._3DPostEffect = true;
  // On the first swap, both eyes are locked twice, both capture the same frame and the pair is
  // presented at once.
  EXPECT_EQ(Swap(), (std::vector<std::string>{"Create(game window)", "LockLeft", "LockRight", "LockLeft",
                                              "LockRight", "CaptureLeft", "CaptureRight", "UnlockLeft",
                                              "UnlockRight", "Present"}));
  EXPECT_EQ(Swap(), (std::vector<std::string>{"LockLeft", "LockRight", "CaptureLeft", "CaptureRight", "UnlockLeft",
                                              "UnlockRight", "Present"}));
  // The eye stays 1 because every swap is a complete pair.
  EXPECT_EQ(GetCurrentEye(), 1);
}

// A second window of the game, with its own device context and OpenGL context.
int otherWindow;
void* const kOtherWindow = &otherWindow;
void* const kOtherDC = reinterpret_cast<void*>(0x20);
void* const kGameContext = reinterpret_cast<void*>(0xC0);
void* const kOtherContext = reinterpret_cast<void*>(0xC1);
// Read by FakeCurrentContext, so a test changes the current context by assigning this.
void* currentContext = kGameContext;
// Only the game window's size can change; the other window always reports 200 by 100.
uint32_t gameWidth = 640, gameHeight = 360;

void* TwoWindowsFromDC(void* dc) { return dc == kDC ? kWindow : dc == kOtherDC ? kOtherWindow : nullptr; }
bool TwoWindowsClientSize(void* window, uint32_t* w, uint32_t* h) {
  *w = window == kWindow ? gameWidth : 200;
  *h = window == kWindow ? gameHeight : 100;
  return window == kWindow || window == kOtherWindow;
}
// Every window is its own root, so the second window never resolves to the game window.
void* SelfRoot(void* window) { return window; }
void* SL_APIENTRY FakeCurrentContext() { return currentContext; }

// Stereo belongs to the game window: what other windows, resizes and new contexts do to it.
class StereoWindowTest : public FrameDriverTest {
 protected:
  void SetUp() override {
    FrameDriverTest::SetUp();
    Windows().windowFromDC = &TwoWindowsFromDC;
    Windows().clientSize = &TwoWindowsClientSize;
    Windows().rootWindow = &SelfRoot;
    // The GL dispatch entry for wglGetCurrentContext is pointed at the fake, so the driver sees
    // whichever context the test makes current.
    gl::EntryPointer(gl::Entry::wglGetCurrentContext) = reinterpret_cast<void*>(&FakeCurrentContext);
    currentContext = kGameContext;
    gameWidth = 640;
    gameHeight = 360;
  }
  void TearDown() override {
    // Clears the mark that swaps of the second window leave on its context, so the next test
    // starts without it.
    MarkOtherWindowContext(kOtherContext, false);
    FrameDriverTest::TearDown();
  }
  // A swap of `dc` with `context` current: the presenter operations and the system swaps.
  std::vector<std::string> SwapOf(void* dc, void* context = nullptr) {
    // With no context given, each DC gets its own context, so a default swap of the game window
    // always runs with the game's context.
    currentContext = context ? context : dc == kOtherDC ? kOtherContext : kGameContext;
    ops.clear();
    fake->calls.clear();
    EXPECT_EQ(wglSwapBuffers(dc), 1);
    std::vector<std::string> seen = ops;
    // System swaps are appended after the presenter operations, so one list shows both the
    // operations and whether the frame was forwarded.
    for (const std::string& call : fake->calls)
      if (call.rfind("wglSwap", 0) == 0) seen.push_back(call);
    return seen;
  }
  // The game's window changes between a left-eye swap and the next swap: that swap shows the
  // game's frame and rebuilds; then the eyes alternate again, with no further rebuild.
  void CheckRebuildAfter(void (*change)(), const std::string& line) {
    SwapOf(kDC);
    EXPECT_EQ(SwapOf(kDC), kRight);
    SwapOf(kDC);  // left
    change();
    // The context after change is passed on explicitly, because the default would reset it to the
    // game's context and undo the new-context change.
    void* context = currentContext;
    EXPECT_EQ(SwapOf(kDC, context), kRebuild);
    // The trigger line is followed by a separator and then the rebuild line, which ties the
    // rebuild to this cause.
    EXPECT_NE(folder.Read("Stereoloom.log").find(line + "\n---\nRe-initialising 3D Vision Buffers"), std::string::npos);
    EXPECT_EQ(GetCurrentEye(), 1);
    EXPECT_EQ(SwapOf(kDC, context), kLeft);
    EXPECT_EQ(SwapOf(kDC, context), kRight);
  }
  const std::vector<std::string> kLeft = {"LockLeft", "CaptureLeft", "UnlockLeft"};
  // A right-eye swap: it captures the right eye, relocks the left eye for the pair and presents.
  const std::vector<std::string> kRight = {"LockRight", "CaptureRight", "LockLeft", "UnlockLeft", "UnlockRight",
                                           "Present"};
  // The game's frame is swapped first, then the presenter is built again.
  const std::vector<std::string> kRebuild = {"DeactivateStereo", "Teardown", "Create(game window)", "ActivateStereo",
                                             "wglSwapBuffers(0x10)"};
};

TEST_F(StereoWindowTest, OtherWindowsSwapUnchangedAndOnlyTheGameWindowAlternates) {
  SwapOf(kDC);  // starts stereo and captures the left eye
  // The generation is taken after the first left-eye frame; the four game-window swaps in the loop
  // add 4, and the other window's four swaps add nothing.
  const uint32_t generation = GetEyeGeneration();
  for (int pair = 0; pair < 2; ++pair) {
    // The other window's swap is forwarded untouched and leaves the eye where the game window put
    // it.
    EXPECT_EQ(SwapOf(kOtherDC), std::vector<std::string>{"wglSwapBuffers(0x20)"});
    EXPECT_EQ(GetCurrentEye(), 2) << "another window's frame changed the eye";
    EXPECT_EQ(SwapOf(kDC), kRight);
    EXPECT_EQ(SwapOf(kOtherDC), std::vector<std::string>{"wglSwapBuffers(0x20)"});
    EXPECT_EQ(SwapOf(kDC), kLeft);
  }
  EXPECT_EQ(GetEyeGeneration(), generation + 4);  // one per game-window frame
  // Swapping on the second window marks its context as another window's, and the game's context is
  // not marked.
  EXPECT_TRUE(IsOtherWindowContext(kOtherContext));
  EXPECT_FALSE(IsOtherWindowContext(kGameContext));
  EXPECT_EQ(GetSwapWindow(), kWindow);  // window tracking's fallback stays the game window
}

TEST_F(StereoWindowTest, StereoStartsOnlyOnTheGameWindowsSwap) {
  // The process owns the game window, which has the focus.
  TrackingSystem().moduleFileName = [](char16_t*, uint32_t) -> uint32_t { return 0; };  // an empty name
  // The process walk reports process 42, and the only enumerated window belongs to 42 and has the
  // focus, so the look-up settles on kWindow as the game window.
  TrackingSystem().walkProcesses = [](bool (*visit)(const char16_t*, uint32_t, void*), void* context) {
    visit(u"", 42, context);
    return true;
  };
  TrackingSystem().enumWindows = [](bool (*visit)(void*, void*), void* context) { return !visit(kWindow, context); };
  TrackingSystem().windowProcessId = [](void*) -> uint32_t { return 42; };
  TrackingSystem().foregroundWindow = []() -> void* { return kWindow; };
  const std::vector<std::string> declined = {"LockLeft", "wglSwapBuffers(0x20)"};
  // The look-up happens on the first swap even though it comes from the other window; stereo is
  // declined and that window's frame is forwarded.
  EXPECT_EQ(SwapOf(kOtherDC), declined);  // the first swap looks the process up, then declines
  EXPECT_EQ(SwapOf(kOtherDC), std::vector<std::string>{"wglSwapBuffers(0x20)"});
  EXPECT_FALSE(IsPresenterReady());
  const std::vector<std::string> started = {"Create(game window)", "LockLeft", "LockLeft", "CaptureLeft",
                                            "UnlockLeft"};
  EXPECT_EQ(SwapOf(kDC), started);
}

TEST_F(StereoWindowTest, AFailedStartShowsTheGameFrame) {
  presenter->createSucceeds = false;
  const std::vector<std::string> failed = {"Create(game window)", "LockLeft", "wglSwapBuffers(0x10)"};
  // When Create fails, the game's frame is forwarded to the system so the window is not left
  // blank.
  EXPECT_EQ(SwapOf(kDC), failed);
}

TEST_F(StereoWindowTest, AResizeRebuildsAtOnceAndShowsTheGameFrame) {
  CheckRebuildAfter([] { gameWidth = 800; }, "Resize Triggered; Regenerating the context !");
}

TEST_F(StereoWindowTest, ANewContextRebuildsAtOnceAndShowsTheGameFrame) {
  CheckRebuildAfter([] { currentContext = reinterpret_cast<void*>(0xC2); },
                    "New OpenGL context; Regenerating the context !");
}

TEST_F(StereoWindowTest, AMinimisedGameWindowIsSwappedAsItIs) {
  SwapOf(kDC);
  gameWidth = 0;
  // A width of 0 forwards the frame unchanged, with no capture and no rebuild, and keeps the left
  // eye pending.
  EXPECT_EQ(SwapOf(kDC), std::vector<std::string>{"wglSwapBuffers(0x10)"});
  EXPECT_EQ(GetCurrentEye(), 2);
  gameWidth = 640;
  // Back at the old size, the next swap completes the pair as usual without a rebuild.
  EXPECT_EQ(SwapOf(kDC), kRight);
}

// In these rows Auto picks Direct3D only with interop and only for modes 0, 2 and 99; modes 10, 20
// and 21 stay on OpenGL, and an explicit setting is kept whether or not interop is available.
TEST(ChoosePresenterApiTest, AutoTakesDirect3DForTheModesItDrawsWithInterop) {
  using A = PresenterApi;
  struct Row {
    A setting;
    bool interop;
    int mode;
    A chosen;
  } rows[] = {
      {A::Auto, true, 0, A::Direct3D},   {A::Auto, false, 0, A::OpenGL},   {A::Auto, true, 2, A::Direct3D},
      {A::Auto, true, 99, A::Direct3D},  {A::Auto, false, 1, A::OpenGL},    {A::Auto, true, 20, A::OpenGL},
      {A::Auto, true, 21, A::OpenGL},    {A::Auto, true, 10, A::OpenGL},
      {A::Direct3D, false, 2, A::Direct3D}, {A::OpenGL, true, 0, A::OpenGL},
  };
  for (const Row& r : rows)
    EXPECT_EQ(ChoosePresenterApi(r.setting, r.interop, r.mode), r.chosen) << r.interop << " " << r.mode;
}

}  // namespace
}  // namespace sl
