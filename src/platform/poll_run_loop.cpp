/*
 * Runs the main thread's loop: each turn polls the wake descriptor and the watched ones, then runs
 * queued hops, readable callbacks and due timers, in that order. Other threads hand over work
 * through a queue guarded by a mutex and write to the eventfd to end the poll. Timers and watches
 * have no lock, so they must be added on the loop's thread.
 */
#include "platform/poll_run_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <future>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tavrin {

namespace {
// Set by run() alone. Until run() has started, performAndWait queues its task and blocks even on
// the main thread.
thread_local bool onRunLoopThread = false;
}

PollRunLoop::PollRunLoop() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PollRunLoop::~PollRunLoop() { ::close(wakeFd_); }

void PollRunLoop::run() {
  onRunLoopThread = true;
  for (;;) {
    std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
    // Entry i of fds belongs to watch i - 1, as entry 0 is the wake descriptor. New watches go to
    // the end of the list, so this pairing holds for the whole turn.
    for (const Watch& watch : watches_) fds.push_back({watch.fd, POLLIN, 0});
    int ready = ::poll(fds.data(), fds.size(), millisecondsToNextTimer());
    if (ready < 0 && errno != EINTR) continue;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count;
      // Drained before the hops are taken: a hop queued after this read writes again and wakes the
      // next poll. In the other order its wake-up could be swallowed. One read clears the count of
      // several writes, and runHops takes all their hops.
      [[maybe_unused]] ssize_t drained = ::read(wakeFd_, &count, sizeof count);
      runHops();
    }
    // A callback may add watches, so index rather than iterate.
    std::vector<int> hungUp;
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) watches_[i - 1].onReadable();
      // POLLNVAL, a descriptor that is not open, ends the watch without a callback. Removal waits
      // until the loop is over, because erasing here would shift the indexes.
      if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) hungUp.push_back(fds[i].fd);
    }
    // Such a descriptor stays ready for ever: watched on, it would spin the loop.
    std::erase_if(watches_, [&](const Watch& watch) { return std::ranges::find(hungUp, watch.fd) != hungUp.end(); });
    runDueTimers();
  }
}

void PollRunLoop::performAndWait(const std::function<void()>& task) {
  // On the loop's own thread, waiting for a hop would block the only thread that can run it, so
  // the task runs at once.
  if (onRunLoopThread) {
    task();
    return;
  }
  std::promise<void> done;
  {
    std::lock_guard lock(hopsMutex_);
    hops_.push_back([&] {
      task();
      done.set_value();
    });
  }
  // Written after the hop is queued, so the loop finds it when it wakes.
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
  done.get_future().wait();
}

void PollRunLoop::scheduleRepeatingTimer(double intervalSeconds, std::function<void()> tick) {
  auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(intervalSeconds));
  // The first tick comes one interval from now. The interval must be above zero nanoseconds, since
  // runDueTimers adds it until due has passed the present.
  timers_.push_back({interval, std::chrono::steady_clock::now() + interval, std::move(tick)});
}

void PollRunLoop::watchDescriptor(int fd, std::function<void()> onReadable) {
  watches_.push_back({fd, std::move(onReadable)});
}

void PollRunLoop::runHops() {
  std::vector<std::function<void()>> hops;
  {
    std::lock_guard lock(hopsMutex_);
    // Swapped out so that the hops run without the lock; other threads can go on queueing, and
    // their hops wait for the next turn.
    hops.swap(hops_);
  }
  for (auto& hop : hops) hop();
}

// Runs each due timer once and keeps its rhythm: with a 1 s interval, due at 10 s and looked at in
// 12.5 s, it ticks once and is next due at 13 s.
void PollRunLoop::runDueTimers() {
  Instant now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < timers_.size(); ++i) {
    if (timers_[i].due > now) continue;
    // A late loop skips the missed ticks instead of firing them in a burst.
    while (timers_[i].due <= now) timers_[i].due += timers_[i].interval;
    timers_[i].tick();
  }
}

// The timeout for poll: -1 waits without limit when there are no timers, 0 returns at once when
// one is overdue. Rounding up matters: 0.4 ms left gives 1 ms, where rounding down would give 0
// and spin until the timer was due.
int PollRunLoop::millisecondsToNextTimer() const {
  if (timers_.empty()) return -1;
  Instant next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                   return a.due < b.due;
                 })->due;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, wait.count()));
}

}  // namespace tavrin
