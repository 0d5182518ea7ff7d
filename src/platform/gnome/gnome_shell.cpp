#include "platform/gnome/gnome_shell.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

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

// `arguments` is floating and always taken; `files`, when given, go with
// the call and stay the caller's.
Reply call(const char* method, GVariant* arguments, const char* replyType, GUnixFDList* files = nullptr,
           int timeoutMilliseconds = shellCallTimeoutMilliseconds) {
  GDBusConnection* bus = sessionBus();
  if (bus == nullptr) {
    if (arguments != nullptr) g_variant_unref(g_variant_ref_sink(arguments));
    throw PlatformError(shellNotAnsweringMessage);
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, busName, objectPath, interfaceName, method, arguments, G_VARIANT_TYPE(replyType),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMilliseconds, files, nullptr, nullptr, &error);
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
bool closeWindow(std::uint64_t id) { return booleanOf(call("Close", g_variant_new("(t)", id), "(b)")); }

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

UserInputAges userInputAges() {
  // Asked on the main thread, which must not wait long on a busy shell.
  constexpr int timeoutMilliseconds = 250;
  const Reply reply = call("UserInput", nullptr, "(dd)", nullptr, timeoutMilliseconds);
  double sinceKey = -1, sincePress = -1;
  g_variant_get(reply.get(), "(dd)", &sinceKey, &sincePress);
  const auto age = [](double seconds) { return seconds < 0 ? std::nullopt : std::optional<double>(seconds); };
  return {age(sinceKey), age(sincePress)};
}

bool captureOffered() {
  try {
    return booleanOf(call("CaptureAvailable", nullptr, "(b)"));
  } catch (const PlatformError&) {
    return false;
  }
}

std::optional<WindowPainting> paintWindow(std::uint64_t id, const PixelRect& area, double grey, int fd) {
  struct FilesUnref {
    void operator()(GUnixFDList* files) const { g_object_unref(files); }
  };
  // The list holds a copy of the descriptor of its own.
  std::unique_ptr<GUnixFDList, FilesUnref> files(g_unix_fd_list_new());
  if (g_unix_fd_list_append(files.get(), fd, nullptr) != 0) throw PlatformError("The picture could not be handed over.");
  const Reply reply = call("Capture",
                           g_variant_new("(tiiiidh)", id, gint32(area.x), gint32(area.y), gint32(area.width),
                                         gint32(area.height), grey, gint32(0)),
                           "(biiiii)", files.get());
  gboolean found = FALSE;
  gint32 x = 0, y = 0, width = 0, height = 0, bytesPerRow = 0;
  g_variant_get(reply.get(), "(biiiii)", &found, &x, &y, &width, &height, &bytesPerRow);
  if (!found || width <= 0 || height <= 0 || bytesPerRow < width * 3) return std::nullopt;
  return WindowPainting{{x, y, width, height}, width, height, std::size_t(bytesPerRow)};
}

}  // namespace tavrin::gnome
