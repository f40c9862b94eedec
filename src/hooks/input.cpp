#include "hooks/input.h"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "settings/settings.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

constexpr int kVkCapital = 0x14, kVkMenu = 0x12, kVkSnapshot = 0x2C;
constexpr uint8_t kPressed = 0x88, kReleased = 0x08;
constexpr uint8_t kNoLegacyKeyboard = 1, kNoLegacyMouse = 2;
constexpr uint32_t kNoLegacyMask = 0x30;  // RIDEV_NOLEGACY and RIDEV_APPKEYS bits

// A queued record's handle: above the 32 bits a real raw-input handle uses, so a handle the
// game read from a re-posted message names the record whatever came and went in the queue.
constexpr uint64_t kQueuedHandleBase = 0x00005EED00000000ull;

struct QueuedRecord {
  uint64_t handle;
  void* window;      // where the game's WM_INPUT went, and the re-post goes
  uint32_t reposts;  // times posted without being read back
  uint8_t bytes[kRawRecordSize];
};

// The windows of the latest WM_INPUT messages, by handle: a record is read right after its
// message was taken from the queue, so a few suffice.
constexpr size_t kRawMessageWindows = 64;

struct InputState {
  std::mutex inputLock;
  std::map<void*, std::weak_ptr<InputClass>> windows;
  std::map<void*, uint8_t> rawFlags;
  std::map<uint16_t, void*> rawDevices;  // under the input lock: written on the message thread
  std::deque<std::pair<uint64_t, void*>> rawMessageWindows;  // under the input lock
  bool clipSaved = false;  // the game's cursor clip while the overlay has the mouse
  int32_t clip[4] = {};
  std::mutex queueLock;
  std::deque<QueuedRecord> queue;
  uint64_t nextHandle = kQueuedHandleBase + 1;
  int32_t mouseSyncMode = 0;
  int32_t inputEye = 0, otherEye = 0;
  int32_t heldX = 0, heldY = 0;
  std::shared_ptr<InputClass> overlay;
};

InputState& State() {
  static InputState* state = new InputState;  // hooks may run during process exit
  return *state;
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Under the input lock.
std::shared_ptr<InputClass> Find(InputState& s, void* window) {
  auto it = s.windows.find(window);
  return it == s.windows.end() ? nullptr : it->second.lock();
}

// Under the input lock.
bool AnyMouseCaptureLocked(InputState& s) {
  for (auto& entry : s.windows) {
    auto input = entry.second.lock();
    if (input && input->mouseCaptured) return true;
  }
  return false;
}

struct ChildSearch {
  InputState* state;
  std::shared_ptr<InputClass> found;
};

bool VisitChild(void* child, void* context) {
  auto* search = static_cast<ChildSearch*>(context);
  search->found = Find(*search->state, child);
  return !search->found;
}

std::shared_ptr<InputClass> InputForMessage(InputState& s, void* window) {
  if (auto input = Find(s, window)) return input;
  if (Input().enumChildWindows) {
    ChildSearch search{&s, nullptr};
    Input().enumChildWindows(window, &VisitChild, &search);
    if (search.found) return search.found;
  }
  if (s.rawFlags.count(window)) {
    std::shared_ptr<InputClass> latest;
    for (auto& entry : s.windows) {
      auto input = entry.second.lock();
      if (input && (!latest || input->frameCount > latest->frameCount)) latest = input;
    }
    return latest;
  }
  return nullptr;
}

void SetButton(InputClass& input, int button, bool down) { input.mouseButtons[button] = down ? kPressed : kReleased; }

void AddWheel(InputClass& input, int16_t delta) { input.wheel = static_cast<int16_t>(input.wheel + delta / 120); }

enum class Kind { kNone, kKeyboard, kMouse };

// A raw record the game would receive: its kind, and the state it changes.
Kind ApplyRawRecord(InputState& s, InputClass& input, void* window, const uint8_t* r) {
  const uint32_t type = Read32(r);
  auto flags = s.rawFlags.find(window);
  if (type == 1) {
    if (flags == s.rawFlags.end() || (flags->second & kNoLegacyKeyboard)) {
      const uint16_t keyFlags = Read16(r + 26), vkey = Read16(r + 30);
      if (vkey < 255) input.keys[vkey] = (keyFlags & 1) ? kReleased : kPressed;
    }
    return Kind::kKeyboard;
  }
  if (type == 0) {
    if (flags == s.rawFlags.end() || (flags->second & kNoLegacyMouse)) {
      const uint16_t buttons = Read16(r + 28);
      for (int button = 0; button < 5; ++button) {
        const bool down = buttons & (1u << (2 * button)), up = buttons & (2u << (2 * button));
        if (down || up) SetButton(input, button, down);
      }
      if (buttons & 0x0400) AddWheel(input, static_cast<int16_t>(Read16(r + 30)));
    }
    return Kind::kMouse;
  }
  return Kind::kNone;
}

}  // namespace

