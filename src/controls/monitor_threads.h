#pragma once
// The three polling threads: General Monitor (hotkeys and bindings, every 60 ms), NVAPI query
// (GPU statistics and the driver's stereo-active flag, every 500 ms) and, in developer mode,
// DevKeyboard (every 100 ms). Each has a LibraryThread owner that wakes it at once and waits for
// its end at detach; the state a thread reads is static and outlives it.

#include <cstdint>

namespace sl {

// The keyboard and pad functions of HotkeyInputs() as the platform reads them.
struct MonitorInput {
  // Fills HotkeyInputs() (on the starting thread, where loading XInput is allowed).
  void (*bindInput)();
};
MonitorInput& MonitorThreadInput();

// Once per process: starts General Monitor, NVAPI query and (with DevMode) DevKeyboard, each
// after its start line.
void StartMonitorThreads();
// Clears threadsRunning, wakes every thread and waits until each has logged its stop line.
// False when they never started or one did not end within the detach sequence's bound; what a
// thread may still touch is then kept.
bool StopMonitorThreads();

// One pass of the NVAPI query thread.
void NvapiQueryPass();

// Back to the state at load (threads must have stopped).
void ResetMonitorThreadsForTesting();

}  // namespace sl
