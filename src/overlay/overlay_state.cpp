#include "overlay/overlay_state.h"

#include "stereo/stereo_state.h"

namespace sl {
namespace {

void Flip(std::atomic<bool>& flag) {
  bool seen = flag.load();
  while (!flag.compare_exchange_weak(seen, !seen)) {
  }
}

}  // namespace

OverlayState& GetOverlayState() {
  static OverlayState state;
  return state;
}

void ToggleOverlayMenu() { Flip(GetOverlayState().overlayVisible); }
void ToggleRenderStats() { Flip(GetStereoState().statsVisible); }
void ToggleShortcutKeys() { Flip(GetStereoState().shortcutsVisible); }

void ResetOverlayStateForTesting() {
  OverlayState& state = GetOverlayState();
  state.overlayVisible = false;
  state.depthEditorOpen = state.depthShaderEditorOpen = false;
  state.shaderManagerOpen = state.originalShadersViewerOpen = state.replacedShadersEditorOpen = false;
  state.settingsEditorOpen = state.logViewerOpen = false;
  state.aboutOpen = true;
}

}  // namespace sl