InputSystem& Input() {
  static InputSystem system;
  return system;
}

char InputClass::KeyToChar(int vk) const {
  const InputSystem& sys = Input();
  if (vk < 0 || vk > 255 || !sys.toAscii || !sys.mapVirtualKey) return 0;
  uint16_t out[2] = {};
  const int n = sys.toAscii(static_cast<uint32_t>(vk), sys.mapVirtualKey(static_cast<uint32_t>(vk)), keys, out);
  return n >= 1 ? static_cast<char>(out[0] & 0xFF) : 0;
}

void InputClass::SetMouseCapture(bool on) {
  bool restoreClip = false;
  int32_t clip[4] = {};
  {
    InputState& s = State();
    std::lock_guard<std::mutex> lock(s.inputLock);
    const bool before = AnyMouseCaptureLocked(s);
    if (on && !before) {
      // Until the game moves it, its cursor stays where it was when the overlay took the mouse
      // (not at the top-left corner, where a game that scrolls at the screen's edge would scroll).
      int32_t x = 0, y = 0;
      if (Input().cursorPos && Input().cursorPos(&x, &y)) s.heldX = x, s.heldY = y;
      // The game's clip comes back when the overlay lets the mouse go.
      s.clipSaved = Input().cursorClip && Input().cursorClip(s.clip);
    }
    mouseCaptured = on;
    if (!on && before && !AnyMouseCaptureLocked(s) && s.clipSaved) {
      restoreClip = true;
      std::memcpy(clip, s.clip, sizeof clip);
      s.clipSaved = false;
    }
  }
  if (on && Input().releaseCursorClip) Input().releaseCursorClip();
  if (restoreClip && Input().setCursorClip) Input().setCursorClip(clip);
}

void InputClass::NewFrame() {
  ++frameCount;
  for (uint8_t& key : keys) key &= static_cast<uint8_t>(~0x08);
  for (uint8_t& button : mouseButtons) button &= static_cast<uint8_t>(~0x08);
  wheel = 0;
  prevMouseX = mouseX;
  prevMouseY = mouseY;
  const InputSystem& sys = Input();
  if (sys.keyState) {
    keys[kVkCapital] |= static_cast<uint8_t>(sys.keyState(kVkCapital) & 1);
    if ((keys[kVkMenu] & 0x80) && !(sys.keyState(kVkMenu) & 0x8000)) keys[kVkMenu] = kReleased;
  }
  if (sys.asyncKeyState && !(keys[kVkSnapshot] & 0x80) && (sys.asyncKeyState(kVkSnapshot) & 0x8000))
    keys[kVkSnapshot] = kPressed;
}

std::shared_ptr<InputClass> GetInputForWindow(void* window) {
  InputState& s = State();
  std::lock_guard<std::mutex> lock(s.inputLock);
  if (auto input = Find(s, window)) return input;
  auto input = std::make_shared<InputClass>();
  input->window = window;
  s.windows[window] = input;
  return input;
}

std::shared_ptr<InputClass> PresenterWindowInput() {
  InputState& s = State();
  std::lock_guard<std::mutex> lock(s.inputLock);
  return s.overlay;
}

