/*
 * Tests the composite logic on its own. FrameLimiter is driven by a fake clock in 100 ns ticks
 * that moves only by the test's work time and the limiter's sleeps. Tables then pin which
 * composite modes draw, interleave or compose a pair. Further tests cover the interleave
 * constants, the SpatialLabs side-by-side viewports, and the byte layout of the weaver start
 * record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "present/composite_logic.h"
#include "stereo/layout.h"

namespace sl {
namespace {

// Time moves only by what the test says a frame costs and by the limiter's sleeps.
class FakeClock final : public LimiterClock {
 public:
  int64_t Now100ns() override { return now; }
  // A sleep of 16 ms moves the clock by 160000 ticks, because one millisecond is 10000 ticks of
  // 100 ns.
  void SleepMilliseconds(uint32_t milliseconds) override {
    sleeps.push_back(milliseconds);
    now += int64_t{milliseconds} * 10000;
  }
  // 5,000,000 ticks is 0.5 s, so the clock starts away from zero.
  int64_t now = 5'000'000;
  std::vector<uint32_t> sleeps;
};

// The times of successive Limit calls' returns (the presents they pace), each frame costing
// `workMs` before its call.
std::vector<double> PresentTimes(float fps, double workMs, int frames, FakeClock& clock) {
  FrameLimiter limiter(clock);
  std::vector<double> times;
  for (int i = 0; i < frames; ++i) {
    // Each frame's work comes before Limit, and the recorded time converts ticks to milliseconds.
    clock.now += static_cast<int64_t>(workMs * 10000);
    limiter.Limit(fps);
    times.push_back(static_cast<double>(clock.now) / 10000.0);
  }
  return times;
}

TEST(FrameLimiterTest, FiftyNineFramesPerSecondSpacesPresentsAbout16Point9Milliseconds) {
  FakeClock clock;
  const std::vector<double> times = PresentTimes(59.0f, 0.9, 20, clock);
  for (size_t i = 1; i < times.size(); ++i) {
    const double spacing = times[i] - times[i - 1];
    // A sleep of at least 16 ms spaces frames by at least 16 ms. Truncating the sleep never
    // overshoots the target of 1000 / 59 = 16.95 ms.
    EXPECT_GE(spacing, 16.0) << i;
    EXPECT_LE(spacing, 1000.0 / 59.0) << i;
    EXPECT_NEAR(spacing, 16.9, 0.05) << i;  // 0.9 ms of work, then 16 ms asleep
  }
}

TEST(FrameLimiterTest, SleepsWhatIsLeftOfTheTargetTruncatedToWholeMilliseconds) {
  struct Case {
    float fps;
    double workMs;
    uint32_t sleep;  // each frame after the first; 0: none
  };
  // 59 fps aims at 16.949 ms, so 10.5 ms of work leaves 6.449 and a 6 ms sleep; 30 fps aims at
  // 33.33 ms, so 3 ms of work leaves 30.33 and a 30 ms sleep. At 4294967296 fps the target is far
  // below a millisecond.
  const Case cases[] = {
      {59.0f, 0.0, 16},  {59.0f, 10.5, 6}, {30.0f, 3.0, 30}, {60.0f, 16.2, 0},  // 0.46 ms left: no sleep
      {60.0f, 40.0, 0},                                                       // slower than the target
      {4294967296.0f, 0.0, 0},                                                // the VR rate 0: never waits
  };
  for (const Case& c : cases) {
    FakeClock clock;
    PresentTimes(c.fps, c.workMs, 4, clock);
    // Drops the first call's sleep, if any, and compares only the three later frames.
    std::vector<uint32_t> later(clock.sleeps.begin() + (clock.sleeps.empty() ? 0 : 1), clock.sleeps.end());
    if (c.sleep == 0)
      EXPECT_TRUE(later.empty()) << c.fps << " fps, " << c.workMs << " ms";
    else
      EXPECT_EQ(later, std::vector<uint32_t>(3, c.sleep)) << c.fps << " fps, " << c.workMs << " ms";
  }
}

TEST(FrameLimiterTest, ZeroOrNegativeOrNanNeverSleeps) {
  // Over five frames, none of these rates may ever produce a sleep.
  for (float fps : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
    FakeClock clock;
    PresentTimes(fps, 0.0, 5, clock);
    EXPECT_TRUE(clock.sleeps.empty()) << fps;
  }
}

TEST(FrameLimiterTest, AClockGoingBackNeverMakesALongSleep) {
  FakeClock clock;
  FrameLimiter limiter(clock);
  limiter.Limit(60.0f);
  clock.sleeps.clear();
  // One hour is 3600 s * 10,000,000 ticks = 36,000,000,000 ticks.
  clock.now -= 36'000'000'000;  // an hour back
  limiter.Limit(60.0f);
  ASSERT_EQ(clock.sleeps.size(), 1u);
  // 16 is the 60 fps target of 16.667 ms truncated: a clock going back costs at most one frame's
  // wait.
  EXPECT_EQ(clock.sleeps[0], 16u);
}

TEST(CompositeModesTest, WhichModesDrawAndWithWhichShader) {
  struct Row {
    int mode;
    bool drawState, interleave, composes;
  };
  // Modes 0, 10 and -1 draw nothing. Mode 1 and the unknown mode 99 draw without composing. Modes
  // 2 to 9 compose a pair, and only 6 to 9 use the interleave shader.
  const Row rows[] = {
      {0, false, false, false}, {1, true, false, false}, {2, true, false, true},   {3, true, false, true},
      {4, true, false, true},   {5, true, false, true},  {6, true, true, true},    {7, true, true, true},
      {8, true, true, true},    {9, true, true, true},   {10, false, false, false}, {99, true, false, false},
      {-1, false, false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CompositeHasDrawState(r.mode), r.drawState) << r.mode;
    EXPECT_EQ(CompositeUsesInterleaveShader(r.mode), r.interleave) << r.mode;
    EXPECT_EQ(CompositeComposesPair(r.mode), r.composes) << r.mode;
  }
}

TEST(CompositeModesTest, InterleaveConstantsFollowTheSharedLayout) {
  struct Row {
    int mode;
    float z, w;
  };
  // Modes 6 to 9 cover all four z/w combinations; the first two constants are the 1920x1080 size.
  const Row rows[] = {{6, 0, 1}, {7, 0, 0}, {8, 1, 1}, {9, 1, 0}};
  for (const Row& r : rows) {
    const std::array<float, 4> constants = InterleaveConstants(LayoutFor(r.mode, {1920, 1080}, {1920, 1080}));
    EXPECT_EQ(constants, (std::array<float, 4>{1920, 1080, r.z, r.w})) << r.mode;
  }
}

TEST(CompositeModesTest, SpatialLabsPairLiesSideBySideAcrossTwiceTheWidth) {
  std::array<LayoutRect, 2> viewports = SpatialLabsViewports({1920, 1080}, {1920, 1080});
  EXPECT_FLOAT_EQ(viewports[0].x, 0);
  EXPECT_FLOAT_EQ(viewports[0].width, 1920);
  EXPECT_FLOAT_EQ(viewports[1].x, 1920);
  EXPECT_FLOAT_EQ(viewports[1].y, 0);
  EXPECT_FLOAT_EQ(viewports[1].height, 1080);
  // A narrower picture keeps its aspect and sits at the bottom right of each half.
  viewports = SpatialLabsViewports({1000, 1000}, {1920, 1080});
  EXPECT_FLOAT_EQ(viewports[0].x, 840);
  EXPECT_FLOAT_EQ(viewports[0].width, 1080);
  EXPECT_FLOAT_EQ(viewports[1].x, 1920);
}

TEST(WeaverStartRecordTest, HoldsTheVersionSizeDeviceAndContextLittleEndian) {
  const void* device = reinterpret_cast<const void*>(uintptr_t{0x1122334455667788});
  const void* context = reinterpret_cast<const void*>(uintptr_t{0x0A0B0C0D0E0F1011});
  // The width 1920.9 truncates to 1920 = 0x0780, stored as bytes 0x80 0x07. The height 1080 =
  // 0x0438 is stored as 0x38 0x04, and the pointers follow byte-reversed.
  const WeaverStartRecord record = MakeWeaverStartRecord(1920.9f, 1080.0f, device, context);
  const WeaverStartRecord expected = {0x02, 0x00, 0x80, 0x07, 0x38, 0x04, 0x00, 0x00,   // 2, 1920, 1080, unset
                                      0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,   // device
                                      0x11, 0x10, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A};  // context
  EXPECT_EQ(record, expected);
  // Sizes no 16-bit field holds are clamped rather than wrapped.
  const WeaverStartRecord odd = MakeWeaverStartRecord(-3.0f, 70000.0f, nullptr, nullptr);
  EXPECT_EQ(odd[2] | odd[3] << 8, 0);
  EXPECT_EQ(odd[4] | odd[5] << 8, 65535);
}

}  // namespace
}  // namespace sl
