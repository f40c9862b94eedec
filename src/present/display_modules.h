#pragma once
// The display modules that take the stereo pair in two render modes: the SpatialLabs module
// ("SpatialLabs3D.dll" in the game's folder, RenderMode 99) and the VR module
// ("Quellvista\QuellvistaVR.dll", RenderMode 1). Each is loaded from its full path in the
// game's folder only, its exports are looked up by name and any may be missing (never called
// then). The VR thread keeps the frame limit and the interaxial distance in step with the
// headset.

#include <atomic>
#include <cstdint>
#include <string>

namespace sl {

// Module loading and lookup: the Windows calls in production, a table of exports in tests.
class ModuleSystem {
 public:
  virtual ~ModuleSystem() = default;
  // The module at `fullPath` (UTF-8), loaded from that path only; null when it could not load.
  virtual void* Load(const std::string& fullPath) = 0;
  virtual void* FindExport(void* module, const char* name) = 0;
  virtual std::string CurrentDirectory() = 0;
  virtual void ChangeDirectory(const std::string& path) = 0;
  // Where the module's own later loads look first.
  virtual void SetModuleSearchFolder(const std::string& path) = 0;
};

// The module system of the platform (Windows: LoadLibraryExW; elsewhere none loads).
ModuleSystem& PlatformModuleSystem();

struct SpatialLabsModule {
  using Start = void (*)(const void* startRecord);
  using Plain = void (*)();
  using GetView = void (*)(void** renderTargetView);

  void* module = nullptr;
  Start StartSRWeaver = nullptr;
  Plain StopSRWeaver = nullptr;
  Plain CaptureFrame = nullptr;
  GetView GetRTV = nullptr;
  Plain EnableLenses = nullptr;
  Plain DisableLenses = nullptr;
  bool slInitialised = false;
  bool weaverStarted = false;
};

struct VrModule {
  using Plain = void (*)();
  using InitSubsystem = void (*)(int32_t width, int32_t height);
  using Submit = void (*)(void* eyeArray, void* device, void* context, bool first);
  using SetupControls = bool (*)();
  using Render = void (*)(int32_t* rate, float* eyeDistance, int32_t, int32_t, bool, float, float);

  void* module = nullptr;
  Plain InitVrSystem = nullptr;
  InitSubsystem InitVrSubsystem = nullptr;
  Submit SubmitImage = nullptr;
  SetupControls IsVRSetupControls = nullptr;
  void* RenderVRUI = nullptr;  // looked up only
  Render RenderVr = nullptr;
  void* ShutdownVrSubSystem = nullptr;  // looked up only: the module stays up for the process
  void* GetVRResolution = nullptr;      // looked up only
  void* GetCustomParams = nullptr;      // looked up only
  bool vrLoaded = false;
  std::atomic<bool> vrActive{false};
  std::atomic<bool> vrSetupControlsActive{false};
};

SpatialLabsModule& GetSpatialLabsModule();
VrModule& GetVrModule();

// RenderMode 99, at each presenter creation: loads the module once and logs "SL Init complete".
void LoadSpatialLabsModule();
// RenderMode 1, at each presenter creation: loads the module once, then InitVrSystem.
void LoadVrModule();
// Starts the VR thread's passes unless they run. There is one VR thread for the process: a
// teardown stops its passes and the next start resumes them, so two never overlap. It holds
// the library while it lives and ends at detach (StopLibraryThreads).
void StartVrThread();
// Passes of the VR thread begin at most this often: a module that returns at once is waited
// for instead of being called in a spin.
inline constexpr int64_t kVrPassMilliseconds = 4;
// One pass of the VR thread (RenderVr, IsVRSetupControls, the frame limit, the interaxial
// and the eye separation); false when the module lacks what a pass needs.
bool RunVrPass();
// At the composite teardown: stops the weaver, ends the VR thread after its current pass.
void StopModules();
// Whether the VR thread is running passes (it finishes its current pass after StopModules).
bool VrThreadBusy();
// Waits until the VR thread runs no pass.
void WaitForVrThreadIdle();

// The values the VR module hands back: the frame limit is the rate less one taken as an
// unsigned 32-bit number; the interaxial is the eye distance truncated toward zero (0 for a
// value no 32-bit integer holds).
float VrFrameLimit(int32_t rate);
int32_t VrInteraxial(float eyeDistance);

// Tests: their module system (null: the platform's) and fresh module records.
void SetModuleSystemForTesting(ModuleSystem* system);
void ResetDisplayModulesForTesting();

}  // namespace sl
