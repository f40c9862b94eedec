/*
 * Builds the one WindowSystem table on first use. On Windows it points at the Win32 calls.
 * Elsewhere it reports no size and no window, treats a window as its own root, and assumes double
 * buffering.
 */
#include "stereo/window_system.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace sl {
namespace {
#ifdef _WIN32
bool ClientSize(void* window, uint32_t* width, uint32_t* height) {
  RECT rect;
  if (!window || !GetClientRect(static_cast<HWND>(window), &rect)) return false;
  *width = static_cast<uint32_t>(rect.right - rect.left);
  *height = static_cast<uint32_t>(rect.bottom - rect.top);
  return true;
}
void* FromDC(void* dc) { return WindowFromDC(static_cast<HDC>(dc)); }
void* Root(void* window) { return GetAncestor(static_cast<HWND>(window), GA_ROOT); }
bool DoubleBuffered(void* dc) {
  HDC hdc = static_cast<HDC>(dc);
  PIXELFORMATDESCRIPTOR pfd = {};
  int format = GetPixelFormat(hdc);
  // No pixel format, or a failed description, counts as double-buffered. Only a described format
  // lacking PFD_DOUBLEBUFFER gives false.
  if (format <= 0 || !DescribePixelFormat(hdc, format, sizeof pfd, &pfd)) return true;
  return (pfd.dwFlags & PFD_DOUBLEBUFFER) != 0;
}
#else
bool ClientSize(void*, uint32_t*, uint32_t*) { return false; }
void* FromDC(void*) { return nullptr; }
void* Root(void* window) { return window; }
bool DoubleBuffered(void*) { return true; }
#endif
}  // namespace

WindowSystem& Windows() {
  static WindowSystem table{&ClientSize, &FromDC, &Root, &DoubleBuffered};
  return table;
}

}  // namespace sl