bool AnyMouseCapture() {
  InputState& s = State();
  std::lock_guard<std::mutex> lock(s.inputLock);
  return AnyMouseCaptureLocked(s);
}

void ClearInputTables() {
  InputState& s = State();
  std::lock_guard<std::mutex> lock(s.inputLock);
  s.windows.clear();
  s.rawFlags.clear();
}

void StartOverlayInput(void* window) {
  if (!CurrentSettings().DevMode) return;
  InstallMessageHooks();
  std::shared_ptr<InputClass> input = GetInputForWindow(window);
  InputState& s = State();
  std::lock_guard<std::mutex> lock(s.inputLock);
  s.overlay = std::move(input);
}

bool ProcessMessage(const InputMessage& m) {
  const bool keyboard = m.message >= kWmKeyFirst && m.message <= kWmKeyLast;
  const bool mouse = m.message >= kWmMouseFirst && m.message <= kWmMouseLast;
  if (!keyboard && !mouse && m.message != kWmInput) return false;

  InputState& s = State();
  std::lock_guard<std::mutex> lock(s.inputLock);
  for (auto it = s.windows.begin(); it != s.windows.end();) it = it->second.expired() ? s.windows.erase(it) : ++it;
  std::shared_ptr<InputClass> input = InputForMessage(s, m.window);
  if (!input) return false;

  int32_t x = m.x, y = m.y;
  if (Input().screenToClient && Input().screenToClient(input->window, &x, &y)) {
    input->mouseX = x;
    input->mouseY = y;
  }

  const uint16_t high = static_cast<uint16_t>(m.wParam >> 16);
  Kind kind = keyboard ? Kind::kKeyboard : mouse ? Kind::kMouse : Kind::kNone;
  switch (m.message) {
    case 0x0100: case 0x0104: input->keys[m.wParam & 0xFF] = kPressed; break;   // WM_(SYS)KEYDOWN
    case 0x0101: case 0x0105: input->keys[m.wParam & 0xFF] = kReleased; break;  // WM_(SYS)KEYUP
    case 0x0201: SetButton(*input, 0, true); break;
    case 0x0202: SetButton(*input, 0, false); break;
    case 0x0204: SetButton(*input, 1, true); break;
    case 0x0205: SetButton(*input, 1, false); break;
    case 0x0207: SetButton(*input, 2, true); break;
    case 0x0208: SetButton(*input, 2, false); break;
    case 0x020B: case 0x020C:  // WM_XBUTTONDOWN/UP: XBUTTON1 = 1, XBUTTON2 = 2
      if (high == 1 || high == 2) SetButton(*input, 2 + high, m.message == 0x020B);
      break;
    case 0x020A: AddWheel(*input, static_cast<int16_t>(high)); break;
    case kWmInput:
      if ((m.wParam & 0xFF) == 0 && Input().realGetRawInputData) {
        uint8_t record[kRawRecordSize] = {};
        uint32_t size = sizeof record;
        const uint32_t read = Input().realGetRawInputData(static_cast<uint64_t>(m.lParam), kRidInput, record, &size,
                                                          kRawHeaderSize);
        if (read != kRawFailed && read >= kRawHeaderSize) kind = ApplyRawRecord(s, *input, m.window, record);
      }
      break;
    default: break;
  }
  return (kind == Kind::kMouse && input->mouseCaptured) || (kind == Kind::kKeyboard && input->keyboardCaptured);
}

namespace {
void Taken(InputMessage& message) {
  if (message.message == kWmInput && message.window) NoteRawInputMessage(message.window, static_cast<uint64_t>(message.lParam));
  if (message.window && ProcessMessage(message)) message.message = kWmNull;
}

// The slot's message through `after`, written back only when it changed.
int32_t Filter(int32_t realResult, const MessageSlot& slot, int32_t (*after)(int32_t, InputMessage&, uint32_t),
               uint32_t removeFlags) {
  if (!slot.msg || !slot.read || !slot.write) return realResult;
  InputMessage message;
  slot.read(slot.msg, message);
  const uint32_t before = message.message;
  const int32_t result = after(realResult, message, removeFlags);
  if (message.message != before) slot.write(slot.msg, message.message);
  return result;
}
}  // namespace

