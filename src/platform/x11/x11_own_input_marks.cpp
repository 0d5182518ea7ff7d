#include "platform/x11/x11_own_input_marks.h"

#include <X11/Xatom.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/x11/x11_connection.h"

namespace tavrin::x11 {

namespace {

std::atomic<Window> markedWindow{None};

// Held across a whole marked sequence, so that the presses are queued in the
// order the begin marks reach the server.
std::mutex sendingMutex;
std::mutex queueMutex;
std::deque<std::vector<Press>> markedPresses;

}  // namespace

void startMarkingOwnInput(Window window) { markedWindow.store(window); }

std::vector<Press> takeMarkedPresses() {
  std::lock_guard lock(queueMutex);
  if (markedPresses.empty()) return {};
  std::vector<Press> presses = std::move(markedPresses.front());
  markedPresses.pop_front();
  return presses;
}

void sendMarked(Display* display, std::span<const FakeInput> inputs, const std::function<void()>& send) {
  std::lock_guard sending(sendingMutex);
  Window window = markedWindow.load();
  std::vector<Press> presses = pressesOf(inputs);
  // Only presses are watched: a sequence without any needs no marks.
  if (window == None || presses.empty()) {
    send();
    XFlush(display);
    return;
  }
  const Atom mark = atom(ownInputMarkProperty);
  {
    std::lock_guard queue(queueMutex);
    markedPresses.push_back(std::move(presses));
  }
  XGrabServer(display);
  XChangeProperty(display, window, mark, XA_INTEGER, 32, PropModeReplace, nullptr, 0);
  send();
  XDeleteProperty(display, window, mark);
  XUngrabServer(display);
  XFlush(display);
}

}  // namespace tavrin::x11
