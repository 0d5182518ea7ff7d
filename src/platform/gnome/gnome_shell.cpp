#include "platform/gnome/gnome_shell.h"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/platform_error.h"

namespace tavrin::gnome {

namespace {

constexpr const char* busName = "org.tavrin.Shell";
constexpr const char* objectPath = "/org/tavrin/Shell";
constexpr const char* interfaceName = "org.tavrin.Shell";

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Reply = std::unique_ptr<GVariant, VariantUnref>;

// The session bus, connected once; null when there is none.
GDBusConnection* sessionBus() {
  static GDBusConnection* const bus = [] { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }();
  return bus;
}

// `arguments` is floating and always taken.
Reply call(const char* method, GVariant* arguments, const char* replyType) {
  GDBusConnection* bus = sessionBus();
  if (bus == nullptr) {
    if (arguments != nullptr) g_variant_unref(g_variant_ref_sink(arguments));
    throw PlatformError(shellNotAnsweringMessage);
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, busName, objectPath, interfaceName, method, arguments,
                                                G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                shellCallTimeoutMilliseconds, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    throw PlatformError(shellNotAnsweringMessage);
  }
  return Reply(reply);
}

bool booleanOf(const Reply& reply) {
  gboolean value = FALSE;
  g_variant_get(reply.get(), "(b)", &value);
  return value != FALSE;
}

std::string textOf(const Reply& reply) {
  const gchar* value = nullptr;
  g_variant_get(reply.get(), "(&s)", &value);
  return value;
}

}  // namespace

bool inWaylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return (type != nullptr && std::string_view(type) == "wayland") || (display != nullptr && *display != '\0');
}

bool shellAnswers() {
  if (!inWaylandSession()) return false;
  try {
    call("Version", nullptr, "(s)");
    return true;
  } catch (const PlatformError&) {
    return false;
  }
}

std::string windowsJson() { return textOf(call("Windows", nullptr, "(s)")); }

bool activateWindow(std::uint64_t id) { return booleanOf(call("Activate", g_variant_new("(t)", id), "(b)")); }

bool unminimizeWindow(std::uint64_t id) { return booleanOf(call("Unminimize", g_variant_new("(t)", id), "(b)")); }

void movePointer(Point point) { call("Pointer", g_variant_new("(dd)", point.x, point.y), "()"); }

void setButton(unsigned button, bool pressed) {
  call("Button", g_variant_new("(ub)", button, gboolean(pressed)), "()");
}

void scrollWheel(int vertical, int horizontal) {
  call("Scroll", g_variant_new("(ii)", horizontal, vertical), "()");
}

void setKey(std::uint32_t keysym, bool pressed) {
  call("Keysym", g_variant_new("(ub)", keysym, gboolean(pressed)), "()");
}

bool typeText(const std::string& utf8) {
  return textOf(call("Type", g_variant_new("(s)", utf8.c_str()), "(s)")) == "committed";
}

void releaseAll() { call("ReleaseAll", nullptr, "()"); }

}  // namespace tavrin::gnome
