/*
 * Checks the proxy's start-up and shut-down. OnProcessAttach loads the plug-in module and calls
 * its create_object, then loads opengl32.dll from an absolute system directory and resolves each
 * export into SystemEntryTable. OnProcessDetach stops the monitor and resize threads, calls the
 * plug-in's destroy_object, empties the entry table and unloads the plug-in before the system
 * library. FakePlatform records every load and unload in order and, at each unload, whether
 * entries or the resize thread were still live. The fixture swaps the tracking and driver-profile
 * hooks, restores them afterwards, and resets start-up state at both ends so that each test begins
 * with nothing loaded.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <stdexcept>

#include "controls/monitor_threads.h"
#include "driver/driver_profile.h"
#include "fakes/fake_system_gl.h"
#include "fakes/temp_folder.h"
#include "gl/entry_table.h"
#include "proxy/own_exports.h"
#include "proxy/startup.h"
#include "settings/settings.h"
#include "settings/library_thread.h"
#include "stereo/stereo_state.h"
#include "stereo/window_tracking.h"

namespace sl {
namespace {

// Pointed at the fixture's call list, so that plug-in callbacks land in the same ordered record as
// the platform calls; it is null outside a test.
std::vector<std::string>* pluginCalls = nullptr;

class FakePlugin final : public PluginObject {
 public:
  void OnPairPresented() override { pluginCalls->push_back("OnPairPresented"); }
  void OnLeftEyeFrame() override { pluginCalls->push_back("OnLeftEyeFrame"); }
  void OnInit() override { pluginCalls->push_back("OnInit"); }
};
// The only object create_object hands out; DestroyPlugin checks the pointer it receives against
// this one.
FakePlugin thePlugin;
bool pluginThrows = false;  // create_object and destroy_object throw
PluginObject* CreatePlugin() {
  pluginCalls->push_back("create_object");
  if (pluginThrows) throw std::runtime_error("plug-in failed");
  return &thePlugin;
}
// Any pointer other than thePlugin, null included, is recorded as "(?)".
void DestroyPlugin(PluginObject* object) {
  pluginCalls->push_back(object == &thePlugin ? "destroy_object(plugin)" : "destroy_object(?)");
  if (pluginThrows) throw std::runtime_error("plug-in failed");
}

// FindSymbol returns this one address for every system-library symbol except missingExport.
int systemFunction = 0;  // any address stands for a resolved system function

// Modules are fake handles; every call is recorded in order.
class FakePlatform final : public Platform {
 public:
  // LoadModule returns the handle number as a pointer, or null for a name that is not listed.
  std::map<std::string, int> modules;  // name -> handle number
  std::string systemDirectory = "C:\\windows\\system32";
  std::string missingExport;
  // At each unload: whether the entry table still pointed into a library, and whether the
  // resize thread was still running.
  std::vector<std::string> atUnload;
  // When false, the plug-in has no create_object, although destroy_object is still found.
  bool pluginHasCreate = true;
  std::vector<std::string>& calls;
  explicit FakePlatform(std::vector<std::string>& log) : calls(log) {}

  std::string SystemDirectory() override { return systemDirectory; }
  void* LoadModule(const std::string& name) override {
    calls.push_back("LoadLibrary " + name);
    auto it = modules.find(name);
    return it == modules.end() ? nullptr : reinterpret_cast<void*>(static_cast<intptr_t>(it->second));
  }
  // This fixed value is the one that appears in the "Couldn't load the library" log line.
  unsigned LastError() override { return 126; }
  void* FindSymbol(void* module, const char* name) override {
    // Handle 2 is treated as the plug-in module; every other handle is treated as the system
    // library.
    if (reinterpret_cast<intptr_t>(module) == 2) {  // the plug-in
      if (std::string(name) == "create_object")
        return pluginHasCreate ? reinterpret_cast<void*>(&CreatePlugin) : nullptr;
      if (std::string(name) == "destroy_object") return reinterpret_cast<void*>(&DestroyPlugin);
      return nullptr;
    }
    return name == missingExport ? nullptr : &systemFunction;
  }
  void UnloadModule(void* module) override {
    calls.push_back("FreeLibrary " + std::to_string(reinterpret_cast<intptr_t>(module)));
    // glAccum still being resolved at unload time means the entry table had not yet been emptied.
    atUnload.push_back(std::string(IsResolved(Export::glAccum) ? "entries set" : "entries reset") +
                       (ResizeDetectionRunning() ? ", thread running" : ", no thread"));
  }
};

constexpr const char* kSystemPath = "C:\\windows\\system32\\opengl32.dll";

// Returns size unchanged when the path does not fit, including its terminator; otherwise it copies
// the path, adds a terminator and returns the length, 17. The profile step logs this executable's
// name as "game.exe".
uint32_t GameModuleFileName(char16_t* buffer, uint32_t size) {
  const std::u16string path = u"C:\\Games\\Game.exe";
  if (size <= path.size()) return size;
  buffer[path.copy(buffer, path.size())] = 0;
  return static_cast<uint32_t>(path.size());
}

class StartupTest : public ::testing::Test {
 protected:
  // The hooks are saved before they are overwritten. pluginCalls must point at calls before any
  // attach, and DevMode is turned on so that the log file is written.
  void SetUp() override {
    savedTracking = TrackingSystem();
    TrackingSystem().startThread = [](void (*)()) {};  // the first swap's threads are not wanted here
    TrackingSystem().moduleFileName = &GameModuleFileName;
    savedProfileSystem = DriverProfileSystem();
    DriverProfileSystem().moduleFileName = &GameModuleFileName;
    pluginCalls = &calls;
    pluginThrows = false;
    ResetStartupStateForTesting();
    settings.DevMode = true;
    SetGlobalSettings(&settings);
  }
  // Monitor threads are stopped before the hooks and start-up state they use are restored or
  // reset.
  void TearDown() override {
    StopMonitorThreads();  // the first swap starts them
    ResetMonitorThreadsForTesting();
    TrackingSystem() = savedTracking;
    DriverProfileSystem() = savedProfileSystem;
    ResetWindowTrackingForTesting();
    ResetStartupStateForTesting();
    SetGlobalSettings(nullptr);
    pluginCalls = nullptr;
  }
  std::string Log() const { return folder.Read("Stereoloom.log"); }

  testing::TempGameFolder folder;
  WrapperSettings settings;
  WindowTrackingSystem savedTracking{};
  ProfileSystem savedProfileSystem{};
  std::vector<std::string> calls;
  FakePlatform platform{calls};
};

// The same banner that BeginLog writes in the log tests.
constexpr const char* kBeginLines = "\n============\nWelcome to Stereoloom v.12.3.\n============\n";
// The driver-profile step where no NVIDIA driver answers: each failed call is logged; the
// settings never loaded, so nothing is looked up or saved, and the start-up goes on.
const std::string kProfileStepWithoutDriver =
    "Setting up the Nvidia Profile Information\n\n"
    " NVAPI error: NVAPI status -3\n\n NVAPI error: NVAPI status -3\n\n NVAPI error: NVAPI status -3\n\n"
    "Nvidia Profile exe name: game.exe\nWARN: GameProfile.3dcfg file, not found!\n"
    "Could not generate profile for game.exe application! 3D Vision will be disabled...\n";

// Traced: the plug-in module (handle 2) is loaded and create_object is called, then the system
// library is loaded; every export then resolves to systemFunction.
TEST_F(StartupTest, AttachLoadsPluginThenLogsThenResolvesEveryExport) {
  platform.modules = {{kPluginModuleName, 2}, {kSystemPath, 1}};
  OnProcessAttach(platform);
  EXPECT_EQ(calls, (std::vector<std::string>{"LoadLibrary VUZUrazaz.dll", "create_object",
                                             std::string("LoadLibrary ") + kSystemPath}));
  EXPECT_EQ(Plugin(), &thePlugin);
  for (int i = 0; i < kExportCount; ++i) EXPECT_EQ(SystemEntryTable[i], &systemFunction) << kExportNames[i];
  EXPECT_EQ(Log(), std::string(kBeginLines) + kProfileStepWithoutDriver);
}

// No modules are known, so both loads fail. The log ends at the load-failure line, the profile
// step never runs, and no export is resolved.
TEST_F(StartupTest, MissingSystemLibraryIsLoggedAndNothingIsResolved) {
  OnProcessAttach(platform);
  EXPECT_EQ(Log(), std::string(kBeginLines) + "Couldn't load the library " + kSystemPath + ": 126\n");
  for (int i = 0; i < kExportCount; ++i) EXPECT_FALSE(IsResolved(static_cast<Export>(i)));
  EXPECT_EQ(SystemLibraryModule(), nullptr);
}

// Exports are resolved in Export order and resolution stops at the first missing one: the exports
// before glBitmap stay resolved, glBitmap and those after it do not, and the function returns 0.
// No banner appears because BeginLog is not called here.
TEST_F(StartupTest, MissingExportStopsResolutionAtThatName) {
  platform.modules = {{kSystemPath, 1}};
  platform.missingExport = "glBitmap";
  EXPECT_EQ(LoadSystemOpenGL(platform), 0);
  EXPECT_EQ(Log(), "Couldn't find a prototype for glBitmap()\n");
  const int missing = static_cast<int>(Export::glBitmap);
  for (int i = 0; i < kExportCount; ++i)
    EXPECT_EQ(IsResolved(static_cast<Export>(i)), i < missing) << kExportNames[i];
}

// With the table emptied and no global settings, these exports return zero or null instead of
// calling through a null entry.
TEST_F(StartupTest, UnresolvedExportsReturnZeroInsteadOfCrashing) {
  ResetSystemEntryTable();
  SetGlobalSettings(nullptr);
  glScissor(0, 0, 1, 1);
  EXPECT_EQ(wglGetProcAddress("glUniform1f"), nullptr);
  EXPECT_EQ(wglSwapBuffers(nullptr), 0);
}

// Detach order: destroy_object, then the plug-in (2) is freed, then the system library (1). The
// closing lines follow the start-up log.
TEST_F(StartupTest, DetachReleasesInOrderAndLogsTheClosingLines) {
  platform.modules = {{kPluginModuleName, 2}, {kSystemPath, 1}};
  OnProcessAttach(platform);
  calls.clear();
  OnProcessDetach(platform);
  EXPECT_EQ(calls, (std::vector<std::string>{"destroy_object(plugin)", "FreeLibrary 2", "FreeLibrary 1"}));
  EXPECT_EQ(Log(), std::string(kBeginLines) + kProfileStepWithoutDriver +
                       "\nDisabling 3D Vision... Cleaning up and freeing the resources...\n" +
                       "Application closed successfully !\nEND\n\n");
  EXPECT_EQ(Plugin(), nullptr);
  EXPECT_FALSE(IsResolved(Export::glAccum));  // late calls after unloading stay harmless
}

// Real threads are started, and the log is emptied first so that only detach output is checked.
// Each stop line must come before the closing lines, and the system library is freed last.
TEST_F(StartupTest, AtDetachEveryMonitorThreadLogsItsStopLineBeforeTheLibraryUnloads) {
  platform.modules = {{kSystemPath, 1}};
  OnProcessAttach(platform);
  ResetMonitorThreadsForTesting();
  StartMonitorThreads();  // real threads: Windows threads and events under Wine
  folder.Write("Stereoloom.log", "");
  calls.clear();
  OnProcessDetach(platform);
  std::string log = Log();
  const size_t closing = log.find("\nDisabling 3D Vision");
  ASSERT_NE(closing, std::string::npos) << log;
  for (const char* line : {"General Monitor Thread Stopped\n", "NVAPI_R367 Query Thread Stopped\n",
                           "DevKeyboard Monitor Thread Stopped\n"}) {
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    EXPECT_LT(at, closing) << line;
  }
  EXPECT_EQ(calls.back(), "FreeLibrary 1");
  EXPECT_FALSE(GetStereoState().threadsRunning);
  ResetMonitorThreadsForTesting();
}

// Threads that the process exit ended before they could log their end.
bool EndedBySystem(void (*)(void*), void*) { return true; }

// The start hook reports success without running anything. At process exit the three stop lines
// are written on the threads' behalf at the very start of the log, and threadsRunning stays true.
TEST_F(StartupTest, AtProcessExitThePollingThreadsStopLinesAreWrittenForThemAndNothingIsSignalled) {
  platform.modules = {{kSystemPath, 1}};
  OnProcessAttach(platform);
  ResetMonitorThreadsForTesting();
  const ThreadPlatform saved = LibraryThreadPlatform();
  LibraryThreadPlatform().start = &EndedBySystem;
  StartMonitorThreads();
  // The hook is restored right after the start, so only these threads are affected.
  LibraryThreadPlatform() = saved;
  folder.Write("Stereoloom.log", "");
  OnProcessDetach(platform, /*processEnding=*/true);
  EXPECT_EQ(Log().rfind("General Monitor Thread Stopped\nNVAPI_R367 Query Thread Stopped\n"
                        "DevKeyboard Monitor Thread Stopped\n\nDisabling 3D Vision",
                        0),
            0u)
      << Log();
  EXPECT_TRUE(GetStereoState().threadsRunning) << "nothing is signalled at process exit";
  EXPECT_EQ(calls.back(), "FreeLibrary 1");
  ResetMonitorThreadsForTesting();
}

