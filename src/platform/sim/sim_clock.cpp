#include "platform/sim/sim_clock.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace tavrin::sim {

WallTime SimClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void SimClock::sleepMicroseconds(std::uint64_t microseconds) {
  story_.add("sleep " + std::to_string(microseconds));
  advance(static_cast<double>(microseconds) / 1e6);
}

bool SimClock::waitForSignal(std::binary_semaphore& signal, double seconds) {
  if (signal.try_acquire_for(std::chrono::milliseconds(500))) return true;
  char line[64];
  std::snprintf(line, sizeof line, "wait %g timed out", seconds);
  story_.add(line);
  advance(seconds);
  return false;
}

void SimClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  now_ += seconds;
}

}  // namespace tavrin::sim
