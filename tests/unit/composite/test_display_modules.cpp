/*
 * Tests the loading of the VR and SpatialLabs display modules and the VR thread through
 * FakeModules, a ModuleSystem whose modules are sets of export names. Every found export resolves
 * to a local function, and those functions record their calls and RenderVr's concurrency in the
 * global `seen`. The fixture installs fresh settings and the fake before each test and resets the
 * module state and `seen`. Log reads Stereoloom.log from the temporary game folder. The thread
 * tests check that start and stop keep one VR thread at a time, and that no pass runs after the
 * stop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/temp_folder.h"
#include "present/display_modules.h"
#include "settings/library_thread.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"
#include "stereo/window_tracking.h"

namespace sl {
namespace {

// What the fake modules' exports saw.
struct Seen {
  std::vector<std::string> calls;
  // inPass counts RenderVr calls running right now, mostAtOnce is the highest count seen, and
  // passes counts the calls that finished.
  std::atomic<int> inPass{0}, mostAtOnce{0}, passes{0};
  // The values RenderVr hands back; SetUp restores them before each test.
  int32_t rate = 90;
  float eyeDistance = 63.9f;
  std::atomic<bool> atOnce{false};  // RenderVr returns at once instead of taking 2 ms
  std::mutex startsLock;
  std::vector<std::chrono::steady_clock::time_point> starts;  // of each RenderVr
} seen;

void InitVrSystem() { seen.calls.push_back("InitVrSystem"); }
void InitVrSubsystem(int32_t, int32_t) {}
void SubmitImage(void*, void*, void*, bool) {}
bool IsVRSetupControls() { return true; }
void RenderVr(int32_t* rate, float* eyeDistance, int32_t, int32_t, bool, float, float) {
  {
    std::lock_guard<std::mutex> lock(seen.startsLock);
    seen.starts.push_back(std::chrono::steady_clock::now());
  }
  // The loop raises mostAtOnce to `now` only if `now` is larger. A failed compare_exchange_weak
  // reloads `most`, so the loop ends once most >= now.
  const int now = ++seen.inPass;
  int most = seen.mostAtOnce.load();
  while (now > most && !seen.mostAtOnce.compare_exchange_weak(most, now)) {
  }
  if (!seen.atOnce) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // widens any overlap
  *rate = seen.rate;
  *eyeDistance = seen.eyeDistance;
  ++seen.passes;
  --seen.inPass;
}
void Plain() {}
void StopSRWeaver() { seen.calls.push_back("StopSRWeaver"); }

// The order here matches the `entries` arrays in the tests that check each export.
const std::vector<std::string> kVrExports = {"InitVrSystem",      "InitVrSubsystem", "SubmitImage",
                                             "IsVRSetupControls", "RenderVRUI",      "RenderVr",
                                             "ShutdownVrSubSystem", "GetVRResolution", "GetCustomParams"};
const std::vector<std::string> kSpatialLabsExports = {"StartSRWeaver", "StopSRWeaver", "CaptureFrame",
                                                      "GetRTV",        "EnableLenses", "DisableLenses"};

// Only six exports have functions of their own. Every other found name resolves to Plain, which is
// enough where a test only checks that the export was found.
void* ExportAddress(const std::string& name) {
  if (name == "InitVrSystem") return reinterpret_cast<void*>(&InitVrSystem);
  if (name == "InitVrSubsystem") return reinterpret_cast<void*>(&InitVrSubsystem);
  if (name == "SubmitImage") return reinterpret_cast<void*>(&SubmitImage);
  if (name == "IsVRSetupControls") return reinterpret_cast<void*>(&IsVRSetupControls);
  if (name == "RenderVr") return reinterpret_cast<void*>(&RenderVr);
  if (name == "StopSRWeaver") return reinterpret_cast<void*>(&StopSRWeaver);
  return reinterpret_cast<void*>(&Plain);
}

// Modules by full path, each with the exports it has; records every call.
class FakeModules final : public ModuleSystem {
 public:
  // Records the directory at the time of the load. The module handle is the address of the map's
  // set, which std::map keeps stable as entries are added, and FindExport casts it back.
  void* Load(const std::string& fullPath) override {
    calls.push_back("Load " + fullPath + " in " + directory);
    auto it = modules.find(fullPath);
    return it == modules.end() ? nullptr : &it->second;
  }
  void* FindExport(void* module, const char* name) override {
    const auto* exports = static_cast<std::set<std::string>*>(module);
    return exports->count(name) ? ExportAddress(name) : nullptr;
  }
  std::string CurrentDirectory() override { return directory; }
  void ChangeDirectory(const std::string& path) override { directory = path; }
  void SetModuleSearchFolder(const std::string& path) override { calls.push_back("SetModuleSearchFolder " + path); }

  std::map<std::string, std::set<std::string>> modules;
  std::vector<std::string> calls;
  // The starting directory; tests compare against it to show the directory was put back after a
  // load.
  std::string directory = "C:\\start";
};

class DisplayModulesTest : public ::testing::Test {
 protected:
  // `seen` is global and outlives each test, so every field a test reads is reset here; starts is
  // cleared under its lock.
  void SetUp() override {
    settings.DevMode = true;
    settings.Separation = 100;
    SetGlobalSettings(&settings);
    ResetDisplayModulesForTesting();
    SetModuleSystemForTesting(&fake);
    vrPath = folder.Path() + "\\Quellvista\\QuellvistaVR.dll";
    spatialLabsPath = folder.Path() + "\\SpatialLabs3D.dll";
    GetStereoState().stereoEnabled = false;
    seen.calls.clear();
    seen.mostAtOnce = 0;
    seen.passes = 0;
    seen.atOnce = false;
    {
      std::lock_guard<std::mutex> lock(seen.startsLock);
      seen.starts.clear();
    }
    seen.rate = 90;
    seen.eyeDistance = 63.9f;
  }
  // Resets the module state before unhooking the fake and the settings, so nothing is left
  // pointing at this fixture's objects.
  void TearDown() override {
    ResetDisplayModulesForTesting();
    SetModuleSystemForTesting(nullptr);
    SetGlobalSettings(nullptr);
  }
  // Waits, with a generous bound, until the VR thread has made `passes` passes through RenderVr.
  static bool PassesReach(int passes) {
    // Yields until the count is reached or 10 s pass; returns false on timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.passes.load() < passes && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return seen.passes.load() >= passes;
  }
  void Offer(const std::string& path, std::vector<std::string> exports, const std::string& without = "") {
    // Removes `without` from the offered exports; the empty default matches no export, so nothing
    // is removed.
    exports.erase(std::remove(exports.begin(), exports.end(), without), exports.end());
    fake.modules[path] = std::set<std::string>(exports.begin(), exports.end());
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::istringstream in(folder.Read("Stereoloom.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  testing::TempGameFolder folder;  // the game's folder: the log and the (fake) modules
  WrapperSettings settings;
  FakeModules fake;
  std::string vrPath, spatialLabsPath;
};

TEST_F(DisplayModulesTest, VrModuleComesFromItsFullPathWithTheDirectoryPutBack) {
  Offer(vrPath, kVrExports);
  LoadVrModule();
  const std::string quellvista = folder.Path() + "\\Quellvista";
  // The search folder is set to the module's own folder, the load runs with that folder current,
  // and afterwards the directory is back to C:\start.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"SetModuleSearchFolder " + quellvista,
                                                  "Load " + vrPath + " in " + quellvista}));
  EXPECT_EQ(fake.directory, "C:\\start");
  EXPECT_TRUE(GetVrModule().vrLoaded);
  EXPECT_EQ(seen.calls, std::vector<std::string>{"InitVrSystem"});
  // Loaded once for the process.
  LoadVrModule();
  EXPECT_EQ(fake.calls.size(), 2u);
}

TEST_F(DisplayModulesTest, VrExportsMissingOneByOne) {
  // The line each missing export gives: only the first missing one is reported, and a
  // missing InitVrSystem not at all (it is simply not called).
  const std::map<std::string, std::string> lines = {
      {"InitVrSystem", ""},
      {"InitVrSubsystem", "_InitVrSubsystem not found!"},
      {"SubmitImage", "_SubmitImage not found!"},
      {"IsVRSetupControls", "_IsVRSetupControls not found!"},
      {"RenderVRUI", "_RenderVRUI not found!"},
      {"RenderVr", "_RenderVr not found!"},
      {"ShutdownVrSubSystem", "_ShutdownVrSubSystem not found!"},
      {"GetVRResolution", "_GetVrResolution not found!"},
      {"GetCustomParams", "_GetCustomParams not found!"},
  };
  for (const std::string& missing : kVrExports) {
    SCOPED_TRACE(missing);
    // Each round starts with no module, an empty log and no recorded calls, so only the current
    // missing export shows.
    ResetDisplayModulesForTesting();
    seen.calls.clear();
    folder.Write("Stereoloom.log", "");
    Offer(vrPath, kVrExports, missing);
    LoadVrModule();
    const VrModule& vr = GetVrModule();
    const void* entries[] = {reinterpret_cast<void*>(vr.InitVrSystem), reinterpret_cast<void*>(vr.InitVrSubsystem),
                             reinterpret_cast<void*>(vr.SubmitImage), reinterpret_cast<void*>(vr.IsVRSetupControls),
                             vr.RenderVRUI, reinterpret_cast<void*>(vr.RenderVr), vr.ShutdownVrSubSystem,
                             vr.GetVRResolution, vr.GetCustomParams};
    // Exactly the missing export's entry is null, and every other export is still found.
    for (size_t i = 0; i < kVrExports.size(); ++i)
      EXPECT_EQ(entries[i] == nullptr, kVrExports[i] == missing) << kVrExports[i];
    std::vector<std::string> expected = {"Initializing SteamVR..."};
    if (!lines.at(missing).empty()) expected.push_back(lines.at(missing));
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(seen.calls.size(), missing == "InitVrSystem" ? 0u : 1u);
    EXPECT_TRUE(vr.vrLoaded);
  }
}

TEST_F(DisplayModulesTest, AbsentVrModuleIsTriedAgainAtEachCreation) {
  LoadVrModule();
  LoadVrModule();
  // Each failed attempt logs its two lines again, and the current directory is restored even
  // though nothing loaded.
  EXPECT_EQ(Log(), (std::vector<std::string>{"Initializing SteamVR...", "SteamVR.dll not found!",
                                             "Initializing SteamVR...", "SteamVR.dll not found!"}));
  EXPECT_FALSE(GetVrModule().vrLoaded);
  EXPECT_EQ(fake.directory, "C:\\start");
}

TEST_F(DisplayModulesTest, SpatialLabsExportsMissingOneByOneAreLookedUpAndNeverReported) {
  for (const std::string& missing : kSpatialLabsExports) {
    SCOPED_TRACE(missing);
    ResetDisplayModulesForTesting();
    folder.Write("Stereoloom.log", "");
    Offer(spatialLabsPath, kSpatialLabsExports, missing);
    LoadSpatialLabsModule();
    const SpatialLabsModule& sl = GetSpatialLabsModule();
    const void* entries[] = {reinterpret_cast<void*>(sl.StartSRWeaver), reinterpret_cast<void*>(sl.StopSRWeaver),
                             reinterpret_cast<void*>(sl.CaptureFrame),  reinterpret_cast<void*>(sl.GetRTV),
                             reinterpret_cast<void*>(sl.EnableLenses),  reinterpret_cast<void*>(sl.DisableLenses)};
    for (size_t i = 0; i < kSpatialLabsExports.size(); ++i)
      EXPECT_EQ(entries[i] == nullptr, kSpatialLabsExports[i] == missing) << kSpatialLabsExports[i];
    EXPECT_EQ(Log(), std::vector<std::string>{"SL Init complete"});
    EXPECT_TRUE(sl.slInitialised);
    // The resize thread's lens switches are the module's, or none.
    EXPECT_EQ(reinterpret_cast<void*>(ResizeHooks().enableLenses), reinterpret_cast<void*>(sl.EnableLenses));
    EXPECT_EQ(reinterpret_cast<void*>(ResizeHooks().disableLenses), reinterpret_cast<void*>(sl.DisableLenses));
    // A missing stop function is never called; the weaver is still marked stopped.
    GetSpatialLabsModule().weaverStarted = true;
    seen.calls.clear();
    StopModules();
    // With StopSRWeaver present, StopModules calls it exactly once.
    EXPECT_EQ(seen.calls.size(), missing == "StopSRWeaver" ? 0u : 1u);
    EXPECT_FALSE(GetSpatialLabsModule().weaverStarted);
  }
}

TEST_F(DisplayModulesTest, SpatialLabsLoadsOnceAndLogsEachCreation) {
  LoadSpatialLabsModule();  // absent
  Offer(spatialLabsPath, kSpatialLabsExports);
  LoadSpatialLabsModule();
  LoadSpatialLabsModule();
  // The first load fails, and each of the next two calls logs "SL Init complete". Only one of them
  // loads: fake.calls holds the failed attempt and one successful load, both made in C:\start.
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "This is not a SpatialLabs3D platform or the module is corrupt! Could not load SpatialLabs3D.dll",
                       "SL Init complete", "SL Init complete"}));
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"Load " + spatialLabsPath + " in C:\\start",
                                                  "Load " + spatialLabsPath + " in C:\\start"}));
}

TEST_F(DisplayModulesTest, VrValuesBecomeTheFrameLimitAndInteraxial) {
  struct Row {
    int32_t rate;
    float frameLimit;
  };
  const Row rows[] = {{90, 89.0f}, {1, 0.0f}, {0, 4294967296.0f}, {-1, 4294967294.0f}};
  // A rate of 90 gives a frame limit of 89, and a rate of 1 gives 0, a limit that never waits.
  for (const Row& r : rows) EXPECT_EQ(VrFrameLimit(r.rate), r.frameLimit) << r.rate;
  // The eye distance truncates toward zero: 63.9 gives 63 and -2.7 gives -2. NaN and 1e20 give 0.
  EXPECT_EQ(VrInteraxial(63.9f), 63);
  EXPECT_EQ(VrInteraxial(-2.7f), -2);
  EXPECT_EQ(VrInteraxial(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(VrInteraxial(1e20f), 0);
}

TEST_F(DisplayModulesTest, AVrPassSetsFrameLimitInteraxialAndEyeSeparation) {
  // RunVrPass returns false while no module is loaded.
  EXPECT_FALSE(RunVrPass());  // nothing loaded: the pass does nothing
  Offer(vrPath, kVrExports);
  LoadVrModule();
  ASSERT_TRUE(RunVrPass());
  EXPECT_EQ(settings.FrameLimit, 89.0f);
  EXPECT_EQ(settings.Interaxial, 63);
  EXPECT_NEAR(GetStereoState().eyeSeparation, 0.063f, 1e-6f);  // 63 / 1000 at 100 % separation
  EXPECT_TRUE(GetVrModule().vrSetupControlsActive.load());
}

TEST_F(DisplayModulesTest, OneVrThreadAtATimeAcrossRebuildsAndNoPassAfterTheStop) {
  Offer(vrPath, kVrExports);
  LoadVrModule();
  for (int rebuild = 0; rebuild < 20; ++rebuild) {
    // Twenty start/stop rounds, each with a repeated start, must never leave two threads calling
    // RenderVr.
    StartVrThread();
    StartVrThread();  // running: nothing more
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    StopModules();    // the teardown
  }
  StartVrThread();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (seen.passes.load() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(seen.passes.load(), 3) << "the VR thread made no three passes within a minute";
  StopModules();
  WaitForVrThreadIdle();
  EXPECT_FALSE(VrThreadBusy());
  // After the stop and idle wait, the pass count must not move during a further 50 ms.
  const int passes = seen.passes.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(seen.passes.load(), passes);
  // mostAtOnce of 1 means no two RenderVr calls ever overlapped, even with the 2 ms sleep widening
  // each call.
  EXPECT_EQ(seen.mostAtOnce.load(), 1);
  // The frame limit of 89 comes from the fake's rate of 90.
  EXPECT_EQ(settings.FrameLimit, 89.0f);
}

// The first creation found no module, so the thread idles through passes that look for its
// exports; the next creation loads it while those passes run. Under ThreadSanitizer a write of
// the exports unordered with the thread's reads fails the run.
TEST_F(DisplayModulesTest, AModuleLoadedAfterAFailedLoadReachesTheRunningThreadWithoutARace) {
  LoadVrModule();  // absent
  StartVrThread();
  Offer(vrPath, kVrExports);
  for (int rebuild = 0; rebuild < 3; ++rebuild) {
    StopModules();  // the teardown; the next creation loads and starts again
    LoadVrModule();
    StartVrThread();
  }
  // The thread started before the module existed must still reach RenderVr once the module is
  // loaded later.
  EXPECT_TRUE(PassesReach(3)) << "the running thread never called the module loaded later";
  StopModules();
  WaitForVrThreadIdle();
  EXPECT_EQ(seen.mostAtOnce.load(), 1);
}

// A module that returns at once is not called in a spin: passes begin kVrPassMilliseconds
// apart at least (a wait can only be longer than asked).
TEST_F(DisplayModulesTest, AModuleThatReturnsAtOnceIsWaitedForBetweenPasses) {
  seen.atOnce = true;
  Offer(vrPath, kVrExports);
  LoadVrModule();
  StartVrThread();
  ASSERT_TRUE(PassesReach(20));
  StopModules();
  WaitForVrThreadIdle();
  std::lock_guard<std::mutex> lock(seen.startsLock);
  const auto spent = seen.starts.back() - seen.starts.front();
  // Allows one millisecond of slack per gap: 20 starts give 19 gaps, each at least
  // kVrPassMilliseconds - 1.
  const auto least = std::chrono::milliseconds((kVrPassMilliseconds - 1) * static_cast<int64_t>(seen.starts.size() - 1));
  EXPECT_GE(spent, least) << seen.starts.size() << " passes";
}

// The detach's stop ends the VR thread, also while it waits for the next start.
TEST_F(DisplayModulesTest, TheLibrarysStopEndsTheVrThread) {
  Offer(vrPath, kVrExports);
  LoadVrModule();
  // With `true`, the stop comes while the thread is running passes; with `false`, after
  // StopModules, while it waits idle for the next start.
  for (bool active : {true, false}) {
    StartVrThread();
    // Waits for at least one more pass, so the thread is known to be running after this start.
    ASSERT_TRUE(PassesReach(seen.passes.load() + 1));
    if (!active) {
      StopModules();
      WaitForVrThreadIdle();
    }
    EXPECT_TRUE(StopLibraryThreads(kThreadStopMilliseconds)) << active;
    EXPECT_FALSE(VrThreadBusy()) << active;
    GetVrModule().vrActive = false;  // what the composite teardown would do
  }
}

}  // namespace
}  // namespace sl