// Without create_object, Plugin() stays null, yet detach still calls destroy_object with null and
// then frees both modules.
TEST_F(StartupTest, PluginWithoutCreateObjectIsSkippedButStillUnloaded) {
  platform.modules = {{kPluginModuleName, 2}, {kSystemPath, 1}};
  platform.pluginHasCreate = false;
  OnProcessAttach(platform);
  EXPECT_EQ(Plugin(), nullptr);
  calls.clear();
  OnProcessDetach(platform);
  // destroy_object is found, so it is called, with the null object it never made.
  EXPECT_EQ(calls, (std::vector<std::string>{"destroy_object(?)", "FreeLibrary 2", "FreeLibrary 1"}));
}

// Without the system library, detach makes no calls and writes nothing, and the plug-in stays
// loaded.
TEST_F(StartupTest, DetachWithoutSystemLibraryDoesNothing) {
  platform.modules = {{kPluginModuleName, 2}};
  OnProcessAttach(platform);
  std::string logBefore = Log();
  calls.clear();
  OnProcessDetach(platform);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(Log(), logBefore);
  EXPECT_EQ(Plugin(), &thePlugin);  // the plug-in stays loaded
}

// Empty, relative, root-relative, drive-only and drive-relative directories are all refused, and
// the refusal is logged with the directory quoted. A drive-absolute path or a UNC path is
// accepted.
TEST_F(StartupTest, WithoutAnAbsoluteSystemDirectoryNothingIsLoadedFromElsewhere) {
  // Unreadable or too long (empty), or a path the loader would resolve against the current
  // drive or folder: "\\opengl32.dll" from the drive's root is a DLL anybody may plant.
  for (const char* folder : {"", "system32", "\\windows\\system32", "C:", "C:system32"}) {
    // Reset for each case so that a library loaded by the previous case cannot hide a refusal.
    ResetStartupStateForTesting();
    calls.clear();
    platform.modules = {{kPluginModuleName, 2}, {std::string(folder) + "\\opengl32.dll", 1}};
    platform.systemDirectory = folder;
    OnProcessAttach(platform);
    EXPECT_EQ(calls, (std::vector<std::string>{"LoadLibrary VUZUrazaz.dll", "create_object"})) << folder;
    EXPECT_EQ(Log(), std::string(kBeginLines) + "Couldn't read the system directory (\"" + folder +
                         "\"): the system opengl32.dll is not loaded\n")
        << folder;
    EXPECT_EQ(SystemLibraryModule(), nullptr);
    EXPECT_FALSE(IsResolved(Export::glAccum));
  }
  for (const char* folder : {"D:\\Windows\\System32", "\\\\server\\windows\\system32"}) {
    ResetStartupStateForTesting();
    platform.systemDirectory = folder;
    platform.modules = {{std::string(folder) + "\\opengl32.dll", 1}};
    EXPECT_EQ(LoadSystemOpenGL(platform), 1) << folder;
  }
}