int32_t AfterGetMessage(int32_t realResult, InputMessage& message) {
  if (realResult == 0 || realResult == -1) return realResult;
  Taken(message);
  return 1;
}

int32_t AfterPeekMessage(int32_t realResult, InputMessage& message, uint32_t removeFlags) {
  if (realResult == 0 || !(removeFlags & kPmRemove)) return realResult;
  Taken(message);
  return 1;
}

int32_t FilterGetMessage(int32_t realResult, const MessageSlot& slot) {
  // 0 is WM_QUIT, -1 a failure that may have left no message behind: the slot stays unread.
  if (realResult == 0 || realResult == -1) return realResult;
  return Filter(realResult, slot, [](int32_t result, InputMessage& m, uint32_t) { return AfterGetMessage(result, m); }, 0);
}

int32_t FilterPeekMessage(int32_t realResult, const MessageSlot& slot, uint32_t removeFlags) {
  if (realResult == 0 || !(removeFlags & kPmRemove)) return realResult;
  return Filter(realResult, slot, [](int32_t result, InputMessage& m, uint32_t remove) {
    return AfterPeekMessage(result, m, remove);
  }, removeFlags);
}

bool ShouldPost(uint32_t message) { return !(message == kWmMouseMove && AnyMouseCapture()); }

// The held position is shared by every thread that moves or reads the cursor.
bool HoldCursor(int32_t x, int32_t y) {
  InputState& s = State();
  std::lock_guard<std::mutex> lock(s.inputLock);
  if (!AnyMouseCaptureLocked(s)) return false;
  s.heldX = x;
  s.heldY = y;
  return true;
}

bool HeldCursor(int32_t* x, int32_t* y) {
  InputState& s = State();
  std::lock_guard<std::mutex> lock(s.inputLock);
  if (!AnyMouseCaptureLocked(s)) return false;
  *x = s.heldX;
  *y = s.heldY;
  return true;
}

void NoteRawInputRegistration(const RawDevice* devices, uint32_t count) {
  InputState& s = State();
  // The rendering thread reads the table when it re-posts held input.
  std::lock_guard<std::mutex> lock(s.inputLock);
  for (uint32_t i = 0; devices && i < count; ++i) {
    const RawDevice& d = devices[i];
    if (d.target) s.rawDevices[d.usage] = d.target;
    if (d.usagePage != 1 || !d.target) continue;
    uint8_t& flags = s.rawFlags[d.target];
    if (d.usage == 6 && (d.flags & kNoLegacyMask)) flags |= kNoLegacyKeyboard;
    if (d.usage == 2 && (d.flags & kNoLegacyMask)) flags |= kNoLegacyMouse;
  }
}

void NoteRawInputMessage(void* window, uint64_t handle) {
  InputState& s = State();
  std::lock_guard<std::mutex> lock(s.inputLock);
  for (auto& entry : s.rawMessageWindows) {
    if (entry.first != handle) continue;
    entry.second = window;
    return;
  }
  if (s.rawMessageWindows.size() == kRawMessageWindows) s.rawMessageWindows.pop_front();
  s.rawMessageWindows.emplace_back(handle, window);
}

void SetMouseSyncMode(int32_t mode) { State().mouseSyncMode = mode; }
int32_t MouseSyncMode() { return State().mouseSyncMode; }

namespace {
// The eye whose frames receive mouse input, or 0 when input passes unheld: mouse
// synchronisation off, a mode other than 1 or 2, or no alternate-frame stereo (held input
// would never be handed out).
int32_t InputEye() {
  InputState& s = State();
  if (s.mouseSyncMode == 1) s.inputEye = 1, s.otherEye = 2;
  if (s.mouseSyncMode == 2) s.inputEye = 2, s.otherEye = 1;
  if (s.mouseSyncMode != 1 && s.mouseSyncMode != 2) return 0;
  // Without alternate-frame stereo nothing would re-post held input.
  if (!CurrentSettings().Stereo3D || CurrentSettings()._3DPostEffect) return 0;
  return GetStereoState().mouseSyncEyeSwap ? s.otherEye : s.inputEye;
}

// Where a held record goes back: the window its WM_INPUT went to, else the window the game
// registered the mouse for; null when neither is known (the record is then not held).
void* RepostWindow(InputState& s, uint64_t handle) {
  std::lock_guard<std::mutex> lock(s.inputLock);
  for (const auto& entry : s.rawMessageWindows)
    if (entry.first == handle) return entry.second;
  auto device = s.rawDevices.find(2);  // usage 2: mouse
  return device == s.rawDevices.end() ? nullptr : device->second;
}
}  // namespace

