#include "overlay/overlay_frame.h"

#include <imgui.h>

#include "overlay/info_windows.h"
#include "present/display_modules.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

ToolWindowDraw& Drawer(ToolWindow window) {
  static ToolWindowDraw drawers[static_cast<int>(ToolWindow::Count)] = {};
  return drawers[static_cast<int>(window)];
}

void DrawTool(ToolWindow window, bool& open) {
  if (!open) return;
  if (ToolWindowDraw draw = Drawer(window)) draw(open);
}

void DrawMainMenu(OverlayState& overlay, bool postEffect) {
  if (!ImGui::BeginMainMenuBar()) return;
  if (ImGui::BeginMenu("Stereo 3D")) {
    if (postEffect) {
      ImGui::MenuItem("Depth3D - Depth Editor", nullptr, &overlay.depthEditorOpen);
      ImGui::MenuItem("Depth3D - Shader Editor", nullptr, &overlay.depthShaderEditorOpen);
    }
    ImGui::MenuItem("Shader Manager", nullptr, &overlay.shaderManagerOpen);
    ImGui::MenuItem("Original Shaders Viewer", nullptr, &overlay.originalShadersViewerOpen);
    ImGui::MenuItem("Replaced Shaders Editor", nullptr, &overlay.replacedShadersEditorOpen);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Configuration Files")) {
    ImGui::MenuItem("Open Stereoloom.ini (config)", nullptr, &overlay.settingsEditorOpen);
    ImGui::MenuItem("Open Stereoloom.ini (log)", nullptr, &overlay.logViewerOpen);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Info")) {
    ImGui::MenuItem("About", nullptr, &overlay.aboutOpen);
    ImGui::EndMenu();
  }
  ImGui::EndMainMenuBar();
}

}  // namespace

void SetToolWindow(ToolWindow window, ToolWindowDraw draw) { Drawer(window) = draw; }

void DrawOverlayWindows(OverlayState& overlay, const WrapperSettings& settings) {
  // The key thread may hide the overlay at any moment: the tool windows stop at the first
  // point where it is hidden.
  auto visible = [&] { return overlay.overlayVisible.load(); };
  const bool postEffect = settings._3DPostEffect;
  if (visible()) DrawMainMenu(overlay, postEffect);

  if (postEffect && visible()) DrawTool(ToolWindow::DepthEditor, overlay.depthEditorOpen);
  if (postEffect && visible()) DrawTool(ToolWindow::DepthShaderEditor, overlay.depthShaderEditorOpen);
  if (visible()) DrawTool(ToolWindow::ShaderManager, overlay.shaderManagerOpen);
  if (visible()) DrawTool(ToolWindow::OriginalShadersViewer, overlay.originalShadersViewerOpen);
  if (visible()) DrawTool(ToolWindow::ReplacedShadersEditor, overlay.replacedShadersEditorOpen);

  const StereoState& state = GetStereoState();
  DrawRenderStats(state.statsVisible);
  DrawShortcutKeys(state.shortcutsVisible);

  if (visible()) DrawTool(ToolWindow::SettingsEditor, overlay.settingsEditorOpen);
  if (visible()) DrawTool(ToolWindow::LogViewer, overlay.logViewerOpen);

  if (settings.DevMode) {
    DrawWelcome(overlay.aboutOpen, visible());
    bool editors = true;
    DrawTool(ToolWindow::ShaderEditors, editors);
  }
  // The VR thread's last answer of the module's IsVRSetupControls.
  if (GetVrModule().vrSetupControlsActive.load()) DrawVRControlsNotice();
}

}  // namespace sl
