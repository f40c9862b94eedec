// Input redirection's rules against a fake window system: what the game receives while the
// overlay has captured the mouse or keyboard, the state the overlay reads, and raw mouse
// input held back to the frames of one eye.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "hooks/input.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// Fake window handles: the fake child enumeration below reports kChild as the only child of
// kWindow, and kOther is related to neither.
void* const kWindow = reinterpret_cast<void*>(0x1000);
void* const kChild = reinterpret_cast<void*>(0x1008);
void* const kOther = reinterpret_cast<void*>(0x2000);

// Raw records the fake GetRawInputData hands out, by handle.
std::map<uint64_t, std::vector<uint8_t>> g_raw;
// Each (window, handle) pair the fake postRawInput was asked to post, in call order; the
// mouse-sync tests read the reposted handles back from here.
std::vector<std::pair<void*, uint64_t>> g_posted;
// Counts calls to the fake releaseCursorClip; a capture that starts is expected to add exactly
// one.
int g_clipReleased = 0;
// While false, the fake cursorClip reports no clip, so ending a capture has no rectangle to
// restore.
bool g_gameClipped = false;  // the game's clip while the fake reports one
// Each rectangle passed to setCursorClip, as its four ints; an empty list means nothing was
// restored.
std::vector<std::vector<int32_t>> g_clipsSet;
// Returned by both keyState and asyncKeyState for a virtual key; tests set INT16_MIN (high bit)
// for a key held down and 1 (low bit) for a toggled key.
int16_t g_keyState[256];

// Record layout used by the fake: byte 0 is the type (left 0 for mouse), byte 4 is dwSize (the
// whole record here), 28 the button flags, 30 the button data and 36 the horizontal motion. For
// example, MouseRecord(0x0001 | 0x0400, 240) is read as left button down plus 240 wheel units,
// which the raw-input test expects as two notches.
std::vector<uint8_t> MouseRecord(uint16_t buttonFlags, int16_t buttonData = 0, int32_t dx = 0) {
  std::vector<uint8_t> r(kRawRecordSize, 0);
  r[4] = kRawRecordSize;  // dwSize; type 0 = mouse
  std::memcpy(&r[28], &buttonFlags, 2);
  std::memcpy(&r[30], &buttonData, 2);
  std::memcpy(&r[36], &dx, 4);
  return r;
}

// Type 1 marks a keyboard record; its dwSize of 40 is the byte count the fake hands out, which is
// why a keyboard read returns 40. A nonzero byte 26 marks a key release, and the virtual key sits
// at byte 30.
std::vector<uint8_t> KeyboardRecord(uint16_t vkey, bool breakCode) {
  std::vector<uint8_t> r(kRawRecordSize, 0);
  r[0] = 1;
  r[4] = 40;
  r[26] = breakCode ? 1 : 0;
  std::memcpy(&r[30], &vkey, 2);
  return r;
}

// An unknown handle or a header size other than kRawHeaderSize fails. A null data pointer is a
// size query: it stores the wanted size and returns 0. Otherwise a buffer smaller than the wanted
// size fails, and a large enough one gets the bytes copied and their count returned, e.g. 40 for a
// keyboard record read with kRidInput.
uint32_t FakeGetRawInputData(uint64_t handle, uint32_t command, void* data, uint32_t* size, uint32_t header) {
  auto it = g_raw.find(handle);
  if (it == g_raw.end() || header != kRawHeaderSize) return kRawFailed;
  const uint32_t wanted = command == kRidHeader ? kRawHeaderSize : it->second[4];  // dwSize
  if (!data) {
    *size = wanted;
    return 0;
  }
  if (*size < wanted) return kRawFailed;
  std::memcpy(data, it->second.data(), wanted);
  return wanted;
}

