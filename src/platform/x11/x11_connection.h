// The X connection of the desktop services, opened once and shared, with the
// atoms they ask for by name. Xlib is made thread-safe before the first call.
//
// Reads of many windows go through the connection's XCB side: every request
// of a stage is sent before the first reply is awaited, so the stage costs one
// round trip to the server however many windows it reads. XCB is thread-safe
// on its own; Xlib's display lock is not needed for it. Every answer is
// awaited with a deadline (x11_wait.h); Xlib is used only for requests
// without a reply, so that no thread ever blocks holding its display lock.
#pragma once

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/x11/x11_wait.h"

namespace tavrin::x11 {

// The display named by DISPLAY, or null when none can be opened. Opened by
// the first call, which waits for the server at most `waitLimit`; a server
// that did not answer by then is not used (displayNeverAnswered), and the
// caller goes on. Later calls return at once.
Display* connection();
// Whether the server took the connection but did not answer in time when
// the display was opened: the connection is null, but not for want of a
// server.
bool displayNeverAnswered();
// Opens a further connection to the display `name`, one that survives the
// server's end as the shared one does. Null when it cannot be opened; throws
// PlatformError(notAnsweringMessage) when the server does not answer in time.
Display* openDisplay(const char* name);

inline constexpr const char* displayLostMessage = "The X display is no longer reachable.";
// Whether any of our connections to the X server has broken: the server
// ended, or it closed our connection. Never comes back. Any thread.
bool displayLost();
// Throws PlatformError(displayLostMessage) once the display is lost. Every
// service that reaches the server calls it first: see `reply` for why.
void requireDisplay();
// The same connection as XCB sees it; null when there is no display.
xcb_connection_t* xcbConnection();

// The atom of `name`, interned on first use and then kept.
Atom atom(const char* name);

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The reply to a request sent earlier, or null when the request failed. A
// window that went away since it was listed is no fault: its error is
// dropped, never handed to Xlib (requests with replies return their errors
// here unless sent "unchecked"). A connection that broke throws
// PlatformError(displayLostMessage) instead; a server that does not answer
// in time, PlatformError(notAnsweringMessage). `read` names the reply's type.
//
// NOTE: once XCB has seen the connection break, Xlib's next request on it
// writes to standard error and crashes the process (its request buffer was
// handed back to XCB and is never taken again), so the operation must stop
// here rather than go on to its Xlib calls.
template <typename Cookie, typename T>
Reply<T> reply(Cookie cookie, T* (*)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
  Reply<T> answer(static_cast<T*>(awaitReply(xcbConnection(), cookie.sequence, nullptr)));
  if (!answer) requireDisplay();
  return answer;
}

// Every request sent so far has been carried out. Throws as `reply` does.
void roundTrip();

// A window property as the server holds it; type None when the window lacks
// it or is gone.
struct Property {
  Atom type = None;
  int format = 0;          // 8, 16 or 32 bits per item
  std::string bytes;       // the items, 16- and 32-bit ones in this machine's byte order
};

// The properties `names` of every window in `windows`, asked all at once: one
// row per window, one column per name, in the order given.
std::vector<std::vector<Property>> properties(std::span<const Window> windows,
                                              std::initializer_list<const char*> names);
// The same in two steps, for a caller that sends further requests before it
// waits: all of them then cost one round trip.
struct PropertiesAsked {
  std::size_t windows = 0;
  std::size_t names = 0;
  std::vector<xcb_get_property_cookie_t> cookies;  // row by row
};
PropertiesAsked askProperties(std::span<const Window> windows, std::initializer_list<const char*> names);
std::vector<std::vector<Property>> takeProperties(const PropertiesAsked& asked);

// A property as 32-bit items, or absent when it is missing or of another
// type or format.
std::optional<std::vector<unsigned long>> cardinals(const Property& property, Atom type);
// A text property: UTF8_STRING or Latin-1 (STRING); absent when missing or
// not of 8-bit items.
std::optional<std::string> text(const Property& property);

// The same, for one property of one window.
std::optional<std::vector<unsigned long>> cardinals(Window window, const char* property, Atom type);
std::optional<std::string> text(Window window, const char* property);

}  // namespace tavrin::x11
