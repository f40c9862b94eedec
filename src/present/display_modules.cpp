#include "present/display_modules.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "settings/library_thread.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"
#include "stereo/window_tracking.h"

namespace sl {
namespace {

ModuleSystem* g_testSystem = nullptr;

ModuleSystem& Modules() { return g_testSystem ? *g_testSystem : PlatformModuleSystem(); }

// Never destroyed: the VR thread may still read them while the process ends.
SpatialLabsModule* g_spatialLabs = new SpatialLabsModule();
VrModule* g_vr = new VrModule();

// The one VR thread: it runs passes while vrActive is set and waits for the next start after a
// teardown cleared it, so two never overlap and a start never has to wait for the old one (the
// render thread starts it while holding the StereoState lock that a pass takes). Its owner ends
// it at detach.
struct VrThreadState {
  std::mutex lock;
  std::condition_variable idle;
  bool busy = false;  // between a start and the end of the last pass after the stop
  // The two exports a pass calls: a module loaded again after a failed first load fills them
  // while the thread may be in a pass.
  std::mutex exportsLock;
  LibraryThread owner;
};
VrThreadState& VrThread() {
  static VrThreadState* state = new VrThreadState();
  return *state;
}

// A module of the game's folder, by its full path only: an unknown folder loads nothing,
// rather than a path the DLL search would complete. The current directory is put back.
void* LoadFromGameFolder(const std::string& folder, const std::string& name, bool searchFolder) {
  if (folder.empty()) return nullptr;
  ModuleSystem& modules = Modules();
  const std::string saved = modules.CurrentDirectory();
  if (searchFolder) {
    modules.ChangeDirectory(folder);
    modules.SetModuleSearchFolder(folder);
  }
  void* module = modules.Load(folder + "\\" + name);
  if (!saved.empty()) modules.ChangeDirectory(saved);
  return module;
}

template <typename Function>
void LookUp(void* module, const char* name, Function& entry) {
  entry = reinterpret_cast<Function>(Modules().FindExport(module, name));
}

void SetIdle(VrThreadState& thread, bool idle) {
  std::lock_guard<std::mutex> guard(thread.lock);
  thread.busy = !idle;
  if (idle) thread.idle.notify_all();
}

bool VrActive() { return GetVrModule().vrActive.load(); }
bool VrStopped() { return !GetVrModule().vrActive.load(); }

void VrThreadBody(void*) {
  VrThreadState& thread = VrThread();
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(thread.lock);
      if (!VrActive()) {
        thread.busy = false;
        thread.idle.notify_all();
      }
    }
    if (thread.owner.WaitForStopOr(kWaitForever, &VrActive)) break;
    SetIdle(thread, false);
    while (VrActive()) {
      const auto began = std::chrono::steady_clock::now();
      try {
        RunVrPass();
      } catch (...) {
        // A failed pass is tried again at the next one.
      }
      // A module that returns at once (or none at all) must not spin the thread: passes begin
      // at most every kVrPassMilliseconds; a headset's own frame pacing is slower than that.
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
      const int64_t rest = spent.count() >= kVrPassMilliseconds ? 0 : kVrPassMilliseconds - spent.count();
      if (thread.owner.WaitForStopOr(static_cast<uint32_t>(rest), &VrStopped)) {
        SetIdle(thread, true);
        return;
      }
    }
  }
  SetIdle(thread, true);
}

}  // namespace

SpatialLabsModule& GetSpatialLabsModule() { return *g_spatialLabs; }
VrModule& GetVrModule() { return *g_vr; }

