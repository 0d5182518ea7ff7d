// The clock seam: wall-clock time, sleeping and timed waits. Every pause and
// wait of the core goes through here, so that a simulated clock can record
// them and let them pass at once.
//
// Threading: any thread.
#pragma once

#include <cstdint>

#include "platform/completion_signal.h"

namespace tavrin {

// Seconds since 1970-01-01 UTC, as a double.
using WallTime = double;
// Earlier than any real time.
inline constexpr WallTime distantPast = -62135596800.0;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime now() = 0;
  virtual void sleepMicroseconds(std::uint64_t microseconds) = 0;
  // Waits until `signal` is given or `seconds` have passed; true when it was
  // given, false when the wait timed out.
  virtual bool waitForSignal(CompletionSignal& signal, double seconds) = 0;
};

}  // namespace tavrin
