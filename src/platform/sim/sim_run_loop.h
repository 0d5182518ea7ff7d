// A main run loop that the test turns: hops run at once on the calling
// thread, and timers fire as the test moves simulated time on.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/run_loop.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_story.h"

namespace tavrin::sim {

class SimRunLoop final : public RunLoop {
 public:
  SimRunLoop(SimClock& clock, Story& story) : clock_(clock), story_(story) {}

  // The test turns this loop; running it for ever is a mistake in the test.
  [[noreturn]] void run() override;
  void performAndWait(const std::function<void()>& task) override;
  // Told as "timer every <seconds>".
  void scheduleRepeatingTimer(double intervalSeconds, std::function<void()> tick) override;
  void watchDescriptor(int fd, std::function<void()> onReadable) override;

  // Moves simulated time on by `seconds`, firing each timer when it is due.
  void runFor(double seconds);
  std::size_t timerCount();

 private:
  struct Timer {
    double interval;
    WallTime due;
    std::function<void()> tick;
  };
  SimClock& clock_;
  Story& story_;
  std::mutex mutex_;
  std::vector<Timer> timers_;
};

}  // namespace tavrin::sim
