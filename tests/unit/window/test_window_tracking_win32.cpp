// The real Windows calls behind window tracking, on this test program's own process and a
// window of its own. Windows need a display: ctest runs this program on a private Xvfb display
// (tests/composite/run_on_display.py), where a test that finds no window fails; started by
// hand without DISPLAY, those tests skip.
#include <windows.h>

#include <gtest/gtest.h>

#include "stereo/window_system.h"
#include "stereo/window_tracking.h"

namespace sl {
namespace {

constexpr const char* kNeedsDisplay = "no window could be made: is there a display?";

class RealDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetWindowTrackingForTesting(); }
  void TearDown() override {
    if (window) DestroyWindow(window);
    ResetWindowTrackingForTesting();
  }
  HWND window = nullptr;
};

TEST_F(RealDesktopTest, LookUpGameProcessFindsThisProgram) {
  LookUpGameProcess();
  EXPECT_EQ(GameExecutableName(), "window_tests.exe");
  EXPECT_EQ(GameProcessId(), GetCurrentProcessId());
}

TEST_F(RealDesktopTest, FindGameWindowFindsThisProgramsForegroundWindow) {
  window = CreateWindowExA(0, "STATIC", "window tracking", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!window) GTEST_SKIP() << kNeedsDisplay;
  SetForegroundWindow(window);
  ASSERT_EQ(GetForegroundWindow(), window);
  LookUpGameProcess();
  SetSwapWindow(reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(FindGameWindow(), window);

  uint32_t exStyle = 0;
  ASSERT_TRUE(TrackingSystem().windowExStyle(window, &exStyle));
  EXPECT_EQ(exStyle & kTopmostExStyle, 0u);
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ASSERT_TRUE(TrackingSystem().windowExStyle(window, &exStyle));
  EXPECT_EQ(exStyle & kTopmostExStyle, kTopmostExStyle);
}

TEST_F(RealDesktopTest, OnlyAStopByTheVisitorCountsAsStopped) {
  window = CreateWindowExA(0, "STATIC", "window tracking", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  if (!window) GTEST_SKIP() << kNeedsDisplay;
  int visited = 0;
  auto countAll = [](void*, void* count) {
    ++*static_cast<int*>(count);
    return true;
  };
  EXPECT_FALSE(TrackingSystem().enumWindows(countAll, &visited));
  EXPECT_GE(visited, 1);

  struct Search {
    HWND wanted;
    bool seen = false;
  } search{window};
  auto stopAtOurs = [](void* w, void* context) {
    auto* s = static_cast<Search*>(context);
    if (w != s->wanted) return true;
    s->seen = true;
    return false;
  };
  EXPECT_TRUE(TrackingSystem().enumWindows(stopAtOurs, &search));
  EXPECT_TRUE(search.seen);
}

}  // namespace
}  // namespace sl