// Fixture that replaces every window-system callback with the fakes above and installs its own
// settings, so each test starts from empty input state.
class InputTest : public ::testing::Test {
 protected:
  // Per-window state is reset first; then the real InputSystem is copied into saved_ before being
  // replaced, so TearDown can put the real callbacks back.
  void SetUp() override {
    ResetInputForTesting();
    g_raw.clear();
    g_posted.clear();
    g_clipReleased = 0;
    g_gameClipped = false;
    g_clipsSet.clear();
    std::memset(g_keyState, 0, sizeof g_keyState);
    InputSystem& sys = Input();
    saved_ = sys;
    sys = InputSystem();
    // The overlay sees a screen point shifted by (-100, -50): Message's fixed screen point (130,
    // 70) becomes client (30, 20), the mouseX/mouseY the capture test checks.
    sys.screenToClient = [](void*, int32_t* x, int32_t* y) {
      *x -= 100;  // the client area starts at (100, 50) on the screen
      *y -= 50;
      return true;
    };
    // Only kWindow has a child, which lets a message to kWindow find kChild's state once kWindow's
    // own state is gone.
    sys.enumChildWindows = [](void* window, bool (*visit)(void*, void*), void* context) {
      if (window == kWindow) visit(kChild, context);
    };
    sys.keyState = [](int vk) { return g_keyState[vk]; };
    sys.asyncKeyState = [](int vk) { return g_keyState[vk]; };
    sys.releaseCursorClip = [] { ++g_clipReleased; };
    // When the game is marked as clipped, it reports (10, 20, 300, 200), the exact rectangle the
    // release tests expect to be set back.
    sys.cursorClip = [](int32_t rect[4]) {
      if (!g_gameClipped) return false;
      rect[0] = 10, rect[1] = 20, rect[2] = 300, rect[3] = 200;
      return true;
    };
    sys.setCursorClip = [](const int32_t rect[4]) { g_clipsSet.emplace_back(rect, rect + 4); };
    // Raw reads made through GetRawInputDataHook end up in the fake, so they come from g_raw.
    sys.realGetRawInputData = &FakeGetRawInputData;
    // Logs the post instead of sending it and reports success.
    sys.postRawInput = [](void* window, uint64_t handle) {
      g_posted.emplace_back(window, handle);
      return true;
    };
    // Points the global settings at this fixture's member, so tests flip flags such as DevMode or
    // Stereo3D directly on `settings`.
    SetGlobalSettings(&settings);
    // Eye 1 without swap: under mouse sync mode 1 these are the frames that take mouse input.
    GetStereoState().currentEye = 1;
    GetStereoState().mouseSyncEyeSwap = false;
    input = GetInputForWindow(kWindow);
  }
  // The global settings pointer is cleared here because it points at a fixture member that is
  // destroyed after TearDown.
  void TearDown() override {
    Input() = saved_;
    SetGlobalSettings(nullptr);
    ResetInputForTesting();
  }
  // Every message built here carries screen point (130, 70), which maps to client (30, 20) through
  // the fake screenToClient.
  static InputMessage Message(uint32_t code, uint64_t wParam = 0, int64_t lParam = 0, void* window = kWindow) {
    InputMessage m;
    m.window = window;
    m.message = code;
    m.wParam = wParam;
    m.lParam = lParam;
    m.x = 130;
    m.y = 70;
    return m;
  }
  // What the game gets from GetMessage for `m`.
  static uint32_t Deliver(InputMessage m) {
    // Result 1 stands for a delivered message; the filter has to return it unchanged. The caller
    // gets the message code the filter left, which is kWmNull when the message was swallowed.
    EXPECT_EQ(AfterGetMessage(1, m), 1);
    return m.message;
  }

  // Installed as the global settings in SetUp.
  WrapperSettings settings;
  // kWindow's state; holding this shared_ptr keeps it alive, and resetting it drops the test's
  // reference.
  std::shared_ptr<InputClass> input;
  // The real InputSystem, restored in TearDown.
  InputSystem saved_;
};

// One message kind, and whether it is expected to turn into kWmNull under mouse capture and under
// keyboard capture.
struct CaptureCase {
  const char* name;
  uint32_t message;
  uint64_t wParam;
  bool swallowedWithMouse, swallowedWithKeyboard;
};