uint32_t GetRawInputDataHook(uint64_t handle, uint32_t command, void* data, uint32_t* size, uint32_t headerSize) {
  InputState& s = State();
  auto real = [&] {
    return Input().realGetRawInputData ? Input().realGetRawInputData(handle, command, data, size, headerSize)
                                       : kRawFailed;
  };
  const int32_t inputEye = InputEye();
  if (CurrentSettings()._3DPostEffect || inputEye == 0) return real();

  {
    std::lock_guard<std::mutex> lock(s.queueLock);
    if (GetCurrentEye() == inputEye) {
      for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (it->handle != handle) continue;
        if (headerSize != kRawHeaderSize || !size) return kRawFailed;
        uint32_t wanted = 0;
        if (command == kRidInput) wanted = Read32(it->bytes + 4);
        else if (command == kRidHeader) wanted = kRawHeaderSize;
        else return kRawFailed;
        if (wanted > kRawRecordSize) wanted = kRawRecordSize;
        if (!data) {
          *size = wanted;
          return 0;
        }
        if (*size < wanted) return kRawFailed;
        std::memcpy(data, it->bytes, wanted);
        s.queue.erase(it);
        return wanted;
      }
    }
  }

  const uint32_t result = real();
  if (!data || command != kRidInput || result == kRawFailed || result < kRawHeaderSize) return result;
  auto* bytes = static_cast<uint8_t*>(data);
  if (Read32(bytes) != 0) return result;  // keyboard and other devices pass
  QueuedRecord record{};
  record.window = RepostWindow(s, handle);
  if (!record.window) return result;  // nowhere to hand it back: held, it would be lost
  std::memcpy(record.bytes, bytes, result < kRawRecordSize ? result : kRawRecordSize);
  {
    std::lock_guard<std::mutex> lock(s.queueLock);
    // A game that stopped reading must not make the queue grow without end.
    if (s.queue.size() >= kMaxQueuedMouseRecords) s.queue.pop_front();
    record.handle = s.nextHandle++;
    s.queue.push_back(record);
  }
  std::memset(data, 0, result);
  return kRawFailed;
}

void RepostQueuedMouseInput() {
  InputState& s = State();
  const int32_t inputEye = InputEye();
  if (CurrentSettings()._3DPostEffect || inputEye == 0 || GetCurrentEye() != inputEye) return;
  if (!Input().postRawInput) return;
  std::lock_guard<std::mutex> lock(s.queueLock);
  for (auto it = s.queue.begin(); it != s.queue.end();) {
    // Posted that often and never read back: the game does not take it any more.
    if (it->reposts >= kMaxRawReposts) {
      it = s.queue.erase(it);
      continue;
    }
    ++it->reposts;
    Input().postRawInput(it->window, it->handle);
    ++it;
  }
}

size_t QueuedMouseRecords() {
  InputState& s = State();
  std::lock_guard<std::mutex> lock(s.queueLock);
  return s.queue.size();
}

void ResetInputForTesting() {
  InputState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.queueLock);
    s.queue.clear();
    s.nextHandle = kQueuedHandleBase + 1;
  }
  std::lock_guard<std::mutex> lock(s.inputLock);
  s.windows.clear();
  s.rawFlags.clear();
  s.rawDevices.clear();
  s.rawMessageWindows.clear();
  s.clipSaved = false;
  s.mouseSyncMode = s.inputEye = s.otherEye = 0;
  s.heldX = s.heldY = 0;
  s.overlay.reset();
}

}  // namespace sl
