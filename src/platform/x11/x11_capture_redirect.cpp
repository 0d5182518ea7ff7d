#include "platform/x11/x11_capture_redirect.h"

#include <poll.h>
#include <xcb/composite.h>
#include <xcb/damage.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace tavrin::x11 {

namespace {

std::mutex redirectMutex;
bool redirected = false;
std::set<Window> staleTopLevels;  // on screen before the redirect, not repainted since

std::vector<Window> childrenOf(Window window) {
  auto tree = reply(xcb_query_tree(xcbConnection(), static_cast<xcb_window_t>(window)), xcb_query_tree_reply);
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  return std::vector<Window>(children, children + xcb_query_tree_children_length(tree.get()));
}

// The window and every window inside it. Exposure events go to each
// window's own app; a frame's client is inside it.
void addTree(Window window, std::vector<Window>& tree) {
  tree.push_back(window);
  for (Window child : childrenOf(window)) addTree(child, tree);
}

// A connection of its own that hears when windows are drawn into (the
// Damage extension), so that the events of the shared connection stay
// unread. Opened on first use; null when the server has no Damage.
struct DamageWatcher {
  xcb_connection_t* connection = nullptr;
  std::uint8_t notifyEvent = 0;

  // NOTE: opening the connection and learning of the extension wait for the
  // server without a deadline. This runs on the capture's own thread, which
  // the request gives up on after its time limit.
  DamageWatcher() {
    connection = xcb_connect(nullptr, nullptr);
    const xcb_query_extension_reply_t* damage =
        xcb_connection_has_error(connection) ? nullptr : xcb_get_extension_data(connection, &xcb_damage_id);
    void* version = nullptr;
    try {
      if (damage != nullptr && damage->present) {
        version = awaitReply(connection, xcb_damage_query_version(connection, 1, 1).sequence, nullptr);
      }
    } catch (...) {
      xcb_disconnect(connection);
      throw;
    }
    if (version == nullptr) {
      xcb_disconnect(connection);
      connection = nullptr;
      return;
    }
    std::free(version);
    notifyEvent = static_cast<std::uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
  }

  // Every request sent so far has been carried out, and the events it caused
  // are queued.
  void roundTrip() const { x11::roundTrip(connection); }

  void dropQueuedEvents() const {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
  }

  // The next damage rectangle in root coordinates, with its drawable; false
  // when none came before `deadline`.
  bool nextDamage(std::chrono::steady_clock::time_point deadline, xcb_damage_notify_event_t& damage) const {
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        const bool isDamage = (event->response_type & 0x7f) == notifyEvent;
        if (isDamage) damage = *reinterpret_cast<xcb_damage_notify_event_t*>(event);
        std::free(event);
        if (isDamage) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || xcb_connection_has_error(connection)) return false;
      pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
      poll(&readable, 1, static_cast<int>(left.count()) + 1);
    }
  }
};

bool overlaps(const ReadArea& area, const xcb_damage_notify_event_t& damage) {
  const long x = damage.geometry.x + damage.area.x, y = damage.geometry.y + damage.area.y;
  return x < area.x + area.width && area.x < x + damage.area.width && y < area.y + area.height &&
         area.y < y + damage.area.height;
}

}  // namespace

bool compositeAvailable() {
  static const bool available = [] {
    xcb_connection_t* xcb = xcbConnection();
    const xcb_query_extension_reply_t* composite = xcb != nullptr ? xcb_get_extension_data(xcb, &xcb_composite_id) : nullptr;
    if (composite == nullptr || !composite->present) return false;
    auto version = reply(xcb_composite_query_version(xcb, 0, 2), xcb_composite_query_version_reply);
    return version && (version->major_version > 0 || version->minor_version >= 2);
  }();
  return available;
}

void redirectTopLevelWindows() {
  std::lock_guard lock(redirectMutex);
  if (redirected) return;
  xcb_connection_t* xcb = xcbConnection();
  const auto root = static_cast<xcb_window_t>(DefaultRootWindow(connection()));
  xcb_grab_server(xcb);  // no window appears between the listing and the redirect
  std::vector<Window> listed;
  try {
    listed = childrenOf(root);
  } catch (...) {
    xcb_ungrab_server(xcb);
    xcb_flush(xcb);
    throw;
  }
  staleTopLevels.insert(listed.begin(), listed.end());
  xcb_composite_redirect_subwindows(xcb, root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  xcb_ungrab_server(xcb);
  redirected = true;
  x11::roundTrip();
}

void repaintStale(std::span<const ReadArea> areas, std::chrono::milliseconds allowance) {
  std::lock_guard lock(redirectMutex);
  std::vector<ReadArea> stale;
  for (const ReadArea& area : areas) {
    if (area.topLevel != None && staleTopLevels.erase(area.topLevel) > 0) stale.push_back(area);
  }
  if (stale.empty()) return;
  const auto deadline = std::chrono::steady_clock::now() + allowance;

  static const DamageWatcher watcher;
  // The trees are listed first, so that the exposures go out together.
  std::vector<Window> exposed;
  for (const ReadArea& area : stale) addTree(area.topLevel, exposed);
  const auto expose = [&] {
    for (Window window : exposed) XClearArea(connection(), window, 0, 0, 0, 0, True);
  };
  if (watcher.connection == nullptr) {
    expose();
    x11::roundTrip();
    return std::this_thread::sleep_until(deadline);
  }
  // Our own clearing draws too, where a window has a background: drawing
  // into a pixmap of ours right after it marks where the apps' drawing
  // starts among the damage events. The server carries out our requests in
  // order, and one batch of them mostly before it turns to the apps' (a
  // repaint it takes in between is missed, and the wait runs to its end).
  static const Pixmap marker = [] {
    Display* display = connection();
    const Pixmap made = XCreatePixmap(display, DefaultRootWindow(display), 1, 1,
                                      unsigned(DefaultDepth(display, DefaultScreen(display))));
    x11::roundTrip();  // there before the watcher names it
    return made;
  }();
  watcher.dropQueuedEvents();
  std::vector<xcb_damage_damage_t> damages;
  for (Drawable watched : {Drawable(marker)}) {
    damages.push_back(xcb_generate_id(watcher.connection));
    xcb_damage_create(watcher.connection, damages.back(), xcb_drawable_t(watched), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
  }
  for (const ReadArea& area : stale) {
    damages.push_back(xcb_generate_id(watcher.connection));
    xcb_damage_create(watcher.connection, damages.back(), xcb_drawable_t(area.topLevel),
                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
  }
  watcher.roundTrip();  // watching before the first exposure, so no repaint goes unseen
  expose();
  XFillRectangle(connection(), marker, DefaultGC(connection(), DefaultScreen(connection())), 0, 0, 1, 1);
  x11::roundTrip();

  xcb_damage_notify_event_t damage{};
  bool marked = false;
  while (!stale.empty() && watcher.nextDamage(deadline, damage)) {
    if (damage.drawable == marker) marked = true;
    if (!marked) continue;
    std::erase_if(stale, [&](const ReadArea& area) { return area.topLevel == damage.drawable && overlaps(area, damage); });
  }
  for (xcb_damage_damage_t made : damages) xcb_damage_destroy(watcher.connection, made);
  xcb_flush(watcher.connection);
}

}  // namespace tavrin::x11
