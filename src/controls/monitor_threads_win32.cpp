// The Windows side of the polling threads: CreateThread and events, the keyboard through
// GetAsyncKeyState, controller 0 through XInput (loaded from the system directory).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <xinput.h>

#include <initializer_list>

#include "controls/hotkeys.h"
#include "controls/monitor_threads.h"

namespace sl {
namespace {

void* CreateStopEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }
void SetStopEvent(void* event) { SetEvent(static_cast<HANDLE>(event)); }
bool WaitStopEvent(void* event, uint32_t milliseconds) {
  return WaitForSingleObject(static_cast<HANDLE>(event), milliseconds) == WAIT_OBJECT_0;
}
void CloseHandleOf(void* handle) { CloseHandle(static_cast<HANDLE>(handle)); }

struct Start {
  void (*body)(void*);
  void* context;
};

DWORD WINAPI ThreadMain(LPVOID parameter) {
  Start start = *static_cast<Start*>(parameter);
  delete static_cast<Start*>(parameter);
  start.body(start.context);
  return 0;  // straight back into the system: no code of ours runs after the end signal
}

void* StartThread(void (*body)(void*), void* context) {
  auto* start = new Start{body, context};
  HANDLE thread = CreateThread(nullptr, 0, &ThreadMain, start, 0, nullptr);
  if (!thread) delete start;
  return thread;
}

// A thread's own end signal, or its handle when the system has already ended it. Waiting for
// the handle alone would deadlock inside the library's detach, where a live thread cannot end.
int WaitThreadEnd(void* thread, void* ended, uint32_t milliseconds) {
  HANDLE handles[2] = {static_cast<HANDLE>(ended), static_cast<HANDLE>(thread)};
  switch (WaitForMultipleObjects(2, handles, FALSE, milliseconds)) {
    case WAIT_OBJECT_0: return 1;
    case WAIT_OBJECT_0 + 1: return 2;
    default: return 0;
  }
}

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

ThreadSystem& MonitorThreadSystem() {
  static ThreadSystem system{&CreateStopEvent, &SetStopEvent, &WaitStopEvent, &CloseHandleOf,
                             &StartThread,     &WaitThreadEnd, &CloseHandleOf, &BindInput};
  return system;
}

}  // namespace sl
