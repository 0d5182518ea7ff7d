// A main run loop on poll(2): timers, watched descriptors and hops from other
// threads, woken through an eventfd. Timers run on the steady clock.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/run_loop.h"

namespace tavrin {

class PollRunLoop final : public RunLoop {
 public:
  PollRunLoop();
  ~PollRunLoop() override;

  [[noreturn]] void run() override;
  void performAndWait(const std::function<void()>& task) override;
  void scheduleRepeatingTimer(double intervalSeconds, std::function<void()> tick) override;
  void watchDescriptor(int fd, std::function<void()> onReadable) override;

 private:
  using Instant = std::chrono::steady_clock::time_point;
  struct Timer {
    std::chrono::nanoseconds interval;
    Instant due;
    std::function<void()> tick;
  };
  struct Watch {
    int fd;
    std::function<void()> onReadable;
  };

  void runDueTimers();
  void runHops();
  int millisecondsToNextTimer() const;

  int wakeFd_;
  std::mutex hopsMutex_;
  std::vector<std::function<void()>> hops_;
  // Touched on the main thread only.
  std::vector<Timer> timers_;
  std::vector<Watch> watches_;
};

}  // namespace tavrin
