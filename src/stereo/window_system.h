#pragma once
// The few window-system calls the portable stereo code makes, as a table that the Windows
// build fills with the real functions and tests fill with fakes.

#include <cstdint>

namespace sl {

struct WindowSystem {
  // Client size of an HWND; false for no window.
  bool (*clientSize)(void* window, uint32_t* width, uint32_t* height);
  // WindowFromDC.
  void* (*windowFromDC)(void* dc);
  // GetAncestor(GA_ROOT): the top-level window a child window belongs to (itself for a
  // top-level window, null for no window).
  void* (*rootWindow)(void* window);
  // Whether the pixel format of `dc` has a back buffer; true when it cannot be told.
  bool (*doubleBuffered)(void* dc);
};

WindowSystem& Windows();

}  // namespace sl
