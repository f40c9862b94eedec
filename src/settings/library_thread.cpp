/*
 * Keeps a process-wide registry of LibraryThread owners and gives each owner one mutex and one
 * condition variable for starting, stop signalling and end waiting. Start marks the owner running
 * and hands the static Run to the platform starter. Run calls the body, then clears running_ and
 * notifies, and WaitUntilEnded waits for exactly that. RequestStop and Wake notify the same
 * condition variable, so a body inside WaitForStopOr wakes for either one. StopLibraryThreads and
 * AbandonLibraryThreads work on a copy of the registry taken under its mutex.
 */
#include "settings/library_thread.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "settings/log.h"

namespace sl {
namespace {

// Never destroyed: owners unregister themselves, and the list outlives every static owner.
std::mutex& RegistryMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}
std::vector<LibraryThread*>& Registry() {
  static std::vector<LibraryThread*>* threads = new std::vector<LibraryThread*>();
  return *threads;
}

// Returns a copy so that callers can wait on threads without holding the registry mutex, which
// every owner's constructor and destructor also take.
std::vector<LibraryThread*> EveryOwner() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return Registry();
}

#ifndef _WIN32
// Any exception from constructing std::thread, such as std::system_error when no thread can be
// made, becomes false, as ThreadPlatform::start requires.
bool StartStandardThread(void (*body)(void*), void* context) {
  try {
    std::thread(body, context).detach();
    return true;
  } catch (...) {
    return false;
  }
}
#endif

}  // namespace

#ifdef _WIN32
// library_thread_win32.cpp
bool StartLibraryThreadWin32(void (*body)(void*), void* context);
#endif

// The reference is non-const, so `start` can be replaced after the first call.
ThreadPlatform& LibraryThreadPlatform() {
#ifdef _WIN32
  static ThreadPlatform platform{&StartLibraryThreadWin32};
#else
  static ThreadPlatform platform{&StartStandardThread};
#endif
  return platform;
}

LibraryThread::LibraryThread(const char* stopLine) : stopLine_(stopLine) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().push_back(this);
}

LibraryThread::~LibraryThread() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& threads = Registry();
  threads.erase(std::remove(threads.begin(), threads.end(), this), threads.end());
}

void LibraryThread::Run(void* self) {
  auto* owner = static_cast<LibraryThread*>(self);
  try {
    owner->body_(owner->context_);
  } catch (...) {
    // Nothing escapes a thread: the end below must still be signalled.
  }
  // Clearing the flag and notifying under the mutex means WaitUntilEnded cannot test running_
  // between the store and the notify and so miss the wake.
  std::lock_guard<std::mutex> lock(owner->mutex_);
  owner->running_ = false;
  owner->changed_.notify_all();
  // From here the thread touches nothing of the owner; on Windows it still holds the library
  // until FreeLibraryAndExitThread.
}

bool LibraryThread::Start(void (*body)(void*), void* context) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // running_ is set before the thread exists, so a second Start in that gap returns false and
    // WaitUntilEnded waits even for a thread not yet scheduled.
    if (running_) return false;
    running_ = true;
    stopRequested_ = false;
    body_ = body;
    context_ = context;
  }
  // The lock is released first because the body's waits and Run's end take mutex_ themselves.
  if (LibraryThreadPlatform().start(&LibraryThread::Run, this)) return true;
  // On failure running_ is undone and waiters are woken, so the owner looks never started again.
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  changed_.notify_all();
  return false;
}

bool LibraryThread::WaitForStop(uint32_t milliseconds) { return WaitForStopOr(milliseconds, nullptr); }

bool LibraryThread::WaitForStopOr(uint32_t milliseconds, const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate runs under mutex_. The result is stopRequested_ alone, so a timeout or a true
  // `ready` both return false.
  auto done = [&] { return stopRequested_ || (ready && ready()); };
  if (milliseconds == kWaitForever)
    changed_.wait(lock, done);
  else
    changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
  return stopRequested_;
}

void LibraryThread::Wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

bool LibraryThread::StopRequested() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopRequested_;
}

void LibraryThread::RequestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopRequested_ = true;
  changed_.notify_all();
}

// A thread that never started has running_ false, so the predicate holds at once and the call
// returns true.
bool LibraryThread::WaitUntilEnded(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ended = [this] { return !running_.load(); };
  if (milliseconds == kWaitForever) {
    changed_.wait(lock, ended);
    return true;
  }
  // wait_for with a predicate returns the predicate's final value, so true means the body ended.
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), ended);
}

bool LibraryThread::Running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void LibraryThread::Abandon() {
  // exchange reads and clears running_ in one step without the mutex, so the stop line is written
  // at most once per owner.
  if (running_.exchange(false) && stopLine_) WriteLog("%s", stopLine_);
}

void LibraryThread::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  stopRequested_ = false;
}

bool StopLibraryThreads(uint32_t milliseconds) {
  const std::vector<LibraryThread*> threads = EveryOwner();
  // Every stop is asked before any wait, so the threads wind down in parallel under one shared
  // deadline.
  for (LibraryThread* thread : threads) thread->RequestStop();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  bool allEnded = true;
  for (LibraryThread* thread : threads) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Example: with 5000 ms, if the first wait takes 3000 ms the next gets about 2000. Once the
    // deadline has passed each remaining owner gets 0, and wait_for(0) still tests `ended` once.
    if (!thread->WaitUntilEnded(static_cast<uint32_t>(left.count() > 0 ? left.count() : 0))) allEnded = false;
  }
  return allEnded;
}

void AbandonLibraryThreads() {
  for (LibraryThread* thread : EveryOwner()) thread->Abandon();
}

}  // namespace sl
