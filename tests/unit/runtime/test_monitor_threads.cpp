// The polling threads' start and stop, and the NVAPI query pass against the fake driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "controls/monitor_threads.h"
#include "unit/runtime/hotkey_fixture.h"
#include "unit/stereo/fake_nvapi.h"

namespace sl {
namespace {

using testing::FakeNvApi;
using testing::HotkeyTest;

// Splits text at newlines; a final newline adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class MonitorThreadsTest : public HotkeyTest {
 protected:
  void SetUp() override {
    HotkeyTest::SetUp();
    // Reset after the base setup so no thread state from an earlier test carries over.
    ResetMonitorThreadsForTesting();
    // DevMode on, so the DevKeyboard thread starts as well.
    settings.DevMode = true;
    // Saved so TearDown can put the real binding back.
    savedBind = MonitorThreadSystem().bindInput;
    MonitorThreadSystem().bindInput = [] {};  // the fake keys stay in place
  }
  void TearDown() override {
    // Stop before the reset, so no thread is left running into the next test.
    StopMonitorThreads();
    ResetMonitorThreadsForTesting();
    MonitorThreadSystem().bindInput = savedBind;
    HotkeyTest::TearDown();
  }
  void (*savedBind)() = nullptr;
  // The log file in the fixture's folder, one entry per line.
  std::vector<std::string> Log() const { return Lines(folder.Read("Stereoloom.log")); }
};

TEST_F(MonitorThreadsTest, StartOnceLogsEachStartAndStopWaitsForEveryStopLine) {
  EXPECT_FALSE(StopMonitorThreads()) << "never started";
  StartMonitorThreads();
  // The second start must log nothing: after the stop the log holds exactly three start lines and
  // three stop lines.
  StartMonitorThreads();
  const std::vector<std::string> started = {"Starting General Monitor Thread", "Starting NVAPI_R367 Query Thread",
                                            "Starting DevKeyboard Query Thread"};
  std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3), started);

  EXPECT_TRUE(StopMonitorThreads());
  EXPECT_FALSE(GetStereoState().threadsRunning);
  log = Log();
  ASSERT_EQ(log.size(), 6u);
  std::vector<std::string> stopped(log.begin() + 3, log.end());
  // Sorted because the threads stop side by side, in no fixed order.
  std::sort(stopped.begin(), stopped.end());
  EXPECT_EQ(stopped, (std::vector<std::string>{"DevKeyboard Monitor Thread Stopped", "General Monitor Thread Stopped",
                                               "NVAPI_R367 Query Thread Stopped"}));
}

// Each wait between passes lasts an hour here: a thread can leave it only through the stop
// event, and it must do so within the stop's own budget, however busy the machine is.
bool (*g_realWait)(void*, uint32_t) = nullptr;
// Keeps the event but replaces the timeout with one hour; g_realWait is global so this plain
// function can reach the real wait.
bool WaitAnHour(void* event, uint32_t) { return g_realWait(event, 60u * 60u * 1000u); }

TEST_F(MonitorThreadsTest, TheStopEventWakesEveryThreadFromItsWait) {
  ThreadSystem& system = MonitorThreadSystem();
  // The real wait is saved before the swap and restored right after the stop.
  g_realWait = system.waitEvent;
  system.waitEvent = &WaitAnHour;
  StartMonitorThreads();
  const bool stopped = StopMonitorThreads();
  system.waitEvent = g_realWait;
  EXPECT_TRUE(stopped);
  std::vector<std::string> stoppedLines;
  for (const std::string& line : Log())
    if (line.find("Stopped") != std::string::npos) stoppedLines.push_back(line);
  EXPECT_EQ(stoppedLines.size(), 3u) << "a thread still waited when the stop returned";
}

TEST_F(MonitorThreadsTest, WithoutDevModeThereIsNoDevKeyboardThread) {
  settings.DevMode = false;
  StartMonitorThreads();
  // The whole log ends up as just the two stop lines, so without DevMode the start lines are not
  // written either.
  settings.DevMode = true;  // so the stop lines are logged
  StopMonitorThreads();
  std::vector<std::string> log = Log();
  std::sort(log.begin(), log.end());  // the threads stop side by side
  EXPECT_EQ(log, (std::vector<std::string>{"General Monitor Thread Stopped", "NVAPI_R367 Query Thread Stopped"}));
}

TEST_F(MonitorThreadsTest, TheRunningGeneralMonitorThreadReadsTheKeys) {
  StartMonitorThreads();
  Hold(vk::kControl);
  Hold(vk::kF2);
  // Two passes take separation from 50 to 52; the deadline keeps a stuck thread from hanging the
  // test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (GetSeparation() < 52.0f && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Hold(vk::kF2, false);
  StopMonitorThreads();
  EXPECT_GE(GetSeparation(), 52.0f);
}

