// The start-up splash: which picture, the order of its steps against a fake clock, once per
// process, only from names passed through, the stop of the library's threads, and the geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_system_gl.h"
#include "gl/gl_loader.h"
#include "overlay/splash.h"
#include "proxy/own_exports.h"
#include "proxy/startup.h"
#include "settings/settings.h"

namespace sl {
namespace {

// Distinct addresses standing for the pictures and the running splash.
char resource102, resource103, logoFile, runningSplash, systemUniform1f;

// A platform whose steps are recorded with the fake clock's time; `wait` advances the clock.
struct FakeSplashPlatform {
  std::vector<std::string> calls;
  uint32_t now = 0;
  bool graphicsStart = true;
  bool resourcesPresent = true;
  bool logoPresent = false;
  bool windowStarts = true;
  bool windowEnds = true;  // false: the window thread is still busy when the splash closes
  std::promise<void>* windowShown = nullptr;  // set when the window "shows"
};

// The window thread's stand-in: it runs on the splash's owner until the splash closes it.
struct FakeWindowThread {
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
} windowThread;

void FakeWindowBody(void*) {
  std::unique_lock<std::mutex> lock(windowThread.mutex);
  windowThread.changed.wait(lock, [] { return windowThread.closed; });
}
void CloseFakeWindow() {
  std::lock_guard<std::mutex> lock(windowThread.mutex);
  windowThread.closed = true;
  windowThread.changed.notify_all();
}

FakeSplashPlatform* fake = nullptr;

void Record(const std::string& call) { fake->calls.push_back(call + "@" + std::to_string(fake->now)); }

const char* Name(void* picture) {
  if (picture == &resource102) return "102";
  if (picture == &resource103) return "103";
  if (picture == &logoFile) return "Logo.bmp";
  return "?";
}

bool StartGraphics(uintptr_t* token) {
  Record("startGraphics");
  *token = 42;
  return fake->graphicsStart;
}
void StopGraphics(uintptr_t token) { Record("stopGraphics(" + std::to_string(token) + ")"); }
void* LoadResource(int id) {
  Record("loadResource(" + std::to_string(id) + ")");
  if (!fake->resourcesPresent) return nullptr;
  return id == 102 ? &resource102 : id == 103 ? &resource103 : nullptr;
}
void* LoadFile(const char* path) {
  Record(std::string("loadFile(") + path + ")");
  return fake->logoPresent ? &logoFile : nullptr;
}
void DeletePicture(void* picture) { Record(std::string("delete(") + Name(picture) + ")"); }
void* StartWindow(void* picture) {
  Record(std::string("startWindow(") + Name(picture) + ")");
  if (!fake->windowStarts) return nullptr;
  {
    std::lock_guard<std::mutex> lock(windowThread.mutex);
    windowThread.closed = false;
  }
  if (!SplashThread().Start(&FakeWindowBody, nullptr)) return nullptr;
  if (fake->windowShown) fake->windowShown->set_value();
  return &runningSplash;
}
bool StopWindow(void* splash) {
  Record(splash == &runningSplash ? "stopWindow" : "stopWindow(?)");
  if (!fake->windowEnds) return false;
  CloseFakeWindow();
  return SplashThread().WaitUntilEnded(kSplashStopMilliseconds);
}
void FakeWait(uint32_t milliseconds) {
  Record("wait(" + std::to_string(milliseconds) + ")");
  fake->now += milliseconds;
}

class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = SplashSystemTable();
    SplashSystemTable() = SplashSystem{&StartGraphics, &StopGraphics, &LoadResource, &LoadFile,
                                       &DeletePicture, &StartWindow, &StopWindow, &FakeWait};
    fake = &platform;
    settings.SplashScreen = true;
    SetGlobalSettings(&settings);
    ResetSplashForTesting();
    RegisterLayers();  // the loader's look-ups go through the library's own wglGetProcAddress
  }
  void TearDown() override {
    CloseFakeWindow();
    EXPECT_TRUE(SplashThread().WaitUntilEnded(kSplashStopMilliseconds));
    SetGlobalSettings(nullptr);
    SplashSystemTable() = saved;
    ResetSplashForTesting();
    fake = nullptr;
  }
  SplashSystem saved{};
  FakeSplashPlatform platform;
  WrapperSettings settings;
};

