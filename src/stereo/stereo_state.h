#pragma once
// The one shared record of the stereo output: the eye being rendered, the presenter's state,
// the stereo parameters fed to every draw, the hotkey switches and the GPU statistics.
//
// Fields that threads read without the lock (the eye, the ready/rebuild flags, the switches,
// the custom parameters) are single-word atomics, so an unlocked read is no data race.
// Everything else is read and written under StereoStateLock().

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "driver/nvapi.h"

namespace sl {

struct StereoState {
  std::atomic<int> currentEye{1};  // 1 left, 2 right, 0 after a presenter teardown
  // Advanced by the frame driver after each frame of the stereo window: the stereo uniforms a
  // program got in an earlier generation may be another eye's.
  std::atomic<uint32_t> eyeGeneration{0};
  std::atomic<bool> presenterReady{false};
  std::atomic<bool> reinitRequested{false};
  std::atomic<bool> reinitInProgress{false};
  uint32_t renderWidth = 0;
  uint32_t renderHeight = 0;
  float aspectRatio = 0.0f;
  bool fullScreen = false;
  StereoHandle stereoHandle = nullptr;
  bool stereoEnabled = false;  // in the NVIDIA driver; forced false in the composite modes
  bool stereoActive = false;
  float separation = 0.0f;  // percent
  float convergence = 0.0f;
  float eyeSeparation = 0.0f;  // as sent to the shaders
  float savedSeparation = 0.0f;
  float savedConvergence = 0.0f;
  float savedEyeSeparation = 0.0f;  // 0 = none saved
  bool separationOverride = false;
  bool convergenceOverride = false;
  std::atomic<float> customParams[4] = {-1.0f, -1.0f, -1.0f, -1.0f};  // x, y, z, w; -1 = not set
  float savedCustomParams[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  bool holdActive = false;
  std::atomic<bool> stereoSwitch{true};  // Ctrl+T
  std::atomic<bool> statsVisible{true};  // F12
  std::atomic<bool> shortcutsVisible{true};  // HOME
  std::atomic<bool> mouseSyncEyeSwap{false};  // F11
  // The OpenXR virtual screen: presses of its re-centre key (counted, so none is lost between
  // two frames), and what the headset shows now (HeadsetStatus).
  std::atomic<uint32_t> recenterPresses{0};
  std::atomic<int> headsetStatus{0};
  // The process is ending (the system has ended every other thread): outside runtimes are not
  // called any more, since one may wait for a thread of its own that is gone.
  std::atomic<bool> processEnding{false};
  bool surroundEnabled = false;
  bool sliEnabled = false;
  char gpuName[NVAPI_SHORT_STRING_MAX] = {};
  int gpuUsage = 0;  // percent
  int gpuTemperature = 0;  // degrees Celsius
  std::atomic<bool> threadsRunning{true};
  // OpenGL contexts the game swaps other windows with: they draw in 2D (under the lock).
  std::vector<void*> otherWindowContexts;
};

// What the OpenXR virtual screen shows, for the statistics window.
enum class HeadsetStatus : int { kNone = 0, kSearching = 1, kShowing = 2 };

// The process-wide record and its recursive lock, both alive before the entry point runs.
StereoState& GetStereoState();
std::recursive_mutex& StereoStateLock();

// Without the lock.
int GetCurrentEye();
bool IsPresenterReady();
uint32_t GetEyeGeneration();

// Each of these takes the lock.
// A context that swaps a window other than the stereo window draws that window's own picture
// in 2D; the frame driver marks it (and unmarks the context the presenter is built in).
void MarkOtherWindowContext(void* context, bool other);
bool IsOtherWindowContext(void* context);
float GetConvergence();
float GetSeparation();
float GetEyeSeparation();
bool IsStereoActive();
bool IsStereoEnabled();

// Through NVAPI on `stereoHandle` when `stereoEnabled`, else through the settings
// (`Separation`, `Convergence`, `Interaxial` / 1000). A failure (NVAPI status, or NVAPI_ERROR
// without a settings record) leaves `out` and the settings unchanged.
NvAPI_Status ReadSeparation(float& out);
NvAPI_Status ReadConvergence(float& out);
NvAPI_Status ReadEyeSeparation(float& out);
// Without the driver the `Separation` setting keeps the value's integer part (0 for negative
// or NaN values, which an unsigned setting cannot hold).
NvAPI_Status WriteSeparation(float value);
NvAPI_Status WriteConvergence(float value);

}  // namespace sl
