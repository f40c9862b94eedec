/*
 * Runs the polling threads. Each MonitorThread pairs its log lines, a pass function and a period
 * with a LibraryThread owner. RunThread calls the pass, then waits out the period unless a stop is
 * requested first. StartMonitorThreads binds the platform input and starts the threads once.
 * StopMonitorThreads clears the shared threadsRunning flag and waits for each thread.
 * NvapiQueryPass is the NVAPI thread's pass: it writes GPU usage, temperature and the
 * stereo-active flag into the stereo state under its lock.
 */
#include "controls/monitor_threads.h"

#include "controls/hotkeys.h"
#include "driver/nvapi.h"
#include "settings/library_thread.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// Never destroyed: an owner outlives its thread.
struct MonitorThread {
  const char* startLine;
  const char* stopLine;
  void (*pass)();
  uint32_t periodMs;
  // The owner is given the stop line; stopLine is declared before owner, so it is already set when
  // owner is built.
  LibraryThread owner{stopLine};
};

struct Threads {
  MonitorThread generalMonitor{"Starting General Monitor Thread", "General Monitor Thread Stopped",
                               &GeneralMonitorPass, kGeneralMonitorPeriodMs};
  MonitorThread nvapiQuery{"Starting NVAPI_R367 Query Thread", "NVAPI_R367 Query Thread Stopped",
                           &NvapiQueryPass, kNvapiQueryPeriodMs};
  MonitorThread devKeyboard{"Starting DevKeyboard Query Thread", "DevKeyboard Monitor Thread Stopped",
                            &DevKeyboardPass, kDevKeyboardPeriodMs};
  bool started = false;
};

Threads& MonitorThreadsState() {
  static Threads* threads = new Threads();
  return *threads;
}

void RunThread(void* context) {
  MonitorThread& thread = *static_cast<MonitorThread*>(context);
  // Either the process-wide flag or this thread's own stop request ends the loop.
  while (GetStereoState().threadsRunning && !thread.owner.StopRequested()) {
    try {
      thread.pass();
    } catch (...) {
      // A failed pass is retried at the next one; only the stop ends the thread.
    }
    // True means the stop arrived during the wait, so the loop ends without another pass.
    if (thread.owner.WaitForStop(thread.periodMs)) break;
  }
  WriteLog("%s", thread.stopLine);
}

void Start(MonitorThread& thread) {
  WriteLog("%s", thread.startLine);
  if (!thread.owner.Start(&RunThread, &thread)) WriteLog("Could not start the thread after \"%s\"", thread.startLine);
}

#if !defined(_WIN32)
void BindNoInput() {}
#endif

}  // namespace

#if !defined(_WIN32)
MonitorInput& MonitorThreadInput() {
  static MonitorInput input{&BindNoInput};
  return input;
}
#endif

void NvapiQueryPass() {
  NvPhysicalGpuHandle gpus[NVAPI_MAX_PHYSICAL_GPUS] = {};
  NvU32 count = 0;
  StereoState& state = GetStereoState();
  // Only the first GPU's statistics are read; with no GPU, or a failed enumeration, both stored
  // values stay as they were.
  if (NvAPI_EnumPhysicalGPUs(gpus, &count) == NVAPI_OK && count > 0) {
    // A failed call leaves the previous value in place.
    NV_GPU_DYNAMIC_PSTATES_INFO_EX pstates = {};
    pstates.version = NV_GPU_DYNAMIC_PSTATES_INFO_EX_VER;
    const bool usage = NvAPI_GPU_GetDynamicPstatesInfoEx(gpus[0], &pstates) == NVAPI_OK;
    NV_GPU_THERMAL_SETTINGS thermal = {};
    thermal.version = NV_GPU_THERMAL_SETTINGS_VER;
    const bool temperature = NvAPI_GPU_GetThermalSettings(gpus[0], 0, &thermal) == NVAPI_OK;
    // Both NVAPI queries run before the lock is taken, so the lock is held only for the two
    // stores.
    std::lock_guard<std::recursive_mutex> guard(StereoStateLock());
    if (usage) state.gpuUsage = static_cast<int>(pstates.utilization[0].percentage);
    if (temperature) state.gpuTemperature = thermal.sensor[0].currentTemp;
  }
  if (IsPresenterReady() && IsStereoEnabled()) {
    std::lock_guard<std::recursive_mutex> guard(StereoStateLock());
    NvU8 active = 0;
    if (NvAPI_Stereo_IsActivated(state.stereoHandle, &active) == NVAPI_OK) state.stereoActive = active != 0;
  }
}

void StartMonitorThreads() {
  Threads& t = MonitorThreadsState();
  if (t.started) return;
  t.started = true;
  // This runs on the starting thread before any Start, so the first pass of each thread already
  // finds the input functions set.
  MonitorThreadInput().bindInput();
  Start(t.generalMonitor);
  Start(t.nvapiQuery);
  if (CurrentSettings().DevMode) Start(t.devKeyboard);
}

bool StopMonitorThreads() {
  Threads& t = MonitorThreadsState();
  if (!t.started) return false;
  GetStereoState().threadsRunning = false;
  MonitorThread* threads[] = {&t.generalMonitor, &t.nvapiQuery, &t.devKeyboard};
  for (MonitorThread* thread : threads) thread->owner.RequestStop();
  bool allEnded = true;
  // The wait is written before && so that every thread is still waited for after one has timed
  // out.
  for (MonitorThread* thread : threads) allEnded = thread->owner.WaitUntilEnded(kThreadStopMilliseconds) && allEnded;
  return allEnded;
}

void ResetMonitorThreadsForTesting() {
  Threads& t = MonitorThreadsState();
  for (MonitorThread* thread : {&t.generalMonitor, &t.nvapiQuery, &t.devKeyboard}) thread->owner.Reset();
  t.started = false;
  GetStereoState().threadsRunning = true;
}

}  // namespace sl
