#include "platform/x11/x11_capture_redirect.h"

#include <X11/extensions/Xcomposite.h>

#include <mutex>
#include <set>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace tavrin::x11 {

namespace {

std::mutex redirectMutex;
bool redirected = false;
std::set<Window> staleTopLevels;  // on screen before the redirect, not repainted since

std::vector<Window> childrenOf(Window window) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(connection(), window, &root, &parent, &children, &count) == 0) return {};
  std::vector<Window> found(children, children + count);
  if (children != nullptr) XFree(children);
  return found;
}

// Exposure events go to each window's own app; a frame's client is inside it.
void exposeTree(Window window) {
  XClearArea(connection(), window, 0, 0, 0, 0, True);
  for (Window child : childrenOf(window)) exposeTree(child);
}

}  // namespace

bool compositeAvailable() {
  static const bool available = [] {
    Display* display = connection();
    int event = 0, error = 0, major = 0, minor = 0;
    if (display == nullptr || !XCompositeQueryExtension(display, &event, &error)) return false;
    if (!XCompositeQueryVersion(display, &major, &minor)) return false;
    return major > 0 || minor >= 2;
  }();
  return available;
}

void redirectTopLevelWindows() {
  std::lock_guard lock(redirectMutex);
  if (redirected) return;
  redirected = true;
  Display* display = connection();
  const Window root = DefaultRootWindow(display);
  XGrabServer(display);  // no window appears between the listing and the redirect
  for (Window child : childrenOf(root)) staleTopLevels.insert(child);
  XCompositeRedirectSubwindows(display, root, CompositeRedirectAutomatic);
  XUngrabServer(display);
  XSync(display, False);
}

bool askRepaintIfStale(Window topLevel) {
  std::lock_guard lock(redirectMutex);
  if (staleTopLevels.erase(topLevel) == 0) return false;
  exposeTree(topLevel);
  XFlush(connection());
  return true;
}

}  // namespace tavrin::x11
