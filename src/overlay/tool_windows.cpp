#include "overlay/tool_windows.h"

#include "depth3d/depth_sources.h"
#include "overlay/overlay_frame.h"
#include "overlay/shader_windows.h"

namespace sl {

void ResetEditorWindowsForTesting();

namespace {

void DrawDepthEditorOfTable(bool& open) { DrawDepthEditor(open, DepthCandidates()); }

}  // namespace

void InstallToolWindows() {
  SetToolWindow(ToolWindow::DepthEditor, &DrawDepthEditorOfTable);
  SetToolWindow(ToolWindow::DepthShaderEditor, &DrawDepth3DShaderEditor);
  SetToolWindow(ToolWindow::ShaderManager, &DrawShaderManager);
  SetToolWindow(ToolWindow::OriginalShadersViewer, &DrawOriginalShadersViewer);
  SetToolWindow(ToolWindow::ReplacedShadersEditor, &DrawReplacedShadersEditor);
  SetToolWindow(ToolWindow::SettingsEditor, &DrawSettingsEditor);
  SetToolWindow(ToolWindow::LogViewer, &DrawLogViewer);
  SetToolWindow(ToolWindow::ShaderEditors, &DrawShaderEditors);
}

void ResetToolWindowsForTesting() {
  ResetEditorWindowsForTesting();
  ResetShaderWindowsForTesting();
  SetDepthEditorActionsForTesting(nullptr);
}

}  // namespace sl
