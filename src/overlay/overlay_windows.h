#pragma once
// Every window of the overlay, in the order they are drawn, one line each: adding a window is a
// line here and its drawing function. The list makes the windows' open flags (fields of
// OverlayState), the main menu (each menu where its first item stands, its items in list order)
// and the drawing order (DrawOverlayWindows).
//
//   X(owner, flag, atStart, menu, item, shown, draw)
//   owner   Overlay: `flag` is a field of OverlayState, starting as `atStart`;
//           Stereo: `flag` is a switch of StereoState, flipped by the hotkeys (`atStart` is `_`);
//           None: no flag, the window is drawn whenever `shown` allows (`flag` only names it).
//   menu, item  the main-menu item that toggles the flag, or nullptr, nullptr.
//   shown   when the window is drawn at all (OverlayWindowShown): kWhileVisible (F10 shows the
//           overlay; the chain of such windows stops where it is hidden), kWhileVisibleWithDepth3D
//           (also needs 3DPostEffect, and so does its menu item), kAlways, kInDevMode,
//           kWhileVrHasInput (the VR module says its set-up controls have the input).
//   draw    void(bool& open): draws the window, nothing while `open` is false; its close control
//           clears `open`. Windows whose functions take other arguments are reached by a lambda.
#define SL_OVERLAY_WINDOWS(X)                                                                                     \
  X(Overlay, depthEditorOpen, false, "Stereo 3D", "Depth3D - Depth Editor", kWhileVisibleWithDepth3D,             \
    [](bool& open) { DrawDepthEditor(open, DepthCandidates()); })                                                 \
  X(Overlay, depthShaderEditorOpen, false, "Stereo 3D", "Depth3D - Shader Editor", kWhileVisibleWithDepth3D,      \
    DrawDepth3DShaderEditor)                                                                                      \
  X(Overlay, shaderManagerOpen, false, "Stereo 3D", "Shader Manager", kWhileVisible, DrawShaderManager)           \
  X(Overlay, originalShadersViewerOpen, false, "Stereo 3D", "Original Shaders Viewer", kWhileVisible,             \
    DrawOriginalShadersViewer)                                                                                    \
  X(Overlay, replacedShadersEditorOpen, false, "Stereo 3D", "Replaced Shaders Editor", kWhileVisible,             \
    DrawReplacedShadersEditor)                                                                                    \
  X(Overlay, frameAnalysisAsked, false, "Stereo 3D", "Frame Analysis (record the next pair)", kWhileVisible,      \
    AskFrameAnalysis)                                                                                             \
  X(Stereo, statsVisible, _, nullptr, nullptr, kAlways, [](bool& open) { DrawRenderStats(open); })                \
  X(Stereo, shortcutsVisible, _, nullptr, nullptr, kAlways, [](bool& open) { DrawShortcutKeys(open); })           \
  X(Overlay, settingsEditorOpen, false, "Configuration Files", "Open Stereoloom.ini (config)", kWhileVisible,     \
    DrawSettingsEditor)                                                                                           \
  X(Overlay, logViewerOpen, false, "Configuration Files", "Open Stereoloom.ini (log)", kWhileVisible,             \
    DrawLogViewer)                                                                                                \
  X(Overlay, aboutOpen, true, "Info", "About", kInDevMode,                                                        \
    [](bool& open) { DrawWelcome(open, GetOverlayState().overlayVisible); })                                     \
  X(None, shaderEditors, _, nullptr, nullptr, kInDevMode, DrawShaderEditors)                                      \
  X(None, vrControlsNotice, _, nullptr, nullptr, kWhileVrHasInput, [](bool&) { DrawVRControlsNotice(); })

namespace sl {

enum class OverlayWindowShown { kWhileVisible, kWhileVisibleWithDepth3D, kAlways, kInDevMode, kWhileVrHasInput };

}  // namespace sl
