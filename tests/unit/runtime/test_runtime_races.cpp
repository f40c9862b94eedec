// The polling threads' shared state under load: keys pressed from several threads, extra
// General Monitor passes beside the real threads, the bindings reloaded over and over, and a
// render thread reading what the uniforms read. Also built alone under ThreadSanitizer (see
// tests/tsan), where any data race fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "controls/monitor_threads.h"
#include "unit/runtime/hotkey_fixture.h"

namespace sl {
namespace {

constexpr const char* kBindings =
    "[Rar3A_Key_1]\nKey=H\nType=hold\nSeparation=80\nConvergence=6\nx=0.5\n\n"
    "[Rar3A_Key_2]\nKey=J\nType=toggle\nSeparation=20\nConvergence=1\ny=0.25\n\n"
    "[Rar3A_Key_3]\nKey=K\nType=toggle\nSeparation=90\nConvergence=4\ny=0.75\n\n"
    "[Rar3A_Key_4]\nKey=L\nType=once\nConvergence=3\nz=1\n\n"
    "[Rar3A_Key_5]\nKey=XINPUT_GAMEPAD_A\nType=hold\nConvergence=9\n";

class RuntimeRaces : public testing::HotkeyTest {
 protected:
  void SetUp() override {
    HotkeyTest::SetUp();
    ResetMonitorThreadsForTesting();
    folder.Write("Stereoloom.ini", kBindings);
    settings.MaxKeyBindings = 99;
    ReadKeyBindings(&settings);
  }
  void TearDown() override {
    StopMonitorThreads();
    ResetMonitorThreadsForTesting();
    HotkeyTest::TearDown();
  }
};

TEST_F(RuntimeRaces, KeysPassesReloadsAndReadersRunTogether) {
  ASSERT_EQ(settings.KeyBindings.size(), 5u);
  StartMonitorThreads();
  std::atomic<bool> running{true};
  std::vector<std::thread> threads;
  const int keysPressed[] = {0x48, 0x4A, 0x4B, 0x4C, vk::kControl, vk::kF2, vk::kF3, vk::kT, vk::kF12};
  for (int presser = 0; presser < 2; ++presser) {
    threads.emplace_back([&, presser] {
      std::mt19937 random(presser + 1);
      while (running) {
        int key = keysPressed[random() % (sizeof keysPressed / sizeof keysPressed[0])];
        keys.down[key] = !keys.down[key];
        keys.async[key] = static_cast<int16_t>(random() & 0x8001);
        keys.buttons = (random() & 1) ? 0x1000 : 0;
        keys.now += 7;
        std::this_thread::yield();
      }
    });
  }
  for (int extra = 0; extra < 2; ++extra) {
    threads.emplace_back([&] {
      while (running) GeneralMonitorPass();
    });
  }
  threads.emplace_back([&] {  // the overlay's reload after the user saved the file
    while (running) {
      ReadKeyBindings(&settings);
      SetBindingToggleActive(&settings, 1, true);
      float params[4];
      BindingCustomParams(settings, 2, params);
      (void)BindingKey(settings, 4);
      (void)BindingToggleActive(settings, 1);
    }
  });
  std::atomic<float> sink{0.0f};
  threads.emplace_back([&] {  // the render thread's draws
    while (running) {
      float sum = GetEyeSeparation() + GetConvergence() + GetSeparation() + (IsStereoActive() ? 1.0f : 0.0f);
      for (const auto& p : GetStereoState().customParams) sum += p.load(std::memory_order_relaxed);
      sink = sum;
      NvapiQueryPass();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  running = false;
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(StopMonitorThreads());
  EXPECT_EQ(settings.KeyBindings.size(), 5u) << "every reload swapped in the whole list";
}

}  // namespace
}  // namespace sl