using Calls = std::vector<std::string>;

TEST_F(SplashTest, PictureChoiceAndStepOrder) {
  struct Row {
    const char* what;
    bool devMode, logo, graphics, resources, window;
    Calls calls;
    bool windowEnds = true;
  };
  const Row rows[] = {
      {"player, no Logo.bmp", false, false, true, true, true,
       {"startGraphics@0", "loadFile(Logo.bmp)@0", "loadResource(102)@0", "startWindow(102)@0", "wait(7000)@0",
        "stopWindow@7000", "delete(102)@7000", "stopGraphics(42)@7000"}},
      {"player's Logo.bmp", false, true, true, true, true,
       {"startGraphics@0", "loadFile(Logo.bmp)@0", "startWindow(Logo.bmp)@0", "wait(7000)@0", "stopWindow@7000",
        "delete(Logo.bmp)@7000", "stopGraphics(42)@7000"}},
      {"developer mode ignores Logo.bmp", true, true, true, true, true,
       {"startGraphics@0", "loadResource(103)@0", "startWindow(103)@0", "wait(7000)@0", "stopWindow@7000",
        "delete(103)@7000", "stopGraphics(42)@7000"}},
      // Whatever fails, the game's call is held for the same seven seconds.
      {"GDI+ does not start", false, false, false, true, true, {"startGraphics@0", "wait(7000)@0"}},
      {"no picture at all", false, false, true, false, true,
       {"startGraphics@0", "loadFile(Logo.bmp)@0", "loadResource(102)@0", "wait(7000)@0",
        "stopGraphics(42)@7000"}},
      {"no splash thread", true, false, true, true, false,
       {"startGraphics@0", "loadResource(103)@0", "startWindow(103)@0", "wait(7000)@0", "delete(103)@7000",
        "stopGraphics(42)@7000"}},
      // A window thread that did not end may still draw: its picture and GDI+ stay.
      {"the window thread does not end", false, false, true, true, true,
       {"startGraphics@0", "loadFile(Logo.bmp)@0", "loadResource(102)@0", "startWindow(102)@0", "wait(7000)@0",
        "stopWindow@7000"},
       false},
  };
  for (const Row& row : rows) {
    ResetSplashForTesting();
    platform = FakeSplashPlatform{};
    platform.logoPresent = row.logo;
    platform.graphicsStart = row.graphics;
    platform.resourcesPresent = row.resources;
    platform.windowStarts = row.window;
    platform.windowEnds = row.windowEnds;
    settings.DevMode = row.devMode;
    ShowSplashScreenOnce();
    EXPECT_EQ(platform.calls, row.calls) << row.what;
    EXPECT_TRUE(SplashShown()) << row.what;
    CloseFakeWindow();
    EXPECT_TRUE(SplashThread().WaitUntilEnded(kSplashStopMilliseconds)) << row.what;
  }
}

TEST_F(SplashTest, ShownOncePerProcess) {
  ShowSplashScreenOnce();
  ShowSplashScreenOnce();
  ShowSplashScreenOnce();
  EXPECT_EQ(platform.now, kSplashMilliseconds);
  EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), "startWindow(102)@0"), 1);
}

TEST_F(SplashTest, OffOrWithoutSettingsNothingHappensAndNothingWaits) {
  settings.SplashScreen = false;
  ShowSplashScreenOnce();
  SetGlobalSettings(nullptr);
  ShowSplashScreenOnce();
  EXPECT_TRUE(platform.calls.empty());
  EXPECT_EQ(platform.now, 0u);
  EXPECT_FALSE(SplashShown());
}

