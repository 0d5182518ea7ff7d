#include "platform/x11/x11_screen.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include "platform/x11/x11_client.h"
#include "platform/x11/x11_connection.h"

namespace tavrin::x11 {

namespace {

struct Monitor {
  DisplayId id;
  Rect rootBounds;  // in root coordinates
  bool primary;
};

std::vector<Monitor> monitors() {
  std::vector<Monitor> found;
  Display* display = connection();
  if (display == nullptr) return found;
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  for (int i = 0; i < count; ++i) {
    found.push_back({static_cast<DisplayId>(i + 1),
                     {double(info[i].x), double(info[i].y), double(info[i].width), double(info[i].height)},
                     info[i].primary != 0});
  }
  if (info != nullptr) XRRFreeMonitors(info);
  if (found.empty()) {
    Screen* screen = DefaultScreenOfDisplay(display);
    found.push_back({1, {0, 0, double(WidthOfScreen(screen)), double(HeightOfScreen(screen))}, true});
  }
  return found;
}

const Monitor& primaryOf(const std::vector<Monitor>& all) {
  for (const Monitor& m : all) {
    if (m.primary) return m;
  }
  for (const Monitor& m : all) {
    if (contains(m.rootBounds, {0, 0})) return m;
  }
  return all.front();
}

// Ordinary windows are on layer 0, docks at the menu-bar level, windows kept
// above the others on 3, and popups (override-redirect) above everything.
std::int64_t layerOf(Window window, bool overrideRedirect) {
  if (overrideRedirect) return 101;
  auto types = cardinals(window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
  if (types && !types->empty() && types->front() == atom("_NET_WM_WINDOW_TYPE_DOCK")) return mainMenuLevel;
  if (hasState(window, "_NET_WM_STATE_ABOVE")) return 3;
  return 0;
}

std::optional<Json> description(Window window, bool overrideRedirect, Point globalOrigin) {
  Display* display = connection();
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.c_class == InputOnly) return std::nullopt;
  if (attributes.map_state != IsViewable || hasState(window, "_NET_WM_STATE_HIDDEN")) return std::nullopt;
  int rootX = 0, rootY = 0;
  Window child = None;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child)) {
    return std::nullopt;
  }
  Rect frame{double(rootX) - globalOrigin.x, double(rootY) - globalOrigin.y, double(attributes.width),
             double(attributes.height)};
  // Client-side decorations: the shadow around a toolkit's window is not the window.
  if (auto extents = cardinals(window, "_GTK_FRAME_EXTENTS", XA_CARDINAL); extents && extents->size() == 4) {
    double left = double((*extents)[0]), right = double((*extents)[1]);
    double top = double((*extents)[2]), bottom = double((*extents)[3]);
    frame = {frame.x + left, frame.y + top, frame.width - left - right, frame.height - top - bottom};
  }

  Json made = {{windowKey::bounds, {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}}},
               {windowKey::layer, layerOf(window, overrideRedirect)},
               {windowKey::number, static_cast<std::uint32_t>(window)}};
  if (auto pid = ownerPid(window)) made[windowKey::ownerPid] = *pid;
  std::optional<std::string> name = x11::text(window, "_NET_WM_NAME");
  if (!name) name = x11::text(window, "WM_NAME");
  if (name) made[windowKey::name] = *name;
  if (auto opacity = cardinals(window, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL); opacity && !opacity->empty()) {
    made[windowKey::alpha] = double(opacity->front() & 0xFFFFFFFFul) / 4294967295.0;
  }
  return made;
}

}  // namespace

Point globalOriginInRoot() {
  std::vector<Monitor> all = monitors();
  if (all.empty()) return {};
  const Rect& primary = primaryOf(all).rootBounds;
  return {primary.x, primary.y};
}

std::optional<std::vector<DisplayId>> X11Screen::displaysWithPoint(Point point, std::uint32_t maxDisplays) {
  if (connection() == nullptr) return std::nullopt;
  std::vector<Monitor> all = monitors();
  const Rect& primary = primaryOf(all).rootBounds;
  std::vector<DisplayId> found;
  for (const Monitor& m : all) {
    if (found.size() < maxDisplays && contains(m.rootBounds, {point.x + primary.x, point.y + primary.y})) {
      found.push_back(m.id);
    }
  }
  return found;
}

DisplayId X11Screen::mainDisplay() {
  if (connection() == nullptr) return 0;
  return primaryOf(monitors()).id;
}

Rect X11Screen::displayBounds(DisplayId display) {
  if (connection() == nullptr) return {};
  std::vector<Monitor> all = monitors();
  const Rect& primary = primaryOf(all).rootBounds;
  for (const Monitor& m : all) {
    if (m.id == display) return {m.rootBounds.x - primary.x, m.rootBounds.y - primary.y, m.rootBounds.width, m.rootBounds.height};
  }
  return {};
}

std::optional<Json> X11Screen::onScreenWindowDescriptions() {
  Display* display = connection();
  if (display == nullptr) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  const Point globalOrigin = globalOriginInRoot();
  Json list = Json::array();

  // Override-redirect windows of the root lie above every managed window;
  // the tree lists bottom to top.
  Window rootReturn = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
    for (unsigned int i = count; i-- > 0;) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, children[i], &attributes) || !attributes.override_redirect) continue;
      if (auto made = description(children[i], true, globalOrigin)) list.push_back(std::move(*made));
    }
    if (children != nullptr) XFree(children);
  }
  if (auto stacking = cardinals(root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
    for (auto client = stacking->rbegin(); client != stacking->rend(); ++client) {
      if (auto made = description(static_cast<Window>(*client), false, globalOrigin)) list.push_back(std::move(*made));
    }
  }
  return list;
}

}  // namespace tavrin::x11
