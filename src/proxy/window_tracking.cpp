/*
 * Finds the game's process and window and runs the thread that watches that window for resizing.
 * LookUpGameProcess records the lower-cased executable name and matches it against the running
 * processes; FindGameWindow takes that process's window when it is the foreground one, else the
 * window last seen at a swap. A detached thread repeats ResizeDetectionPass until
 * StopResizeDetection clears its flag, asking for a reinitialisation when a window's size or
 * full-screen state changes and turning the lenses on or off with focus. Every system call goes
 * through TrackingSystem's function table, which non-Windows builds fill with versions that find
 * nothing.
 */
#include "proxy/window_tracking.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "proxy/window_system.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "shaders/pipeline.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// Shared between the first-swap start-up and the resize thread; the window pointers and flags are
// atomic for that reason. resizeThreadRunning starts true, so the thread loops as soon as it
// starts, and resizeThreadStarted keeps later StartResizeDetection calls from starting another.
struct TrackingState {
  std::string executableName;
  uint32_t gameProcessId = 0;
  std::atomic<void*> swapWindow{nullptr};
  std::atomic<void*> presenterWindow{nullptr};
  std::atomic<bool> resizeThreadRunning{true};
  std::atomic<bool> resizeThreadStarted{false};
};

TrackingState& Tracking() {
  static TrackingState state;
  return state;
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

// The wanted name is already lower case, so each process's name is lowered and compared whole;
// returning false ends the walk at the first match.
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

// Accepts a window only when it belongs to the game's process and is also the foreground window,
// so the search in effect checks that the foreground window is the game's.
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

void ResizeThreadBody() { RunResizeDetection(); }

#ifndef _WIN32
// Without a window system: no executable, no processes, no windows.
uint32_t NoModuleFileName(char*, uint32_t) { return 0; }
bool NoProcesses(bool (*)(const char16_t*, uint32_t, void*), void*) { return false; }
bool NoWindows(bool (*)(void*, void*), void*) { return false; }
uint32_t NoProcessId(void*) { return 0; }
void* NoForeground() { return nullptr; }
bool NoExStyle(void*, uint32_t*) { return false; }
#endif

void SleepFor(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void StartDetached(void (*body)()) { std::thread(body).detach(); }

}  // namespace

#ifdef _WIN32
// window_tracking_win32.cpp
void FillWin32WindowTracking(WindowTrackingSystem& table);
#endif

// Built once, on first use; sleep and thread start are the same on every platform.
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
    t.sleep = &SleepFor;
    t.startThread = &StartDetached;
    return t;
  }();
  return table;
}

ResizeDetectionHooks& ResizeHooks() {
  static ResizeDetectionHooks hooks;
  return hooks;
}

// Each malformed byte becomes one U+FFFD and decoding resumes at the next byte. Example: C3 A9 has
// lead C3, whose top three bits give length 2, and decodes to (0x03 << 6) | 0x29 = U+00E9; U+1F600
// is beyond 16 bits, so 0xF600 is split into D83D and DE00.
std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char lead = s[i];
    // A stray continuation byte or a lead of F8 and above gives length 0 and is rejected.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = length != 0 && i + length <= n;
    for (size_t k = 1; valid && k < length; ++k) {
      valid = (s[i + k] & 0xC0) == 0x80;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are malformed too.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by length; for example C0 80 decodes to 0, below the two-byte minimum of 0x80, and
    // is rejected.
    if (valid && (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
      valid = false;
    if (!valid) {
      out.push_back(u'\xFFFD');
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

void LookUpGameProcess() {
  const WindowTrackingSystem& sys = TrackingSystem();
  TrackingState& t = Tracking();
  char path[261] = {};
  uint32_t length = sys.moduleFileName(path, sizeof path);
  if (length != 0) {
    // A length of the whole buffer is clamped so the last byte stays the terminating zero.
    std::string full(path, length < sizeof path ? length : sizeof path - 1);
    size_t slash = full.rfind('\\');
    // The name after the last backslash, at most 255 bytes; a path with no backslash is kept
    // whole.
    std::string name = full.substr(slash == std::string::npos ? 0 : slash + 1, 255);
    for (char& c : name) c = LowerAscii(c);
    t.executableName = name;
  }
  // When the module name could not be read, the previous name (empty the first time) is searched,
  // and a search that finds nothing leaves the previous process id.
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
    if (sys.enumWindows(&VisitWindow, &search) && search.found) return search.found;
  }
  // The window recorded at the last swap is the fallback when the game's window is not in the
  // foreground or its process is unknown.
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
  TrackingSystem().startThread(&ResizeThreadBody);
  t.resizeThreadStarted = true;
}

void StopResizeDetection() { Tracking().resizeThreadRunning = false; }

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
      // With FullScreenDetection off the stored full-screen state is reused, so only a size change
      // counts.
      bool fullScreen = FullScreenDetection() ? (exStyle & kTopmostExStyle) != 0 : state.fullScreen;
      bool changed = width != state.renderWidth || height != state.renderHeight || fullScreen != state.fullScreen;
      // Triggers only for a window other than the recorded presenter window; recording it here
      // means the same window does not trigger again until the presenter window is set elsewhere.
      if (window != t.presenterWindow.load() && changed) {
        t.presenterWindow = window;
        state.fullScreen = fullScreen;
        GetShaderPipeline();
        const ResizeDetectionHooks& hooks = ResizeHooks();
        // The reinitialisation is requested unless the program-range hook is set and reports true.
        if (!(hooks.programRangeEnabled && hooks.programRangeEnabled())) state.reinitRequested = true;
        WriteLog("Resize Triggered; Regenerating the context !");
        WriteLog("---");
      }
    }
  }

  const ResizeDetectionHooks& hooks = ResizeHooks();
  // The lenses are on while the presenter window is the foreground window and off otherwise; a
  // hook left null is skipped.
  void (*lenses)() = sys.foregroundWindow() == t.presenterWindow.load() ? hooks.enableLenses : hooks.disableLenses;
  if (lenses) lenses();
}

void RunResizeDetection() {
  const WindowTrackingSystem& sys = TrackingSystem();
  while (Tracking().resizeThreadRunning) {
    // Nothing may end the thread but its flag: a failed poll is retried at the next one.
    try {
      ResizeDetectionPass();
    } catch (...) {
    }
    // The flag is read only between passes, so a stop takes effect after at most one pass and one
    // poll interval.
    sys.sleep(kResizePollMilliseconds);
  }
  try {
    WriteLog("Resize Thread Stopped");
  } catch (...) {
  }
}

// Puts every field back to its starting value, so a later StartResizeDetection can start a thread
// again.
void ResetWindowTrackingForTesting() {
  TrackingState& t = Tracking();
  t.executableName.clear();
  t.gameProcessId = 0;
  t.swapWindow = nullptr;
  t.presenterWindow = nullptr;
  t.resizeThreadRunning = true;
  t.resizeThreadStarted = false;
}

}  // namespace sl
