#pragma once
// The one owner of every thread the library starts (the polling threads, the resize thread,
// the VR thread, the splash). The owner signals its thread through an event that wakes the
// thread's waits at once, waits for the end of its body, and only then may what the thread
// touches be released: a detach reads signal, wait, release. On Windows each thread holds a
// reference on this library from its start to its last instruction (FreeLibraryAndExitThread),
// so no unload can take the code from under a thread that is still on its way out.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace sl {

// How threads are made. Windows takes the module reference before the thread exists and ends
// each thread with FreeLibraryAndExitThread (library_thread_win32.cpp); elsewhere standard
// threads stand in, so the native tests run the same owners.
struct ThreadPlatform {
  // Runs body(context) on a new thread; false when none could be started.
  bool (*start)(void (*body)(void* context), void* context);
};
ThreadPlatform& LibraryThreadPlatform();

inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

class LibraryThread {
 public:
  // `stopLine`: the line the body logs as its end, written on its behalf when the process
  // exit ended it first (null: none). Owners are process-wide objects and are never destroyed
  // while their thread runs.
  explicit LibraryThread(const char* stopLine = nullptr);
  ~LibraryThread();
  LibraryThread(const LibraryThread&) = delete;
  LibraryThread& operator=(const LibraryThread&) = delete;

  // Starts body(context) on a thread of its own unless one runs; false when it runs already or
  // no thread could be started. A new start forgets an earlier stop request.
  bool Start(void (*body)(void* context), void* context);

  // For the body, between its passes: waits up to `milliseconds` (kWaitForever: no bound);
  // true, at once, when a stop was asked.
  bool WaitForStop(uint32_t milliseconds);
  // The same, also ending when `ready()` holds (it is read under the owner's lock after each
  // Wake()); true only for a stop.
  bool WaitForStopOr(uint32_t milliseconds, const std::function<bool()>& ready);
  // New work for a waiting body: wakes WaitForStopOr to test its `ready` again.
  void Wake();
  bool StopRequested();

  // Signal: asks the body to end and wakes its waits.
  void RequestStop();
  // Wait: true when the body has ended (or never started) within `milliseconds`.
  bool WaitUntilEnded(uint32_t milliseconds);
  bool Running();

  // Process exit: the system has already ended the thread, maybe inside a wait. Nothing is
  // signalled or waited for; a thread that had not ended gets its stop line written.
  void Abandon();

  // Back to never started, no stop asked (tests only, with the thread ended).
  void Reset();

 private:
  static void Run(void* self);

  std::mutex mutex_;
  std::condition_variable changed_;
  // Changed under mutex_; read without it only at process exit, where a thread the system
  // ended may have left the mutex taken.
  std::atomic<bool> running_{false};
  bool stopRequested_ = false;
  void (*body_)(void*) = nullptr;
  void* context_ = nullptr;
  const char* stopLine_;
};

// Every owner: asks each thread to stop, then waits for each to end, `milliseconds` at most in
// all. False when one was still running at the end; what it touches must then stay.
bool StopLibraryThreads(uint32_t milliseconds);
// Process exit: LibraryThread::Abandon on every owner.
void AbandonLibraryThreads();

// A generous bound for the detach sequence's wait: a pass in progress may be inside a slow
// window-system or driver call. A thread holds the library while it runs, so an unload that
// reaches the detach sequence finds every thread ended already; the bound is a last guard.
inline constexpr uint32_t kThreadStopMilliseconds = 5000;

}  // namespace sl
