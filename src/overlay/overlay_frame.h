#pragma once
// What the overlay draws in one ImGui frame: the main menu while it is visible, then the
// windows of the list in overlay_windows.h, in its order. Inside NewFrame/Render; no OpenGL.

#include <vector>

#include "overlay/overlay_state.h"
#include "settings/settings.h"

namespace sl {

// The main menu bar (only while overlayVisible) and every window, in order.
void DrawOverlayWindows(OverlayState& overlay, const WrapperSettings& settings);

// One item of the main menu: it toggles `flag` and shows it as its check mark.
struct OverlayMenuItem {
  const char* menu;
  const char* item;
  bool* flag;
};
// The items the main menu offers, in order: each menu where its first item stands in the list
// of windows, its items together in list order.
std::vector<OverlayMenuItem> OverlayMenuItems(OverlayState& overlay, const WrapperSettings& settings);

}  // namespace sl
