// The D-Bus side of the accessibility services: the session bus, the
// accessibility bus found through it, and method calls with a timeout each.
//
// Everything goes through GDBus connections of our own (never the shared
// singletons), to the buses and to apps' own sockets. GDBus does its I/O on
// its worker thread, where a filter hands each reply to the waiting batch, so
// no call here depends on, or runs, the default main context. Batches of
// calls are all sent before the first reply is awaited, so a batch costs
// about one round trip to the application however long it is.
//
// Threading: one caller at a time (the request queue).
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::atspi {

struct UnrefVariant {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, UnrefVariant>;

struct UnrefObject {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, UnrefObject>;

struct MethodCall {
  std::string destination;
  std::string path;
  std::string interface;
  std::string method;
  Variant parameters;  // a tuple, or null for none
};

// A method call's answer: the reply tuple, or the D-Bus error's name
// ("org.freedesktop.DBus.Error.UnknownMethod", ...; a timeout gives
// "org.freedesktop.DBus.Error.NoReply" or GLib's own text).
struct Answer {
  Variant reply;
  std::string error;
  bool timedOut = false;
};

// A tuple variant, taking ownership of a floating one.
Variant tuple(GVariant* floating);

// Fields of a tuple whose type is known. Read through the child rather than
// with a format string: a format with "&" first flattens the whole value
// (GDBus hands replies over unflattened), which for the hundreds of items of
// an app's cache cost more than everything else done with them.
std::string stringAt(GVariant* tuple, gsize index);
std::pair<std::string, std::string> referenceAt(GVariant* tuple, gsize index);  // (so): bus name, path
gint32 int32At(GVariant* tuple, gsize index);
guint32 uint32At(GVariant* tuple, gsize index);

// The value in the answer to a Properties.Get (`(v)`), when it is of `type`;
// else null.
Variant propertyIn(GVariant* reply, const GVariantType* type);

// The paths of the object references (`a(so)`) in `references` that belong
// to `busName`.
std::vector<std::string> pathsOn(GVariant* references, const std::string& busName);

// The objects of `busName` that answers of one reference each (`((so))`)
// name, in order; no object (the null path) and failed calls are left out.
std::vector<std::string> objectsIn(const std::vector<Answer>& answers, const std::string& busName);

struct Batch;

// Calls sent and not yet answered: their answers are taken with `answers`,
// or let go with the object (replies that come later are dropped).
class CallsInFlight {
 public:
  CallsInFlight();
  // Sends every call; each gives up `timeoutMs` after it was sent.
  CallsInFlight(GDBusConnection* connection, std::vector<MethodCall> calls, int timeoutMs);
  CallsInFlight(CallsInFlight&& other) noexcept;
  CallsInFlight& operator=(CallsInFlight&& other) noexcept;
  ~CallsInFlight();

  bool empty() const { return batch_ == nullptr; }
  // Waits for every answer, in the order of the calls; empty afterwards.
  std::vector<Answer> answers();

 private:
  void letGo();

  Connection connection_;
  std::unique_ptr<Batch> batch_;
  std::vector<guint32> serials_;
  std::chrono::steady_clock::time_point deadline_;
};

// Sends every call, then waits for all answers; each call gives up after
// `timeoutMs`. Answers in the order of `calls`.
std::vector<Answer> callAll(GDBusConnection* connection, std::vector<MethodCall> calls, int timeoutMs);
Answer callOne(GDBusConnection* connection, MethodCall call, int timeoutMs);

// What is at the other end of a connection: a message bus, or one
// application spoken to directly.
enum class Peer { bus, application };

// A connection to the bus or application at `address`, or null when it
// cannot be reached within `timeoutMs`.
Connection connectTo(const std::string& address, int timeoutMs, Peer peer = Peer::bus);

// The process at the other end of a connection over a local socket.
std::optional<std::int32_t> peerProcess(GDBusConnection* connection);

// The session bus: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when
// that socket exists. Never launches a bus.
std::optional<std::string> sessionBusAddress();

// The accessibility bus's address: asked of org.a11y.Bus on the session bus,
// else AT_SPI_BUS_ADDRESS.
std::optional<std::string> accessibilityBusAddress(GDBusConnection* session, int timeoutMs);

// Turns on the desktop's accessibility switch (org.a11y.Status IsEnabled);
// whether the session bus took it.
bool enableAccessibility(GDBusConnection* session, int timeoutMs);

// Drops every GLib log message: nothing of ours may reach standard error.
void silenceGlibLogging();

}  // namespace tavrin::atspi
