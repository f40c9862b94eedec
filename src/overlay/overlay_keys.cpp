/*
 * Each call samples three keys and calls a key's toggle only on a press, down now but up at the
 * previous call; the last seen states live in a static table.
 */
#include "overlay/overlay_keys.h"

#include "overlay/overlay_state.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace sl {

void PollOverlayKeys(KeyDownQuery isDown, bool devMode) {
  struct Key {
    int code;
    void (*toggle)();
    bool down;
  };
  static Key keys[] = {{0x79, &ToggleOverlayMenu, false}, {0x7B, &ToggleRenderStats, false},
                       {0x24, &ToggleShortcutKeys, false}};
  for (Key& key : keys) {
    const bool down = isDown(key.code);
    // The menu key's state is still recorded outside developer mode, so switching developer mode
    // on never turns a held key into a press.
    if (down && !key.down && (key.code != 0x79 || devMode)) key.toggle();
    key.down = down;
  }
}

bool SystemKeyDown(int virtualKey) {
#ifdef _WIN32
  return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
#else
  (void)virtualKey;
  return false;
#endif
}

}  // namespace sl
