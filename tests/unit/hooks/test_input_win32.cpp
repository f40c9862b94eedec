// The message hooks on Wine's own user32: messages posted to a real window come out of the
// real GetMessageW/PeekMessageW through our replacements.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hooks/hook_engine.h"
#include "hooks/input.h"
#include "settings/settings.h"

namespace sl {
namespace {

// Where the engine patched an export: the function itself, or for an import thunk (FF 25, as
// Wine's user32 has for the functions win32u implements) the function it jumps to.
uint64_t PatchedAddress(HMODULE module, const char* name) {
  // For a thunk, FF 25 is a jump through a pointer slot at the instruction's end (six bytes) plus
  // the 32-bit displacement; for example, a displacement of 0x100 at 0x1000 reads the target
  // stored at 0x1106.
  auto* function = reinterpret_cast<uint8_t*>(GetProcAddress(module, name));
  if (function && function[0] == 0xFF && function[1] == 0x25) {
    int32_t displacement = 0;
    std::memcpy(&displacement, function + 2, 4);
    // Only one level is followed, so a thunk that jumps to another thunk yields the second thunk's
    // address.
    function = *reinterpret_cast<uint8_t**>(function + 6 + displacement);
  }
  return reinterpret_cast<uintptr_t>(function);
}

// Each test starts from reset input state with the message hooks installed and a message-only
// window, and drives the input object belonging to that window; TearDown drops that object,
// destroys the window and resets again.
class MessageHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetInputForTesting();
    InstallMessageHooks();
    // HWND_MESSAGE makes a message-only window: it takes posted messages without ever being shown.
    window_ = CreateWindowExW(0, L"STATIC", L"input", 0, 0, 0, 100, 100, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window_) GTEST_SKIP() << "no window could be created";
    input_ = GetInputForWindow(window_);
  }
  void TearDown() override {
    input_.reset();
    if (window_) DestroyWindow(window_);
    ResetInputForTesting();
  }
  // Posts one message and takes it back with GetMessageW.
  MSG RoundTrip(UINT message, WPARAM w = 0, LPARAM l = 0) {
    MSG msg = {};
    EXPECT_TRUE(PostMessageW(window_, message, w, l));
    // GetMessageW is filtered to this window and returns 1 for any message but WM_QUIT, so a
    // result of 1 means the posted message came back.
    EXPECT_EQ(GetMessageW(&msg, window_, 0, 0), 1);
    return msg;
  }

  HWND window_ = nullptr;
  std::shared_ptr<InputClass> input_;
};

TEST_F(MessageHooksTest, GetMessageIsPatched) {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  ASSERT_NE(user32, nullptr);
  for (const char* name : {"GetMessageA", "GetMessageW", "PeekMessageA", "PeekMessageW", "PostMessageA",
                           "PostMessageW", "SetCursorPos", "GetCursorPos"}) {
    // The engine's entry is found by the address it patched, so a thunk must be followed first, or
    // a hooked function that user32 forwards would not be found.
    const hooks::HookEntry* entry = hooks::Engine().Find(PatchedAddress(user32, name));
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_TRUE(entry->isEnabled) << name;
  }
}

TEST_F(MessageHooksTest, CapturedClickBecomesWmNullAndUncapturedPassesUnchanged) {
  input_->SetMouseCapture(true);
  // With the mouse captured, the click is consumed: the caller sees WM_NULL, while the input
  // object records button 0 as down.
  MSG msg = RoundTrip(WM_LBUTTONDOWN, MK_LBUTTON);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_NULL));
  EXPECT_TRUE(input_->IsMouseButtonDown(0));
  msg = RoundTrip(WM_KEYDOWN, 'K');
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN)) << "the keyboard is not captured";
  input_->SetMouseCapture(false);
  // Once the capture is released, button-up passes through unchanged and clears the recorded
  // button state.
  msg = RoundTrip(WM_LBUTTONUP);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_FALSE(input_->IsMouseButtonDown(0));
}

TEST_F(MessageHooksTest, PeekWithoutRemoveLeavesTheMessage) {
  input_->SetMouseCapture(true);
  ASSERT_TRUE(PostMessageW(window_, WM_RBUTTONDOWN, 0, 0));
  MSG msg = {};
  // PM_NOREMOVE hands back the real message and leaves the button state untouched; only the
  // removing peek, made here through the A variant, is turned into WM_NULL and recorded.
  ASSERT_TRUE(PeekMessageW(&msg, window_, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_RBUTTONDOWN));
  EXPECT_FALSE(input_->IsMouseButtonDown(1));
  ASSERT_TRUE(PeekMessageA(&msg, window_, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_NULL));
  EXPECT_TRUE(input_->IsMouseButtonDown(1));
}

