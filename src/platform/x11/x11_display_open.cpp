/*
 * Runs the open on a detached thread and hands its display to the waiting caller through a shared
 * Attempt, or closes it there if the caller has given up.
 */
#include "platform/x11/x11_display_open.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/platform_error.h"
#include "platform/x11/x11_wait.h"

namespace tavrin::x11 {

namespace {

// Caller and thread both own it, so it outlives whichever leaves first.
struct Attempt {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool givenUp = false;
  Display* display = nullptr;
};

// Whether a thread given up on is still waiting for its server.
std::atomic<bool> outstanding{false};

}  // namespace

Display* openWithin(std::function<Display*()> open, std::chrono::steady_clock::duration limit) {
  if (outstanding) throw PlatformError(notAnsweringMessage);
  auto attempt = std::make_shared<Attempt>();
  std::thread([attempt, open = std::move(open)] {
    Display* display = open();
    {
      std::lock_guard lock(attempt->mutex);
      if (!attempt->givenUp) {
        attempt->display = display;
        attempt->done = true;
        attempt->finished.notify_one();
        return;
      }
    }
    if (display != nullptr) XCloseDisplay(display);
    outstanding = false;
  }).detach();
  std::unique_lock lock(attempt->mutex);
  if (!attempt->finished.wait_for(lock, limit, [&] { return attempt->done; })) {
    attempt->givenUp = true;
    // Set before the mutex is released, so the thread, which sees givenUp only after that, cannot
    // clear the flag first.
    outstanding = true;
    throw PlatformError(notAnsweringMessage);
  }
  return attempt->display;
}

}  // namespace tavrin::x11
