/*
 * Runs hops inline and keeps timers in a list that only runFor fires. runFor steps the shared
 * clock from one due time to the next, calls each tick outside the lock, and then moves on to the
 * end of the span.
 */
#include "platform/sim/sim_run_loop.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tavrin::sim {

void SimRunLoop::run() { throw std::logic_error("the simulated run loop is turned by the test"); }

void SimRunLoop::performAndWait(const std::function<void()>& task) { task(); }

void SimRunLoop::scheduleRepeatingTimer(double intervalSeconds, std::function<void()> tick) {
  char line[64];
  std::snprintf(line, sizeof line, "timer every %g", intervalSeconds);
  story_.add(line);
  std::lock_guard lock(mutex_);
  timers_.push_back({intervalSeconds, clock_.now() + intervalSeconds, std::move(tick)});
}

void SimRunLoop::watchDescriptor(int, std::function<void()>) {
  throw std::logic_error("the simulated desktop has no descriptors to watch");
}

void SimRunLoop::runFor(double seconds) {
  const WallTime end = clock_.now() + seconds;
  for (;;) {
    std::function<void()> tick;
    {
      std::lock_guard lock(mutex_);
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
      if (next == timers_.end() || next->due > end) break;
      // A tick may have moved the clock past this due time already; the clamp keeps time from
      // running backwards.
      clock_.advance(std::max(0.0, next->due - clock_.now()));
      // Counted from the due time and not from now, so ticks do not drift: an interval of 2 set at
      // 0 fires at 2 and 4 during runFor(5).
      next->due += next->interval;
      // Copied because the tick may schedule another timer, which locks this mutex and can move
      // the vector's elements.
      tick = next->tick;
    }
    tick();
  }
  clock_.advance(std::max(0.0, end - clock_.now()));
}

std::size_t SimRunLoop::timerCount() {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

}  // namespace tavrin::sim
