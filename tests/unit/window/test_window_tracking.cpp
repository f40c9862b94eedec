/*
 * Exercises window tracking against a fake desktop rather than the real system. SetUp saves the
 * real call tables, installs fakes that read the fixture's FakeDesktop through the global `desk`,
 * resets the tracking state and leaves the presenter ready at 800x600 windowed; TearDown restores
 * everything, so no test sees another's state. The tests cover finding the game's process by
 * executable name, UTF-8/UTF-16 conversion, choosing the game's foreground window or falling back
 * to the swap window, resize passes that adopt a new window and may request a reinit, the lens
 * hooks, and the detection thread. The thread body is captured instead of started, then run on the
 * test thread, and the fake sleep ends its loop after a set count.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fakes/temp_folder.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"
#include "stereo/window_system.h"
#include "stereo/window_tracking.h"

namespace sl {
namespace {

// Window handles are small numbers.
void* W(intptr_t n) { return reinterpret_cast<void*>(n); }

// What the fakes report for one handle; the tests build these in field order, as {processId,
// width, height, exStyle}.
struct FakeWindow {
  uint32_t processId = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t exStyle = 0;
};

// The desktop the fake table answers from; every call that matters is recorded.
struct FakeDesktop {
  std::string modulePath;  // UTF-8; empty: GetModuleFileNameW fails
  // When set, FakeWalkProcesses returns false without visiting anything, like a failed process
  // snapshot.
  bool snapshotFails = false;
  std::vector<std::pair<std::u16string, uint32_t>> processes;
  std::vector<std::pair<void*, FakeWindow>> windows;  // in enumeration order
  void* foreground = nullptr;
  // Counts the windows handed to the enumeration visitor, so a test can see that the search
  // stopped early or never ran.
  int windowsVisited = 0;
  std::vector<std::string> calls;
  int sleepsBeforeStop = -1;  // the fake sleep clears the run flag after this many sleeps

  // Linear search by handle; nullptr for an unknown handle, which the fakes turn into process 0 or
  // a failed call.
  const FakeWindow* Find(void* window) const {
    for (auto& [handle, info] : windows)
      if (handle == window) return &info;
    return nullptr;
  }
};

// The fakes are plain function pointers with no context argument, so they reach the current test's
// desktop through this pointer, set in SetUp and cleared in TearDown.
FakeDesktop* desk = nullptr;

// Returns the UTF-16 length without the terminator, e.g. 13 for "C:\g\game.exe"; an empty
// modulePath returns 0, as the real call does on failure.
uint32_t FakeModuleFileName(char16_t* buffer, uint32_t size) {
  if (desk->modulePath.empty()) return 0;
  // copy() takes at most size - 1 units, so the terminator written below always fits in the
  // buffer.
  uint32_t n = static_cast<uint32_t>(Utf8ToUtf16(desk->modulePath).copy(buffer, size - 1));
  buffer[n] = '\0';
  return n;
}

// Visits the entries in order until the visitor returns false; returns true even then, and false
// only for a failed snapshot.
bool FakeWalkProcesses(bool (*visit)(const char16_t*, uint32_t, void*), void* context) {
  if (desk->snapshotFails) return false;
  for (auto& [name, id] : desk->processes)
    if (!visit(name.c_str(), id, context)) break;
  return true;
}

// True means the visitor stopped the walk and false means every window was visited, the same
// convention the real enumWindows is held to in the Win32 test. windowsVisited counts each window
// before its visit.
bool FakeEnumWindows(bool (*visit)(void*, void*), void* context) {
  for (auto& entry : desk->windows) {
    ++desk->windowsVisited;
    if (!visit(entry.first, context)) return true;
  }
  return false;
}

// An unknown handle belongs to process 0.
uint32_t FakeProcessId(void* window) {
  const FakeWindow* w = desk->Find(window);
  return w ? w->processId : 0;
}

void* FakeForeground() { return desk->foreground; }

// Fails for an unknown handle and leaves *exStyle untouched, as for a window that is gone.
bool FakeExStyle(void* window, uint32_t* exStyle) {
  const FakeWindow* w = desk->Find(window);
  if (!w) return false;
  *exStyle = w->exStyle;
  return true;
}

// Fails for an unknown handle, which is how AWindowThatVanishedBeforeItsSizeWasReadIsIgnored
// models a window that no longer exists.
bool FakeClientSize(void* window, uint32_t* width, uint32_t* height) {
  const FakeWindow* w = desk->Find(window);
  if (!w) return false;
  *width = w->width;
  *height = w->height;
  return true;
}

// With sleepsBeforeStop 3, the third sleep clears the run flag, so the thread body returns after
// three "sleep 500" entries; the default -1 never stops it.
void FakeSleep(uint32_t milliseconds) {
  desk->calls.push_back("sleep " + std::to_string(milliseconds));
  if (desk->sleepsBeforeStop > 0 && --desk->sleepsBeforeStop == 0) StopResizeDetection();
}

// The body StartResizeDetection hands over, captured so a test can run it synchronously.
void (*startedBody)() = nullptr;
void FakeStartThread(void (*body)()) {
  desk->calls.push_back("start thread");
  startedBody = body;
}

// The lens and range hooks only record or report, so tests can check which hook each pass called.
void LensesOn() { desk->calls.push_back("lenses on"); }
void LensesOff() { desk->calls.push_back("lenses off"); }
bool rangeEnabled = false;
bool RangeEnabled() { return rangeEnabled; }

// The game's pid and window handles; kForeignWindow is given process 77 by GameOnScreen.
constexpr uint32_t kGamePid = 4242;
void* const kGameWindow = W(10);
void* const kOtherGameWindow = W(11);
void* const kForeignWindow = W(20);

class WindowTrackingTest : public ::testing::Test {
 protected:
  // desk is pointed at this test's desktop before the fakes are installed. The real tables are
  // saved before being replaced, and ResizeHooks is emptied so no lens or range hook runs unless a
  // test sets one.
  void SetUp() override {
    desk = &desktop;
    savedSystem = TrackingSystem();
    savedWindows = Windows();
    TrackingSystem() = WindowTrackingSystem{&FakeModuleFileName, &FakeWalkProcesses, &FakeEnumWindows,
                                            &FakeProcessId, &FakeForeground, &FakeExStyle,
                                            &FakeSleep, &FakeStartThread};
    Windows().clientSize = &FakeClientSize;
    ResizeHooks() = ResizeDetectionHooks{};
    ResetWindowTrackingForTesting();
    settings.DevMode = true;
    SetGlobalSettings(&settings);
    rangeEnabled = false;
    startedBody = nullptr;
    StereoState& state = GetStereoState();
    state.presenterReady = true;
    state.reinitRequested = false;
    state.renderWidth = 800;
    state.renderHeight = 600;
    state.fullScreen = false;
  }
  // Undoes SetUp in reverse: presenter flags first, then the tracking reset while the fakes are
  // still installed, then the real tables and settings.
  void TearDown() override {
    GetStereoState().presenterReady = false;
    GetStereoState().reinitRequested = false;
    ResetWindowTrackingForTesting();
    ResizeHooks() = ResizeDetectionHooks{};
    TrackingSystem() = savedSystem;
    Windows() = savedWindows;
    SetGlobalSettings(nullptr);
    desk = nullptr;
  }
  // Tests take the log before a call and compare afterwards, so they check exactly what that call
  // appended.
  std::string Log() const { return folder.Read("Stereoloom.log"); }

  // The game runs as kGamePid with its window kGameWindow at 800x600, which the presenter uses.
  void GameOnScreen() {
    // The foreign window is listed first, so a search must skip past it to reach the game's
    // window.
    desktop.modulePath = "C:\\Games\\Quake\\QUAKE.EXE";
    desktop.processes = {{u"System", 4}, {u"quake.exe", kGamePid}};
    desktop.windows = {{kForeignWindow, {77, 1024, 768, 0}}, {kGameWindow, {kGamePid, 800, 600, 0}}};
    desktop.foreground = kGameWindow;
    LookUpGameProcess();
    SetSwapWindow(kGameWindow);
    SetPresenterWindow(kGameWindow);
  }

  testing::TempGameFolder folder;  // before the settings: the log goes into it
  WrapperSettings settings;
  FakeDesktop desktop;
  WindowTrackingSystem savedSystem{};
  WindowSystem savedWindows{};
};

// --- process lookup ---

struct LookupCase {
  // expectedPid 0 means no process matched.
  const char* what;
  std::string modulePath;
  std::vector<std::pair<std::u16string, uint32_t>> processes;
  std::string expectedName;
  uint32_t expectedPid;
};

// The first case shows that names compare without regard to ASCII case: "Quake.exe" (100) is taken
// before "quake.exe" (200). Forward slashes stay in the name, so "c:/x/game.exe" (8) matches
// rather than "game.exe" (7).
TEST_F(WindowTrackingTest, LookUpGameProcessMatchesTheLowerCaseExecutableName) {
  // A 300-character name that is cut to its first 255 characters, lowered to 'a'.
  const std::string longName(300, 'A');
  const std::vector<LookupCase> cases = {
      {"first equal entry wins", "C:\\Games\\Quake\\QUAKE.EXE",
       {{u"System", 4}, {u"Quake.exe", 100}, {u"quake.exe", 200}}, "quake.exe", 100},
      {"a path without a backslash is the name", "Game.exe", {{u"game.exe", 7}}, "game.exe", 7},
      {"forward slashes are not separators", "C:/x/Game.exe", {{u"game.exe", 7}, {u"c:/x/game.exe", 8}},
       "c:/x/game.exe", 8},
      {"a different name does not match", "C:\\g\\game.exe", {{u"game2.exe", 9}, {u"gam.exe", 10}}, "game.exe", 0},
      {"UTF-8 name, only ASCII letters lowered", "C:\\g\\CAF\xC3\x89.EXE", {{u"CAF\u00C9.EXE", 12}},
       "caf\xC3\x89.exe", 12},
      {"a non-ASCII folder and name", "C:\\Spiele\\\xC3\x9C" "berflieger\\\xC3\x9C" "BERFLIEGER.EXE",
       {{u"\u00DC" "berflieger.exe", 14}}, "\xC3\x9C" "berflieger.exe", 14},
      {"at most 255 characters of the name", "C:\\" + longName, {{std::u16string(255, u'a'), 13}},
       std::string(255, 'a'), 13},
  };
  // Each case resets first, because a failed lookup keeps the earlier match, as the next test
  // shows.
  for (const LookupCase& c : cases) {
    ResetWindowTrackingForTesting();
    desktop.modulePath = c.modulePath;
    desktop.processes = c.processes;
    LookUpGameProcess();
    EXPECT_EQ(GameExecutableName(), c.expectedName) << c.what;
    EXPECT_EQ(GameProcessId(), c.expectedPid) << c.what;
  }
}

TEST_F(WindowTrackingTest, FailedLookUpsKeepWhatWasFoundBefore) {
  desktop.modulePath = "C:\\g\\game.exe";
  desktop.processes = {{u"game.exe", 31}};
  LookUpGameProcess();
  ASSERT_EQ(GameProcessId(), 31u);

  desktop.processes = {{u"other.exe", 32}};  // the game's entry is gone
  LookUpGameProcess();
  EXPECT_EQ(GameProcessId(), 31u);

  desktop.snapshotFails = true;
  LookUpGameProcess();
  EXPECT_EQ(GameProcessId(), 31u);

  desktop.snapshotFails = false;
  desktop.modulePath.clear();  // the name from before is still searched for
  desktop.processes = {{u"game.exe", 33}};
  LookUpGameProcess();
  EXPECT_EQ(GameExecutableName(), "game.exe");
  EXPECT_EQ(GameProcessId(), 33u);
}

// Each malformed byte of a sequence becomes one U+FFFD: the overlong C0 AF gives two, the encoded
// surrogate ED A0 80 gives three, and the cut-short E2 82 gives two.
TEST(Utf8ToUtf16, ConvertsAndReplacesMalformedBytes) {
  const std::vector<std::pair<std::string, std::u16string>> cases = {
      {"game.exe", u"game.exe"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x8E\xAE", u"\U0001F3AE"},
      {"a\xE9" "b", u"a\uFFFDb"},             // an ANSI byte is not UTF-8
      {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xE2\x82", u"\uFFFD\uFFFD"},          // cut short
  };
  for (auto& [in, out] : cases) EXPECT_EQ(Utf8ToUtf16(in), out) << in;
}

// A lone surrogate of either kind becomes the three-byte UTF-8 form of U+FFFD.
TEST(Utf16ToUtf8, ConvertsAndReplacesUnpairedSurrogates) {
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"game.exe", "game.exe"},
      {u"Spiele\\\u00DC" "berflieger", "Spiele\\\xC3\x9C" "berflieger"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F3AE", "\xF0\x9F\x8E\xAE"},
      {std::u16string(1, char16_t(0xD800)) + u"a", "\xEF\xBF\xBD" "a"},  // a lone high surrogate
      {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},           // a lone low surrogate
  };
  for (auto& [in, out] : cases) {
    EXPECT_EQ(Utf16ToUtf8(in), out);
    // The round trip back to UTF-16 is checked only where no U+FFFD was produced, since a
    // replacement cannot be undone.
    if (out.find("\xEF\xBF\xBD") == std::string::npos) {
      EXPECT_EQ(Utf8ToUtf16(out), in);
    }
  }
}

// --- window search ---

TEST_F(WindowTrackingTest, FindGameWindowTakesTheGamesForegroundWindow) {
  // W(99) is not in the fake table; the result must come from the window search. Two visits: the
  // foreign window, then the game's window, where the search stops.
  GameOnScreen();
  SetSwapWindow(W(99));
  EXPECT_EQ(FindGameWindow(), kGameWindow);
  EXPECT_EQ(desktop.windowsVisited, 2);  // stops at the game's window
}

// logged: whether "Cannot Find current Window handle" is appended to the log.
struct FallbackCase {
  const char* what;
  uint32_t pid;        // the game's window's process
  void* foreground;
  void* swapWindow;
  void* expected;
  bool logged;
};

// Whenever the foreground window is not the game's, the swap window is returned; the message is
// logged only when there is no swap window either and the result is nullptr.
TEST_F(WindowTrackingTest, FindGameWindowFallsBackToTheSwapWindow) {
  const std::vector<FallbackCase> cases = {
      {"another application in front", kGamePid, kForeignWindow, W(99), W(99), false},
      {"nothing in front", kGamePid, nullptr, W(99), W(99), false},
      {"the foreground window is another process's", 5, kGameWindow, W(99), W(99), false},
      {"no swap yet", kGamePid, kForeignWindow, nullptr, nullptr, true},
  };
  for (const FallbackCase& c : cases) {
    GameOnScreen();
    // windows[1] is the game's window in the order GameOnScreen sets.
    desktop.windows[1].second.processId = c.pid;
    desktop.foreground = c.foreground;
    SetSwapWindow(c.swapWindow);
    std::string before = Log();
    EXPECT_EQ(FindGameWindow(), c.expected) << c.what;
    EXPECT_EQ(Log(), before + (c.logged ? "Cannot Find current Window handle\n" : "")) << c.what;
  }
}

// Without LookUpGameProcess the game's pid is 0 after the reset, so even a window that reports
// process 0 is not looked for.
TEST_F(WindowTrackingTest, WithoutAProcessIdTheWindowsAreNotSearched) {
  desktop.windows = {{kGameWindow, {0, 800, 600, 0}}};  // a window of process 0 in front
  desktop.foreground = kGameWindow;
  SetSwapWindow(W(99));
  EXPECT_EQ(FindGameWindow(), W(99));
  EXPECT_EQ(desktop.windowsVisited, 0);
}

// --- resize detection ---

struct ResizeCase {
  // window is the handle put in front; the size and style are given to that handle.
  const char* what;
  void* window;  // the window found in front
  uint32_t width, height, exStyle;
  bool fullScreenDetection;
  bool expectRequest;
};

// A request needs a different window whose size differs, or which is topmost while
// FullScreenDetection is on. A new size alone, on the window already in use, is not a request.
// Only a request moves the presenter to the new window, sets fullScreen from the topmost bit and
// writes the log line.
TEST_F(WindowTrackingTest, OnlyAnotherWindowOfAnotherSizeOrModeRaisesTheRequest) {
  const std::vector<ResizeCase> cases = {
      {"same window, new size", kGameWindow, 1024, 768, 0, true, false},
      {"same window, now topmost", kGameWindow, 800, 600, kTopmostExStyle, true, false},
      {"new window, same size and mode", kOtherGameWindow, 800, 600, 0, true, false},
      {"new window, other width", kOtherGameWindow, 1024, 600, 0, false, true},
      {"new window, other height", kOtherGameWindow, 800, 720, 0, false, true},
      {"new window, topmost, detection on", kOtherGameWindow, 800, 600, kTopmostExStyle, true, true},
      {"new window, topmost, detection off", kOtherGameWindow, 800, 600, kTopmostExStyle, false, false},
      {"new window, other style bits only", kOtherGameWindow, 800, 600, 0x10 | 0x100, true, false},
  };
  for (const ResizeCase& c : cases) {
    GameOnScreen();
    GetStereoState().reinitRequested = false;
    GetStereoState().fullScreen = false;
    settings.FullScreenDetection = c.fullScreenDetection;
    // Added at 0x0; the loop below gives the case's size and style to whichever window the case
    // puts in front.
    desktop.windows.push_back({kOtherGameWindow, {kGamePid, 0, 0, 0}});
    for (auto& [handle, info] : desktop.windows)
      if (handle == c.window) info.width = c.width, info.height = c.height, info.exStyle = c.exStyle;
    desktop.foreground = c.window;
    std::string before = Log();

    ResizeDetectionPass();

    EXPECT_EQ(GetStereoState().reinitRequested.load(), c.expectRequest) << c.what;
    EXPECT_EQ(GetPresenterWindow(), c.expectRequest ? c.window : kGameWindow) << c.what;
    EXPECT_EQ(GetStereoState().fullScreen, c.expectRequest && c.exStyle == kTopmostExStyle) << c.what;
    EXPECT_EQ(Log(), before + (c.expectRequest ? "Resize Triggered; Regenerating the context !\n---\n" : ""))
        << c.what;
  }
}

// fullScreen was true and the new window is not topmost, so the same 800x600 size still raises a
// request and clears fullScreen.
TEST_F(WindowTrackingTest, LeavingFullScreenIsAChangeToo) {
  GameOnScreen();
  settings.FullScreenDetection = true;
  GetStereoState().fullScreen = true;
  desktop.windows.push_back({kOtherGameWindow, {kGamePid, 800, 600, 0}});
  desktop.foreground = kOtherGameWindow;
  ResizeDetectionPass();
  EXPECT_TRUE(GetStereoState().reinitRequested);
  EXPECT_FALSE(GetStereoState().fullScreen);
}

// While the presenter is not ready, a pass does nothing at all: no enumeration, no lens hooks and
// no log.
TEST_F(WindowTrackingTest, NothingHappensWhileThePresenterIsNotReady) {
  GameOnScreen();
  ResizeHooks().enableLenses = &LensesOn;
  ResizeHooks().disableLenses = &LensesOff;
  desktop.windows.push_back({kOtherGameWindow, {kGamePid, 1920, 1080, kTopmostExStyle}});
  desktop.foreground = kOtherGameWindow;
  SetSwapWindow(nullptr);
  GetStereoState().presenterReady = false;
  std::string before = Log();
  // Cleared here so the check counts only what the pass itself enumerates.
  desktop.windowsVisited = 0;

  ResizeDetectionPass();

  EXPECT_FALSE(GetStereoState().reinitRequested);
  EXPECT_EQ(GetPresenterWindow(), kGameWindow);
  EXPECT_EQ(desktop.windowsVisited, 0);
  EXPECT_TRUE(desktop.calls.empty());
  EXPECT_EQ(Log(), before);
}

// With programRangeEnabled returning true, the new window is adopted and logged, but
// reinitRequested stays false.
TEST_F(WindowTrackingTest, ProgramRangeActionsAdoptTheWindowWithoutARequest) {
  GameOnScreen();
  ResizeHooks().programRangeEnabled = &RangeEnabled;
  rangeEnabled = true;
  desktop.windows.push_back({kOtherGameWindow, {kGamePid, 1024, 768, 0}});
  desktop.foreground = kOtherGameWindow;
  ResizeDetectionPass();
  EXPECT_FALSE(GetStereoState().reinitRequested);
  EXPECT_EQ(GetPresenterWindow(), kOtherGameWindow);
  EXPECT_NE(Log().find("Resize Triggered; Regenerating the context !\n---\n"), std::string::npos);
}

// Nothing in front and a swap window with no entry: the size read fails, so nothing is adopted.
TEST_F(WindowTrackingTest, AWindowThatVanishedBeforeItsSizeWasReadIsIgnored) {
  GameOnScreen();
  desktop.foreground = nullptr;
  SetSwapWindow(W(99));  // the fallback, no longer a window
  ResizeDetectionPass();
  EXPECT_FALSE(GetStereoState().reinitRequested);
  EXPECT_EQ(GetPresenterWindow(), kGameWindow);
}

struct LensCase {
  const char* what;
  void* foreground;
  void* swapWindow;
  const char* expected;
};

// Each pass calls a lens hook, even when the focus has not changed: on when the game's window is
// in front, off otherwise.
TEST_F(WindowTrackingTest, LensesFollowTheFocusAtEveryPoll) {
  const std::vector<LensCase> cases = {
      {"game in front", kGameWindow, kGameWindow, "lenses on"},
      {"game in the background: swap window, no rebuild", kForeignWindow, kGameWindow, "lenses off"},
      {"no window at all", kForeignWindow, nullptr, "lenses off"},
  };
  for (const LensCase& c : cases) {
    GameOnScreen();
    ResizeHooks().enableLenses = &LensesOn;
    ResizeHooks().disableLenses = &LensesOff;
    desktop.foreground = c.foreground;
    SetSwapWindow(c.swapWindow);
    desktop.calls.clear();
    ResizeDetectionPass();
    ResizeDetectionPass();  // unchanged focus: called again
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{c.expected, c.expected})) << c.what;
    EXPECT_FALSE(GetStereoState().reinitRequested) << c.what;
  }
}

// The first pass, with the game in front, would call enableLenses, which is unset, so nothing is
// recorded; the second pass records only "lenses off".
TEST_F(WindowTrackingTest, AMissingLensFunctionIsSkipped) {
  GameOnScreen();
  ResizeHooks().disableLenses = &LensesOff;  // the module has no EnableLenses
  ResizeDetectionPass();
  desktop.foreground = kForeignWindow;
  ResizeDetectionPass();
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"lenses off"}));
}

// --- the thread ---

TEST_F(WindowTrackingTest, TheThreadStartsOnce) {
  // The second call neither starts a thread nor logs again.
  StartResizeDetection();
  StartResizeDetection();
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"start thread"}));
  EXPECT_EQ(Log(), "Starting Resize Detection Thread\n");
  EXPECT_NE(startedBody, nullptr);
}

// Each loop turn is one pass ("lenses on") followed by a 500 ms sleep; the third sleep clears the
// flag, so the body returns and logs that it stopped.
TEST_F(WindowTrackingTest, TheThreadPollsEvery500MsUntilItsFlagIsCleared) {
  GameOnScreen();
  ResizeHooks().enableLenses = &LensesOn;
  desktop.sleepsBeforeStop = 3;
  StartResizeDetection();
  ASSERT_NE(startedBody, nullptr);
  startedBody();  // on this thread: returns once the fake sleep cleared the flag
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"start thread", "lenses on", "sleep 500", "lenses on",
                                                     "sleep 500", "lenses on", "sleep 500"}));
  EXPECT_EQ(Log(), "Starting Resize Detection Thread\nResize Thread Stopped\n");
}

// Cleared before the body runs, the flag ends it before its first pass, with only the stop line
// logged.
TEST_F(WindowTrackingTest, AStoppedThreadEndsWithoutPolling) {
  StopResizeDetection();
  RunResizeDetection();
  EXPECT_TRUE(desktop.calls.empty());
  EXPECT_EQ(Log(), "Resize Thread Stopped\n");
}

// The second pass finds that the window it adopted is already the presenter's, so it neither logs
// nor changes the pending request.
TEST_F(WindowTrackingTest, ARequestSurvivesUntilTheFrameDriverClearsIt) {
  GameOnScreen();
  desktop.windows.push_back({kOtherGameWindow, {kGamePid, 1024, 768, 0}});
  desktop.foreground = kOtherGameWindow;
  ResizeDetectionPass();
  ASSERT_TRUE(GetStereoState().reinitRequested);
  // The presenter was not rebuilt yet: the adopted window is not seen as new again.
  std::string before = Log();
  ResizeDetectionPass();
  EXPECT_TRUE(GetStereoState().reinitRequested);
  EXPECT_EQ(Log(), before);
}

}  // namespace
}  // namespace sl
