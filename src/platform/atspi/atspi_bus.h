// The D-Bus side of the accessibility services: the session bus, the
// accessibility bus found through it, and method calls with a timeout each,
// in batches over our own connections (atspi_message_socket.h). A batch is
// sent whole before the first reply is awaited, so it costs about one round
// trip to the application however long it is. No call here depends on, or
// runs, the default main context.
//
// Threading: one caller at a time (the request queue).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/atspi/atspi_message_socket.h"

namespace tavrin::atspi {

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
// Whether the answer is the boolean true, as a method that says whether it
// did something answers.
bool answeredTrue(const Answer& answer);

// The paths of the object references (`a(so)`) in `references` that belong
// to `busName`.
std::vector<std::string> pathsOn(GVariant* references, const std::string& busName);

// The objects of `busName` that answers of one reference each (`((so))`)
// name, in order; no object (the null path) and failed calls are left out.
std::vector<std::string> objectsIn(const std::vector<Answer>& answers, const std::string& busName);

// Calls sent and not yet answered: their answers are taken with `answers`,
// or let go with the object (replies that come later are dropped).
class CallsInFlight {
 public:
  CallsInFlight() = default;
  // Sends every call; each gives up `timeoutMs` after it was sent.
  CallsInFlight(Connection connection, const std::vector<MethodCall>& calls, int timeoutMs);
  CallsInFlight(CallsInFlight&& other) noexcept;
  CallsInFlight& operator=(CallsInFlight&& other) noexcept;
  ~CallsInFlight();

  bool empty() const { return connection_ == nullptr; }
  // Waits for every answer, in the order of the calls; empty afterwards.
  std::vector<Answer> answers();
  // Waits for the first answer to come, then gives what came by then, in
  // the order of the calls: the others as timed out. Empty afterwards.
  std::vector<Answer> answersOnceOneCame();

 private:
  void letGo();
  std::vector<Answer> takeAnswers();

  Connection connection_;
  std::vector<std::uint32_t> serials_;
  std::vector<std::string> failures_;  // why a call was not sent, where its serial is 0
  Deadline deadline_;
};

// Sends every call, then waits for all answers; each call gives up after
// `timeoutMs`. Answers in the order of `calls`.
std::vector<Answer> callAll(const Connection& connection, const std::vector<MethodCall>& calls, int timeoutMs);
Answer callOne(const Connection& connection, MethodCall call, int timeoutMs);

// The session bus: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when
// that socket exists. Never launches a bus.
std::optional<std::string> sessionBusAddress();

// The accessibility bus's address: asked of org.a11y.Bus on the session bus,
// else AT_SPI_BUS_ADDRESS.
std::optional<std::string> accessibilityBusAddress(const Connection& session, int timeoutMs);

// Turns on the desktop's accessibility switch (org.a11y.Status IsEnabled);
// whether the session bus took it.
bool enableAccessibility(const Connection& session, int timeoutMs);

// Drops every GLib log message: nothing of ours may reach standard error.
void silenceGlibLogging();

}  // namespace tavrin::atspi
