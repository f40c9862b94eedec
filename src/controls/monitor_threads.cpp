#include "controls/monitor_threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "controls/hotkeys.h"
#include "driver/nvapi.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// Static storage: a thread that outlives its owner's wait still finds its slot.
struct ThreadSlot {
  const char* startLine;
  const char* stopLine;
  void (*pass)();
  uint32_t periodMs;
  void* thread = nullptr;
  void* ended = nullptr;
};

struct Threads {
  ThreadSlot generalMonitor{"Starting General Monitor Thread", "General Monitor Thread Stopped",
                            &GeneralMonitorPass, kGeneralMonitorPeriodMs};
  ThreadSlot nvapiQuery{"Starting NVAPI_R367 Query Thread", "NVAPI_R367 Query Thread Stopped",
                        &NvapiQueryPass, kNvapiQueryPeriodMs};
  ThreadSlot devKeyboard{"Starting DevKeyboard Query Thread", "DevKeyboard Monitor Thread Stopped",
                         &DevKeyboardPass, kDevKeyboardPeriodMs};
  void* stop = nullptr;
  bool started = false;
};

Threads& MonitorThreadsState() {
  static Threads threads;
  return threads;
}

constexpr uint32_t kStopBudgetMs = 1000;

void RunThread(void* context) {
  ThreadSlot& slot = *static_cast<ThreadSlot*>(context);
  const ThreadSystem& system = MonitorThreadSystem();
  while (GetStereoState().threadsRunning) {
    try {
      slot.pass();
    } catch (...) {
      // A failed pass is retried at the next one; only the stop event ends the thread.
    }
    if (system.waitEvent(MonitorThreadsState().stop, slot.periodMs)) break;
  }
  WriteLog("%s", slot.stopLine);
  system.setEvent(slot.ended);  // the last thing this thread does with the library's state
}

void Start(ThreadSlot& slot) {
  const ThreadSystem& system = MonitorThreadSystem();
  WriteLog("%s", slot.startLine);
  slot.ended = system.createEvent();
  if (!slot.ended) return;
  slot.thread = system.startThread(&RunThread, &slot);
  if (!slot.thread) {
    system.closeEvent(slot.ended);
    slot.ended = nullptr;
  }
}

// True when the slot's thread is done with everything it could touch.
bool AwaitEnd(ThreadSlot& slot, uint32_t budgetMs) {
  if (!slot.thread) return true;
  const ThreadSystem& system = MonitorThreadSystem();
  const int how = system.waitThreadEnd(slot.thread, slot.ended, budgetMs);
  if (how == 0) return false;
  // The system ended the thread before it could say so itself (the process is exiting).
  if (how == 2) WriteLog("%s", slot.stopLine);
  system.closeThread(slot.thread);
  system.closeEvent(slot.ended);
  slot.thread = nullptr;
  slot.ended = nullptr;
  return true;
}

// ---- Native stand-ins: standard threads and a condition variable per event -----------------
#if !defined(_WIN32)
struct PortableEvent {
  std::mutex mutex;
  std::condition_variable changed;
  bool set = false;
};

void* CreatePortableEvent() { return new PortableEvent; }
void SetPortableEvent(void* event) {
  auto* e = static_cast<PortableEvent*>(event);
  std::lock_guard<std::mutex> lock(e->mutex);
  e->set = true;
  e->changed.notify_all();
}
bool WaitPortableEvent(void* event, uint32_t milliseconds) {
  auto* e = static_cast<PortableEvent*>(event);
  std::unique_lock<std::mutex> lock(e->mutex);
  return e->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [e] { return e->set; });
}
void ClosePortableEvent(void* event) { delete static_cast<PortableEvent*>(event); }
void* StartPortableThread(void (*body)(void*), void* context) {
  std::thread(body, context).detach();
  static int running;
  return &running;  // the end is seen through the slot's event only
}
int WaitPortableThreadEnd(void*, void* ended, uint32_t milliseconds) {
  return WaitPortableEvent(ended, milliseconds) ? 1 : 0;
}
void ClosePortableThread(void*) {}
void BindNoInput() {}
#endif

}  // namespace

#if !defined(_WIN32)
ThreadSystem& MonitorThreadSystem() {
  static ThreadSystem system{&CreatePortableEvent, &SetPortableEvent, &WaitPortableEvent, &ClosePortableEvent,
                             &StartPortableThread, &WaitPortableThreadEnd, &ClosePortableThread, &BindNoInput};
  return system;
}
#endif

void NvapiQueryPass() {
  NvPhysicalGpuHandle gpus[NVAPI_MAX_PHYSICAL_GPUS] = {};
  NvU32 count = 0;
  StereoState& state = GetStereoState();
  if (NvAPI_EnumPhysicalGPUs(gpus, &count) == NVAPI_OK && count > 0) {
    // A failed call leaves the previous value in place.
    NV_GPU_DYNAMIC_PSTATES_INFO_EX pstates = {};
    pstates.version = NV_GPU_DYNAMIC_PSTATES_INFO_EX_VER;
    const bool usage = NvAPI_GPU_GetDynamicPstatesInfoEx(gpus[0], &pstates) == NVAPI_OK;
    NV_GPU_THERMAL_SETTINGS thermal = {};
    thermal.version = NV_GPU_THERMAL_SETTINGS_VER;
    const bool temperature = NvAPI_GPU_GetThermalSettings(gpus[0], 0, &thermal) == NVAPI_OK;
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
  const ThreadSystem& system = MonitorThreadSystem();
  system.bindInput();
  t.stop = system.createEvent();
  if (!t.stop) {
    WriteLog("Could not create the monitor threads' stop event");
    return;
  }
  Start(t.generalMonitor);
  Start(t.nvapiQuery);
  if (CurrentSettings().DevMode) Start(t.devKeyboard);
}

bool StopMonitorThreads() {
  Threads& t = MonitorThreadsState();
  if (!t.started) return false;
  GetStereoState().threadsRunning = false;
  if (!t.stop) return true;
  const ThreadSystem& system = MonitorThreadSystem();
  system.setEvent(t.stop);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopBudgetMs);
  bool allEnded = true;
  for (ThreadSlot* slot : {&t.generalMonitor, &t.nvapiQuery, &t.devKeyboard}) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    allEnded = AwaitEnd(*slot, static_cast<uint32_t>(left.count() > 0 ? left.count() : 0)) && allEnded;
  }
  if (allEnded) {
    system.closeEvent(t.stop);
    t.stop = nullptr;
  }
  return true;
}

void ResetMonitorThreadsForTesting() {
  Threads& t = MonitorThreadsState();
  if (t.stop) MonitorThreadSystem().closeEvent(t.stop);
  t = Threads();
  GetStereoState().threadsRunning = true;
}

}  // namespace sl
