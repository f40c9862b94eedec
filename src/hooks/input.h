#pragma once
// Input redirection. The library owns no window: the overlay reads the keyboard and mouse from
// the game's own message stream (the user32 message functions are hooked), and while it has
// captured the mouse or the keyboard those messages reach the game as WM_NULL. Separately, in
// alternate-frame stereo with mouse synchronisation, raw mouse input is held back and handed
// to the game only during the frames of one eye, so the camera does not move within a pair.
//
// Lock order: the queue lock may be held while taking the input lock, never the reverse.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace sl {

// Keyboard and mouse state of one window, written by the message hooks, read by the overlay.
// State bytes as in the Windows keyboard-state array: 0x80 down, 0x08 changed this frame,
// 0x01 toggled on. The capture switches are flipped by the overlay's key thread while the
// message hooks read them on the threads that pump messages.
struct InputClass {
  void* window = nullptr;
  std::atomic<uint8_t> mouseCaptured{0};
  std::atomic<uint8_t> keyboardCaptured{0};
  uint8_t keys[256] = {};
  uint8_t mouseButtons[5] = {};
  int16_t wheel = 0;
  int32_t mouseX = 0, mouseY = 0;
  int32_t prevMouseX = 0, prevMouseY = 0;
  uint64_t frameCount = 0;

  bool IsKeyDown(int vk) const { return vk >= 0 && vk < 256 && (keys[vk] & 0x80); }
  bool WasKeyPressed(int vk) const { return vk >= 0 && vk < 256 && (keys[vk] & 0x88) == 0x88; }
  bool IsMouseButtonDown(int i) const { return i >= 0 && i < 5 && (mouseButtons[i] & 0x80); }
  char KeyToChar(int vk) const;
  void SetMouseCapture(bool on);
  void SetKeyboardCapture(bool on) { keyboardCaptured = on; }
  void NewFrame();
};

// What the overlay asks of input: the capture switches and state of its window. The overlay
// reads this reference (PresenterWindowInput) every frame and toggles capture with F10 from the key
// thread, while the presenter's creation replaces it: it is read and replaced under the
// input lock.
std::shared_ptr<InputClass> GetInputForWindow(void* window);
std::shared_ptr<InputClass> PresenterWindowInput();
bool AnyMouseCapture();
void ClearInputTables();
// The presenter's creation: in developer mode, the message hooks and the overlay's state of
// the presenter window (OverlayInput). The teardown calls ClearInputTables.
void StartOverlayInput(void* window);

// The window-system calls input redirection makes; Windows fills it, tests fill fakes.
struct InputSystem {
  bool (*screenToClient)(void* window, int32_t* x, int32_t* y) = nullptr;
  // Calls `visit` for each child window of `window` until it returns false.
  void (*enumChildWindows)(void* window, bool (*visit)(void* child, void* context), void* context) = nullptr;
  int16_t (*keyState)(int vk) = nullptr;
  int16_t (*asyncKeyState)(int vk) = nullptr;
  int (*toAscii)(uint32_t vk, uint32_t scanCode, const uint8_t* keys, uint16_t* out) = nullptr;
  uint32_t (*mapVirtualKey)(uint32_t vk) = nullptr;
  void (*releaseCursorClip)() = nullptr;
  // The cursor's clip rectangle (left, top, right, bottom); false when the cursor is free
  // (no clip, or one covering the whole desktop).
  bool (*cursorClip)(int32_t rect[4]) = nullptr;
  // Clips the cursor to `rect`, through the real function.
  void (*setCursorClip)(const int32_t rect[4]) = nullptr;
  // The real cursor position in screen coordinates, bypassing the GetCursorPos hook.
  bool (*cursorPos)(int32_t* x, int32_t* y) = nullptr;
  // The real GetRawInputData, bypassing its hook; null while it is not hooked.
  uint32_t (*realGetRawInputData)(uint64_t handle, uint32_t command, void* data, uint32_t* size,
                                  uint32_t headerSize) = nullptr;
  // PostMessageW(window, WM_INPUT, 0, handle) through the real function.
  bool (*postRawInput)(void* window, uint64_t handle) = nullptr;
};
InputSystem& Input();