TEST_F(InputTest, CaptureTurnsTheOwnedKindIntoWmNull) {
  const CaptureCase cases[] = {
      {"WM_LBUTTONDOWN", 0x0201, 0, true, false},   {"WM_MOUSEMOVE", 0x0200, 0, true, false},
      {"WM_MOUSEWHEEL", 0x020A, 120u << 16, true, false}, {"WM_XBUTTONUP", 0x020C, 1u << 16, true, false},
      {"WM_KEYDOWN", 0x0100, 'A', false, true},      {"WM_SYSKEYUP", 0x0105, 0x12, false, true},
      {"WM_CHAR", 0x0102, 'a', false, true},          {"WM_PAINT (never looked at)", 0x000F, 0, false, false},
      {"WM_INPUT, background", kWmInput, 1, false, false},
  };
  for (const CaptureCase& c : cases) {
    // Mode 0 captures nothing, mode 1 only the mouse, mode 2 only the keyboard. A message is
    // expected to become kWmNull only when its kind matches the captured one; WM_PAINT and a
    // background WM_INPUT pass under every mode.
    for (int mode = 0; mode < 3; ++mode) {
      input->SetMouseCapture(mode == 1);
      input->SetKeyboardCapture(mode == 2);
      const bool swallowed = (mode == 1 && c.swallowedWithMouse) || (mode == 2 && c.swallowedWithKeyboard);
      EXPECT_EQ(Deliver(Message(c.message, c.wParam)), swallowed ? kWmNull : c.message)
          << c.name << " capture mode " << mode;
    }
  }
}

// Swallowing a message does not stop the overlay from recording it, and an uncaptured key is both
// passed to the game and recorded.
TEST_F(InputTest, CapturedClickReachesTheOverlayNotTheGame) {
  input->SetMouseCapture(true);
  EXPECT_EQ(Deliver(Message(0x0201)), kWmNull);
  EXPECT_TRUE(input->IsMouseButtonDown(0));
  EXPECT_EQ(input->mouseX, 30);
  EXPECT_EQ(input->mouseY, 20);
  EXPECT_EQ(Deliver(Message(0x0100, 'W')), 0x0100u) << "the keyboard is not captured";
  EXPECT_TRUE(input->WasKeyPressed('W'));
  EXPECT_EQ(Deliver(Message(0x0202)), kWmNull);
  EXPECT_FALSE(input->IsMouseButtonDown(0));
  // After the button-up, the button's byte holds 0x08 rather than 0.
  EXPECT_EQ(input->mouseButtons[0], 0x08);
}

// Messages 0x0204, 0x0207 and 0x020B with XBUTTON2 set buttons 1, 2 and 4; button 3 is never
// pressed.
TEST_F(InputTest, ButtonsAndWheel) {
  Deliver(Message(0x0204));
  Deliver(Message(0x0207));
  Deliver(Message(0x020B, 2u << 16));  // XBUTTON2
  EXPECT_TRUE(input->IsMouseButtonDown(1));
  EXPECT_TRUE(input->IsMouseButtonDown(2));
  EXPECT_TRUE(input->IsMouseButtonDown(4));
  EXPECT_FALSE(input->IsMouseButtonDown(3));
  // The wheel delta is the high word of wParam and the notches add up: 240/120 gives 2, -100/120
  // truncates to 0 (still 2), and -360/120 gives -3, leaving 2 - 3 = -1.
  Deliver(Message(0x020A, 240u << 16));
  EXPECT_EQ(input->wheel, 2);
  Deliver(Message(0x020A, static_cast<uint64_t>(static_cast<uint16_t>(-100)) << 16));
  EXPECT_EQ(input->wheel, 2) << "-100 truncates to no notch";
  Deliver(Message(0x020A, static_cast<uint64_t>(static_cast<uint16_t>(-360)) << 16));
  EXPECT_EQ(input->wheel, -1);
}

// A failed (-1) or WM_QUIT (0) result leaves the message and the overlay state untouched even
// while the mouse is captured.
TEST_F(InputTest, FailedAndQuitGetMessagePassThrough) {
  input->SetMouseCapture(true);
  InputMessage m = Message(0x0201);
  EXPECT_EQ(AfterGetMessage(-1, m), -1);
  EXPECT_EQ(m.message, 0x0201u);
  EXPECT_EQ(AfterGetMessage(0, m), 0);
  EXPECT_FALSE(input->IsMouseButtonDown(0));
}

// With both kinds captured: a peek without kPmRemove changes neither the message nor the state,
// the same peek with removal swallows it, and an empty peek (0) leaves its message alone.
TEST_F(InputTest, PeekWithoutRemoveNeverChangesAMessage) {
  input->SetMouseCapture(true);
  input->SetKeyboardCapture(true);
  InputMessage m = Message(0x0201);
  EXPECT_EQ(AfterPeekMessage(1, m, 0), 1);
  EXPECT_EQ(m.message, 0x0201u);
  EXPECT_FALSE(input->IsMouseButtonDown(0));
  EXPECT_EQ(AfterPeekMessage(1, m, kPmRemove), 1);
  EXPECT_EQ(m.message, kWmNull);
  InputMessage none = Message(0x0100);
  EXPECT_EQ(AfterPeekMessage(0, none, kPmRemove), 0);
  EXPECT_EQ(none.message, 0x0100u);
}

