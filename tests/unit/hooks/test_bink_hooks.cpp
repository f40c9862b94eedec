// The Bink hooks on a stand-in for the Bink library: six functions of this program, hooked by
// the engine and called at their own addresses as the game would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hooks/bink_hooks.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"
#include "unit/hooks/test_platform.h"

namespace sl {
namespace {

struct FakeVideo {
  uint32_t width = 640, height = 360, frames = 100;
  uint32_t frame = 1;  // byte offset 12, as in the Bink handle
};
// The hooks find the frame counter at kBinkFrameFieldOffset; the assert turns a layout change in
// FakeVideo into a build error rather than wrong frame numbers.
static_assert(offsetof(FakeVideo, frame) == kBinkFrameFieldOffset);

// Each fake appends one line per real call, so a call the hook swallows leaves no trace here.
std::vector<std::string> g_calls;
FakeVideo g_video;
// The value the fake async call returns; with 0 here, the hooked call is expected to return 1.
int32_t g_asyncResult = 0;

// Each fake must keep its own body at its own address for the engine to patch, so it must not be
// inlined into its callers.
#define SL_NOINLINE __attribute__((noinline))
SL_NOINLINE void* FakeOpen(const char* name, uint32_t flags) {
  g_calls.push_back(std::string("open ") + name + " " + std::to_string(flags));
  return &g_video;
}
SL_NOINLINE void FakeGoto(void* bink, uint32_t frame, int32_t flags) {
  g_calls.push_back("goto " + std::to_string(frame) + " " + std::to_string(flags));
  static_cast<FakeVideo*>(bink)->frame = frame;
}
SL_NOINLINE int32_t FakeDoFrame(void*) {
  g_calls.push_back("doframe");
  return 0;
}
SL_NOINLINE int32_t FakeDoFrameAsync(void*, uint32_t a, uint32_t b) {
  g_calls.push_back("async " + std::to_string(a) + " " + std::to_string(b));
  return g_asyncResult;
}
SL_NOINLINE void FakeNextFrame(void* bink) {
  g_calls.push_back("next");
  ++static_cast<FakeVideo*>(bink)->frame;
}
SL_NOINLINE void FakeClose(void*) { g_calls.push_back("close"); }

// The game's calls go to the functions' own addresses, which carry the patches.
template <typename Fn>
Fn Called(Fn f) {
  // Reading the pointer back through a volatile stops the compiler from turning the call into a
  // direct or inlined one, so the call runs the patched entry.
  Fn volatile copy = f;
  return copy;
}

void* SomeModule() {
#ifdef _WIN32
  // On Windows the process's own module stands as the library handle; elsewhere the address of a
  // static is used, and any non-null handle will do.
  return GetModuleHandleA(nullptr);
#else
  static int module;
  return &module;
#endif
}

class BinkHooksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform = new hooks::testing::TestPlatform;
    engine = new hooks::HookEngine(*platform);
    // The exports list has no BinkClose, so only five functions get hooked and the real close
    // stays unset.
    platform->exports = {{"BinkOpen", reinterpret_cast<void*>(&FakeOpen)},
                         {"BinkGoto", reinterpret_cast<void*>(&FakeGoto)},
                         {"BinkDoFrame", reinterpret_cast<void*>(&FakeDoFrame)},
                         {"BinkDoFrameAsync", reinterpret_cast<void*>(&FakeDoFrameAsync)},
                         {"BinkNextFrame", reinterpret_cast<void*>(&FakeNextFrame)}};  // no BinkClose
    // The hooks are installed once for the whole suite and stay in place for every test until
    // TearDownTestSuite.
    InstallBinkHooksWith(*engine, SomeModule());
  }
  static void TearDownTestSuite() {
    // Unpatching and clearing the saved originals keeps later suites from calling through these
    // trampolines.
    engine->DisableAllHooks();
    RealBink() = BinkFunctions();
  }
  void SetUp() override {
    g_calls.clear();
    g_video = FakeVideo();
    settings.Stereo3D = true;
    SetGlobalSettings(&settings);
    // Every test starts on the left eye with stereo on and a fresh video at frame 1.
    GetStereoState().currentEye = 1;
  }
  void TearDown() override {
    SetGlobalSettings(nullptr);
    GetStereoState().currentEye = 1;
  }
  static void Eye(int eye) { GetStereoState().currentEye = eye; }

