#include "capture/window_capture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/helper_error.h"
#include "platform/platform.h"

namespace tavrin {

namespace {

constexpr double captureTimeLimit = 8.0;

// Shared by the waiting request and the capture task; written once by the
// task, read by the request only after the signal said it was written.
struct ResultSlot {
  std::variant<CapturedPicture, std::exception_ptr> outcome =
      std::make_exception_ptr(HelperError("Capture did not finish."));
  CompletionSignal written;
  std::atomic_flag taken;  // the first outcome wins; a service that answers twice changes nothing
  std::atomic<bool> abandoned = false;  // the caller stopped waiting
};
using Slot = std::shared_ptr<ResultSlot>;

void store(const Slot& slot, std::variant<CapturedPicture, std::exception_ptr> outcome) {
  if (slot->taken.test_and_set()) return;
  slot->outcome = std::move(outcome);
  slot->written.give();
}

// Every path of a step ends in exactly one store, even when it throws. The
// store comes after the handler has let go of the exception: once stored,
// the caller may be the one that frees it.
template <class Step>
void guarded(const Slot& slot, Step step) {
  std::exception_ptr failure;
  try {
    step();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) store(slot, std::move(failure));
}

// The service's error as the caller's failure. The service's copy goes
// first: the two share the error's text, and once the failure is stored the
// caller may free it while this thread still would.
template <class T>
std::exception_ptr failureOf(Outcome<T>& outcome) {
  std::exception_ptr failure = std::make_exception_ptr(std::get<PlatformError>(outcome));
  outcome = T{};
  return failure;
}

std::int64_t roundedSide(double pixels) {
  double rounded = std::round(pixels);  // halves away from zero
  if (!(rounded >= 1)) return 1;        // zero, negative, minus infinity
  return rounded >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(rounded);
}

void takePicture(const Slot& slot, const ShareableContent& content, std::int32_t pid, const Rect& rect,
                 double maxEdge) {
  ContentFilter filter;
  for (const ShareableWindow& window : content.windows) {
    if (window.owningPid == pid && window.onScreen && intersects(window.frame, rect)) filter.windows.push_back(window);
  }
  if (filter.windows.empty()) return store(slot, std::make_exception_ptr(HelperError("The app's window isn't on screen.")));
  if (content.displays.empty()) return store(slot, std::make_exception_ptr(HelperError("No display found.")));
  filter.display = content.displays.front();
  for (const ShareableDisplay& display : content.displays) {
    if (contains(display.frame, rect.center())) {
      filter.display = display;
      break;
    }
  }

  ScreenCapture& capture = *platform().screenCapture;
  PixelSize size = pictureSize({rect.width, rect.height}, capture.pointPixelScale(filter), maxEdge);
  StreamConfiguration configuration;
  configuration.sourceRect = {rect.x - filter.display.frame.minX(), rect.y - filter.display.frame.minY(), rect.width,
                              rect.height};
  configuration.width = size.width;
  configuration.height = size.height;
  configuration.showsCursor = false;
  configuration.backgroundColor = captureBackground;
  configuration.captureResolution = 1;
  capture.captureImage(filter, configuration, [slot, size](Outcome<Image> picture) {
    if (std::holds_alternative<PlatformError>(picture)) return store(slot, failureOf(picture));
    store(slot, CapturedPicture{std::get<Image>(std::move(picture)), size.width, size.height});
  });
}

void captureTask(const Slot& slot, std::int32_t pid, Rect rect, double maxEdge) {
  platform().screenCapture->getShareableContent(
      /*excludeDesktopWindows=*/false, /*onScreenWindowsOnly=*/true,
      [slot, pid, rect, maxEdge](Outcome<ShareableContent> content) {
        if (std::holds_alternative<PlatformError>(content)) return store(slot, failureOf(content));
        guarded(slot, [&] { takePicture(slot, std::get<ShareableContent>(content), pid, rect, maxEdge); });
      });
}

struct CaptureJob {
  Slot slot;
  std::int32_t pid = 0;
  Rect rect;
  double maxEdge = 0;
};

// The capture workers: threads that live on and take the capture tasks one
// after the other, so that a capture pays for no thread of its own. Normally
// one; while every worker runs a task whose caller gave up on it, the next
// call starts another, so that a stuck task holds up no later capture; a
// worker that finds the queue empty and another worker idle ends. Never
// destroyed: a worker may still run while the process exits.
struct Workers {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<CaptureJob> queued;
  std::vector<Slot> running;  // one per worker busy with a task
  int alive = 0;
  int idle = 0;
  int unfinished = 0;  // tasks queued or running
};

Workers& workers() {
  static auto* all = new Workers;
  return *all;
}

void runTasks(Workers& all) {
  std::unique_lock lock(all.mutex);
  for (;;) {
    ++all.idle;
    all.changed.wait(lock, [&] { return !all.queued.empty(); });
    --all.idle;
    CaptureJob job = std::move(all.queued.front());
    all.queued.pop_front();
    all.running.push_back(job.slot);
    lock.unlock();
    // A task whose caller already gave up would only make a picture that
    // nobody reads.
    if (!job.slot->abandoned) guarded(job.slot, [&] { captureTask(job.slot, job.pid, job.rect, job.maxEdge); });
    lock.lock();
    std::erase(all.running, job.slot);
    job = {};  // the slot is let go of before the count says the task ended
    if (--all.unfinished == 0) all.changed.notify_all();
    if (all.queued.empty() && all.idle > 0) {
      --all.alive;
      return;
    }
  }
}

void submit(CaptureJob job) {
  Workers& all = workers();
  std::lock_guard lock(all.mutex);
  const auto stuck = std::count_if(all.running.begin(), all.running.end(), [](const Slot& slot) { return slot->abandoned.load(); });
  if (all.alive == stuck) {
    std::thread(runTasks, std::ref(all)).detach();
    ++all.alive;
  }
  all.queued.push_back(std::move(job));
  ++all.unfinished;
  all.changed.notify_all();
}

}  // namespace

PixelSize pictureSize(Size points, double pixelsPerPoint, double maxEdge) {
  double width = points.width * pixelsPerPoint;
  double height = points.height * pixelsPerPoint;
  double factor = maxEdge / std::max(width, height);
  if (!(factor < 1)) factor = 1;  // never enlarged; not-a-number keeps the natural size
  return {roundedSide(width * factor), roundedSide(height * factor)};
}

CapturedPicture captureImage(std::int32_t pid, const Rect& rect, double maxEdge) {
  auto slot = std::make_shared<ResultSlot>();
  submit({slot, pid, rect, maxEdge});
  if (!platform().clock->waitForSignal(slot->written, captureTimeLimit)) {
    slot->abandoned = true;
    throw HelperError("Capturing the app took too long.");
  }
  // Taken out of the slot: the task's thread may let go of the slot last, and
  // must not be the one that frees the error the caller is still reading.
  if (auto* failure = std::get_if<std::exception_ptr>(&slot->outcome)) std::rethrow_exception(std::exchange(*failure, {}));
  return std::get<CapturedPicture>(std::move(slot->outcome));
}

bool waitForCaptureTasks(double seconds) {
  Workers& all = workers();
  std::unique_lock lock(all.mutex);
  return all.changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return all.unfinished == 0; });
}

}  // namespace tavrin
