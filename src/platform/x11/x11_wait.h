// Waiting for the X server's answers, each wait with a deadline. A stopped
// or swamped server must not hold a request for longer than its budget, nor
// a thread that gave up leave a lock held: so no answer is awaited with a
// blocking Xlib or XCB call, only through `awaitReply` here.
//
// Every wait ends within `waitLimit` of its start, however long the request
// that waits has run: a long `type` makes many waits, each on a server that
// answers. A task with a time limit of its own (the capture task) bounds all
// its waits at once (`limitWaitsFromNow`). Once the server has let a wait
// run out, and still has not answered that request, later waits on the same
// connection get only a short grace: the server answers in order, so no later
// answer can come first, and a request queued behind a dead server fails
// within moments instead of after a limit of its own.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>

namespace tavrin::x11 {

inline constexpr const char* notAnsweringMessage = "The X display did not answer in time.";
inline constexpr auto waitLimit = std::chrono::seconds(8);

// This thread's waits from now on end by now + `limit` all together.
void limitWaitsFor(std::chrono::steady_clock::duration limit);
inline void limitWaitsFromNow() { limitWaitsFor(waitLimit); }

// The reply to request `sequence` on `xcb` (its error, when it failed, goes
// to `error`, which may be null); null when the request failed or the
// connection broke. Throws PlatformError(notAnsweringMessage) when the
// deadline passes first; the reply, should it come later, is dropped.
void* awaitReply(xcb_connection_t* xcb, unsigned sequence, xcb_generic_error_t** error);

// Returns once the server has carried out every request sent on `xcb` so
// far. Throws as `awaitReply` does.
void roundTrip(xcb_connection_t* xcb);

// How many times this thread has sent requests and then waited for their
// answers through `awaitReply`: its round trips to the server, for holding a
// task to the number it needs.
std::uint64_t roundTripsOfThisThread();

}  // namespace tavrin::x11
