#pragma once
// What the overlay draws in one ImGui frame: the main menu while it is visible, then the
// windows in their fixed order. Inside NewFrame/Render; no OpenGL.

#include "overlay/overlay_state.h"
#include "settings/settings.h"

namespace sl {

// The tool windows that other parts of the overlay provide; each draws itself while `open`
// and may clear it (its close button).
enum class ToolWindow {
  DepthEditor,            // "Depth Editor"
  DepthShaderEditor,      // "Stereo3D Depth Shaders"
  ShaderManager,          // "Shader Manager"
  OriginalShadersViewer,  // "Original Shaders Viewer"
  ReplacedShadersEditor,  // "Replaced Shaders Editor"
  SettingsEditor,         // "Stereoloom"
  LogViewer,              // "Stereoloom LOG"
  ShaderEditors,          // the open shader editor windows (their own list)
  Count
};
using ToolWindowDraw = void (*)(bool& open);
// Null leaves the window out (until the part that draws it is there).
void SetToolWindow(ToolWindow window, ToolWindowDraw draw);

// The main menu bar (only while overlayVisible) and every window, in order.
void DrawOverlayWindows(OverlayState& overlay, const WrapperSettings& settings);

}  // namespace sl
