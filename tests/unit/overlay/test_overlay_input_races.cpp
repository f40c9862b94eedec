// F10 on the developer keyboard thread, the game pumping messages and moving the cursor, and
// the rendering thread rebuilding the presenter and binding the overlay's input, all at once.
// Also built alone under ThreadSanitizer (see tests/tsan), where any data race fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "hooks/input.h"
#include "overlay/overlay_input.h"
#include "overlay/overlay_state.h"
#include "settings/settings.h"

namespace sl {
namespace {

void* const kWindow = reinterpret_cast<void*>(0x4000);
std::atomic<int> g_clipsReleased{0};

TEST(OverlayInputRaces, F10MessagesAndRebuildsRunTogether) {
  WrapperSettings settings;
  settings.DevMode = true;
  SetGlobalSettings(&settings);
  ResetInputForTesting();
  ResetOverlayInputForTesting();
  ResetOverlayStateForTesting();
  InstallMessageHooks();  // under Wine it fills Input() with the real calls once: before the fakes
  const InputSystem saved = Input();
  Input() = InputSystem();
  Input().screenToClient = [](void*, int32_t*, int32_t*) { return true; };
  Input().releaseCursorClip = [] { ++g_clipsReleased; };
  StartOverlayInput(kWindow);

  // F10 goes on until the others have met the menu shown (at least this many presses, at
  // most a while), whatever the scheduler does.
  constexpr int kMinPresses = 3000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::atomic<bool> keysDone{false};
  int presses = 0;
  // All three start together: F10 alone would be done before the others ran.
  std::atomic<int> ready{0};
  auto start = [&] {
    ++ready;
    while (ready < 3) std::this_thread::yield();
  };
  std::atomic<int> swallowed{0}, held{0}, capturedFrames{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    start();
    while ((presses < kMinPresses || swallowed + held == 0 || capturedFrames == 0) &&
           std::chrono::steady_clock::now() < deadline) {
      ToggleOverlayAndInput();
      ++presses;
      std::this_thread::yield();
    }
    keysDone = true;
  });
  threads.emplace_back([&] {  // the game's message loop
    start();
    const uint32_t messages[] = {0x0200, 0x0201, 0x0202, 0x0100, 0x0101, 0x020A};
    for (int i = 0; !keysDone; ++i) {
      InputMessage m;
      m.window = kWindow;
      m.message = messages[i % 6];
      m.wParam = m.message == 0x020A ? 120u << 16 : 'A';
      m.x = i % 640;
      m.y = i % 480;
      if (AfterPeekMessage(1, m, kPmRemove) == 1 && m.message == kWmNull) ++swallowed;
      ShouldPost(kWmMouseMove);
      int32_t x = 0, y = 0;
      if (HoldCursor(i, -i) && HeldCursor(&x, &y)) ++held;
    }
  });
  threads.emplace_back([&] {  // the rendering thread: frames, and now and then a presenter rebuild
    start();
    for (int frame = 0; !keysDone; ++frame) {
      if (frame % 50 == 49) {
        ClearInputTables();
        StartOverlayInput(kWindow);
      }
      BindOverlayInput();
      // The capture switches are read without the input lock, as a frame of the overlay may.
      if (std::shared_ptr<InputClass> input = sl::PresenterWindowInput())
        capturedFrames += input->mouseCaptured && input->keyboardCaptured;
      (void)AnyMouseCapture();
      std::this_thread::yield();
    }
  });
  for (std::thread& t : threads) t.join();

  BindOverlayInput();
  const bool shown = presses % 2 == 1;
  EXPECT_EQ(GetOverlayState().overlayVisible.load(), shown);
  std::shared_ptr<InputClass> input = sl::PresenterWindowInput();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->mouseCaptured != 0, shown) << "capture follows the menu";
  EXPECT_EQ(input->keyboardCaptured != 0, shown);
  EXPECT_GT(g_clipsReleased.load(), 0);
  EXPECT_GT(swallowed.load() + held.load(), 0) << "the game's loop never met a captured state";
  EXPECT_GT(capturedFrames.load(), 0) << "no frame saw the overlay's capture";

  ResetOverlayInputForTesting();
  ResetInputForTesting();
  ResetOverlayStateForTesting();
  Input() = saved;
  SetGlobalSettings(nullptr);
}

}  // namespace
}  // namespace sl
