#pragma once
// Which window is the game's, and the thread that notices when the game replaces it by one of
// another size or display mode. The game never names its window: it is inferred from the
// process's foreground window and from the device context of each swap.

#include <cstdint>
#include <string>

#include "settings/paths.h"  // Utf8ToUtf16, Utf16ToUtf8

namespace sl {

// The window-system and process calls window tracking makes; Windows fills it with the real
// functions, tests with fakes.
struct WindowTrackingSystem {
  // GetModuleFileNameW of the executable into `buffer`; the length written, 0 on failure.
  uint32_t (*moduleFileName)(char16_t* buffer, uint32_t size);
  // Walks a process snapshot from its first entry, calling `visit` with each entry's
  // executable file name (UTF-16, NUL-terminated) and process id until it returns false.
  // False when no snapshot could be taken.
  bool (*walkProcesses)(bool (*visit)(const char16_t* exeFile, uint32_t processId, void* context),
                        void* context);
  // EnumWindows over the top-level windows; true only when `visit` stopped the enumeration
  // (returned false), not when it ran to the end or failed.
  bool (*enumWindows)(bool (*visit)(void* window, void* context), void* context);
  uint32_t (*windowProcessId)(void* window);  // GetWindowThreadProcessId
  void* (*foregroundWindow)();                // GetForegroundWindow
  // Extended style from GetWindowInfo; false when the window is gone.
  bool (*windowExStyle)(void* window, uint32_t* exStyle);
  // Between two polls of the resize thread; the real one ends at once when it is stopped.
  void (*sleep)(uint32_t milliseconds);
  // Runs `body` on the resize thread's owner (a LibraryThread).
  void (*startThread)(void (*body)());
};

WindowTrackingSystem& TrackingSystem();

// Work of other subsystems the resize thread calls when they provide it (null: nothing).
struct ResizeDetectionHooks {
  // The shader manager's program-range actions (the shader pipeline made sure to exist).
  bool (*programRangeEnabled)() = nullptr;
  void (*enableLenses)() = nullptr;         // SpatialLabs display module
  void (*disableLenses)() = nullptr;
};

ResizeDetectionHooks& ResizeHooks();

inline constexpr uint32_t kTopmostExStyle = 0x8;  // WS_EX_TOPMOST
inline constexpr uint32_t kResizePollMilliseconds = 500;

// Lower-case executable name (UTF-8) and the id of the first running process with that name.
void LookUpGameProcess();
const std::string& GameExecutableName();
uint32_t GameProcessId();

// The game's foreground top-level window, else the window of the last swap, else null
// (logged).
void* FindGameWindow();

// The window of the device context at the latest swap (set by the frame driver).
void SetSwapWindow(void* window);
void* GetSwapWindow();
// The window the presenter uses (set at creation and rebuild, and by the resize thread).
void SetPresenterWindow(void* window);
void* GetPresenterWindow();

// Starts the resize detection thread the first time; later calls do nothing.
void StartResizeDetection();
// Signals the thread; it ends at once unless a poll is in progress. The detach sequence waits
// for its end (StopLibraryThreads).
void StopResizeDetection();
// True from the start until the thread's body has returned.
bool ResizeDetectionRunning();
bool ResizeDetectionStopRequested();

// One poll of the resize detection thread, and its whole loop (tests drive both directly).
void ResizeDetectionPass();
void RunResizeDetection();

// Back to the state at load: no process, no windows, thread not started, run flag set.
void ResetWindowTrackingForTesting();

}  // namespace sl