TEST_F(InputTest, MouseCaptureFreesTheCursorAndHoldsItsPosition) {
  int32_t x = 0, y = 0;
  // Without capture, HoldCursor returns false so the real cursor moves, and mouse moves are still
  // posted.
  EXPECT_FALSE(HoldCursor(5, 6)) << "not captured: the real cursor moves";
  EXPECT_FALSE(HeldCursor(&x, &y));
  EXPECT_TRUE(ShouldPost(kWmMouseMove));
  input->SetMouseCapture(true);
  // Starting the capture frees the game's cursor clip once; ending it below must not free it
  // again.
  EXPECT_EQ(g_clipReleased, 1);
  EXPECT_TRUE(HoldCursor(400, 300));
  ASSERT_TRUE(HeldCursor(&x, &y));
  EXPECT_EQ(x, 400);
  EXPECT_EQ(y, 300);
  // While the overlay has the mouse, mouse moves are not posted but clicks (0x0201) still are.
  EXPECT_FALSE(ShouldPost(kWmMouseMove));
  EXPECT_TRUE(ShouldPost(0x0201));
  input->SetMouseCapture(false);
  EXPECT_EQ(g_clipReleased, 1);
  EXPECT_FALSE(AnyMouseCapture());
}

TEST_F(InputTest, CaptureHoldsTheCursorWhereItWasUntilTheGameMovesIt) {
  // The cursor's position at capture start is read through cursorPos, here fixed at (321, 123).
  Input().cursorPos = [](int32_t* x, int32_t* y) {
    *x = 321;
    *y = 123;
    return true;
  };
  input->SetMouseCapture(true);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(HeldCursor(&x, &y));
  EXPECT_EQ(x, 321);
  EXPECT_EQ(y, 123);
  EXPECT_TRUE(HoldCursor(7, 8));
  // A repeated capture call does not reread cursorPos, so the position stored by HoldCursor(7, 8)
  // survives.
  input->SetMouseCapture(true);  // already the overlay's: what the game put there stays
  ASSERT_TRUE(HeldCursor(&x, &y));
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);
}

TEST_F(InputTest, ChildAndRawFlagFallbacksAndGoneWindows) {
  // With the parent's reference dropped, a message to kWindow is recorded in the child's state
  // through the fake child enumeration.
  auto child = GetInputForWindow(kChild);
  input.reset();  // the parent's state is gone
  Deliver(Message(0x0201, 0, 0, kWindow));
  EXPECT_TRUE(child->IsMouseButtonDown(0)) << "found through the first child with state";
  // Registers the mouse (usage page 1, usage 2) with target kOther, which has no state of its own.
  const RawDevice mouse{1, 2, 0, kOther};
  NoteRawInputRegistration(&mouse, 1);
  // Raised before the right-button message so that kChild's state is the one a message to kOther
  // falls back to.
  child->frameCount = 7;
  Deliver(Message(0x0204, 0, 0, kOther));
  EXPECT_TRUE(child->IsMouseButtonDown(1)) << "a raw-input window falls back to the latest state";
  // A window with no state, no child and no registration is delivered unchanged.
  EXPECT_EQ(Deliver(Message(0x0201, 0, 0, reinterpret_cast<void*>(0x3000))), 0x0201u);
}

