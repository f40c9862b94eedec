// The game registering raw-input devices and taking WM_INPUT messages on its message thread
// while the rendering thread holds and re-posts mouse records. Also built alone under
// ThreadSanitizer (see tests/tsan), where an unlocked access to the shared tables fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "hooks/input.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

void* const kTarget = reinterpret_cast<void*>(0x5000);
void* const kFocus = reinterpret_cast<void*>(0x6000);
std::atomic<int> g_posts{0};

uint32_t MouseRead(uint64_t, uint32_t, void* data, uint32_t* size, uint32_t) {
  if (!data) {
    *size = kRawRecordSize;
    return 0;
  }
  std::memset(data, 0, kRawRecordSize);
  static_cast<uint8_t*>(data)[4] = kRawRecordSize;  // dwSize; type 0 = mouse
  return kRawRecordSize;
}

TEST(RawInputRaces, RegistrationAndMessagesBesideHoldingAndReposting) {
  WrapperSettings settings;
  settings.Stereo3D = true;
  SetGlobalSettings(&settings);
  ResetInputForTesting();
  const InputSystem saved = Input();
  Input() = InputSystem();
  Input().realGetRawInputData = &MouseRead;
  Input().postRawInput = [](void* window, uint64_t) {
    g_posts += window ? 1 : 0;
    return true;
  };
  SetMouseSyncMode(1);
  const RawDevice first{1, 2, 0, kTarget};
  NoteRawInputRegistration(&first, 1);

  constexpr int kRounds = 3000;
  std::atomic<bool> go{false};
  std::thread messages([&] {  // the game's message thread
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i) {
      const RawDevice device{1, 2, 0, (i & 1) ? kTarget : nullptr};
      NoteRawInputRegistration(&device, 1);
      NoteRawInputMessage(kFocus, static_cast<uint64_t>(i));
    }
  });
  go = true;
  uint8_t record[kRawRecordSize];
  for (int i = 0; i < kRounds; ++i) {  // the rendering thread's frames
    GetStereoState().currentEye = 2;
    uint32_t size = sizeof record;
    GetRawInputDataHook(static_cast<uint64_t>(i), kRidInput, record, &size, kRawHeaderSize);
    GetStereoState().currentEye = 1;
    RepostQueuedMouseInput();
  }
  messages.join();
  EXPECT_GT(g_posts.load(), 0);
  EXPECT_LE(QueuedMouseRecords(), kMaxQueuedMouseRecords);
  Input() = saved;
  ResetInputForTesting();
  SetGlobalSettings(nullptr);
}

}  // namespace
}  // namespace sl
