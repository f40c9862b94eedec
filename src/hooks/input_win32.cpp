// Input redirection on Windows: the user32 functions it detours, their replacements, and the
// window-system calls behind InputSystem.
#include <windows.h>

#include <atomic>
#include <string>

#include "hooks/hook_engine.h"
#include "hooks/input.h"
#include "settings/render_modes.h"
#include "settings/settings.h"

namespace sl {
namespace {

// Holds the pointer that Hook receives from CreateHookByName. The replacements call the user32
// function through it, so the call does not re-enter the replacement; it stays null until Hook has
// run.
template <typename Fn>
struct Real {
  Fn function = nullptr;
};

// The replacements below call these without checking for null. Only the cursorPos function in
// FillInputSystem falls back to the plain call when its pointer is unset.
Real<BOOL(WINAPI*)(LPMSG, HWND, UINT, UINT)> getMessageA, getMessageW;
Real<BOOL(WINAPI*)(LPMSG, HWND, UINT, UINT, UINT)> peekMessageA, peekMessageW;
Real<BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM)> postMessageA, postMessageW;
Real<BOOL(WINAPI*)(int, int)> setCursorPos;
Real<BOOL(WINAPI*)(LPPOINT)> getCursorPos;
Real<BOOL(WINAPI*)(PCRAWINPUTDEVICE, UINT, UINT)> registerRawInputDevices;
Real<UINT(WINAPI*)(HRAWINPUT, UINT, LPVOID, PUINT, UINT)> getRawInputData;

InputMessage FromMsg(const MSG& msg) {
  InputMessage m;
  m.window = msg.hwnd;
  m.message = msg.message;
  m.wParam = msg.wParam;
  m.lParam = msg.lParam;
  m.x = msg.pt.x;
  m.y = msg.pt.y;
  return m;
}

// The lambdas capture nothing, so they convert to the plain function pointers MessageSlot expects.
// write changes only the message number, leaving the window, parameters and point as the real call
// delivered them.
MessageSlot SlotOf(LPMSG msg) {
  MessageSlot slot;
  slot.msg = msg;
  slot.read = [](const void* p, InputMessage& out) { out = FromMsg(*static_cast<const MSG*>(p)); };
  slot.write = [](void* p, uint32_t message) { static_cast<MSG*>(p)->message = message; };
  return slot;
}

// The result decides whether `msg` holds a message at all; only then is it read.
BOOL AfterGet(BOOL result, LPMSG msg) {
  // No exception may unwind into the game's message loop. On any failure the real result goes back
  // unchanged and the message is left unfiltered.
  try {
    return FilterGetMessage(result, SlotOf(msg));
  } catch (...) {
    return result;
  }
}

BOOL AfterPeek(BOOL result, LPMSG msg, UINT remove) {
  try {
    return FilterPeekMessage(result, SlotOf(msg), remove);
  } catch (...) {
    return result;
  }
}

// The real call runs first, so the MSG is inspected only after user32 has decided whether it
// filled it.
BOOL WINAPI HookGetMessageA(LPMSG msg, HWND window, UINT first, UINT last) {
  return AfterGet(getMessageA.function(msg, window, first, last), msg);
}
BOOL WINAPI HookGetMessageW(LPMSG msg, HWND window, UINT first, UINT last) {
  return AfterGet(getMessageW.function(msg, window, first, last), msg);
}
BOOL WINAPI HookPeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
  // The filter also gets the removal flags, so it can tell a peek that leaves the message queued
  // from one that takes it.
  return AfterPeek(peekMessageA.function(msg, window, first, last, remove), msg, remove);
}
BOOL WINAPI HookPeekMessageW(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
  return AfterPeek(peekMessageW.function(msg, window, first, last, remove), msg, remove);
}

// If the decision throws, the post goes through as the game asked.
bool PostAllowed(UINT message) {
  try {
    return ShouldPost(message);
  } catch (...) {
    return true;
  }
}

// A dropped post still reports TRUE, so the caller behaves as if it had been queued.
BOOL WINAPI HookPostMessageA(HWND window, UINT message, WPARAM w, LPARAM l) {
  return PostAllowed(message) ? postMessageA.function(window, message, w, l) : TRUE;
}
BOOL WINAPI HookPostMessageW(HWND window, UINT message, WPARAM w, LPARAM l) {
  return PostAllowed(message) ? postMessageW.function(window, message, w, l) : TRUE;
}

