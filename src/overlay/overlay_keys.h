#pragma once
// F10, F12 and HOME read at each presented pair, with press detection. Stands in for the
// developer-keyboard and monitor threads until they watch these keys; then they call the
// Toggle functions of overlay_state.h themselves and this goes.

namespace sl {

using KeyDownQuery = bool (*)(int virtualKey);
// F10 only in developer mode.
void PollOverlayKeys(KeyDownQuery isDown, bool devMode);
// The system's key state (GetAsyncKeyState); false off Windows.
bool SystemKeyDown(int virtualKey);

}  // namespace sl
