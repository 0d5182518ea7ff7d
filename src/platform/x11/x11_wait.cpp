#include "platform/x11/x11_wait.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "platform/platform_error.h"

namespace tavrin::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// How long a wait lasts while the server still owes the answer to a request
// whose wait ran out.
constexpr auto stalledGrace = std::chrono::milliseconds(250);
// NOTE: another thread may read our reply off the socket between our check
// and our poll; the reply then waits in XCB's queue, unseen by poll. Polling
// in slices bounds the delay that causes.
constexpr auto pollSlice = std::chrono::milliseconds(10);

thread_local std::optional<Clock::time_point> threadDeadline;
thread_local std::uint64_t roundTrips = 0;

// Per connection, a request whose wait ran out and whose answer has not
// come since. Further ones are simply discarded.
std::mutex unansweredMutex;
std::map<xcb_connection_t*, unsigned> unanswered;

// Whether the server still owes the answer to the request noted for `xcb`.
// Reads what has arrived without waiting; an answer that came is dropped.
bool stillStalled(xcb_connection_t* xcb) {
  std::lock_guard lock(unansweredMutex);
  auto noted = unanswered.find(xcb);
  if (noted == unanswered.end()) return false;
  void* answer = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (xcb_poll_for_reply(xcb, noted->second, &answer, &error) == 0) return true;
  std::free(answer);
  std::free(error);
  unanswered.erase(noted);
  return false;
}

void noteUnanswered(xcb_connection_t* xcb, unsigned sequence) {
  std::lock_guard lock(unansweredMutex);
  if (!unanswered.try_emplace(xcb, sequence).second) xcb_discard_reply(xcb, sequence);
}

}  // namespace

void limitWaitsFor(Clock::duration limit) { threadDeadline = Clock::now() + limit; }

void* awaitReply(xcb_connection_t* xcb, unsigned sequence, xcb_generic_error_t** error) {
  Clock::time_point deadline = threadDeadline.value_or(Clock::now() + waitLimit);
  if (stillStalled(xcb)) deadline = std::min(deadline, Clock::now() + stalledGrace);
  const std::uint64_t written = xcb_total_written(xcb);
  xcb_flush(xcb);
  if (xcb_total_written(xcb) != written) ++roundTrips;
  for (;;) {
    void* answer = nullptr;
    xcb_generic_error_t* failure = nullptr;
    // Also answers at once, with nothing, when the connection has broken.
    if (xcb_poll_for_reply(xcb, sequence, &answer, &failure) != 0) {
      if (error != nullptr) *error = failure;
      else std::free(failure);
      return answer;
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      noteUnanswered(xcb, sequence);
      throw PlatformError(notAnsweringMessage);
    }
    const auto slice = std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(left, pollSlice));
    pollfd readable{xcb_get_file_descriptor(xcb), POLLIN, 0};
    poll(&readable, 1, static_cast<int>(slice.count()));
  }
}

std::uint64_t roundTripsOfThisThread() { return roundTrips; }

void roundTrip(xcb_connection_t* xcb) {
  std::free(awaitReply(xcb, xcb_get_input_focus(xcb).sequence, nullptr));
}

}  // namespace tavrin::x11
