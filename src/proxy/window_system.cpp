/*
 * Fills the window-system table: on Windows a window's client size comes from GetClientRect and a
 * device context's window from WindowFromDC; elsewhere the size query fails and the lookup gives
 * null.
 */
#include "proxy/window_system.h"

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
#else
bool ClientSize(void*, uint32_t*, uint32_t*) { return false; }
void* FromDC(void*) { return nullptr; }
#endif
}  // namespace

WindowSystem& Windows() {
  static WindowSystem table{&ClientSize, &FromDC};
  return table;
}

}  // namespace sl
