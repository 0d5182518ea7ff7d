/*
 * Wall time is given as fractional seconds since the system clock's epoch; it can jump when that
 * clock is set, unlike a steady clock. Sleeps block the calling thread.
 */
#include "platform/system_clock.h"

#include <chrono>
#include <thread>

namespace tavrin {

WallTime SystemClock::now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepMicroseconds(std::uint64_t microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

bool SystemClock::waitForSignal(CompletionSignal& signal, double seconds) {
  return signal.waitFor(std::chrono::duration<double>(seconds));
}

}  // namespace tavrin