// What the fake driver answers to the query pass.
struct QueryDriver {
  NvAPI_Status enumStatus = NVAPI_OK;
  NvU32 usage = 37;
  NvS32 temperature = 61;
  NvU8 activated = 1;
  NvAPI_Status activatedStatus = NVAPI_OK;
  StereoHandle askedHandle = nullptr;
  NvU32 sensor = 99;
};
// Global, since the served lambdas take no captures.
QueryDriver query;

void ServeQuery(FakeNvApi& fake) {
  SL_SERVE(fake, NvAPI_EnumPhysicalGPUs, [](NvPhysicalGpuHandle* gpus, NvU32* count) {
    if (query.enumStatus != NVAPI_OK) return query.enumStatus;
    // The single GPU handle; the pstates call refuses any other.
    gpus[0] = reinterpret_cast<NvPhysicalGpuHandle>(0x51);
    *count = 1;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_GPU_GetDynamicPstatesInfoEx, [](NvPhysicalGpuHandle gpu, NV_GPU_DYNAMIC_PSTATES_INFO_EX* info) {
    // A wrong GPU or struct version fails, so the pass must send the handle from enumeration and
    // the current version.
    if (gpu != reinterpret_cast<NvPhysicalGpuHandle>(0x51) || info->version != NV_GPU_DYNAMIC_PSTATES_INFO_EX_VER)
      return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    info->utilization[0].percentage = query.usage;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_GPU_GetThermalSettings, [](NvPhysicalGpuHandle, NvU32 sensor, NV_GPU_THERMAL_SETTINGS* t) {
    // Recorded before the version check, so the asked sensor is seen even when the call fails.
    query.sensor = sensor;
    if (t->version != NV_GPU_THERMAL_SETTINGS_VER_2) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    t->sensor[0].currentTemp = query.temperature;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_IsActivated, [](StereoHandle handle, NvU8* on) {
    query.askedHandle = handle;
    if (query.activatedStatus != NVAPI_OK) return query.activatedStatus;
    *on = query.activated;
    return NVAPI_OK;
  });
}

class NvapiQueryTest : public HotkeyTest {
 protected:
  void SetUp() override {
    HotkeyTest::SetUp();
    // A fresh answer set for each test, since earlier tests change its fields.
    query = QueryDriver{};
    ServeQuery(nvapi);
    GetStereoState().stereoActive = false;
    GetStereoState().stereoEnabled = true;
    // The handle the stereo-active query must be given, checked in the tests.
    GetStereoState().stereoHandle = reinterpret_cast<StereoHandle>(0x77);
  }
  void TearDown() override {
    GetStereoState().stereoEnabled = false;
    HotkeyTest::TearDown();
  }
  FakeNvApi nvapi;
};

TEST_F(NvapiQueryTest, GpuStatisticsAndTheDriversStereoActiveFlag) {
  NvapiQueryPass();
  StereoState& s = GetStereoState();
  EXPECT_EQ(s.gpuUsage, 37);
  EXPECT_EQ(s.gpuTemperature, 61);
  // Sensor 0 is the one asked for the temperature.
  EXPECT_EQ(query.sensor, 0u);
  EXPECT_TRUE(s.stereoActive);
  EXPECT_EQ(query.askedHandle, reinterpret_cast<StereoHandle>(0x77));
  query.activated = 0;
  NvapiQueryPass();
  EXPECT_FALSE(s.stereoActive);
}

TEST_F(NvapiQueryTest, FailedCallsLeaveThePreviousValues) {
  NvapiQueryPass();
  query.enumStatus = NVAPI_NVIDIA_DEVICE_NOT_FOUND;
  query.usage = 99;
  query.activatedStatus = NVAPI_STEREO_INVALID_DEVICE_INTERFACE;
  query.activated = 0;
  // Enumeration fails, so usage stays at 37 even though the fake would now answer 99; the failed
  // stereo query leaves stereoActive true despite activated being 0.
  NvapiQueryPass();
  StereoState& s = GetStereoState();
  EXPECT_EQ(s.gpuUsage, 37);
  EXPECT_EQ(s.gpuTemperature, 61);
  EXPECT_TRUE(s.stereoActive);
}

TEST_F(NvapiQueryTest, StereoActiveIsPolledOnlyWithAReadyPresenterAndDriverStereo) {
  StereoState& s = GetStereoState();
  // All four combinations; stereoActive turns true only when the presenter is ready and driver
  // stereo is enabled.
  for (bool ready : {false, true}) {
    for (bool enabled : {false, true}) {
      s.presenterReady = ready;
      s.stereoEnabled = enabled;
      s.stereoActive = false;
      NvapiQueryPass();
      EXPECT_EQ(s.stereoActive, ready && enabled) << ready << enabled;
    }
  }
}

}  // namespace
}  // namespace sl
