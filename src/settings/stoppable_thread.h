#pragma once
// The one shape of every background thread the library starts: it runs until asked to stop,
// a stop wakes its waits at once, and whoever stops it waits for the end of its body on an
// event, never by sleeping for a poll period. The detach sequence stops them all before it
// tears down what they use and unloads the system library.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sl {

class StoppableThread {
 public:
  StoppableThread();  // registers the object; threads are process-wide objects
  StoppableThread(const StoppableThread&) = delete;
  StoppableThread& operator=(const StoppableThread&) = delete;

  // Before the thread is started: it now counts as running until its body calls Finished().
  void Starting();
  // The body's last act (also when it ends by an exception).
  void Finished();

  // Between polls: waits up to `milliseconds`; true (at once) when a stop was requested.
  bool WaitForStop(uint32_t milliseconds);
  bool StopRequested();
  void RequestStop();

  // True when the body has ended (or the thread never started) within `milliseconds`.
  bool WaitUntilFinished(uint32_t milliseconds);
  bool Running();

  // Back to never started, no stop requested (tests only).
  void Reset();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  bool stopRequested_ = false;
};

// Asks every library thread to stop, then waits for each to end, `milliseconds` at most in
// all. False when one was still running at the end; the caller goes on regardless.
bool StopLibraryThreads(uint32_t milliseconds);

// How long the detach sequence waits for the threads: a poll in progress may be in a slow
// window-system call.
inline constexpr uint32_t kThreadStopMilliseconds = 2000;

}  // namespace sl