inline constexpr uint32_t kWmNull = 0x0000, kWmInput = 0x00FF, kWmKeyFirst = 0x0100, kWmKeyLast = 0x0109;
inline constexpr uint32_t kWmMouseFirst = 0x0200, kWmMouseLast = 0x020E, kWmMouseMove = 0x0200;
inline constexpr uint32_t kRidInput = 0x10000003, kRidHeader = 0x10000005;
inline constexpr uint32_t kRawFailed = 0xFFFFFFFFu;
inline constexpr size_t kRawHeaderSize = 24, kRawRecordSize = 48;
inline constexpr uint32_t kPmRemove = 0x0001;

// One message as the hooks see it (MSG without its time); the point is in screen coordinates.
struct InputMessage {
  void* window = nullptr;
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  int32_t x = 0, y = 0;
};

// The caller's message structure as the replacements reach it. A failed GetMessage (-1: an
// invalid window or pointer) or an empty PeekMessage wrote nothing there, so it is read and
// written only after the real call's result says a message was delivered.
struct MessageSlot {
  void* msg = nullptr;
  void (*read)(const void* msg, InputMessage& out) = nullptr;
  void (*write)(void* msg, uint32_t message) = nullptr;
};
int32_t FilterGetMessage(int32_t realResult, const MessageSlot& slot);
int32_t FilterPeekMessage(int32_t realResult, const MessageSlot& slot, uint32_t removeFlags);

// Updates the window's InputClass; true when the message must reach the game as WM_NULL.
bool ProcessMessage(const InputMessage& message);
// The message replacements around the real call: what the game gets back. A failed
// GetMessage (-1) is passed on as -1, a WM_QUIT (0) as 0.
int32_t AfterGetMessage(int32_t realResult, InputMessage& message);
int32_t AfterPeekMessage(int32_t realResult, InputMessage& message, uint32_t removeFlags);
// PostMessage: false when the post is dropped (a WM_MOUSEMOVE while the overlay has the mouse).
bool ShouldPost(uint32_t message);
// SetCursorPos/GetCursorPos while the overlay has the mouse: the game's position is held.
bool HoldCursor(int32_t x, int32_t y);  // true: held, the real cursor stays
bool HeldCursor(int32_t* x, int32_t* y);  // true: the held position was written

// Raw input: the game's device registration and its reads.
struct RawDevice {
  uint16_t usagePage, usage;
  uint32_t flags;
  void* target;
};
void NoteRawInputRegistration(const RawDevice* devices, uint32_t count);
// A WM_INPUT taken from the queue: where its record went, so a held record is re-posted
// there (a device registered without a target window sends its input to the focus).
void NoteRawInputMessage(void* window, uint64_t handle);
uint32_t GetRawInputDataHook(uint64_t handle, uint32_t command, void* data, uint32_t* size, uint32_t headerSize);
void RepostQueuedMouseInput();
// Mode from the settings (RenderModeMouseSync in the composite modes, else MouseSyncMode).
void SetMouseSyncMode(int32_t mode);
int32_t MouseSyncMode();
size_t QueuedMouseRecords();
// Held records beyond this drop the oldest; a record re-posted this often and never read back
// (the game no longer takes it) is dropped at the next re-post.
inline constexpr size_t kMaxQueuedMouseRecords = 256;
inline constexpr uint32_t kMaxRawReposts = 2;

// Message hooks (overlay input) and raw-input hooks (mouse synchronisation), once each.
void InstallMessageHooks();
void InstallRawInputHooks();

// Back to the state before the first use (tests only).
void ResetInputForTesting();

}  // namespace sl