void LoadSpatialLabsModule() {
  SpatialLabsModule& sl = GetSpatialLabsModule();
  if (!sl.module && !sl.slInitialised) {
    sl.module = LoadFromGameFolder(ExecutableFolder(), "SpatialLabs3D.dll", false);
    if (!sl.module) {
      WriteLog("This is not a SpatialLabs3D platform or the module is corrupt! Could not load SpatialLabs3D.dll");
      return;
    }
    LookUp(sl.module, "StartSRWeaver", sl.StartSRWeaver);
    LookUp(sl.module, "StopSRWeaver", sl.StopSRWeaver);
    LookUp(sl.module, "CaptureFrame", sl.CaptureFrame);
    LookUp(sl.module, "GetRTV", sl.GetRTV);
    LookUp(sl.module, "EnableLenses", sl.EnableLenses);
    LookUp(sl.module, "DisableLenses", sl.DisableLenses);
    // The resize thread switches the lenses with the game's focus (its thread starts after the
    // first creation; a later load only fills what it has been reading as null).
    ResizeHooks().enableLenses = sl.EnableLenses;
    ResizeHooks().disableLenses = sl.DisableLenses;
  }
  WriteLog("SL Init complete");
  sl.slInitialised = true;
}

void LoadVrModule() {
  VrModule& vr = GetVrModule();
  if (vr.module || vr.vrLoaded) {
    vr.vrLoaded = true;
    return;
  }
  WriteLog("Initializing SteamVR...");
  const std::string game = ExecutableFolder();
  const std::string folder = game.empty() ? std::string() : game + "\\Quellvista";
  vr.module = LoadFromGameFolder(folder, "QuellvistaVR.dll", true);
  if (!vr.module) {
    WriteLog("SteamVR.dll not found!");
    vr.vrLoaded = false;
    return;
  }
  {
    // The VR thread of an earlier creation may be in a pass that reads these.
    std::lock_guard<std::mutex> guard(VrThread().exportsLock);
    LookUp(vr.module, "InitVrSystem", vr.InitVrSystem);
    LookUp(vr.module, "InitVrSubsystem", vr.InitVrSubsystem);
    LookUp(vr.module, "SubmitImage", vr.SubmitImage);
    LookUp(vr.module, "IsVRSetupControls", vr.IsVRSetupControls);
    LookUp(vr.module, "RenderVRUI", vr.RenderVRUI);
    LookUp(vr.module, "RenderVr", vr.RenderVr);
    LookUp(vr.module, "ShutdownVrSubSystem", vr.ShutdownVrSubSystem);
    LookUp(vr.module, "GetVRResolution", vr.GetVRResolution);
    LookUp(vr.module, "GetCustomParams", vr.GetCustomParams);
  }
  // Only the first missing one is reported.
  const struct {
    bool present;
    const char* text;
  } reports[] = {
      {vr.InitVrSubsystem != nullptr, "_InitVrSubsystem not found!"},
      {vr.SubmitImage != nullptr, "_SubmitImage not found!"},
      {vr.IsVRSetupControls != nullptr, "_IsVRSetupControls not found!"},
      {vr.RenderVRUI != nullptr, "_RenderVRUI not found!"},
      {vr.RenderVr != nullptr, "_RenderVr not found!"},
      {vr.ShutdownVrSubSystem != nullptr, "_ShutdownVrSubSystem not found!"},
      {vr.GetVRResolution != nullptr, "_GetVrResolution not found!"},
      {vr.GetCustomParams != nullptr, "_GetCustomParams not found!"},
  };
  for (const auto& report : reports) {
    if (report.present) continue;
    WriteLog("%s", report.text);
    break;
  }
  if (vr.InitVrSystem) vr.InitVrSystem();
  vr.vrLoaded = true;
}

float VrFrameLimit(int32_t rate) { return static_cast<float>(static_cast<uint32_t>(rate) - 1u); }

int32_t VrInteraxial(float eyeDistance) {
  // A float outside the integer range would make the conversion undefined.
  if (!(eyeDistance > -2147483648.0f && eyeDistance < 2147483648.0f)) return 0;
  return static_cast<int32_t>(eyeDistance);
}

