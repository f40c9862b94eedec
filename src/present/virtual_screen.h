#pragma once
// The OpenXR virtual screen's decisions, free of OpenXR and Windows: where the screen floats,
// which swapchain format keeps the window's colours, and the session's life (when to try again,
// what to log once, what a state change asks for). The Windows glue (headset_openxr_win32.cpp)
// performs them with the loader.

#include <cstdint>
#include <string>
#include <vector>

namespace sl {

struct Vec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};
// A rotation as OpenXR writes it: x, y, z, w.
struct Quat {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};
struct Pose {
  Quat orientation;
  Vec3 position;
};

// The head's turn about the vertical axis (+Y), in radians: 0 looking down -Z, positive to the
// left, as OpenXR's right-handed spaces have it. Pitch and roll are ignored.
float YawOf(const Quat& orientation);
Quat YawRotation(float yaw);

struct ScreenSettings {
  float distance = 2.0f;  // metres in front of the head
  float width = 2.4f;     // metres
  float heightAboveFloor = -1.0f;  // metres; negative: at the eyes' height
  bool followHeadYaw = false;
};

struct ScreenPlacement {
  Pose pose;                        // the quad's centre and facing, in the reference space
  float width = 0.0f, height = 0.0f;  // metres
};

// The screen `distance` in front of `head` (its position and yaw only), upright and facing it,
// `width` wide with the eye image's shape (`aspect` = height / width). At the eyes' height, or at
// heightAboveFloor when the space's origin is on the floor (`floorSpace`).
ScreenPlacement PlaceScreen(const ScreenSettings& settings, const Pose& head, float aspect, bool floorSpace);

// Swapchain formats (OpenGL internal formats). The eye images hold the window's bytes, which a
// display shows as sRGB: an sRGB swapchain takes them byte for byte (a copy with
// GL_FRAMEBUFFER_SRGB off), and the compositor decodes them as a monitor would. A linear format
// would show them too bright unless each copy decoded them; every OpenGL runtime offers sRGB.
inline constexpr int64_t kFormatSrgb8Alpha8 = 0x8C43, kFormatSrgb8 = 0x8C41;
inline constexpr int64_t kFormatRgba8 = 0x8058, kFormatRgba16f = 0x881A;
// The first 8-bit sRGB format of the runtime's list (its order of preference); 0 for none.
int64_t ChooseSwapchainFormat(const std::vector<int64_t>& offered);

// Why there is no session, each logged once until something else happens.
enum class HeadsetFailure : uint8_t {
  kNone,
  kNoRuntime,    // the loader found no runtime, or the runtime would not make an instance
  kNoOpenGL,     // the runtime lacks XR_KHR_opengl_enable
  kNoHeadset,    // XR_ERROR_FORM_FACTOR_UNAVAILABLE
  kSessionFailed,  // the session or its swapchains could not be made
  kLost,         // the runtime lost the session or the instance
  kEnded,        // the runtime ended the session (exiting)
};

// When to try again after a failure, and whether a failure is news worth a log line: the same
// failure again (the quiet retry finding no headset still) is not.
class HeadsetRetry {
 public:
  static constexpr uint64_t kRetryMs = 3000;
  // A try may start now.
  bool Due(uint64_t nowMs) const { return !waiting_ || nowMs >= nextTryMs_; }
  // Records a failure at `nowMs`; true when it differs from the last one logged.
  bool Failed(HeadsetFailure failure, uint64_t nowMs);
  // A session runs: the next failure is news again.
  void Succeeded() {
    waiting_ = false;
    lastLogged_ = HeadsetFailure::kNone;
  }
  // A rebuild (a resize, a new context) may try at once.
  void TryNow() { waiting_ = false; }

 private:
  bool waiting_ = false;
  uint64_t nextTryMs_ = 0;
  HeadsetFailure lastLogged_ = HeadsetFailure::kNone;
};

// What a session state change asks of the application (XrSessionState values).
enum class SessionStep : uint8_t { kNothing, kBegin, kEnd, kDestroy };
enum : int32_t {
  kSessionIdle = 1,
  kSessionReady = 2,
  kSessionSynchronized = 3,
  kSessionVisible = 4,
  kSessionFocused = 5,
  kSessionStopping = 6,
  kSessionLossPending = 7,
  kSessionExiting = 8,
};
SessionStep StepFor(int32_t sessionState);

// The log text of a failure: "<what> (<call>: <result>): showing side-by-side, trying again every
// 3 s" and the like.
std::string HeadsetFailureText(HeadsetFailure failure, const std::string& call, const std::string& result);

}  // namespace sl