TEST_F(InputTest, RawInputStateFollowsTheNoLegacyRegistration) {
  // WM_INPUT carries the record's handle in lParam; handles 11 and 12 name the fake mouse and
  // keyboard records.
  g_raw[11] = MouseRecord(0x0001 | 0x0400, 240);
  g_raw[12] = KeyboardRecord('Q', false);
  // Registered without RIDEV_NOLEGACY: the legacy messages carry the buttons, WM_INPUT does not.
  const RawDevice legacy[] = {{1, 2, 0, kWindow}, {1, 6, 0, kWindow}};
  NoteRawInputRegistration(legacy, 2);
  Deliver(Message(kWmInput, 0, 11));
  Deliver(Message(kWmInput, 0, 12));
  EXPECT_FALSE(input->IsMouseButtonDown(0));
  EXPECT_EQ(input->wheel, 0);
  EXPECT_FALSE(input->IsKeyDown('Q'));
  // With RIDEV_NOLEGACY (0x30) they come from the raw records.
  const RawDevice noLegacy[] = {{1, 2, 0x30, kWindow}, {1, 6, 0x30, kWindow}};
  // Registering again with flags 0x30 replaces the earlier registration for both devices.
  NoteRawInputRegistration(noLegacy, 2);
  input->SetMouseCapture(true);
  EXPECT_EQ(Deliver(Message(kWmInput, 0, 11)), kWmNull);
  EXPECT_EQ(Deliver(Message(kWmInput, 0, 12)), kWmInput) << "a keyboard record while only the mouse is captured";
  EXPECT_TRUE(input->IsMouseButtonDown(0));
  EXPECT_EQ(input->wheel, 2);
  EXPECT_TRUE(input->IsKeyDown('Q'));
  g_raw[13] = KeyboardRecord('Q', true);
  Deliver(Message(kWmInput, 0, 13));
  EXPECT_FALSE(input->IsKeyDown('Q'));
  // Handle 99 has no record, so the fake read fails and WM_INPUT passes untouched.
  EXPECT_EQ(Deliver(Message(kWmInput, 0, 99)), kWmInput) << "a failed read changes nothing";
}

// Alt gets a key-down message but the fake key state still reports it up, which NewFrame is
// expected to adopt.
TEST_F(InputTest, NewFrameClearsChangesAndReadsSpecialKeys) {
  Deliver(Message(0x0104, 0x12));  // Alt down
  Deliver(Message(0x0100, 'A'));
  Deliver(Message(0x020A, 120u << 16));
  g_keyState[0x14] = 1;            // Caps Lock toggled
  g_keyState[0x2C] = INT16_MIN;    // Print Screen down, no message for it
  input->NewFrame();
  // NewFrame counts frames, keeps held keys (0x80) but clears their pressed flag, zeroes the wheel
  // and copies the last mouse position into prevMouseX.
  EXPECT_EQ(input->frameCount, 1u);
  EXPECT_EQ(input->keys['A'], 0x80);
  EXPECT_FALSE(input->WasKeyPressed('A'));
  EXPECT_EQ(input->wheel, 0);
  EXPECT_EQ(input->prevMouseX, 30);
  // Caps Lock's toggle bit and Print Screen's down state come only from the fake key state, since
  // no message carried them.
  EXPECT_EQ(input->keys[0x14] & 1, 1);
  EXPECT_EQ(input->keys[0x12], 0x08) << "Alt released while the window lost the key-up";
  EXPECT_EQ(input->keys[0x2C], 0x88);
}

TEST_F(InputTest, PresenterCreationGivesTheOverlayItsWindowInDeveloperMode) {
  // Without DevMode, creating a presenter window gives the overlay no input state.
  StartOverlayInput(kOther);
  EXPECT_EQ(PresenterWindowInput(), nullptr);
  settings.DevMode = true;
  StartOverlayInput(kOther);
  ASSERT_NE(PresenterWindowInput(), nullptr);
  EXPECT_EQ(PresenterWindowInput()->window, kOther);
  EXPECT_EQ(GetInputForWindow(kOther), PresenterWindowInput());
  // Clearing the tables leaves PresenterWindowInput's reference, so a click to kOther still finds
  // no capture and passes unchanged.
  ClearInputTables();  // the teardown: the overlay's reference keeps its state alive
  EXPECT_EQ(Deliver(Message(0x0201, 0, 0, kOther)), 0x0201u);
  EXPECT_NE(GetInputForWindow(kOther), PresenterWindowInput()) << "the next creation starts a new state";
}

// The caller's MSG is touched only when the real call delivered a message: a failed
// GetMessage (-1, e.g. for an invalid pointer) or an empty PeekMessage leaves it unread.
struct StrictSlot {
  // The MSG this slot stands for; read copies it out, write changes only its message code.
  InputMessage held;
  // Count how often the filter touched the MSG, so each row can check that it was read only after
  // a delivered result.
  int reads = 0, writes = 0;
  // The slot carries `this` as an opaque pointer; read receives it as const void*, so the
  // const_cast restores the StrictSlot needed to count the read.
  MessageSlot Slot() {
    MessageSlot slot;
    slot.msg = this;
    slot.read = [](const void* p, InputMessage& out) {
      auto* self = static_cast<StrictSlot*>(const_cast<void*>(p));
      ++self->reads;
      out = self->held;
    };
    slot.write = [](void* p, uint32_t message) {
      auto* self = static_cast<StrictSlot*>(p);
      ++self->writes;
      self->held.message = message;
    };
    return slot;
  }
};