TEST_F(MessageHooksTest, WheelMouseMoveAndCursorWhileCaptured) {
  // 240 is two notches of the standard 120-unit wheel delta, so the wheel count becomes 2 while
  // the mouse is not captured.
  RoundTrip(WM_MOUSEWHEEL, MAKEWPARAM(0, 240));
  EXPECT_EQ(input_->wheel, 2);
  input_->SetMouseCapture(true);
  EXPECT_TRUE(PostMessageW(window_, WM_MOUSEMOVE, 0, 0)) << "dropped, reported as posted";
  MSG msg = {};
  // The captured WM_MOUSEMOVE never reached the queue, so a removing peek over exactly that
  // message range finds nothing.
  EXPECT_FALSE(PeekMessageW(&msg, window_, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
  // While the mouse is captured, the position set is the one read back.
  EXPECT_TRUE(SetCursorPos(123, 45));
  POINT p = {};
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 123);
  EXPECT_EQ(p.y, 45);
}

TEST_F(MessageHooksTest, UncapturedCursorIsTheRealOneAndCaptureFreesTheGamesClip) {
  ASSERT_TRUE(SetCursorPos(40, 30));
  POINT p = {};
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 40);
  EXPECT_EQ(p.y, 30);
  RECT clip = {10, 10, 200, 150}, now = {};
  ASSERT_TRUE(ClipCursor(&clip));
  ASSERT_TRUE(GetClipCursor(&now));
  // ClipCursor can succeed without the cursor being clipped; then the checks below would prove
  // nothing, so the test stops.
  if (!EqualRect(&now, &clip)) GTEST_SKIP() << "this display does not clip the cursor";
  EXPECT_TRUE(SetCursorPos(300, 300)) << "clipped: the real cursor stops at the clip's edge";
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_LT(p.x, 200);
  // Capturing lifts the game's clip, so the real cursor may leave the rectangle, while
  // GetCursorPos keeps answering the position the cursor had when the capture began.
  input_->SetMouseCapture(true);
  ASSERT_TRUE(GetClipCursor(&now));
  EXPECT_FALSE(EqualRect(&now, &clip)) << "the overlay's capture frees the cursor";
  EXPECT_GT(now.right, 200);
  POINT held = {};
  ASSERT_TRUE(GetCursorPos(&held));
  EXPECT_EQ(held.x, p.x) << "the game's cursor stays where it was when the overlay took the mouse";
  EXPECT_EQ(held.y, p.y);
  // Releasing the capture puts the game's clip rectangle back.
  input_->SetMouseCapture(false);
  ASSERT_TRUE(GetClipCursor(&now));
  EXPECT_TRUE(EqualRect(&now, &clip)) << "the game's clip is back: " << now.left << "," << now.top << ","
                                      << now.right << "," << now.bottom;
  // Clears the clip so that later tests start with a free cursor.
  ClipCursor(nullptr);
}

// A failed GetMessage (-1) through the replacement: the result comes back as it was and the
// message structure is left as the real call left it.
TEST_F(MessageHooksTest, FailedGetMessageLeavesTheMessageUntouched) {
  input_->SetMouseCapture(true);
  MSG msg = {};
  msg.message = WM_LBUTTONDOWN;
  msg.hwnd = window_;
  // 0x7FFF1234 names no window, so the real call fails; the prefilled WM_LBUTTONDOWN must not be
  // read as a captured click, which would rewrite it to WM_NULL and set button 0.
  EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x7FFF1234), 0, 0), -1);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_LBUTTONDOWN)) << "not read as a captured click";
  EXPECT_FALSE(input_->IsMouseButtonDown(0));
  input_->SetMouseCapture(false);
}

TEST_F(MessageHooksTest, FailedGetMessageReturnsMinusOne) {
  MSG msg = {};
  EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x7FFF1234), 0, 0), -1);
}

}  // namespace
}  // namespace sl

namespace sl {
namespace {

// With a mouse-sync mode the raw-input functions are hooked; a read of a handle that names
// nothing still fails.
TEST(RawInputHooks, InstalledOnWineUser32WithAMouseSyncMode) {
  WrapperSettings settings;
  settings.Stereo3D = true;
  settings.RenderMode = 2;
  settings.RenderModeMouseSync = 1;
  SetGlobalSettings(&settings);
  // With these settings, installing gives mouse-sync mode 1 and hooks both raw-input functions.
  InstallRawInputHooks();
  EXPECT_EQ(MouseSyncMode(), 1);
  HMODULE user32 = GetModuleHandleA("user32.dll");
  for (const char* name : {"RegisterRawInputDevices", "GetRawInputData"}) {
    const hooks::HookEntry* entry = hooks::Engine().Find(PatchedAddress(user32, name));
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_TRUE(entry->isEnabled) << name;
  }
  EXPECT_NE(Input().realGetRawInputData, nullptr);
  HWND window = CreateWindowExW(0, L"STATIC", L"raw", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
  RAWINPUTDEVICE mouse = {1, 2, 0, window};
  RegisterRawInputDevices(&mouse, 1, sizeof mouse);  // through the replacement to Wine's
  UINT size = 0;
  // 0x7FFF0001 names no raw-input record, so the call through the hook still returns (UINT)-1 and
  // queues no mouse record.
  EXPECT_EQ(GetRawInputData(reinterpret_cast<HRAWINPUT>(0x7FFF0001), RID_INPUT, nullptr, &size,
                            sizeof(RAWINPUTHEADER)),
            static_cast<UINT>(-1));
  EXPECT_EQ(QueuedMouseRecords(), 0u);
  settings.RenderModeMouseSync = 0;
  InstallRawInputHooks();
  EXPECT_EQ(MouseSyncMode(), 0) << "the mode follows the settings at every call";
  if (window) DestroyWindow(window);
  SetGlobalSettings(nullptr);
}

// A module's patches go when it is unloaded: the function works again, without it.
TEST(HookUnload, PatchesAreTakenOutWhenTheModuleUnloads) {
  // The real value is read before loading the module, because while the module is loaded its patch
  // makes GetDoubleClickTime answer 4242.
  const UINT real = GetDoubleClickTime();
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::string folder(path, length);
  // Keeps the executable's folder with its trailing separator, because hooking_module.dll is
  // loaded from beside the test binary.
  folder.resize(folder.find_last_of("\\/") + 1);
  HMODULE module = LoadLibraryA((folder + "hooking_module.dll").c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetDoubleClickTime(), 4242u);
  // The next check confirms that this FreeLibrary dropped the last reference and the module really
  // unloaded, which is when its patches are taken out.
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleA("hooking_module.dll"), nullptr) << "the module is gone";
  EXPECT_EQ(GetDoubleClickTime(), real);
}

}  // namespace
}  // namespace sl
