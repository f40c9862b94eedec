/*
 * Captures the whole screen on a worker thread at a set delay after a named moment of the game,
 * and keeps the game's millisecond clock. Reached stores the time a moment came and sets that
 * moment's event. Each DesktopScreenshot thread waits on that event or on its own gone event,
 * sleeps for the rest of the delay, grabs the screen through GDI and writes it as PPM. The moment
 * events are made on first use, so the constructor creates them before any Reached call can set
 * them.
 */
#include "desktop.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "readback.h"

namespace sl::testgame {
namespace {

// Copies the primary screen into a 32-bit top-down DIB section and repacks it as tightly packed
// RGB, width*height*3 bytes; a 1920x1080 screen gives 6,220,800 bytes. If the section cannot be
// made, the buffer keeps the screen's size but stays all zeros.
std::vector<unsigned char> CaptureScreen(int& width, int& height) {
  width = GetSystemMetrics(SM_CXSCREEN);
  height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    // BitBlt may be batched; the flush makes sure the pixels are in the section before the loop
    // reads them.
    GdiFlush();
    // The bitmap is deselected before DeleteObject further down, since a bitmap still selected
    // into a DC cannot be deleted.
    SelectObject(memory, old);
    const auto* bgra = static_cast<const unsigned char*>(bits);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
      // In memory each pixel is B, G, R, unused; this swaps to R, G, B and drops the fourth byte.
      rgb[i * 3] = bgra[i * 4 + 2];
      rgb[i * 3 + 1] = bgra[i * 4 + 1];
      rgb[i * 3 + 2] = bgra[i * 4];
    }
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return rgb;
}

}  // namespace

// The first call runs the static initialiser, which fills frequency as a side effect and fixes
// start. Later calls return the elapsed time; a counter difference of 30,000 at a frequency of
// 10,000,000 gives 3 ms.
double MillisecondsSinceStart() {
  static LARGE_INTEGER frequency, start = [] {
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return now;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

namespace {

HANDLE MomentEvent(Moment moment) {
  // These are manual-reset events in Moment order, so every waiting thread wakes and a thread that
  // waits later still sees the event set. kStart's event is made already set, and the other two
  // stay unset until Reached.
  static HANDLE events[3] = {CreateEventW(nullptr, TRUE, TRUE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr),
                             CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  return events[static_cast<int>(moment)];
}

// kStart stays at 0.0, the clock's origin, because the first clock call fixes that origin.
double g_reachedAt[3] = {0.0, 0.0, 0.0};

}  // namespace

// The time is stored before the event is set, so a woken thread reads the time already recorded.
void Reached(Moment moment) {
  g_reachedAt[static_cast<int>(moment)] = MillisecondsSinceStart();
  SetEvent(MomentEvent(moment));
}

DesktopScreenshot::DesktopScreenshot(std::string path, Moment from, int afterMs, bool printTime)
    : gone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  MomentEvent(from);  // made on this thread, before the moment can come
  HANDLE gone = gone_;
  thread_ = std::thread([path, from, afterMs, printTime, gone] {
    // A game that fails before the moment comes takes no picture.
    HANDLE waits[2] = {MomentEvent(from), gone};
    // The wait ends on the moment's event, on gone, or after 120 s; only the first case takes a
    // picture. If both events are set, the lowest index is reported, so a moment that has come
    // still yields its shot during destruction.
    if (WaitForMultipleObjects(2, waits, FALSE, 120000) != WAIT_OBJECT_0) return;
    // The delay is counted from when the moment came, not from when this thread woke. With the
    // moment at 500 ms, afterMs 2000 and now at 800, the thread sleeps 1700 ms; if it is already
    // late, it does not sleep.
    double wait = g_reachedAt[static_cast<int>(from)] + afterMs - MillisecondsSinceStart();
    if (wait > 0) Sleep(static_cast<DWORD>(wait));
    double at = MillisecondsSinceStart();
    int width = 0, height = 0;
    std::vector<unsigned char> rgb = CaptureScreen(width, height);
    // A write failure is only reported, because an exception leaving the thread function would end
    // the process through std::terminate.
    try {
      WritePpm(path, width, height, rgb);
    } catch (...) {
      std::fprintf(stderr, "sl_test_game: the desktop screenshot could not be written to %s\n", path.c_str());
    }
    if (printTime) {
      std::printf("desktop screenshot %s at %.0f ms\n", path.c_str(), at);
      std::fflush(stdout);
    }
  });
}

// Gone is set first, so a thread still waiting for a moment that never came returns at once rather
// than after 120 s. The join comes before CloseHandle, so the thread never waits on a closed
// handle.
DesktopScreenshot::~DesktopScreenshot() {
  SetEvent(gone_);
  if (thread_.joinable()) thread_.join();
  CloseHandle(gone_);
}

}  // namespace sl::testgame
