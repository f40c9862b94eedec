#pragma once
// The overlay's process-wide state: whether the menu and tool windows are shown, and the open
// flag of every window. The flags survive a presenter rebuild (only the ImGui context is made
// anew). The information windows' own flags, statsVisible and shortcutsVisible, live in
// StereoState next to the other hotkey switches.

#include <atomic>

namespace sl {

struct OverlayState {
  // F10: the menu bar, the open tool windows and ImGui's own cursor. Written by the key thread,
  // read once per frame by DrawOverlay.
  std::atomic<bool> overlayVisible{false};
  bool depthEditorOpen = false;            // "Depth Editor"
  bool depthShaderEditorOpen = false;      // "Stereo3D Depth Shaders"
  bool shaderManagerOpen = false;          // "Shader Manager"
  bool originalShadersViewerOpen = false;  // "Original Shaders Viewer"
  bool replacedShadersEditorOpen = false;  // "Replaced Shaders Editor"
  bool settingsEditorOpen = false;         // "Stereoloom" (settings file editor)
  bool logViewerOpen = false;              // "Stereoloom LOG"
  bool aboutOpen = true;                   // "Welcome"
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
