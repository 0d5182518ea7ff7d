/*
 * Keeps simulated time as one count of microseconds under a mutex: sleeps and timed-out waits add
 * to the count, while a wait for a signal polls in real time.
 */
#include "platform/sim/sim_clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace tavrin::sim {

WallTime SimClock::now() {
  std::lock_guard lock(mutex_);
  return static_cast<double>(microseconds_) / 1e6;
}

void SimClock::sleepMicroseconds(std::uint64_t microseconds) {
  story_.add("sleep " + std::to_string(microseconds));
  std::lock_guard lock(mutex_);
  microseconds_ += static_cast<std::int64_t>(microseconds);
}

bool SimClock::waitForSignal(CompletionSignal& signal, double seconds) {
  const auto graceEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The signal is tried before the held-back flag is read, so one already given counts even while
  // others are held back.
  while (!signal.waitFor(std::chrono::milliseconds(5))) {
    if (signalsHeldBack_ || std::chrono::steady_clock::now() >= graceEnd) {
      char line[64];
      std::snprintf(line, sizeof line, "wait %g timed out", seconds);
      story_.add(line);
      advance(seconds);
      return false;
    }
  }
  return true;
}

void SimClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  // The product can land just under a whole number, and truncating it would lose a microsecond.
  microseconds_ += std::llround(seconds * 1e6);
}

}  // namespace tavrin::sim
