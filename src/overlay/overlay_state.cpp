/*
 * Holds the single overlay state and flips the switches the three fixed keys toggle, two of which
 * live in StereoState.
 */
#include "overlay/overlay_state.h"

#include "stereo/stereo_state.h"

namespace sl {
namespace {

void Flip(std::atomic<bool>& flag) {
  bool seen = flag.load();
  // On failure `seen` is reloaded, so each call inverts whatever value it finds, even while
  // another flip runs.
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
#define SL_OVERLAY_RESET_Overlay(flag, atStart) state.flag = atStart;
#define SL_OVERLAY_RESET_Stereo(flag, atStart)
#define SL_OVERLAY_RESET_None(flag, atStart)
#define SL_OVERLAY_RESET(owner, flag, atStart, menu, item, shown, draw) SL_OVERLAY_RESET_##owner(flag, atStart)
  // Only Overlay-owned entries expand to an assignment, so aboutOpen goes back to true while
  // StereoState's switches stay untouched.
  SL_OVERLAY_WINDOWS(SL_OVERLAY_RESET)
}

}  // namespace sl