TEST_F(SplashTest, ShownByTheFirstPassedThroughNameOnly) {
  testing::FakeSystemGL gl;
  gl.procs = {{"glUniform1f", &systemUniform1f}};
  EXPECT_NE(wglGetProcAddress("glUseProgram"), nullptr);  // the library's replacement
  EXPECT_TRUE(platform.calls.empty());
  EXPECT_EQ(wglGetProcAddress("glUniform1f"), &systemUniform1f);
  EXPECT_EQ(platform.now, kSplashMilliseconds);
  // The system was asked for the name only after the splash had closed.
  EXPECT_EQ(platform.calls.back(), "stopGraphics(42)@7000");
  EXPECT_EQ(gl.calls.back(), "wglGetProcAddress(glUniform1f)");
  platform.calls.clear();
  EXPECT_EQ(wglGetProcAddress("glUniform1f"), &systemUniform1f);
  EXPECT_EQ(wglGetProcAddress("glSomethingElse"), nullptr);
  EXPECT_TRUE(platform.calls.empty());
}

// A game that asked for nothing before its first swap: the extension loader's first look-up.
TEST_F(SplashTest, ShownByTheExtensionLoaderWhenTheGameNeverAsked) {
  testing::FakeSystemGL gl;
  gl.Provide({"glGetStringi"});
  LoadGLExtensions();
  EXPECT_TRUE(SplashShown());
  EXPECT_EQ(platform.now, kSplashMilliseconds);
}

// The detach sequence's stop ends the seven seconds at once and waits for the splash's end.
TEST_F(SplashTest, StoppingTheLibraryThreadsEndsTheWait) {
  SplashSystemTable().wait = saved.wait;  // the real wait, on the splash's owner
  std::promise<void> shown;
  platform.windowShown = &shown;
  std::thread game([] { ShowSplashScreenOnce(); });
  shown.get_future().wait();
  // A wait left running would keep the splash thread past this limit.
  EXPECT_TRUE(StopLibraryThreads(2000));
  game.join();
  EXPECT_EQ(platform.calls.back(), "stopGraphics(42)@0");
  EXPECT_NE(std::find(platform.calls.begin(), platform.calls.end(), "stopWindow@0"), platform.calls.end());
}

TEST(SplashGeometry, CentredOnTheArea) {
  struct Row {
    SplashRect area;
    int width, height;
    SplashPoint expected;
  };
  const Row rows[] = {
      {{0, 0, 1920, 1080}, 395, 390, {762, 345}},
      {{1920, 0, 3840, 1200}, 395, 390, {2682, 405}},   // a second monitor on the right
      {{-1280, -24, 0, 1000}, 200, 120, {-740, 428}},   // one to the left and above
      {{0, 0, 300, 200}, 395, 390, {-47, -95}},         // a picture larger than the area
  };
  for (const Row& row : rows) {
    SplashPoint at = CentreSplash(row.area, row.width, row.height);
    EXPECT_EQ(at.x, row.expected.x) << row.area.left;
    EXPECT_EQ(at.y, row.expected.y) << row.area.left;
  }
}

TEST(SplashGeometry, TextSizeAndPlace) {
  struct Row {
    int width, height, points;
    float y;
  };
  const Row rows[] = {
      {395, 390, 13, 360.75f},  // 390 - 39 * 0.75
      {200, 120, 12, 111.0f},
      {99, 55, 10, 51.25f},     // whole-number divisions: 0 and 5
      {1000, 9, 20, 9.0f},
  };
  for (const Row& row : rows) {
    SplashTextLayout layout = SplashTextPlacement(row.width, row.height);
    EXPECT_EQ(layout.fontPoints, row.points) << row.width;
    EXPECT_FLOAT_EQ(layout.x, 50.0f);
    EXPECT_FLOAT_EQ(layout.y, row.y) << row.height;
  }
  EXPECT_EQ(SplashText(), "Stereoloom 12.3");
}

}  // namespace
}  // namespace sl
