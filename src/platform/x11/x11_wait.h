// Waiting for the X server's answers, each wait with a deadline. A stopped
// or swamped server must not hold a request for longer than its budget, nor
// a thread that gave up leave a lock held: so no answer is awaited with a
// blocking Xlib or XCB call, only through `awaitReply` here.
//
// The deadline is per thread: a request sets its own budget where it starts
// (`limitWaitsFromNow`), and every wait of that thread ends by then; a thread
// that set none gives each wait `waitLimit`. Once the server has let a wait
// run out, and still has not answered that request, later waits on the same
// connection get only a short grace: the server answers in order, so no later
// answer can come first, and a request queued behind a dead server fails
// within moments instead of after a budget of its own.
#pragma once

#include <xcb/xcb.h>

#include <chrono>

namespace tavrin::x11 {

inline constexpr const char* notAnsweringMessage = "The X display did not answer in time.";
inline constexpr auto waitLimit = std::chrono::seconds(8);

// This thread's waits from now on end at now + `waitLimit`, however many.
void limitWaitsFromNow();

// The reply to request `sequence` on `xcb` (its error, when it failed, goes
// to `error`, which may be null); null when the request failed or the
// connection broke. Throws PlatformError(notAnsweringMessage) when the
// deadline passes first; the reply, should it come later, is dropped.
void* awaitReply(xcb_connection_t* xcb, unsigned sequence, xcb_generic_error_t** error);

// Returns once the server has carried out every request sent on `xcb` so
// far. Throws as `awaitReply` does.
void roundTrip(xcb_connection_t* xcb);

}  // namespace tavrin::x11
