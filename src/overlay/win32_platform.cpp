// The Windows side of the overlay's window set-up.
#include "overlay/win32_backend.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace sl {
namespace {

#ifdef _WIN32
bool ClientSize(void* window, int& width, int& height) {
  RECT rect{};
  if (!GetClientRect(static_cast<HWND>(window), &rect)) return false;
  width = rect.right - rect.left;
  height = rect.bottom - rect.top;
  return true;
}
bool Frequency(int64_t& frequency) {
  LARGE_INTEGER value{};
  if (!QueryPerformanceFrequency(&value)) return false;
  frequency = value.QuadPart;
  return true;
}
bool Counter(int64_t& counter) {
  LARGE_INTEGER value{};
  if (!QueryPerformanceCounter(&value)) return false;
  counter = value.QuadPart;
  return true;
}
#else
// No window system here: the overlay never gets a frame.
bool ClientSize(void*, int&, int&) { return false; }
bool Frequency(int64_t&) { return false; }
bool Counter(int64_t&) { return false; }
#endif

}  // namespace

const OverlayPlatform& SystemOverlayPlatform() {
  static const OverlayPlatform platform{&ClientSize, &Frequency, &Counter};
  return platform;
}

}  // namespace sl
