// The owner of the library's threads: a stop wakes the body's waits at once, the owner sees
// the end of the body, a start while one runs does nothing, and at process exit nothing is
// signalled or waited for. Also built under ThreadSanitizer (tests/tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include "fakes/temp_folder.h"
#include "settings/library_thread.h"
#include "settings/settings.h"

namespace sl {
namespace {

// Far longer than any of these bodies takes once signalled: reaching it means no signal came.
constexpr uint32_t kBound = 10000;

std::atomic<bool> passedTheWait{false};

// Only a stop can end this body's wait: there is no period to run out.
void WaitsForItsStop(void* context) {
  auto* owner = static_cast<LibraryThread*>(context);
  if (owner->WaitForStop(kWaitForever)) passedTheWait = true;
}

TEST(LibraryThread, AStopWakesAWaitWithoutBoundAndTheOwnerSeesTheEnd) {
  LibraryThread owner;
  passedTheWait = false;
  ASSERT_TRUE(owner.Start(&WaitsForItsStop, &owner));
  EXPECT_TRUE(owner.Running());
  EXPECT_FALSE(owner.Start(&WaitsForItsStop, &owner)) << "one thread per owner";
  EXPECT_FALSE(owner.WaitUntilEnded(0));
  owner.RequestStop();
  ASSERT_TRUE(owner.WaitUntilEnded(kBound));
  EXPECT_TRUE(passedTheWait);
  EXPECT_FALSE(owner.Running());
}

TEST(LibraryThread, StopLibraryThreadsSignalsEveryOwnerAndWaitsForEach) {
  LibraryThread first, second;
  ASSERT_TRUE(first.Start(&WaitsForItsStop, &first));
  ASSERT_TRUE(second.Start(&WaitsForItsStop, &second));
  EXPECT_TRUE(StopLibraryThreads(kBound));
  EXPECT_FALSE(first.Running());
  EXPECT_FALSE(second.Running());
  // A new start forgets the earlier stop.
  ASSERT_TRUE(first.Start(&WaitsForItsStop, &first));
  EXPECT_FALSE(first.WaitUntilEnded(0));
  first.RequestStop();
  EXPECT_TRUE(first.WaitUntilEnded(kBound));
}

std::atomic<bool> work{false};
std::promise<void>* tookWork = nullptr;

void WaitsForWork(void* context) {
  auto* owner = static_cast<LibraryThread*>(context);
  // Woken by Wake() for work, not by a stop.
  if (!owner->WaitForStopOr(kWaitForever, [] { return work.load(); })) tookWork->set_value();
  owner->WaitForStop(kWaitForever);
}

TEST(LibraryThread, WakeEndsAWaitForWorkWithoutAStop) {
  LibraryThread owner;
  std::promise<void> took;
  tookWork = &took;
  work = false;
  ASSERT_TRUE(owner.Start(&WaitsForWork, &owner));
  work = true;
  owner.Wake();
  EXPECT_EQ(took.get_future().wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
  EXPECT_FALSE(owner.StopRequested());
  EXPECT_TRUE(owner.Running()) << "the body waits again, now for its stop";
  owner.RequestStop();
  EXPECT_TRUE(owner.WaitUntilEnded(kBound));
}

void Throws(void*) { throw std::runtime_error("a failed body"); }

TEST(LibraryThread, ABodyThatThrowsStillSignalsItsEnd) {
  LibraryThread owner;
  ASSERT_TRUE(owner.Start(&Throws, nullptr));
  EXPECT_TRUE(owner.WaitUntilEnded(kBound));
}

// Platforms that start nothing: a thread the system could not make, and one the process exit
// ended before its body could say so.
bool CannotStart(void (*)(void*), void*) { return false; }
bool EndedBySystem(void (*)(void*), void*) { return true; }

TEST(LibraryThread, AThreadThatCouldNotStartIsNotWaitedFor) {
  const ThreadPlatform saved = LibraryThreadPlatform();
  LibraryThreadPlatform().start = &CannotStart;
  LibraryThread owner;
  EXPECT_FALSE(owner.Start(&WaitsForItsStop, &owner));
  LibraryThreadPlatform() = saved;
  EXPECT_FALSE(owner.Running());
  EXPECT_TRUE(owner.WaitUntilEnded(0));
}

TEST(LibraryThread, AtProcessExitOnlyTheStopLinesOfRunningThreadsAreWritten) {
  testing::TempGameFolder folder;
  WrapperSettings settings;
  settings.DevMode = true;
  SetGlobalSettings(&settings);
  const ThreadPlatform saved = LibraryThreadPlatform();
  LibraryThreadPlatform().start = &EndedBySystem;
  LibraryThread running("Running Thread Stopped"), ended("Ended Thread Stopped"), silent;
  ASSERT_TRUE(running.Start(&WaitsForItsStop, &running));
  ASSERT_TRUE(silent.Start(&WaitsForItsStop, &silent));
  LibraryThreadPlatform() = saved;
  AbandonLibraryThreads();
  EXPECT_EQ(folder.Read("Stereoloom.log"), "Running Thread Stopped\n");
  EXPECT_FALSE(running.StopRequested()) << "nothing is signalled at process exit";
  EXPECT_FALSE(running.Running());
  EXPECT_FALSE(silent.Running());
  SetGlobalSettings(nullptr);
}

}  // namespace
}  // namespace sl
