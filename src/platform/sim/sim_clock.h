// A clock under the test's control: sleeps are told in the story and pass at
// once, moving simulated time on by their length. Time is kept in whole
// microseconds from the start of 1970, so a run of sleeps adds up exactly:
// twenty sleeps of 30 ms end exactly 0.6 s after they began.
#pragma once

#include <mutex>

#include "platform/clock.h"
#include "platform/sim/sim_story.h"

namespace tavrin::sim {

class SimClock final : public Clock {
 public:
  explicit SimClock(Story& story) : story_(story) {}

  WallTime now() override;
  // Tells "sleep <microseconds>" and moves time on.
  void sleepMicroseconds(std::uint64_t microseconds) override;
  // A signal given within a short real grace counts as given at once;
  // otherwise the wait times out, told as "wait <seconds> timed out", and
  // time moves on by its whole length.
  bool waitForSignal(std::binary_semaphore& signal, double seconds) override;

  // Moves time on without a word in the story.
  void advance(double seconds);

 private:
  Story& story_;
  std::mutex mutex_;
  std::int64_t microseconds_ = 0;
};

}  // namespace tavrin::sim