bool RunVrPass() {
  VrModule& vr = GetVrModule();
  VrModule::Render render = nullptr;
  VrModule::SetupControls setupControls = nullptr;
  {
    std::lock_guard<std::mutex> guard(VrThread().exportsLock);
    render = vr.RenderVr;
    setupControls = vr.IsVRSetupControls;
  }
  if (!render || !setupControls) return false;
  int32_t rate = 0;
  float eyeDistance = 0.0f;
  render(&rate, &eyeDistance, 0, 0, false, 1.0f, 1.0f);
  vr.vrSetupControlsActive.store(setupControls());
  WrapperSettings* settings = GlobalSettings();
  if (!settings) return true;
  {
    std::lock_guard<std::mutex> guard(SettingsLock());
    settings->FrameLimit = VrFrameLimit(rate);
    settings->Interaxial = VrInteraxial(eyeDistance);
  }
  std::lock_guard<std::recursive_mutex> guard(StereoStateLock());
  StereoState& state = GetStereoState();
  float separation = state.separation, eyeSeparation = state.eyeSeparation;
  ReadSeparation(separation);
  ReadEyeSeparation(eyeSeparation);
  state.separation = separation;
  state.eyeSeparation = eyeSeparation * separation / 100.0f;
  return true;
}

void StartVrThread() {
  VrModule& vr = GetVrModule();
  if (vr.vrActive.load()) return;
  VrThreadState& thread = VrThread();
  {
    std::lock_guard<std::mutex> guard(thread.lock);
    if (!thread.owner.Running() && !thread.owner.Start(&VrThreadBody, nullptr)) {
      WriteLog("Could not start the VR thread");
      return;
    }
    thread.busy = true;
    vr.vrActive.store(true);
  }
  thread.owner.Wake();
}

void StopModules() {
  SpatialLabsModule& sl = GetSpatialLabsModule();
  if (sl.StopSRWeaver) sl.StopSRWeaver();
  sl.weaverStarted = false;
  GetVrModule().vrActive.store(false);
  VrThread().owner.Wake();  // out of its wait between passes at once
}

bool VrThreadBusy() {
  VrThreadState& thread = VrThread();
  std::lock_guard<std::mutex> guard(thread.lock);
  return thread.busy;
}

void WaitForVrThreadIdle() {
  VrThreadState& thread = VrThread();
  std::unique_lock<std::mutex> guard(thread.lock);
  thread.idle.wait(guard, [&] { return !thread.busy; });
}

void SetModuleSystemForTesting(ModuleSystem* system) { g_testSystem = system; }

void ResetDisplayModulesForTesting() {
  g_vr->vrActive.store(false);
  WaitForVrThreadIdle();
  *g_spatialLabs = SpatialLabsModule();
  ResizeHooks().enableLenses = nullptr;
  ResizeHooks().disableLenses = nullptr;
  VrModule& vr = *g_vr;
  vr.module = nullptr;
  vr.InitVrSystem = nullptr;
  vr.InitVrSubsystem = nullptr;
  vr.SubmitImage = nullptr;
  vr.IsVRSetupControls = nullptr;
  vr.RenderVRUI = nullptr;
  vr.RenderVr = nullptr;
  vr.ShutdownVrSubSystem = nullptr;
  vr.GetVRResolution = nullptr;
  vr.GetCustomParams = nullptr;
  vr.vrLoaded = false;
  vr.vrSetupControlsActive.store(false);
}

#ifndef _WIN32
namespace {
class NoModules final : public ModuleSystem {
 public:
  void* Load(const std::string&) override { return nullptr; }
  void* FindExport(void*, const char*) override { return nullptr; }
  std::string CurrentDirectory() override { return std::string(); }
  void ChangeDirectory(const std::string&) override {}
  void SetModuleSearchFolder(const std::string&) override {}
};
}  // namespace

ModuleSystem& PlatformModuleSystem() {
  static NoModules modules;
  return modules;
}
#endif

}  // namespace sl
