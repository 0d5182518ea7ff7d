#include "watch/input_watcher.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "input/event_posting.h"
#include "platform/platform.h"
#include "protocol/emit.h"
#include "watch/input_watcher_testing.h"

namespace tavrin {

namespace {

constexpr std::array watchedTypes{EventType::leftMouseDown, EventType::rightMouseDown, EventType::otherMouseDown,
                                  EventType::scrollWheel, EventType::keyDown};

constexpr double pollInterval = 0.15;
// The poll cannot tell our events from the user's, so it keeps quiet this
// long after we posted one.
constexpr double quietAfterInjection = 0.5;
// Input younger than this counts as new at a tick; longer than the poll
// interval, so no input falls between two ticks.
constexpr double recentInput = 0.2;
// Input within this many seconds of the last report is dropped, not queued.
constexpr double reportSpacing = 0.4;

// Written on the request queue, read on the main thread.
std::atomic<bool> watching{false};
// Held from a report's look at `watching` until its line is written, and
// while watching is turned off: a report under way when the user input
// came in is written before the reply that turns watching off, never after.
std::mutex reportLock;

struct Watcher {
  // Set on the main thread during the one set-up and never cleared. The
  // request queue reads them before that hop or after it has returned, so
  // they need no lock.
  EventTap eventTap;
  bool pollTimer = false;  // the run loop owns the timer; this notes that it exists
  // Main thread only.
  WallTime lastReportedInput = distantPast;
};

Watcher watcher;

constexpr std::uint64_t tapMask() {
  std::uint64_t mask = 0;
  for (EventType type : watchedTypes) {
    auto bit = static_cast<std::uint32_t>(type);
    if (bit < 64) mask |= std::uint64_t{1} << bit;
  }
  return mask;
}

void reportInput(std::string_view kind) {
  std::lock_guard lock(reportLock);
  if (!watching) return;
  WallTime now = platform().clock->now();
  double sinceReported = now - watcher.lastReportedInput;
  // NOTE: the wall clock can be set back. A last report that seems to lie in
  // the future must not silence every report until the clock catches up.
  if (sinceReported >= 0 && sinceReported <= reportSpacing) return;
  watcher.lastReportedInput = now;
  std::int32_t frontmostPid = platform().workspace->frontmostApplicationPid().value_or(0);
  emit({{"event", "userInput"}, {"kind", kind}, {"frontmostPid", frontmostPid}});
}

void tapCallback(EventType type, const InputEvent& event) {
  // The system turns a tap off when its callback is too slow or on the
  // user's behalf; it is turned back on at once, watching or not, so that
  // turning watching on later finds it working.
  if (type == EventType::tapDisabledByTimeout || type == EventType::tapDisabledByUserInput) {
    if (watcher.eventTap) platform().events->enableTap(watcher.eventTap);
    return;
  }
  if (event.sourceUserData == injectedMarker || type == EventType::mouseMoved) return;
  reportInput(type == EventType::keyDown ? "key" : "mouse");
}

// Without a tap, the only sign of input is how long ago each type last
// happened, from any source; only input newer than our last posted event,
// and not right after it, can be the user's.
void pollTick() {
  if (!watching) return;
  EventServices& events = *platform().events;
  double sinceInjected = platform().clock->now() - lastInjectedAt();
  if (sinceInjected < quietAfterInjection) return;
  // Only the left and right buttons and the wheel are polled: other-button
  // presses reach the parent through the tap alone.
  double sinceMouse = std::min({events.secondsSinceLastEventType(EventType::leftMouseDown),
                                events.secondsSinceLastEventType(EventType::rightMouseDown),
                                events.secondsSinceLastEventType(EventType::scrollWheel)});
  if (sinceMouse < recentInput && sinceMouse < sinceInjected) reportInput("mouse");
  double sinceKey = events.secondsSinceLastEventType(EventType::keyDown);
  if (sinceKey < recentInput && sinceKey < sinceInjected) reportInput("key");
}

// Main thread only: the tap's callback and the timer's ticks run there.
void setUpOnMainThread() {
  EventServices& events = *platform().events;
  if (EventTap tap = events.createListenOnlyTap(tapMask(), tapCallback)) {
    watcher.eventTap = tap;
    events.addTapToMainRunLoop(tap);
    events.enableTap(tap);
    return;
  }
  platform().runLoop->scheduleRepeatingTimer(pollInterval, pollTick);
  watcher.pollTimer = true;
}

}  // namespace

void startWatching() {
  watching = true;
  if (watcher.eventTap || watcher.pollTimer) return;
  platform().runLoop->performAndWait(setUpOnMainThread);
}

void stopWatching() {
  std::lock_guard lock(reportLock);
  watching = false;
}

void resetInputWatcher() {
  watching = false;
  watcher = Watcher{};
}

}  // namespace tavrin
