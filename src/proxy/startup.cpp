#include "proxy/startup.h"

#include "controls/hotkeys.h"
#include "controls/monitor_threads.h"
#include "driver/driver_profile.h"
#include "frame/frame_driver.h"
#include "gl/entry_table.h"
#include "gl/gl_loader.h"
#include "proxy/own_exports.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "settings/library_thread.h"
#include "shaders/pipeline.h"
#include "stereo/stereo_state.h"
#include "stereo/window_tracking.h"

namespace sl {
namespace {

const char* const kMissingExportMessages[kExportCount] = {
#include "missing_export_messages.inc"
};

struct StartupState {
  void* systemLibrary = nullptr;
  void* pluginModule = nullptr;
  PluginCreateFn pluginCreate = nullptr;
  PluginDestroyFn pluginDestroy = nullptr;
  PluginObject* plugin = nullptr;
};

StartupState& State() {
  static StartupState state;
  return state;
}

void LoadPlugin(Platform& platform) {
  StartupState& s = State();
  s.pluginModule = platform.LoadModule(kPluginModuleName);
  if (!s.pluginModule) return;  // the plug-in is optional and its absence is not reported
  s.pluginCreate = reinterpret_cast<PluginCreateFn>(platform.FindSymbol(s.pluginModule, "create_object"));
  s.pluginDestroy = reinterpret_cast<PluginDestroyFn>(platform.FindSymbol(s.pluginModule, "destroy_object"));
  // An outside module: whatever it throws must not cost the game its log or its OpenGL.
  try {
    if (s.pluginCreate) s.plugin = s.pluginCreate();
  } catch (...) {
    s.plugin = nullptr;
  }
}

void ReleasePlugin(Platform& platform) {
  StartupState& s = State();
  try {
    if (s.pluginDestroy) s.pluginDestroy(s.plugin);
  } catch (...) {
  }
  s.plugin = nullptr;
  if (s.pluginModule) platform.UnloadModule(s.pluginModule);
  s.pluginModule = nullptr;
}

// "C:\..." or "\\server\...": anything else is resolved against the current drive or folder.
bool IsAbsoluteWindowsPath(const std::string& path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
               path[1] == ':' && separator(path[2]);
  bool unc = path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
  return drive || unc;
}

}  // namespace

void EnsureSettingsLoaded() {
  if (GlobalSettings()) return;
  // Never freed: threads and the detach sequence read it until the process ends.
  auto* record = new WrapperSettings();
  SetGlobalSettings(LoadSettings(record));
}

int LoadSystemOpenGL(Platform& platform) {
  StartupState& s = State();
  if (!s.systemLibrary) {
    const std::string folder = platform.SystemDirectory();
    if (!IsAbsoluteWindowsPath(folder)) {
      WriteLog("Couldn't read the system directory (\"%s\"): the system opengl32.dll is not loaded", folder.c_str());
      return 0;
    }
    std::string path = folder + "\\" + "opengl32.dll";
    s.systemLibrary = platform.LoadModule(path);
    if (!s.systemLibrary) {
      WriteLog("Couldn't load the library %s: %d", path.c_str(), static_cast<int>(platform.LastError()));
      return 0;
    }
    // Ordinal order; the entries after the first missing name keep their unresolved target.
    for (int i = 0; i < kExportCount; ++i) {
      void* function = platform.FindSymbol(s.systemLibrary, kExportNames[i]);
      if (!function) {
        WriteLog("%s", kMissingExportMessages[i]);
        return 0;
      }
      SystemEntryTable[i] = function;
    }
  }
  WriteLog("Setting up the Nvidia Profile Information\n");
  SetUpDriverProfile();
  return 1;
}

void RegisterLayers() {
  FrameHooks& frame = FrameHooksTable();
  frame.initOnFirstSwap = &InitOnFirstSwap;
  frame.plugin = &Plugin;
  // The loader resolves through this library's own export: intercepted names come back as the
  // replacements, and their interception slots are filled on the way.
  SetOwnProcAddressLookup(&wglGetProcAddress);
  ResizeHooks().programRangeEnabled = [] { return GetShaderPipeline().RangeEnabled.load(); };
  InstallHuntingKeys();
}

void OnProcessAttach(Platform& platform) {
  RegisterLayers();
  LoadPlugin(platform);
  BeginLog();
  LoadSystemOpenGL(platform);
}

void OnProcessDetach(Platform& platform, bool processEnding) {
  StartupState& s = State();
  if (!s.systemLibrary) return;
  if (processEnding) {
    // The system has already ended every other thread, possibly inside a wait: nothing is
    // signalled or waited for, and the polling threads' stop lines are written for them.
    AbandonLibraryThreads();
    GetStereoState().processEnding = true;
  } else {
    // Signal, wait, release: every thread ends before what it uses is torn down. Each holds
    // the library while it runs, so an unload finds them ended already; the wait is the guard.
    StopMonitorThreads();
    StopResizeDetection();
    StopLibraryThreads(kThreadStopMilliseconds);
  }
  TeardownStereoPresenter();
  ReleaseCompositePresenter();
  WriteLog("\nDisabling 3D Vision... Cleaning up and freeing the resources...");
  ReleasePlugin(platform);
  WriteLog("Application closed successfully !\nEND\n");
  // No call may reach the library's functions once it is unmapped.
  ResetSystemEntryTable();
  platform.UnloadModule(s.systemLibrary);
  s.systemLibrary = nullptr;
}

void InitOnFirstSwap() {
  LookUpGameProcess();
  WriteLog("Automatic Hooking Enabled !!!");
  LoadExtensionsOnce();
  CreateStereoPresenter();
  StartResizeDetection();
  StartMonitorThreads();
}

PluginObject* Plugin() { return State().plugin; }
void* SystemLibraryModule() { return State().systemLibrary; }

void ResetStartupStateForTesting() {
  State() = StartupState();
  ExtensionsLoadedFlag() = 0;
  ResetSystemEntryTable();
}

}  // namespace sl
