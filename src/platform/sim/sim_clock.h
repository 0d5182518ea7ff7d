// A clock under the test's control: sleeps are told in the story and pass at
// once, moving simulated time on by their length. Time is kept in whole
// microseconds from the start of 1970, so a run of sleeps adds up exactly:
// twenty sleeps of 30 ms end exactly 0.6 s after they began.
#pragma once

#include <atomic>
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
  // A signal given within a real grace of 10 s counts as given at once: the
  // grace only covers a slow machine (a sanitizer build under load). The
  // wait times out without waiting the grace out while signals are held
  // back. A time-out is told as "wait <seconds> timed out" and moves time
  // on by the wait's whole length.
  bool waitForSignal(CompletionSignal& signal, double seconds) override;
  // Whether the desktop holds back what a wait may be waiting for (a
  // picture the test hands out later).
  void holdSignalsBack(bool held) { signalsHeldBack_ = held; }

  // Moves time on without a word in the story.
  void advance(double seconds);

 private:
  Story& story_;
  std::mutex mutex_;
  std::int64_t microseconds_ = 0;
  std::atomic<bool> signalsHeldBack_ = false;
};

}  // namespace tavrin::sim