TEST_F(InputTest, MessageIsReadOnlyAfterTheResultSaysOneWasDelivered) {
  input->SetMouseCapture(true);
  const struct {
    const char* what;
    bool peek;
    int32_t result;
    uint32_t remove;
    int reads;
    uint32_t delivered;
  } rows[] = {
      {"GetMessage failed", false, -1, 0, 0, 0x0201},
      {"GetMessage WM_QUIT", false, 0, 0, 0, 0x0201},
      {"GetMessage delivered", false, 1, 0, 1, kWmNull},
      {"PeekMessage empty", true, 0, kPmRemove, 0, 0x0201},
      {"PeekMessage without remove", true, 1, 0, 0, 0x0201},
      {"PeekMessage removed", true, 1, kPmRemove, 1, kWmNull},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    StrictSlot slot;
    slot.held = Message(0x0201);
    const int32_t result =
        row.peek ? FilterPeekMessage(row.result, slot.Slot(), row.remove) : FilterGetMessage(row.result, slot.Slot());
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(slot.reads, row.reads);
    // A write is expected only when the captured click is swallowed, i.e. when the row ends in
    // kWmNull.
    EXPECT_EQ(slot.writes, row.delivered == kWmNull ? 1 : 0);
    EXPECT_EQ(slot.held.message, row.delivered);
  }
  // A default MessageSlot stands for a null MSG pointer; the delivered result still comes back
  // unchanged.
  MessageSlot none;  // a null MSG pointer
  EXPECT_EQ(FilterGetMessage(1, none), 1);
}

