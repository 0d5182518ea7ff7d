// A signal given once, by one thread, that another thread waits for with a
// time limit.
//
// NOTE: the standard library's timed semaphore wait (libstdc++ 12) polls: it
// yields, then sleeps half the time waited so far, up to 64 ms at a go, so a
// waiter wakes up to half its wait late. A condition variable wakes it as
// soon as the signal is given.
//
// Threading: `give` and `waitFor` from any threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavrin {

class CompletionSignal {
 public:
  void give() {
    {
      std::lock_guard lock(mutex_);
      given_ = true;
    }
    changed_.notify_all();
  }

  // Whether the signal was given before `timeout` passed. What the giver
  // wrote before `give` is seen by a waiter that got true.
  template <class Rep, class Period>
  bool waitFor(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return given_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool given_ = false;
};

}  // namespace tavrin
