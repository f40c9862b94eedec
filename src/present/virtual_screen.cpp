/*
 * Places the OpenXR virtual screen by reducing the head's orientation to a yaw alone and
 * rebuilding an upright rotation from it, then setting the screen that distance along the heading.
 * The rest serves the session's life: the first sRGB swapchain format the runtime offers, 3 s
 * retries after a failure that log only a changed failure, the step each session state asks for,
 * and the failure's log line.
 */
#include "present/virtual_screen.h"

#include <cmath>

namespace sl {

float YawOf(const Quat& q) {
  // The rotated forward axis (0, 0, -1), flattened onto the floor.
  const float fx = -2.0f * (q.w * q.y + q.x * q.z);
  const float fz = -1.0f + 2.0f * (q.x * q.x + q.y * q.y);
  if (fx == 0.0f && fz == 0.0f) return 0.0f;  // looking straight up or down: no yaw to take
  // Identity gives fx 0 and fz -1, so atan2(0, 1) = 0; facing -X after a left turn gives atan2(1,
  // 0) = π/2.
  return std::atan2(-fx, -fz);
}

Quat YawRotation(float yaw) {
  Quat q;
  q.y = std::sin(yaw * 0.5f);
  q.w = std::cos(yaw * 0.5f);
  return q;
}

ScreenPlacement PlaceScreen(const ScreenSettings& settings, const Pose& head, float aspect, bool floorSpace) {
  const float yaw = YawOf(head.orientation);
  ScreenPlacement screen;
  screen.pose.orientation = YawRotation(yaw);
  // Yaw 0 at distance 2 puts the centre at head z - 2; yaw π/2 puts it at head x - 2.
  screen.pose.position.x = head.position.x - std::sin(yaw) * settings.distance;
  screen.pose.position.z = head.position.z - std::cos(yaw) * settings.distance;
  screen.pose.position.y =
      floorSpace && settings.heightAboveFloor > 0.0f ? settings.heightAboveFloor : head.position.y;
  screen.width = settings.width;
  screen.height = settings.width * aspect;
  return screen;
}

int64_t ChooseSwapchainFormat(const std::vector<int64_t>& offered) {
  for (int64_t format : offered)
    if (format == kFormatSrgb8Alpha8 || format == kFormatSrgb8) return format;
  return 0;
}

bool HeadsetRetry::Failed(HeadsetFailure failure, uint64_t nowMs) {
  waiting_ = true;
  nextTryMs_ = nowMs + kRetryMs;
  // A repeat of the logged failure still moves the next try 3000 ms on but asks for no log line.
  if (failure == lastLogged_) return false;
  lastLogged_ = failure;
  return true;
}

SessionStep StepFor(int32_t sessionState) {
  switch (sessionState) {
    case kSessionReady: return SessionStep::kBegin;
    case kSessionStopping: return SessionStep::kEnd;
    case kSessionLossPending:
    case kSessionExiting: return SessionStep::kDestroy;
    default: return SessionStep::kNothing;
  }
}

std::string HeadsetFailureText(HeadsetFailure failure, const std::string& call, const std::string& result) {
  const char* what = "";
  switch (failure) {
    case HeadsetFailure::kNone: return "";
    case HeadsetFailure::kNoRuntime: what = "no OpenXR runtime"; break;
    case HeadsetFailure::kNoOpenGL: what = "the runtime offers no OpenGL (XR_KHR_opengl_enable)"; break;
    case HeadsetFailure::kNoHeadset: what = "no headset"; break;
    case HeadsetFailure::kSessionFailed: what = "the OpenXR session could not start"; break;
    case HeadsetFailure::kLost: what = "the OpenXR session was lost"; break;
    case HeadsetFailure::kEnded: what = "the OpenXR runtime ended the session"; break;
  }
  std::string text = std::string("OpenXR: ") + what;
  // An empty call adds no parentheses, and an empty result adds no colon inside them.
  if (!call.empty()) text += " (" + call + (result.empty() ? "" : ": " + result) + ")";
  return text + ": showing side-by-side, trying again every 3 s";
}

}  // namespace sl
