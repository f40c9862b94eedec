// The Windows side of the polling threads' input: the keyboard through GetAsyncKeyState,
// controller 0 through XInput (loaded from the system directory).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <xinput.h>

#include <initializer_list>

#include "controls/hotkeys.h"
#include "controls/monitor_threads.h"

namespace sl {
namespace {

int16_t AsyncKeyState(int key) { return GetAsyncKeyState(key); }

// The physical key state: a background thread has no input queue of its own, so GetKeyState
// would report the keys its own (empty) queue saw.
bool KeyIsDown(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

using XInputGetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
XInputGetStateFn xinputGetState = nullptr;

bool ControllerZero(PadState* state) {
  if (!xinputGetState) return false;
  XINPUT_STATE raw = {};
  if (xinputGetState(0, &raw) != ERROR_SUCCESS) return false;
  state->buttons = raw.Gamepad.wButtons;
  state->leftTrigger = raw.Gamepad.bLeftTrigger;
  state->rightTrigger = raw.Gamepad.bRightTrigger;
  return true;
}

uint32_t Ticks() { return GetTickCount(); }

void BindInput() {
  for (const wchar_t* name : {L"xinput1_4.dll", L"xinput9_1_0.dll"}) {
    if (HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      xinputGetState = reinterpret_cast<XInputGetStateFn>(GetProcAddress(module, "XInputGetState"));
      if (xinputGetState) break;
    }
  }
  HotkeyInput& input = HotkeyInputs();
  input.asyncKeyState = &AsyncKeyState;
  input.keyDown = &KeyIsDown;
  input.padState = &ControllerZero;
  input.tickCount = &Ticks;
}

}  // namespace

MonitorInput& MonitorThreadInput() {
  static MonitorInput input{&BindInput};
  return input;
}

}  // namespace sl