// The entry table is already empty when the system library is unloaded, and no resize thread is
// running.
TEST_F(StartupTest, DetachEmptiesTheEntryTableBeforeUnloadingTheSystemLibrary) {
  platform.modules = {{kSystemPath, 1}};
  OnProcessAttach(platform);
  OnProcessDetach(platform);
  EXPECT_EQ(platform.atUnload, (std::vector<std::string>{"entries reset, no thread"}));
}

// The real tracking hooks are restored so that a real resize thread runs. Detach stops it and
// waits for it before unloading, and its stop line comes directly before the closing lines.
TEST_F(StartupTest, DetachStopsTheResizeThreadAndWaitsForItsEnd) {
  TrackingSystem() = savedTracking;  // a real thread with its real wait between polls
  platform.modules = {{kSystemPath, 1}};
  OnProcessAttach(platform);
  StartResizeDetection();
  ASSERT_TRUE(ResizeDetectionRunning());
  OnProcessDetach(platform);
  EXPECT_FALSE(ResizeDetectionRunning());
  EXPECT_EQ(platform.atUnload, (std::vector<std::string>{"entries reset, no thread"}));
  EXPECT_NE(Log().find("Resize Thread Stopped\n\nDisabling 3D Vision"), std::string::npos) << Log();
}

// At process exit, the stop event of a thread the exit already ended is not set, yet the system
// library is still unloaded and its handle cleared.
TEST_F(StartupTest, AtProcessExitTheThreadsTheSystemEndedAreNeitherStoppedNorWaitedFor) {
  platform.modules = {{kSystemPath, 1}};
  OnProcessAttach(platform);
  StartResizeDetection();  // the fake start runs nothing: like a thread the exit ended
  OnProcessDetach(platform, /*processEnding=*/true);
  EXPECT_FALSE(ResizeDetectionStopRequested());  // its stop event was left alone
  EXPECT_EQ(calls.back(), "FreeLibrary 1");
  EXPECT_EQ(SystemLibraryModule(), nullptr);
}

