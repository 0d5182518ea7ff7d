#include "capture/window_capture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>
#include <variant>

#include "platform/platform.h"
#include "protocol/helper_error.h"

namespace tavrin {

namespace {

constexpr double captureTimeLimit = 8.0;

// Shared by the waiting request and the capture task; written once by the
// task, read by the request only after the semaphore said it was written.
struct ResultSlot {
  std::variant<CapturedPicture, std::exception_ptr> outcome =
      std::make_exception_ptr(HelperError("Capture did not finish."));
  std::binary_semaphore written{0};
  std::atomic_flag taken;  // the first outcome wins; a service that answers twice changes nothing
};
using Slot = std::shared_ptr<ResultSlot>;

void store(const Slot& slot, std::variant<CapturedPicture, std::exception_ptr> outcome) {
  if (slot->taken.test_and_set()) return;
  slot->outcome = std::move(outcome);
  slot->written.release();
}

// Every path of a step ends in exactly one store, even when it throws.
template <class Step>
void guarded(const Slot& slot, Step step) {
  try {
    step();
  } catch (...) {
    store(slot, std::current_exception());
  }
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
    if (auto* error = std::get_if<PlatformError>(&picture)) return store(slot, std::make_exception_ptr(*error));
    store(slot, CapturedPicture{std::get<Image>(std::move(picture)), size.width, size.height});
  });
}

// The capture tasks still running. Never destroyed: a late task may still
// end while the process exits.
struct RunningTasks {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
};

RunningTasks& runningTasks() {
  static auto* tasks = new RunningTasks;
  return *tasks;
}

void taskEnded(RunningTasks& tasks) {
  std::lock_guard lock(tasks.mutex);
  if (--tasks.count == 0) tasks.ended.notify_all();
}

void captureTask(const Slot& slot, std::int32_t pid, Rect rect, double maxEdge) {
  platform().screenCapture->getShareableContent(
      /*excludeDesktopWindows=*/false, /*onScreenWindowsOnly=*/true,
      [slot, pid, rect, maxEdge](Outcome<ShareableContent> content) {
        if (auto* error = std::get_if<PlatformError>(&content)) return store(slot, std::make_exception_ptr(*error));
        guarded(slot, [&] { takePicture(slot, std::get<ShareableContent>(content), pid, rect, maxEdge); });
      });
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
  RunningTasks& tasks = runningTasks();
  {
    std::lock_guard lock(tasks.mutex);
    ++tasks.count;
  }
  try {
    std::thread([slot, pid, rect, maxEdge, &tasks] {
      guarded(slot, [&] { captureTask(slot, pid, rect, maxEdge); });
      taskEnded(tasks);
    }).detach();
  } catch (...) {
    taskEnded(tasks);
    throw;
  }
  if (!platform().clock->waitForSignal(slot->written, captureTimeLimit)) {
    throw HelperError("Capturing the app took too long.");
  }
  // Taken out of the slot: the task's thread may let go of the slot last, and
  // must not be the one that frees the error the caller is still reading.
  if (auto* failure = std::get_if<std::exception_ptr>(&slot->outcome)) std::rethrow_exception(std::exchange(*failure, {}));
  return std::get<CapturedPicture>(std::move(slot->outcome));
}

bool waitForCaptureTasks(double seconds) {
  RunningTasks& tasks = runningTasks();
  std::unique_lock lock(tasks.mutex);
  return tasks.ended.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return tasks.count == 0; });
}

}  // namespace tavrin
