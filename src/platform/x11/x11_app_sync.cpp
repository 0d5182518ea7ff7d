#include "platform/x11/x11_app_sync.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace tavrin::x11 {

namespace {

using Clock = std::chrono::steady_clock;
// Long enough for a terminal on a busy desktop: at 100 ms, xterm under a
// load of 10 read a press after its key had been bound again.
constexpr auto pauseForSilentApps = std::chrono::milliseconds(500);
constexpr auto goneCheckEvery = std::chrono::milliseconds(250);

bool listsPing(Window window) {
  auto protocols = cardinals(window, "WM_PROTOCOLS", XA_ATOM);
  return protocols && std::count(protocols->begin(), protocols->end(), atom("_NET_WM_PING")) > 0;
}

// Answers come to the root window, where a client may only listen for them
// with its own event mask; a connection of our own keeps that mask off the
// shared one.
Display* pingConnection() {
  static Display* const display = openDisplay(DisplayString(connection()));
  return display;
}

// Every request sent on `display` so far is carried out, and the events
// that came meanwhile are dropped.
void syncDroppingEvents(Display* display) {
  roundTrip(XGetXCBConnection(display));
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }
}

// The windows of `windows` that still exist.
std::vector<Window> existing(const std::vector<Window>& windows) {
  xcb_connection_t* xcb = xcbConnection();
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  for (Window window : windows) cookies.push_back(xcb_get_window_attributes(xcb, xcb_window_t(window)));
  std::vector<Window> found;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (reply(cookies[i], xcb_get_window_attributes_reply)) found.push_back(windows[i]);
  }
  return found;
}

}  // namespace

InputTarget focusedTarget() {
  xcb_connection_t* xcb = xcbConnection();
  auto focused = reply(xcb_get_input_focus(xcb), xcb_get_input_focus_reply);
  const Window focus = focused ? focused->focus : None;
  if (focus == None || focus == PointerRoot) return {};
  const Window root = DefaultRootWindow(connection());
  // The focus may sit on a child of the client window.
  for (Window window = focus; window != None && window != root;) {
    if (listsPing(window)) return {window, true};
    auto tree = reply(xcb_query_tree(xcb, static_cast<xcb_window_t>(window)), xcb_query_tree_reply);
    if (!tree) break;
    window = tree->parent;
  }
  return {focus, false};
}

bool waitUntilRead(std::span<const InputTarget> targets, std::chrono::milliseconds limit) {
  x11::roundTrip();
  std::vector<Window> waiting;
  bool pauseNeeded = targets.empty();
  for (const InputTarget& target : targets) {
    if (target.answersPings) waiting.push_back(target.window);
    else pauseNeeded = true;
  }
  waiting = existing(waiting);
  Display* display = waiting.empty() ? nullptr : pingConnection();
  if (!waiting.empty() && display == nullptr) {
    waiting.clear();
    pauseNeeded = true;
  }
  const auto started = Clock::now();
  bool answered = true;
  if (display != nullptr) {
    static long stamp = 0x7461;
    ++stamp;
    const Window root = DefaultRootWindow(display);
    // Atoms are the server's: the shared connection's serve here too.
    const Atom protocols = atom("WM_PROTOCOLS");
    const Atom ping = atom("_NET_WM_PING");
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
    syncDroppingEvents(display);
    for (Window window : waiting) {
      XEvent message{};
      message.xclient.type = ClientMessage;
      message.xclient.window = window;
      message.xclient.message_type = protocols;
      message.xclient.format = 32;
      message.xclient.data.l[0] = long(ping);
      message.xclient.data.l[1] = stamp;
      message.xclient.data.l[2] = long(window);
      XSendEvent(display, window, False, NoEventMask, &message);
    }
    XFlush(display);
    const auto deadline = started + limit;
    while (!waiting.empty()) {
      while (!waiting.empty() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == protocols &&
            Atom(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == stamp) {
          std::erase(waiting, Window(event.xclient.data.l[2]));
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (waiting.empty() || left <= 0) break;
      pollfd readable{ConnectionNumber(display), POLLIN, 0};
      if (poll(&readable, 1, int(std::min<long long>(left, goneCheckEvery.count())) + 1) == 0) {
        // An app that ends before it answers never will.
        waiting = existing(waiting);
      }
    }
    answered = waiting.empty();
    XSelectInput(display, root, NoEventMask);
    syncDroppingEvents(display);
  }
  if (pauseNeeded) std::this_thread::sleep_until(started + std::min<Clock::duration>(pauseForSilentApps, limit));
  return answered;
}

}  // namespace tavrin::x11