  static hooks::testing::TestPlatform* platform;
  static hooks::HookEngine* engine;
  WrapperSettings settings;
};
hooks::testing::TestPlatform* BinkHooksTest::platform = nullptr;
hooks::HookEngine* BinkHooksTest::engine = nullptr;

TEST_F(BinkHooksTest, FiveFunctionsHookedAndTheMissingOneLeftAlone) {
  EXPECT_EQ(engine->HookCount(), 5u);
  EXPECT_NE(RealBink().open, nullptr);
  EXPECT_NE(RealBink().nextFrame, nullptr);
  EXPECT_EQ(RealBink().close, nullptr);
  // The saved open differs from FakeOpen because it points to a trampoline that runs the original
  // body.
  EXPECT_NE(reinterpret_cast<void*>(RealBink().open), reinterpret_cast<void*>(&FakeOpen));  // a trampoline
}

TEST_F(BinkHooksTest, LeftEyeHoldsTheFrameAndTheRightEyeAdvancesIt) {
  g_video.frame = 41;
  Eye(1);
  // On the left eye the hook sends a goto to the current frame, 41 with flags 0, instead of
  // advancing, so both eyes see the same video frame.
  Called(&FakeNextFrame)(&g_video);
  EXPECT_EQ(g_video.frame, 41u);
  Eye(2);
  // Only the right eye's call reaches the real next frame, so the video advances once per stereo
  // pair.
  Called(&FakeNextFrame)(&g_video);
  EXPECT_EQ(g_video.frame, 42u);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"goto 41 0", "next"}));
}

TEST_F(BinkHooksTest, SeeksApplyOnlyOnRightEyeFrames) {
  Eye(1);
  // A seek on the left eye is dropped entirely, with no call and the frame left at 1; the same
  // seek on the right eye goes through with its flags.
  Called(&FakeGoto)(&g_video, 70, 3);
  EXPECT_EQ(g_video.frame, 1u);
  Eye(2);
  Called(&FakeGoto)(&g_video, 70, 3);
  EXPECT_EQ(g_video.frame, 70u);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"goto 70 3"}));
}

// With the Depth3D effect each swap shows both eyes, so a left-eye call reaches the video too.
TEST_F(BinkHooksTest, WithDepth3DEveryCallReachesTheVideo) {
  settings._3DPostEffect = true;
  Eye(1);
  Called(&FakeGoto)(&g_video, 10, 0);
  Called(&FakeNextFrame)(&g_video);
  EXPECT_EQ(g_video.frame, 11u);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"goto 10 0", "next"}));
}

TEST_F(BinkHooksTest, WithoutStereoTheVideoRunsNormally) {
  settings.Stereo3D = false;
  Eye(1);
  Called(&FakeGoto)(&g_video, 10, 0);
  Called(&FakeNextFrame)(&g_video);
  EXPECT_EQ(g_video.frame, 11u);
}

TEST_F(BinkHooksTest, PassThroughsAndTheAsyncResult) {
  g_asyncResult = 0;
  EXPECT_EQ(Called(&FakeOpen)("intro.bk2", 7), &g_video);
  EXPECT_EQ(Called(&FakeDoFrame)(&g_video), 0);
  // The fake returns 0 but the hooked async call yields 1.
  EXPECT_EQ(Called(&FakeDoFrameAsync)(&g_video, 2, 3), 1);
  // Close was never hooked, so this calls FakeClose directly.
  Called(&FakeClose)(&g_video);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"open intro.bk2 7", "doframe", "async 2 3", "close"}));
}

TEST_F(BinkHooksTest, NoModuleHooksNothing) {
  hooks::testing::TestPlatform other;
  hooks::HookEngine empty(other);
  const BinkFunctions before = RealBink();
  // With a null module nothing is hooked, and the originals saved by the suite's install stay as
  // they were.
  InstallBinkHooksWith(empty, nullptr);
  EXPECT_EQ(empty.HookCount(), 0u);
  EXPECT_EQ(RealBink().open, before.open);
}

}  // namespace
}  // namespace sl
