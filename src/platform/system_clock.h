// The real clock: the system's wall clock and real sleeps.
#pragma once

#include "platform/clock.h"

namespace tavrin {

class SystemClock final : public Clock {
 public:
  WallTime now() override;
  void sleepMicroseconds(std::uint64_t microseconds) override;
  bool waitForSignal(CompletionSignal& signal, double seconds) override;
};

}  // namespace tavrin
