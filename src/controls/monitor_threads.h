#pragma once
// The three polling threads: General Monitor (hotkeys and bindings, every 60 ms), NVAPI query
// (GPU statistics and the driver's stereo-active flag, every 500 ms) and, in developer mode,
// DevKeyboard (every 100 ms). Each has an owner that wakes it with one stop event and waits for
// its end signal at detach; the state a thread reads is static and outlives it.

#include <cstdint>

namespace sl {

// Threads and events as the platform makes them. Windows fills it with CreateThread and
// events; elsewhere (native tests) standard threads stand in.
struct ThreadSystem {
  void* (*createEvent)();  // manual reset, not set; null on failure
  void (*setEvent)(void* event);
  // True when `event` is set within `milliseconds`.
  bool (*waitEvent)(void* event, uint32_t milliseconds);
  void (*closeEvent)(void* event);
  // Runs body(context) on a new thread; its handle, or null.
  void* (*startThread)(void (*body)(void* context), void* context);
  // Waits at most `milliseconds` for `ended` to be set or for `thread` to be gone (the system
  // ends every other thread before a process's last detach). 1: it signalled, 2: it was gone,
  // 0: neither in time.
  int (*waitThreadEnd)(void* thread, void* ended, uint32_t milliseconds);
  void (*closeThread)(void* thread);
  // Fills the key and pad functions of HotkeyInputs() (on the starting thread, where loading
  // XInput is allowed).
  void (*bindInput)();
};
ThreadSystem& MonitorThreadSystem();

// Once per process: starts General Monitor, NVAPI query and (with DevMode) DevKeyboard, each
// after its start line.
void StartMonitorThreads();
// Clears threadsRunning, wakes every thread and waits (at most one second in all) until each
// has logged its stop line. False when they never started. A thread that does not end in time
// keeps its state: nothing it may still touch is released.
bool StopMonitorThreads();

// One pass of the NVAPI query thread.
void NvapiQueryPass();

// Back to the state at load (threads must have stopped).
void ResetMonitorThreadsForTesting();

}  // namespace sl
