// The OpenXR virtual screen's decisions: where the screen floats for a head pose and the
// settings, which swapchain format keeps the window's colours, and the session's life.
#include <gtest/gtest.h>

#include <cmath>

#include "present/virtual_screen.h"

namespace sl {
namespace {

constexpr float kPi = 3.14159265f;

Pose HeadAt(float x, float y, float z, float yawDegrees) {
  Pose head;
  head.orientation = YawRotation(yawDegrees * kPi / 180.0f);
  head.position = {x, y, z};
  return head;
}

TEST(VirtualScreen, TheScreenFloatsInFrontOfTheHeadFacingIt) {
  struct Row {
    const char* what;
    Pose head;
    ScreenSettings settings;
    bool floorSpace;
    Vec3 centre;
    float yawDegrees;
  };
  ScreenSettings eyes;  // 2 m away, 2.4 m wide, at the eyes
  ScreenSettings floor = eyes;
  floor.heightAboveFloor = 1.2f;
  ScreenSettings near = eyes;
  near.distance = 0.5f;
  const Row rows[] = {
      {"ahead, at the eyes", HeadAt(0, 1.6f, 0, 0), eyes, false, {0, 1.6f, -2.0f}, 0},
      {"the head elsewhere in the room", HeadAt(1, 1.7f, 3, 0), eyes, false, {1, 1.7f, 1.0f}, 0},
      {"turned 90 degrees left: the screen on its -X side", HeadAt(0, 1.6f, 0, 90), eyes, false, {-2, 1.6f, 0}, 90},
      {"turned right", HeadAt(0, 1.6f, 0, -30), near, false, {0.25f, 1.6f, -0.4330f}, -30},
      {"turned round", HeadAt(0, 1.6f, 0, 180), eyes, false, {0, 1.6f, 2.0f}, 180},
      {"a height above the floor in a floor space", HeadAt(0, 1.6f, 0, 0), floor, true, {0, 1.2f, -2.0f}, 0},
      {"a height above the floor without a floor space: at the eyes", HeadAt(0, 0.1f, 0, 0), floor, false,
       {0, 0.1f, -2.0f}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ScreenPlacement screen = PlaceScreen(row.settings, row.head, 0.5625f, row.floorSpace);
    EXPECT_NEAR(screen.pose.position.x, row.centre.x, 1e-4f);
    EXPECT_NEAR(screen.pose.position.y, row.centre.y, 1e-4f);
    EXPECT_NEAR(screen.pose.position.z, row.centre.z, 1e-4f);
    EXPECT_NEAR(std::fabs(std::remainder(YawOf(screen.pose.orientation) - row.yawDegrees * kPi / 180.0f, 2 * kPi)),
                0.0f, 1e-4f);
    EXPECT_NEAR(screen.width, row.settings.width, 1e-6f);
    EXPECT_NEAR(screen.height, row.settings.width * 0.5625f, 1e-6f);
    // Upright: a turn about +Y only, and a unit quaternion (runtimes refuse any other).
    const Quat& q = screen.pose.orientation;
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_NEAR(q.y * q.y + q.w * q.w, 1.0f, 1e-6f);
  }
}

TEST(VirtualScreen, OnlyTheHeadsYawTurnsTheScreen) {
  // 30 degrees left and 40 degrees down (pitch about +X after the yaw), then tilted: the screen
  // takes the 30 degrees only.
  const float yaw = 30 * kPi / 180, pitch = -40 * kPi / 180;
  const Quat y = YawRotation(yaw);
  const Quat p{std::sin(pitch / 2), 0, 0, std::cos(pitch / 2)};
  const Quat head{y.w * p.x + y.x * p.w + y.y * p.z - y.z * p.y, y.w * p.y - y.x * p.z + y.y * p.w + y.z * p.x,
                  y.w * p.z + y.x * p.y - y.y * p.x + y.z * p.w, y.w * p.w - y.x * p.x - y.y * p.y - y.z * p.z};
  EXPECT_NEAR(YawOf(head), yaw, 1e-4f);
  // Straight up: no yaw to take, and no failure.
  EXPECT_EQ(YawOf(Quat{std::sin(kPi / 4), 0, 0, std::cos(kPi / 4)}), 0.0f);
}

TEST(VirtualScreen, TheSwapchainFormatKeepsTheWindowsColours) {
  struct Row {
    const char* what;
    std::vector<int64_t> offered;
    int64_t expected;
  };
  const Row rows[] = {
      {"sRGB first", {kFormatSrgb8Alpha8, kFormatRgba8}, kFormatSrgb8Alpha8},
      {"sRGB after linear ones: still the sRGB one", {kFormatRgba16f, kFormatRgba8, kFormatSrgb8}, kFormatSrgb8},
      {"linear only: none (the colours would be wrong)", {kFormatRgba16f, kFormatRgba8}, 0},
      {"an empty list", {}, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(ChooseSwapchainFormat(row.offered), row.expected) << row.what;
}

TEST(VirtualScreen, AFailureIsLoggedOnceAndTriedAgainEveryFewSeconds) {
  HeadsetRetry retry;
  EXPECT_TRUE(retry.Due(0));
  EXPECT_TRUE(retry.Failed(HeadsetFailure::kNoHeadset, 1000));  // news: logged
  EXPECT_FALSE(retry.Due(1000 + HeadsetRetry::kRetryMs - 1));
  EXPECT_TRUE(retry.Due(1000 + HeadsetRetry::kRetryMs));
  EXPECT_FALSE(retry.Failed(HeadsetFailure::kNoHeadset, 4000));  // the quiet retry: not again
  EXPECT_TRUE(retry.Failed(HeadsetFailure::kNoRuntime, 7000));   // another cause is news
  retry.TryNow();                                                // a rebuild tries at once
  EXPECT_TRUE(retry.Due(7001));
  retry.Succeeded();
  EXPECT_TRUE(retry.Failed(HeadsetFailure::kNoRuntime, 9000));  // after a session, news again
}

TEST(VirtualScreen, SessionStatesAskForTheirStep) {
  const std::pair<int32_t, SessionStep> rows[] = {
      {kSessionIdle, SessionStep::kNothing},       {kSessionReady, SessionStep::kBegin},
      {kSessionSynchronized, SessionStep::kNothing}, {kSessionVisible, SessionStep::kNothing},
      {kSessionFocused, SessionStep::kNothing},    {kSessionStopping, SessionStep::kEnd},
      {kSessionLossPending, SessionStep::kDestroy}, {kSessionExiting, SessionStep::kDestroy},
      {0, SessionStep::kNothing},                  {99, SessionStep::kNothing},
  };
  for (const auto& [state, step] : rows) EXPECT_EQ(StepFor(state), step) << "state " << state;
}

TEST(VirtualScreen, FailureTextsNameTheCauseAndTheFallback) {
  EXPECT_EQ(HeadsetFailureText(HeadsetFailure::kNoHeadset, "xrGetSystem", "XR_ERROR_FORM_FACTOR_UNAVAILABLE"),
            "OpenXR: no headset (xrGetSystem: XR_ERROR_FORM_FACTOR_UNAVAILABLE): showing side-by-side, trying again "
            "every 3 s");
  EXPECT_EQ(HeadsetFailureText(HeadsetFailure::kNoOpenGL, "", ""),
            "OpenXR: the runtime offers no OpenGL (XR_KHR_opengl_enable): showing side-by-side, trying again "
            "every 3 s");
  EXPECT_EQ(HeadsetFailureText(HeadsetFailure::kNone, "x", "y"), "");
}

}  // namespace
}  // namespace sl
