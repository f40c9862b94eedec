#pragma once
// The overlay's process-wide state: whether the menu and tool windows are shown, and the open
// flags of the windows of the list in overlay_windows.h. The flags survive a presenter rebuild
// (only the ImGui context is made anew). The information windows' own flags, statsVisible and
// shortcutsVisible, live in StereoState next to the other hotkey switches.

#include <atomic>

#include "overlay/overlay_windows.h"

namespace sl {

// The fields of the windows' open flags that the overlay keeps (owner Overlay in the list).
#define SL_OVERLAY_FLAG_FIELD_Overlay(flag, atStart) bool flag = atStart;
#define SL_OVERLAY_FLAG_FIELD_Stereo(flag, atStart)
#define SL_OVERLAY_FLAG_FIELD_None(flag, atStart)
#define SL_OVERLAY_FLAG_FIELD(owner, flag, atStart, menu, item, shown, draw) \
  SL_OVERLAY_FLAG_FIELD_##owner(flag, atStart)

struct OverlayState {
  // F10: the menu bar, the open tool windows and ImGui's own cursor. Written by the key thread,
  // read once per frame by DrawOverlay.
  std::atomic<bool> overlayVisible{false};
  // depthEditorOpen, shaderManagerOpen, ..., aboutOpen: one per window of the list.
  SL_OVERLAY_WINDOWS(SL_OVERLAY_FLAG_FIELD)
  // The VR controls notice follows the VR module's own flag (VrModule::vrSetupControlsActive).
};

OverlayState& GetOverlayState();

// The three fixed overlay keys, called by the key threads (they own the debounce):
// F10 shows or hides the menu and the tool windows (the caller flips the input capture too),
// F12 the rendering statistics, HOME the shortcut list.
void ToggleOverlayMenu();
void ToggleRenderStats();
void ToggleShortcutKeys();

void ResetOverlayStateForTesting();

}  // namespace sl
