#pragma once
// The start-up splash: a borderless picture with the product name and version, shown for
// seven seconds once per process by the first wglGetProcAddress call for a name the library
// passes straight through. The sequence and the geometry are portable; GDI+, the window and
// its thread sit behind SplashSystem, which Windows fills (splash_win32.cpp) and tests fake.

#include <cstdint>
#include <string>

#include "settings/library_thread.h"

namespace sl {

inline constexpr uint32_t kSplashMilliseconds = 7000;       // how long the game's call blocks
inline constexpr uint32_t kSplashReadyMilliseconds = 5000;  // for the window to appear
inline constexpr uint32_t kSplashStopMilliseconds = 9000;   // for the splash thread to end
inline constexpr int kSplashPictureId = 102;           // the player's picture
inline constexpr int kSplashDeveloperPictureId = 103;  // with DevMode
inline constexpr const char* kSplashLogoFile = "Logo.bmp";  // a player's own, in the working directory
inline constexpr uint32_t kSplashTextArgb = 0xFF32CD32;

struct SplashRect {
  int left, top, right, bottom;
};
struct SplashPoint {
  int x, y;
};
// Where and how big the product text is drawn over the picture (points; picture pixels).
struct SplashTextLayout {
  int fontPoints;
  float x, y;
};

// Top-left corner that centres a picture of `width` x `height` on `area`.
SplashPoint CentreSplash(const SplashRect& area, int width, int height);
SplashTextLayout SplashTextPlacement(int pictureWidth, int pictureHeight);
// "Stereoloom <version>".
std::string SplashText();

// What showing the splash needs from the platform. Pictures and running splashes are opaque.
struct SplashSystem {
  bool (*startGraphics)(uintptr_t* token);  // GdiplusStartup
  void (*stopGraphics)(uintptr_t token);    // GdiplusShutdown
  void* (*loadResourcePicture)(int id);     // a bitmap of the library's resources; null if none
  void* (*loadFilePicture)(const char* path);  // null when no picture could be read from it
  void (*deletePicture)(void* picture);
  // Starts the splash thread (on SplashThread()) on `picture` and returns once its window shows
  // (at most kSplashReadyMilliseconds); null when no thread could be started.
  void* (*startWindow)(void* picture);
  // Closes the window and waits for the thread's end (at most kSplashStopMilliseconds); frees
  // the handle. False when the thread did not end: it may still draw the picture, so neither the
  // picture nor the graphics may go.
  bool (*stopWindow)(void* splash);
  // Blocks the caller; a stop of the library's threads ends it early.
  void (*wait)(uint32_t milliseconds);
};

SplashSystem& SplashSystemTable();

// The owner of the splash's window thread. The detach sequence's stop also ends the game's
// seven-second wait at once, and waits for the window thread's end.
LibraryThread& SplashThread();

// With SplashScreen, blocks the caller 7 s the first time (the proxy's wglGetProcAddress).
void ShowSplashScreenOnce();

bool SplashShown();
void ResetSplashForTesting();

}  // namespace sl