// A held position returns TRUE without moving the real cursor. An exception falls through to the
// real call.
BOOL WINAPI HookSetCursorPos(int x, int y) {
  try {
    if (HoldCursor(x, y)) return TRUE;
  } catch (...) {
  }
  return setCursorPos.function(x, y);
}

// A null point never reaches HeldCursor; the real function receives it exactly as given.
BOOL WINAPI HookGetCursorPos(LPPOINT point) {
  try {
    int32_t x = 0, y = 0;
    if (point && HeldCursor(&x, &y)) {
      point->x = x;
      point->y = y;
      return TRUE;
    }
  } catch (...) {
  }
  return getCursorPos.function(point);
}

// Each device is noted separately, before the real registration and whether or not it succeeds. A
// null array or a size below RAWINPUTDEVICE skips the noting but still forwards the call.
BOOL WINAPI HookRegisterRawInputDevices(PCRAWINPUTDEVICE devices, UINT count, UINT size) {
  try {
    for (UINT i = 0; devices && size >= sizeof(RAWINPUTDEVICE) && i < count; ++i) {
      const RawDevice device{devices[i].usUsagePage, devices[i].usUsage, devices[i].dwFlags, devices[i].hwndTarget};
      NoteRawInputRegistration(&device, 1);
    }
  } catch (...) {
  }
  return registerRawInputDevices.function(devices, count, size) ? TRUE : FALSE;
}

// The handle crosses into the portable code as an integer. An exception there hands the read to
// the real function unchanged.
UINT WINAPI HookGetRawInputData(HRAWINPUT handle, UINT command, LPVOID data, PUINT size, UINT headerSize) {
  try {
    return GetRawInputDataHook(reinterpret_cast<uintptr_t>(handle), command, data, size, headerSize);
  } catch (...) {
    return getRawInputData.function(handle, command, data, size, headerSize);
  }
}

// The real functions behind InputSystem.
uint32_t RealGetRawInputData(uint64_t handle, uint32_t command, void* data, uint32_t* size, uint32_t headerSize) {
  return getRawInputData.function(reinterpret_cast<HRAWINPUT>(static_cast<uintptr_t>(handle)), command, data,
                                  reinterpret_cast<PUINT>(size), headerSize);
}

// The raw-input handle travels in lParam with wParam 0, the same shape as a WM_INPUT the system
// sends.
bool PostRawInput(void* window, uint64_t handle) {
  return PostMessageW(static_cast<HWND>(window), WM_INPUT, 0, static_cast<LPARAM>(handle)) != FALSE;
}

// On failure the caller's coordinates are left untouched.
bool ScreenToClientPoint(void* window, int32_t* x, int32_t* y) {
  POINT p = {*x, *y};
  if (!ScreenToClient(static_cast<HWND>(window), &p)) return false;
  *x = p.x;
  *y = p.y;
  return true;
}

// Packs the visitor and its context into the single LPARAM that EnumChildWindows forwards. It
// lives on EnumChildren's stack, which holds because EnumChildWindows returns only after the last
// callback.
struct ChildVisit {
  bool (*visit)(void*, void*);
  void* context;
};

// FALSE from the visitor stops the enumeration.
BOOL CALLBACK VisitChild(HWND child, LPARAM param) {
  auto* v = reinterpret_cast<ChildVisit*>(param);
  return v->visit(child, v->context) ? TRUE : FALSE;
}

void EnumChildren(void* window, bool (*visit)(void*, void*), void* context) {
  ChildVisit v{visit, context};
  EnumChildWindows(static_cast<HWND>(window), &VisitChild, reinterpret_cast<LPARAM>(&v));
}

// Flags 0. The result is the ToAscii count: 0 for no character, 1 or 2 for characters packed into
// the bytes of word, negative for a dead key.
int ToAsciiKey(uint32_t vk, uint32_t scan, const uint8_t* keys, uint16_t* out) {
  WORD word = 0;
  const int n = ToAscii(vk, scan, keys, &word, 0);
  *out = word;
  return n;
}

