#include "platform/x11/x11_connection.h"

#include <X11/Xatom.h>

#include <mutex>

namespace tavrin::x11 {

namespace {

// NOTE: Xlib's default handlers print to standard error and exit the
// process; a protocol error (a window that went away between two calls) is
// an ordinary event on a live desktop.
int ignoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

Display* connection() {
  static Display* const display = [] {
    XInitThreads();
    XSetErrorHandler(ignoreError);
    return XOpenDisplay(nullptr);
  }();
  return display;
}

Atom atom(const char* name) { return XInternAtom(connection(), name, False); }

std::optional<std::vector<unsigned long>> cardinals(Window window, const char* property, Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(connection(), window, atom(property), 0, 1 << 16, False, type, &actualType, &format, &count,
                         &remaining, &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::vector<unsigned long>> items;
  if (data != nullptr && actualType == type && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    items.emplace(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

std::optional<std::string> text(Window window, const char* property) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(connection(), window, atom(property), 0, 1 << 16, False, AnyPropertyType, &actualType,
                         &format, &count, &remaining, &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::string> value;
  if (data != nullptr && format == 8) {
    std::string bytes(reinterpret_cast<const char*>(data), count);
    if (actualType == XA_STRING) {
      // Latin-1 to UTF-8.
      value.emplace();
      for (unsigned char c : bytes) {
        if (c < 0x80) {
          value->push_back(static_cast<char>(c));
        } else {
          value->push_back(static_cast<char>(0xC0 | (c >> 6)));
          value->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
      }
    } else {
      value = std::move(bytes);
    }
  }
  if (data != nullptr) XFree(data);
  return value;
}

}  // namespace tavrin::x11
