// An application's windows matched with the window system's client windows.
#include "platform/atspi/atspi_app_tree.h"

namespace tavrin::atspi {

// NOTE: toolkits give a window's extents with the window manager's frame
// (title bar, borders); the window system's client area is what the rest of
// the backend calls the window, so a window takes the client area that lies
// inside its extents.
void AppTree::matchClientWindows() {
  if (windowsMatched_ || !windowSystem_.clientFrames) return;
  windowsMatched_ = true;
  std::vector<ClientFrame> clients = windowSystem_.clientFrames(pid_);
  for (const std::string& path : windows()) {
    Node& window = nodes_[path];
    if (!window.extentsRead) readDetails({path}, Detail::frame);
    if (!window.frame) continue;
    const Rect outer = *window.frame;
    auto inside = [&](const Rect& r) {
      constexpr double slack = 2;
      return r.x >= outer.x - slack && r.y >= outer.y - slack && r.x + r.width <= outer.x + outer.width + slack &&
             r.y + r.height <= outer.y + outer.height + slack;
    };
    const ClientFrame* best = nullptr;
    for (const ClientFrame& client : clients) {
      if (!inside(client.frame)) continue;
      if (best == nullptr || client.frame.width * client.frame.height > best->frame.width * best->frame.height) {
        best = &client;
      }
    }
    if (best == nullptr) continue;
    window.frame = best->frame;
    window.clientWindow = best->window;
  }
}

}  // namespace tavrin::atspi