// Runs from both install functions. Every assignment is the same each time, and
// realGetRawInputData is set only by InstallRawInputHooks.
void FillInputSystem() {
  InputSystem& sys = Input();
  sys.screenToClient = &ScreenToClientPoint;
  sys.enumChildWindows = &EnumChildren;
  sys.keyState = [](int vk) -> int16_t { return GetKeyState(vk); };
  sys.asyncKeyState = [](int vk) -> int16_t { return GetAsyncKeyState(vk); };
  sys.toAscii = &ToAsciiKey;
  // Map type 0 turns a virtual-key code into its scan code.
  sys.mapVirtualKey = [](uint32_t vk) -> uint32_t { return MapVirtualKeyW(vk, 0); };
  sys.releaseCursorClip = [] { ClipCursor(nullptr); };
  // A clip equal to the virtual desktop counts as no clip. With two 1920x1080 monitors side by
  // side, a clip of (0, 0, 3840, 1080) returns false.
  sys.cursorClip = [](int32_t rect[4]) {
    RECT clip = {};
    if (!GetClipCursor(&clip)) return false;
    const RECT desktop = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                          GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                          GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    if (EqualRect(&clip, &desktop)) return false;  // free: nothing to put back
    rect[0] = clip.left, rect[1] = clip.top, rect[2] = clip.right, rect[3] = clip.bottom;
    return true;
  };
  sys.setCursorClip = [](const int32_t rect[4]) {
    const RECT clip = {rect[0], rect[1], rect[2], rect[3]};
    ClipCursor(&clip);
  };
  sys.cursorPos = [](int32_t* x, int32_t* y) {
    POINT p = {};
    // Once the hook exists, its trampoline gives the real position rather than a held one. Before
    // that, the plain call is the real one.
    if (!(getCursorPos.function ? getCursorPos.function(&p) : GetCursorPos(&p))) return false;
    *x = p.x;
    *y = p.y;
    return true;
  };
  sys.postRawInput = &PostRawInput;
}

// Loads user32 by its full system-directory path. A result of 0 is a failure, and one of MAX_PATH
// or more is the size the buffer would have needed.
HMODULE SystemUser32() {
  char folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  return LoadLibraryA((std::string(folder, length) + "\\user32.dll").c_str());
}

// True when the hook was created (it goes live at the next EnableAllHooks).
template <typename Fn>
bool Hook(HMODULE module, const char* name, Fn replacement, Real<Fn>& real) {
  // The result lets InstallRawInputHooks publish realGetRawInputData only for a hook that was
  // created; the message hooks ignore it.
  void* out = nullptr;
  const hooks::HookStatus status =
      hooks::Engine().CreateHookByName(&out, module, name, reinterpret_cast<void*>(replacement));
  real.function = reinterpret_cast<Fn>(out);
  return status == hooks::HookStatus::kOk;
}

}  // namespace

// The first caller installs. A second caller returns at once, even while the first is still
// installing.
void InstallMessageHooks() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  FillInputSystem();
  hooks::Engine().Initialize();
  // Without user32 no hook is created, but EnableAllHooks still runs.
  if (HMODULE user32 = SystemUser32()) {
    Hook(user32, "GetMessageA", &HookGetMessageA, getMessageA);
    Hook(user32, "GetMessageW", &HookGetMessageW, getMessageW);
    Hook(user32, "PeekMessageA", &HookPeekMessageA, peekMessageA);
    Hook(user32, "PeekMessageW", &HookPeekMessageW, peekMessageW);
    Hook(user32, "PostMessageA", &HookPostMessageA, postMessageA);
    Hook(user32, "PostMessageW", &HookPostMessageW, postMessageW);
    Hook(user32, "SetCursorPos", &HookSetCursorPos, setCursorPos);
    Hook(user32, "GetCursorPos", &HookGetCursorPos, getCursorPos);
  }
  hooks::Engine().EnableAllHooks();
}

void InstallRawInputHooks() {
  // The mode is set on every call, before the installed check, so later calls update it even after
  // the hooks exist.
  const WrapperSettings& settings = CurrentSettings();
  SetMouseSyncMode(!Is3DVision(settings.RenderMode) ? settings.RenderModeMouseSync : settings.MouseSyncMode);
  static std::atomic<bool> installed{false};
  // With mode 0 the flag stays unset, so a later call with a nonzero mode can still install.
  if (MouseSyncMode() == 0 || installed.exchange(true)) return;
  // The message hooks see which window each WM_INPUT went to: held records go back there.
  InstallMessageHooks();
  FillInputSystem();
  hooks::Engine().Initialize();
  if (HMODULE user32 = SystemUser32()) {
    Hook(user32, "RegisterRawInputDevices", &HookRegisterRawInputDevices, registerRawInputDevices);
    // Only a hooked GetRawInputData is read around its replacement.
    if (Hook(user32, "GetRawInputData", &HookGetRawInputData, getRawInputData))
      Input().realGetRawInputData = &RealGetRawInputData;
  }
  hooks::Engine().EnableAllHooks();
}

}  // namespace sl
