#include "platform/x11/x11_connection.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XTest.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shm.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/platform_error.h"
#include "platform/x11/x11_display_open.h"

namespace tavrin::x11 {

namespace {

std::atomic<bool> lost{false};

// NOTE: Xlib's default handlers print to standard error and exit the
// process; a protocol error (a window that went away between two calls) is
// an ordinary event on a live desktop.
int ignoreError(Display*, XErrorEvent*) { return 0; }

// A lost connection (the server ended, or killed our client) goes first to
// the process-wide handler, whose return lets Xlib go on to the display's
// exit handler instead of exiting.
int noteLostConnection(Display*) { return 0; }

// NOTE: Xlib calls this after marking the display broken, holding the
// display's user lock on this thread in the belief that the process is
// about to exit. Released here, so that another thread's next call on that
// display returns at once instead of waiting for ever. From then on every
// Xlib call on it returns without touching the socket.
void keepRunningAfterLoss(Display* display, void*) {
  lost = true;
  XUnlockDisplay(display);
}

// NOTE: the first request of an extension makes both XCB and Xlib ask the
// server for it, with a wait that has no deadline. Asked here, while the
// display is opened, the answers are kept and requests never wait for them.
void learnExtensions(Display* display) {
  xcb_connection_t* xcb = XGetXCBConnection(display);
  const xcb_extension_t* used[] = {&xcb_res_id, &xcb_randr_id, &xcb_composite_id, &xcb_shm_id};
  for (const xcb_extension_t* extension : used) xcb_prefetch_extension_data(xcb, const_cast<xcb_extension_t*>(extension));
  for (const xcb_extension_t* extension : used) xcb_get_extension_data(xcb, const_cast<xcb_extension_t*>(extension));
  int event = 0, error = 0, major = 0, minor = 0, opcode = 0;
  XTestQueryExtension(display, &event, &error, &major, &minor);
  major = XkbMajorVersion;
  minor = XkbMinorVersion;
  XkbQueryExtension(display, &opcode, &event, &error, &major, &minor);
}

std::mutex atomsMutex;
std::map<std::string, Atom, std::less<>> atoms;

Display* openWithoutDeadline(const char* name) {
  Display* display = XOpenDisplay(name);
  if (display != nullptr) XSetIOErrorExitHandler(display, keepRunningAfterLoss, nullptr);
  return display;
}

struct SharedDisplay {
  Display* display = nullptr;
  bool answered = true;
};

const SharedDisplay& shared() {
  static const SharedDisplay opened = [] {
    XInitThreads();
    XSetErrorHandler(ignoreError);
    XSetIOErrorHandler(noteLostConnection);
    try {
      return SharedDisplay{openWithin([] {
                             Display* display = openWithoutDeadline(nullptr);
                             if (display != nullptr) learnExtensions(display);
                             return display;
                           }, waitLimit)};
    } catch (const PlatformError&) {
      return SharedDisplay{nullptr, false};
    }
  }();
  return opened;
}

}  // namespace

Display* openDisplay(const char* name) {
  return openWithin([name = std::string(name)] { return openWithoutDeadline(name.c_str()); }, waitLimit);
}

Display* connection() { return shared().display; }

bool displayNeverAnswered() { return !shared().answered; }

bool displayLost() {
  if (lost) return true;
  xcb_connection_t* xcb = xcbConnection();
  return xcb != nullptr && xcb_connection_has_error(xcb) != 0;
}

void requireDisplay() {
  if (displayLost()) throw PlatformError(displayLostMessage);
}

xcb_connection_t* xcbConnection() {
  static xcb_connection_t* const xcb = connection() != nullptr ? XGetXCBConnection(connection()) : nullptr;
  return xcb;
}

Atom atom(const char* name) {
  {
    std::lock_guard lock(atomsMutex);
    if (auto known = atoms.find(std::string_view(name)); known != atoms.end()) return known->second;
  }
  xcb_connection_t* xcb = xcbConnection();
  if (xcb == nullptr) return None;
  auto interned = reply(xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(std::strlen(name)), name), xcb_intern_atom_reply);
  if (!interned) return None;
  std::lock_guard lock(atomsMutex);
  return atoms.try_emplace(name, interned->atom).first->second;
}

void roundTrip() {
  if (xcbConnection() == nullptr) return;
  roundTrip(xcbConnection());
  requireDisplay();
}

PropertiesAsked askProperties(std::span<const Window> windows, std::initializer_list<const char*> names) {
  PropertiesAsked asked{windows.size(), names.size(), {}};
  xcb_connection_t* xcb = xcbConnection();
  if (xcb == nullptr) return asked;
  std::vector<xcb_atom_t> atoms;
  for (const char* name : names) atoms.push_back(static_cast<xcb_atom_t>(atom(name)));
  for (Window window : windows) {
    for (xcb_atom_t property : atoms) {
      asked.cookies.push_back(xcb_get_property(xcb, 0, static_cast<xcb_window_t>(window), property,
                                               XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16));
    }
  }
  return asked;
}

std::vector<std::vector<Property>> takeProperties(const PropertiesAsked& asked) {
  std::vector<std::vector<Property>> read(asked.windows, std::vector<Property>(asked.names));
  if (asked.cookies.size() != asked.windows * asked.names) return read;  // no connection to ask
  auto cookie = asked.cookies.begin();
  for (std::vector<Property>& row : read) {
    for (Property& property : row) {
      Reply<xcb_get_property_reply_t> answer = reply(*cookie++, xcb_get_property_reply);
      if (!answer || answer->type == XCB_NONE) continue;
      const auto* value = static_cast<const char*>(xcb_get_property_value(answer.get()));
      property = {answer->type, answer->format,
                  std::string(value, static_cast<std::size_t>(xcb_get_property_value_length(answer.get())))};
    }
  }
  return read;
}

std::vector<std::vector<Property>> properties(std::span<const Window> windows,
                                              std::initializer_list<const char*> names) {
  return takeProperties(askProperties(windows, names));
}

std::optional<std::vector<unsigned long>> cardinals(const Property& property, Atom type) {
  if (property.type != type || property.format != 32) return std::nullopt;
  std::vector<unsigned long> items(property.bytes.size() / 4);
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::uint32_t item = 0;
    std::memcpy(&item, property.bytes.data() + 4 * i, 4);
    items[i] = item;
  }
  return items;
}

std::optional<std::string> text(const Property& property) {
  if (property.type == None || property.format != 8) return std::nullopt;
  if (property.type != XA_STRING) return property.bytes;
  // Latin-1 to UTF-8.
  std::string value;
  for (unsigned char c : property.bytes) {
    if (c < 0x80) {
      value.push_back(static_cast<char>(c));
    } else {
      value.push_back(static_cast<char>(0xC0 | (c >> 6)));
      value.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return value;
}

std::optional<std::vector<unsigned long>> cardinals(Window window, const char* property, Atom type) {
  return cardinals(properties({&window, 1}, {property}).front().front(), type);
}

std::optional<std::string> text(Window window, const char* property) {
  return text(properties({&window, 1}, {property}).front().front());
}

}  // namespace tavrin::x11