// create_object throws, so Plugin() stays null, but the log and the system library still go ahead.
// At detach, destroy_object is called with null and throws, yet both modules are still freed and
// the closing lines written.
TEST_F(StartupTest, AThrowingPlugInCostsNeitherTheLogNorTheSystemLibrary) {
  platform.modules = {{kPluginModuleName, 2}, {kSystemPath, 1}};
  pluginThrows = true;
  OnProcessAttach(platform);
  EXPECT_EQ(Plugin(), nullptr);
  EXPECT_EQ(SystemLibraryModule(), reinterpret_cast<void*>(1));
  EXPECT_TRUE(IsResolved(Export::glAccum));
  calls.clear();
  OnProcessDetach(platform);
  EXPECT_EQ(calls, (std::vector<std::string>{"destroy_object(?)", "FreeLibrary 2", "FreeLibrary 1"}));
  EXPECT_EQ(Log(), std::string(kBeginLines) + kProfileStepWithoutDriver +
                       "\nDisabling 3D Vision... Cleaning up and freeing the resources...\n" +
                       "Application closed successfully !\nEND\n\n");
}

// The search resumes one character after each hit, so overlapping occurrences are all counted.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Called twice: the hooking line is logged both times, but extensions are loaded, and their
// failure logged, only on the first call.
TEST_F(StartupTest, InitOnFirstSwapLoadsExtensionsOnceButLogsEachTime) {
  testing::FakeSystemGL gl;  // no way to read extension names: the loader fails
  InitOnFirstSwap();
  InitOnFirstSwap();
  const std::string log = Log();
  EXPECT_EQ(log.rfind("Automatic Hooking Enabled !!!\nLoading OpenGL Extensions....\n", 0), 0u);
  EXPECT_EQ(Count(log, "Automatic Hooking Enabled !!!\n"), 2u);
  EXPECT_EQ(Count(log, "Loading OpenGL Extensions....\n"), 1u);
  EXPECT_EQ(Count(log, "Failed to get OpenGL extensions (ogl_LOAD_FAILED)\n"), 1u);
}

}  // namespace
}  // namespace sl
