#include "overlay/splash.h"

#include <atomic>

#include "settings/log.h"
#include "settings/settings.h"
#include "settings/version.h"

namespace sl {
namespace {

std::atomic<bool>& ShownFlag() {
  static std::atomic<bool> shown{false};
  return shown;
}

#ifndef _WIN32
// Without a window system there is nothing to show; the wait still holds the caller.
bool NoGraphics(uintptr_t*) { return false; }
void NoStopGraphics(uintptr_t) {}
void* NoPicture(int) { return nullptr; }
void* NoFilePicture(const char*) { return nullptr; }
void NoDeletePicture(void*) {}
void* NoWindow(void*) { return nullptr; }
bool NoStopWindow(void*) { return true; }
#endif

void WaitForStop(uint32_t milliseconds) { SplashThread().WaitForStop(milliseconds); }

void* ChoosePicture(const SplashSystem& sys, bool devMode) {
  if (devMode) return sys.loadResourcePicture(kSplashDeveloperPictureId);
  if (void* logo = sys.loadFilePicture(kSplashLogoFile)) return logo;
  return sys.loadResourcePicture(kSplashPictureId);
}

// Everything the splash took is given back in reverse order, also when a step throws.
struct SplashSession {
  const SplashSystem& sys;
  bool graphics = false;
  uintptr_t token = 0;
  void* picture = nullptr;
  void* window = nullptr;
  ~SplashSession() {
    // A window thread that did not end may still draw: its picture and GDI+ stay.
    if (window && !sys.stopWindow(window)) return;
    if (picture) sys.deletePicture(picture);
    if (graphics) sys.stopGraphics(token);
  }
};

void ShowSplash(const SplashSystem& sys, bool devMode) {
  SplashSession session{sys};
  session.graphics = sys.startGraphics(&session.token);
  if (session.graphics) session.picture = ChoosePicture(sys, devMode);
  if (session.picture) session.window = sys.startWindow(session.picture);
  // The game's call blocks for the whole time even when nothing could be shown.
  sys.wait(kSplashMilliseconds);
}

}  // namespace

#ifdef _WIN32
// splash_win32.cpp
void FillWin32Splash(SplashSystem& table);
#endif

SplashSystem& SplashSystemTable() {
  static SplashSystem table = [] {
    SplashSystem t{};
#ifdef _WIN32
    FillWin32Splash(t);
#else
    t.startGraphics = &NoGraphics;
    t.stopGraphics = &NoStopGraphics;
    t.loadResourcePicture = &NoPicture;
    t.loadFilePicture = &NoFilePicture;
    t.deletePicture = &NoDeletePicture;
    t.startWindow = &NoWindow;
    t.stopWindow = &NoStopWindow;
#endif
    t.wait = &WaitForStop;
    return t;
  }();
  return table;
}

LibraryThread& SplashThread() {
  static LibraryThread* thread = new LibraryThread();
  return *thread;
}

SplashPoint CentreSplash(const SplashRect& area, int width, int height) {
  return {(area.left + area.right - width) / 2, (area.top + area.bottom - height) / 2};
}

SplashTextLayout SplashTextPlacement(int pictureWidth, int pictureHeight) {
  // Whole-number divisions first: a 395-pixel picture gets 13 points.
  return {pictureWidth / 100 + 10, 50.0f, static_cast<float>(pictureHeight - (pictureHeight / 10) * 0.75)};
}

std::string SplashText() { return std::string("Stereoloom ") + kVersion; }

bool SplashShown() { return ShownFlag().load(); }

void ResetSplashForTesting() {
  ShownFlag().store(false);
  SplashThread().Reset();
}

void ShowSplashScreenOnce() {
  const WrapperSettings* settings = GlobalSettings();
  if (!settings || !settings->SplashScreen) return;
  // Taken before showing: a second thread asking meanwhile neither shows another splash nor waits.
  // Read first: once shown, every later call costs a plain load.
  if (ShownFlag().load(std::memory_order_relaxed) || ShownFlag().exchange(true)) return;
  try {
    ShowSplash(SplashSystemTable(), settings->DevMode);
  } catch (...) {
    // The name the game asked for is still answered.
  }
}

}  // namespace sl
