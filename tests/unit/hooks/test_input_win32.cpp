// The message hooks on Wine's own user32: messages posted to a real window come out of the
// real GetMessageW/PeekMessageW through our replacements.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "proxy/hook_engine.h"
#include "proxy/input.h"

namespace sl {
namespace {

class MessageHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetInputForTesting();
    InstallMessageHooks();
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
    auto* function = reinterpret_cast<uint8_t*>(GetProcAddress(user32, name));
    ASSERT_NE(function, nullptr) << name;
    if (function[0] == 0xFF && function[1] == 0x25) {  // an import thunk: its function is patched
      int32_t displacement = 0;
      std::memcpy(&displacement, function + 2, 4);
      function = *reinterpret_cast<uint8_t**>(function + 6 + displacement);
    }
    const hooks::HookEntry* entry = hooks::Engine().Find(reinterpret_cast<uintptr_t>(function));
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_TRUE(entry->isEnabled) << name;
  }
}

TEST_F(MessageHooksTest, CapturedClickBecomesWmNullAndUncapturedPassesUnchanged) {
  input_->SetMouseCapture(true);
  MSG msg = RoundTrip(WM_LBUTTONDOWN, MK_LBUTTON);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_NULL));
  EXPECT_TRUE(input_->IsMouseButtonDown(0));
  msg = RoundTrip(WM_KEYDOWN, 'K');
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN)) << "the keyboard is not captured";
  input_->SetMouseCapture(false);
  msg = RoundTrip(WM_LBUTTONUP);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_FALSE(input_->IsMouseButtonDown(0));
}

TEST_F(MessageHooksTest, PeekWithoutRemoveLeavesTheMessage) {
  input_->SetMouseCapture(true);
  ASSERT_TRUE(PostMessageW(window_, WM_RBUTTONDOWN, 0, 0));
  MSG msg = {};
  ASSERT_TRUE(PeekMessageW(&msg, window_, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_RBUTTONDOWN));
  EXPECT_FALSE(input_->IsMouseButtonDown(1));
  ASSERT_TRUE(PeekMessageA(&msg, window_, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_NULL));
  EXPECT_TRUE(input_->IsMouseButtonDown(1));
}

TEST_F(MessageHooksTest, WheelMouseMoveAndCursorWhileCaptured) {
  RoundTrip(WM_MOUSEWHEEL, MAKEWPARAM(0, 240));
  EXPECT_EQ(input_->wheel, 2);
  input_->SetMouseCapture(true);
  EXPECT_TRUE(PostMessageW(window_, WM_MOUSEMOVE, 0, 0)) << "dropped, reported as posted";
  MSG msg = {};
  EXPECT_FALSE(PeekMessageW(&msg, window_, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
  EXPECT_TRUE(SetCursorPos(123, 45));
  POINT p = {};
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 123);
  EXPECT_EQ(p.y, 45);
}

TEST_F(MessageHooksTest, FailedGetMessageReturnsMinusOne) {
  MSG msg = {};
  EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x7FFF1234), 0, 0), -1);
}

}  // namespace
}  // namespace sl

namespace sl {
namespace {

// A module's patches go when it is unloaded: the function works again, without it.
TEST(HookUnload, PatchesAreTakenOutWhenTheModuleUnloads) {
  const UINT real = GetDoubleClickTime();
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::string folder(path, length);
  folder.resize(folder.find_last_of("\\/") + 1);
  HMODULE module = LoadLibraryA((folder + "hooking_module.dll").c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetDoubleClickTime(), 4242u);
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleA("hooking_module.dll"), nullptr) << "the module is gone";
  EXPECT_EQ(GetDoubleClickTime(), real);
}

}  // namespace
}  // namespace sl
