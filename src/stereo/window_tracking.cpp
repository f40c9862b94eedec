/*
 * Finds the game's process and window, and runs a polling thread that notices when that window
 * changes size or full-screen state. LookUpGameProcess records the lower-cased executable name and
 * the id of a process with that name. FindGameWindow then prefers that process's foreground window
 * and falls back to the last swap window. While the presenter is ready, the resize thread runs
 * ResizeDetectionPass every kResizePollMilliseconds. Under StereoStateLock it updates the
 * presenter window and full-screen flag and may request a rebuild. It then switches the lenses on
 * or off depending on whether the presenter window has focus.
 */
#include "stereo/window_tracking.h"

#include <atomic>
#include <mutex>

#include "settings/log.h"
#include "settings/settings.h"
#include "settings/library_thread.h"
#include "stereo/stereo_state.h"
#include "stereo/window_system.h"

namespace sl {
namespace {

// The two window handles are atomic because the resize thread reads and writes them while other
// threads call SetSwapWindow and SetPresenterWindow.
struct TrackingState {
  std::string executableName;
  uint32_t gameProcessId = 0;
  std::atomic<void*> swapWindow{nullptr};
  std::atomic<void*> presenterWindow{nullptr};
  std::atomic<bool> resizeThreadStarted{false};
  LibraryThread resizeThread;
  void (*resizeBody)() = nullptr;
};

// Never destroyed: the resize thread reads it until its owner saw it end.
TrackingState& Tracking() {
  static TrackingState* state = new TrackingState();
  return *state;
}

// Only ASCII letters change, for bytes and for UTF-16 units alike: the C library's tolower in
// the "C" locale does no more, and is undefined beyond unsigned char.
template <typename Char>
Char LowerAscii(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

struct ProcessSearch {
  std::u16string wanted;
  uint32_t found = 0;
};

// Names are compared exactly after ASCII-only lower-casing. Returning false ends the walk, so with
// several matching processes the id is whichever the snapshot lists first.
bool VisitProcess(const char16_t* exeFile, uint32_t processId, void* context) {
  auto* search = static_cast<ProcessSearch*>(context);
  std::u16string name;
  for (const char16_t* c = exeFile; *c; ++c) name.push_back(LowerAscii(*c));
  if (name != search->wanted) return true;
  search->found = processId;
  return false;
}

struct WindowSearch {
  uint32_t processId;
  void* foreground;
  void* found = nullptr;
};

// Only a window that is both the foreground window and owned by the game's process matches, so a
// game without focus finds nothing here.
bool VisitWindow(void* window, void* context) {
  auto* search = static_cast<WindowSearch*>(context);
  const WindowTrackingSystem& sys = TrackingSystem();
  if (sys.windowProcessId(window) != search->processId || window != search->foreground) return true;
  search->found = window;
  return false;
}

bool FullScreenDetection() {
  const WrapperSettings* settings = GlobalSettings();
  return settings && settings->FullScreenDetection;
}

#ifndef _WIN32
// Without a window system: no executable, no processes, no windows.
uint32_t NoModuleFileName(char16_t*, uint32_t) { return 0; }
bool NoProcesses(bool (*)(const char16_t*, uint32_t, void*), void*) { return false; }
bool NoWindows(bool (*)(void*, void*), void*) { return false; }
uint32_t NoProcessId(void*) { return 0; }
void* NoForeground() { return nullptr; }
bool NoExStyle(void*, uint32_t*) { return false; }
#endif

// Between polls: a stop ends the wait at once.
void WaitForStop(uint32_t milliseconds) { Tracking().resizeThread.WaitForStop(milliseconds); }

void RunResizeBody(void*) { Tracking().resizeBody(); }

void StartOnOwner(void (*body)()) {
  TrackingState& t = Tracking();
  // Stored before Start, so RunResizeBody on the new thread never calls a null body.
  t.resizeBody = body;
  if (!t.resizeThread.Start(&RunResizeBody, nullptr)) WriteLog("Could not start the resize detection thread");
}

}  // namespace

#ifdef _WIN32
// window_tracking_win32.cpp
void FillWin32WindowTracking(WindowTrackingSystem& table);
#endif

WindowTrackingSystem& TrackingSystem() {
  static WindowTrackingSystem table = [] {
    WindowTrackingSystem t{};
#ifdef _WIN32
    FillWin32WindowTracking(t);
#else
    t.moduleFileName = &NoModuleFileName;
    t.walkProcesses = &NoProcesses;
    t.enumWindows = &NoWindows;
    t.windowProcessId = &NoProcessId;
    t.foregroundWindow = &NoForeground;
    t.windowExStyle = &NoExStyle;
#endif
    t.sleep = &WaitForStop;
    t.startThread = &StartOnOwner;
    return t;
  }();
  return table;
}

ResizeDetectionHooks& ResizeHooks() {
  static ResizeDetectionHooks hooks;
  return hooks;
}

void LookUpGameProcess() {
  const WindowTrackingSystem& sys = TrackingSystem();
  TrackingState& t = Tracking();
  // Wide, so that a name or folder outside the ANSI code page arrives intact.
  char16_t path[261] = {};
  // A return of 261 means the buffer filled, so only the first 260 units are kept. The name after
  // the last backslash is capped at 255 units and lower-cased; a path ending in "Game.EXE" yields
  // "game.exe".
  uint32_t length = sys.moduleFileName(path, 261);
  if (length != 0) {
    std::u16string full(path, length < 261 ? length : 260);
    size_t slash = full.rfind(u'\\');
    std::u16string name = full.substr(slash == std::u16string::npos ? 0 : slash + 1, 255);
    for (char16_t& c : name) c = LowerAscii(c);
    t.executableName = Utf16ToUtf8(name);
  }
  // If the module name could not be read, executableName keeps its earlier value (empty at load).
  // gameProcessId changes only on a match, so a failed walk leaves the previous id.
  ProcessSearch search{Utf8ToUtf16(t.executableName)};
  sys.walkProcesses(&VisitProcess, &search);
  if (search.found != 0) t.gameProcessId = search.found;
}

const std::string& GameExecutableName() { return Tracking().executableName; }
uint32_t GameProcessId() { return Tracking().gameProcessId; }

void* FindGameWindow() {
  const WindowTrackingSystem& sys = TrackingSystem();
  TrackingState& t = Tracking();
  if (t.gameProcessId != 0) {
    WindowSearch search{t.gameProcessId, sys.foregroundWindow()};
    // enumWindows returns true only when VisitWindow stopped it, which happens only on a match, so
    // `found` is set whenever this succeeds.
    if (sys.enumWindows(&VisitWindow, &search) && search.found) return search.found;
  }
  if (void* swap = t.swapWindow.load()) return swap;
  WriteLog("Cannot Find current Window handle");
  return nullptr;
}

void SetSwapWindow(void* window) { Tracking().swapWindow = window; }
void* GetSwapWindow() { return Tracking().swapWindow; }
void SetPresenterWindow(void* window) { Tracking().presenterWindow = window; }
void* GetPresenterWindow() { return Tracking().presenterWindow; }

void StartResizeDetection() {
  TrackingState& t = Tracking();
  if (t.resizeThreadStarted) return;
  WriteLog("Starting Resize Detection Thread");
  // Set before the thread starts and cleared only by ResetWindowTrackingForTesting, so a failed
  // start is never retried.
  t.resizeThreadStarted = true;
  TrackingSystem().startThread(&RunResizeDetection);
}

void StopResizeDetection() { Tracking().resizeThread.RequestStop(); }

bool ResizeDetectionRunning() { return Tracking().resizeThread.Running(); }
bool ResizeDetectionStopRequested() { return Tracking().resizeThread.StopRequested(); }

void ResizeDetectionPass() {
  if (!IsPresenterReady()) return;
  const WindowTrackingSystem& sys = TrackingSystem();
  TrackingState& t = Tracking();
  StereoState& state = GetStereoState();

  if (void* window = FindGameWindow()) {
    uint32_t width = 0, height = 0, exStyle = 0;
    // A window that vanished since it was found has no size to compare: wait for the next poll.
    if (Windows().clientSize(window, &width, &height) && sys.windowExStyle(window, &exStyle)) {
      std::lock_guard<std::recursive_mutex> lock(StereoStateLock());
      // With detection off the stored flag is reused, so only a size change counts. With it on,
      // WS_EX_TOPMOST alone decides full screen.
      bool fullScreen = FullScreenDetection() ? (exStyle & kTopmostExStyle) != 0 : state.fullScreen;
      bool changed = width != state.renderWidth || height != state.renderHeight || fullScreen != state.fullScreen;
      // Acts only when the found window differs from the current presenter window. Once
      // presenterWindow is set to it, later changes of that same window are ignored until a
      // different window is found.
      if (window != t.presenterWindow.load() && changed) {
        t.presenterWindow = window;
        state.fullScreen = fullScreen;
        const ResizeDetectionHooks& hooks = ResizeHooks();
        // A rebuild is requested unless the program-range hook exists and returns true.
        if (!(hooks.programRangeEnabled && hooks.programRangeEnabled())) state.reinitRequested = true;
        WriteLog("Resize Triggered; Regenerating the context !");
        WriteLog("---");
      }
    }
  }

  const ResizeDetectionHooks& hooks = ResizeHooks();
  // Runs on every ready pass, even when no game window was found.
  void (*lenses)() = sys.foregroundWindow() == t.presenterWindow.load() ? hooks.enableLenses : hooks.disableLenses;
  if (lenses) lenses();
}

void RunResizeDetection() {
  const WindowTrackingSystem& sys = TrackingSystem();
  // The flag is checked before each pass and the real sleep ends early on a stop, so a stop waits
  // for at most one pass.
  while (!Tracking().resizeThread.StopRequested()) {
    // Nothing may end the thread but its flag: a failed poll is retried at the next one.
    try {
      ResizeDetectionPass();
    } catch (...) {
    }
    sys.sleep(kResizePollMilliseconds);
  }
  try {
    WriteLog("Resize Thread Stopped");
  } catch (...) {
  }
}

void ResetWindowTrackingForTesting() {
  TrackingState& t = Tracking();
  t.executableName.clear();
  t.gameProcessId = 0;
  t.swapWindow = nullptr;
  t.presenterWindow = nullptr;
  // The thread object is reset before the started flag is cleared, so a later StartResizeDetection
  // starts a fresh thread.
  t.resizeThread.Reset();
  t.resizeThreadStarted = false;
}

}  // namespace sl
