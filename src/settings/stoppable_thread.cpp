/*
 * Each StoppableThread adds itself to a process-wide list when built. Its own mutex and condition
 * variable cover both the running flag and the stop request, so RequestStop and Finished each wake
 * any waiter. StopLibraryThreads copies the list under the registry lock, requests every stop,
 * then waits on each against one shared deadline.
 */
#include "settings/stoppable_thread.h"

#include <chrono>
#include <vector>

namespace sl {
namespace {
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<StoppableThread*>& Registry() {
  static std::vector<StoppableThread*> threads;
  return threads;
}
}  // namespace

StoppableThread::StoppableThread() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().push_back(this);
}

// Setting the flag before launch keeps a WaitUntilFinished right after the start from returning at
// once.
void StoppableThread::Starting() {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = true;
}

void StoppableThread::Finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  changed_.notify_all();
}

bool StoppableThread::WaitForStop(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for with a predicate returns the predicate at timeout: false means no stop in time, and a
  // stop already requested returns true without waiting.
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopRequested_; });
}

bool StoppableThread::StopRequested() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopRequested_;
}

void StoppableThread::RequestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopRequested_ = true;
  changed_.notify_all();
}

bool StoppableThread::WaitUntilFinished(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !running_; });
}

bool StoppableThread::Running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void StoppableThread::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  stopRequested_ = false;
}

bool StopLibraryThreads(uint32_t milliseconds) {
  std::vector<StoppableThread*> threads;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    threads = Registry();
  }
  // All stops are requested before any wait, so the threads wind down together and the total wait
  // is bounded by the slowest one, not the sum.
  for (StoppableThread* thread : threads) thread->RequestStop();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  bool allEnded = true;
  for (StoppableThread* thread : threads) {
    // Remaining time is clamped at zero. Example: with 2000 ms and a first thread taking 1500, the
    // second gets about 500; one reached after the deadline gets 0, which still succeeds if it has
    // already ended.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!thread->WaitUntilFinished(static_cast<uint32_t>(left.count() > 0 ? left.count() : 0))) allEnded = false;
  }
  return allEnded;
}

}  // namespace sl