TEST_F(InputTest, ReleasingTheMouseGivesTheGameItsCursorClipBack) {
  const struct {
    const char* what;
    bool clipped;
    std::vector<std::vector<int32_t>> restored;
  } rows[] = {
      {"clipped", true, {{10, 20, 300, 200}}},
      {"free", false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    g_clipsSet.clear();
    g_clipReleased = 0;
    g_gameClipped = row.clipped;
    // The game's clip is saved when capture starts and the cursor is freed.
    input->SetMouseCapture(true);
    EXPECT_EQ(g_clipReleased, 1) << "the overlay frees the cursor";
    // The fake now reports no clip, so a second capture call that reread it would lose the saved
    // rectangle.
    g_gameClipped = false;  // freed now: a second capture call keeps what was saved
    input->SetMouseCapture(true);
    EXPECT_TRUE(g_clipsSet.empty()) << "nothing put back while the overlay has the mouse";
    // Releasing puts back the saved rectangle, or nothing when the game had none; a second release
    // adds nothing.
    input->SetMouseCapture(false);
    EXPECT_EQ(g_clipsSet, row.restored);
    input->SetMouseCapture(false);
    EXPECT_EQ(g_clipsSet, row.restored) << "put back once";
  }
}

TEST_F(InputTest, ClipComesBackOnlyWhenTheLastCaptureEnds) {
  // A second window captures too; the clip saved at the first capture is restored only once
  // neither window holds the mouse.
  auto other = GetInputForWindow(kOther);
  g_gameClipped = true;
  input->SetMouseCapture(true);
  other->SetMouseCapture(true);
  input->SetMouseCapture(false);
  EXPECT_TRUE(g_clipsSet.empty()) << "another window still has the overlay's capture";
  other->SetMouseCapture(false);
  EXPECT_EQ(g_clipsSet, (std::vector<std::vector<int32_t>>{{10, 20, 300, 200}}));
}

// Mouse synchronisation: mode 1 gives mouse input to left-eye frames.
class MouseSyncTest : public InputTest {
 protected:
  void SetUp() override {
    // The mouse is registered with target kWindow so held records have a window to be reposted to;
    // Stereo3D is on because a mono setup holds nothing.
    InputTest::SetUp();
    const RawDevice mouse{1, 2, 0, kWindow};
    NoteRawInputRegistration(&mouse, 1);
    SetMouseSyncMode(1);
    settings.Stereo3D = true;
  }
  static uint32_t Read(uint64_t handle, std::vector<uint8_t>& out) {
    // Prefilled with 0xEE so a copy the hook clears shows up as all zeros.
    out.assign(kRawRecordSize, 0xEE);
    uint32_t size = kRawRecordSize;
    return GetRawInputDataHook(handle, kRidInput, out.data(), &size, kRawHeaderSize);
  }
  static void Eye(int eye) { GetStereoState().currentEye = eye; }
};

TEST_F(MouseSyncTest, RightEyeInputIsHeldAndReadOnceInTheNextLeftEyeFrame) {
  // Records with different motion (5 and 7) tell the reposted records apart.
  g_raw[21] = MouseRecord(0, 0, 5);
  g_raw[22] = MouseRecord(0, 0, 7);
  std::vector<uint8_t> out;
  Eye(2);
  // In a right-eye frame under mode 1, the read fails, the game's buffer is zeroed and the record
  // is queued.
  EXPECT_EQ(Read(21, out), kRawFailed);
  EXPECT_EQ(out, std::vector<uint8_t>(kRawRecordSize, 0)) << "the game's copy is cleared";
  EXPECT_EQ(Read(22, out), kRawFailed);
  EXPECT_EQ(QueuedMouseRecords(), 2u);
  RepostQueuedMouseInput();
  EXPECT_TRUE(g_posted.empty()) << "not an input-eye frame";

  Eye(1);  // the swap into the next left-eye frame
  // Only in the input eye's frame are queued records posted, each under a new handle, to the
  // registered window.
  RepostQueuedMouseInput();
  ASSERT_EQ(g_posted.size(), 2u);
  EXPECT_EQ(g_posted[0].first, kWindow);
  const uint64_t first = g_posted[0].second, second = g_posted[1].second;
  EXPECT_NE(first, second);
  // Read the later record first: the earlier one's handle still names it afterwards.
  uint32_t size = 0;
  EXPECT_EQ(GetRawInputDataHook(second, kRidInput, nullptr, &size, kRawHeaderSize), 0u);
  EXPECT_EQ(size, kRawRecordSize);
  EXPECT_EQ(GetRawInputDataHook(second, kRidHeader, nullptr, &size, kRawHeaderSize), 0u);
  EXPECT_EQ(size, kRawHeaderSize);
  // `size` still holds kRawHeaderSize from the header query, which is smaller than a record.
  EXPECT_EQ(GetRawInputDataHook(second, kRidInput, out.data(), &size, kRawHeaderSize), kRawFailed)
      << "buffer too small";
  EXPECT_EQ(GetRawInputDataHook(second, kRidInput, out.data(), &size, 16), kRawFailed) << "wrong header size";
  EXPECT_EQ(Read(second, out), kRawRecordSize);
  EXPECT_EQ(out, MouseRecord(0, 0, 7));
  EXPECT_EQ(Read(first, out), kRawRecordSize);
  EXPECT_EQ(out, MouseRecord(0, 0, 5));
  // A reposted handle serves one read; after both reads the queue is empty.
  EXPECT_EQ(Read(first, out), kRawFailed) << "each record is read once";
  EXPECT_EQ(QueuedMouseRecords(), 0u);
}

TEST_F(MouseSyncTest, EyeSwapModeTwoKeyboardAndDepth3D) {
  std::vector<uint8_t> out;
  g_raw[31] = MouseRecord(0, 0, 1);
  g_raw[32] = KeyboardRecord('E', false);
  Eye(2);
  // Keyboard records pass in every frame, returning their 40 bytes.
  EXPECT_EQ(Read(32, out), 40u) << "keyboard records are never held";
  GetStereoState().mouseSyncEyeSwap = true;  // input goes to right-eye frames now
  // With the swap the right eye takes input under mode 1, yet a record read directly is still
  // held; the repost in this eye posts it.
  EXPECT_EQ(Read(31, out), kRawFailed) << "fresh input is held in every frame";
  RepostQueuedMouseInput();
  EXPECT_EQ(g_posted.size(), 1u);
  SetMouseSyncMode(2);  // with the swap: left-eye frames
  Eye(1);
  // Mode 2 with the swap makes left-eye frames the input eye, where the posted handle reads back.
  EXPECT_EQ(Read(g_posted[0].second, out), kRawRecordSize);

  settings._3DPostEffect = true;
  Eye(2);
  // With the post effect on, a read in a right-eye frame passes directly and nothing is queued.
  EXPECT_EQ(Read(31, out), kRawRecordSize) << "Depth3D renders both eyes from one frame";
  EXPECT_EQ(QueuedMouseRecords(), 0u);
}

TEST_F(MouseSyncTest, UnknownModeOrMonoHoldsNothing) {
  std::vector<uint8_t> out;
  g_raw[41] = MouseRecord(0, 0, 1);
  // Mode 3 holds nothing; neither does mode 2 once Stereo3D is off.
  SetMouseSyncMode(3);
  Eye(2);
  EXPECT_EQ(Read(41, out), kRawRecordSize);
  SetMouseSyncMode(2);
  settings.Stereo3D = false;  // the eye stays 1 and no swap re-posts anything
  Eye(1);
  EXPECT_EQ(Read(41, out), kRawRecordSize);
  EXPECT_EQ(QueuedMouseRecords(), 0u);
}

// A mouse registered without a target window (its input follows the focus): the held records
// go back to the window each WM_INPUT went to, and the game reads them there.
TEST_F(MouseSyncTest, WithoutATargetWindowRecordsGoBackWhereTheirMessageWent) {
  // Starts again from empty state with mode 1, so the only registration is the one below without a
  // target window.
  ResetInputForTesting();
  input = GetInputForWindow(kWindow);
  SetMouseSyncMode(1);
  const RawDevice followsFocus{1, 2, 0, nullptr};
  NoteRawInputRegistration(&followsFocus, 1);
  g_raw[51] = MouseRecord(0, 0, 3);
  g_raw[52] = MouseRecord(0, 0, 4);
  Eye(2);
  std::vector<uint8_t> out;
  // Peeking each WM_INPUT with removal notes the window it went to (handle 51 to kWindow, 52 to
  // kOther) before the read is held.
  for (uint64_t handle : {51u, 52u}) {
    InputMessage m = Message(kWmInput, 0, static_cast<int64_t>(handle), handle == 51 ? kWindow : kOther);
    EXPECT_EQ(AfterPeekMessage(1, m, kPmRemove), 1);
    EXPECT_EQ(Read(handle, out), kRawFailed) << "held";
  }
  Eye(1);
  RepostQueuedMouseInput();
  ASSERT_EQ(g_posted.size(), 2u);
  EXPECT_EQ(g_posted[0].first, kWindow);
  EXPECT_EQ(g_posted[1].first, kOther);
  // Each reposted handle reads back its full record.
  for (const auto& [window, handle] : g_posted) EXPECT_EQ(Read(handle, out), kRawRecordSize);
  EXPECT_EQ(QueuedMouseRecords(), 0u);

  // Nowhere known to hand a record back: it is not held at all.
  g_raw[53] = MouseRecord(0, 0, 5);
  // Handle 53 never arrived in a WM_INPUT, so no window is known for it and the read passes with
  // its record.
  Eye(2);
  EXPECT_EQ(Read(53, out), kRawRecordSize);
  EXPECT_EQ(out, MouseRecord(0, 0, 5));
  EXPECT_EQ(QueuedMouseRecords(), 0u);
}

TEST_F(MouseSyncTest, TheQueueIsBoundedAndRecordsNeverReadBackAreDropped) {
  g_raw[61] = MouseRecord(0, 0, 1);
  std::vector<uint8_t> out;
  Eye(2);
  // Forty reads beyond the limit leave exactly kMaxQueuedMouseRecords records queued.
  for (size_t i = 0; i < kMaxQueuedMouseRecords + 40; ++i) EXPECT_EQ(Read(61, out), kRawFailed);
  EXPECT_EQ(QueuedMouseRecords(), kMaxQueuedMouseRecords) << "the oldest go first";

  // The game stops reading: each record is posted kMaxRawReposts times, then dropped.
  Eye(1);
  // Each repost in the input eye posts every record still queued while the game never reads them;
  // after kMaxRawReposts rounds they are dropped and the next repost posts nothing.
  for (uint32_t repost = 0; repost < kMaxRawReposts; ++repost) {
    g_posted.clear();
    RepostQueuedMouseInput();
    EXPECT_EQ(g_posted.size(), kMaxQueuedMouseRecords) << repost;
  }
  g_posted.clear();
  RepostQueuedMouseInput();
  EXPECT_TRUE(g_posted.empty());
  EXPECT_EQ(QueuedMouseRecords(), 0u);
}

}  // namespace
}  // namespace sl
