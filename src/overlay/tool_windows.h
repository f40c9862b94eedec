#pragma once
// The overlay's tool windows: the depth editor, the Depth3D shader editor, the settings
// editor, the log viewer, and the shader manager windows with their shader editors. Each
// Draw* returns at once while its flag is false and binds its close control to the flag.

#include <cstdint>
#include <string>

#include <imgui.h>

namespace sl {

class DepthCandidateTable;

inline const ImVec4 kToolAccent(0.70980394f, 0.9019608f, 0.11372549f, 1.0f);
inline const ImVec4 kToolRed(1, 0, 0, 1);
inline const ImVec4 kToolGreen(0, 1, 0, 1);

// Size and position set once, then Begin. False, with the window already ended, when it is
// collapsed: the caller draws nothing more (otherwise it calls ImGui::End()).
bool BeginToolWindow(const char* title, bool* open, ImVec2 size, ImVec2 pos);

// The render size the windows are placed by.
float ToolWidth();
float ToolHeight();

void DrawDepthEditor(bool& open, const DepthCandidateTable& table);
void DrawDepth3DShaderEditor(bool& open);
void DrawSettingsEditor(bool& open);
void DrawLogViewer(bool& open);

// "Shader Compile Error!" while `flag` is set; the flag is raised whenever an error text is
// waiting. OK empties the texts.
void DrawCompileErrorWindow(bool& flag, bool withLinkErrors);

// At most the last `maxBytes` of a file; false (out untouched) when it cannot be read.
bool ReadFileTail(const std::string& path, size_t maxBytes, std::string* out);
inline constexpr size_t kLogTailBytes = 262144;

// What the depth windows do outside ImGui, replaced by tests.
struct DepthEditorActions {
  void (*renderViewDepth)(uint32_t name);     // the preview pass into depthViewColorTex
  void (*checkGLError)(const char* context);
  void (*requestShaderRebuild)();             // all five Depth3D programs at the next swap
};
void SetDepthEditorActionsForTesting(const DepthEditorActions* actions);  // null: the real ones

// Forgets the windows' state (texts, selections, flags).
void ResetToolWindowsForTesting();

}  // namespace sl
