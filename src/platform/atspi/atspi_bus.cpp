// Method calls in batches, and the buses they go over.
#include "platform/atspi/atspi_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>
#include <utility>

namespace tavrin::atspi {

// Turns batches of method calls into answers, and D-Bus replies into plain strings, numbers and
// paths. A batch is sent when a CallsInFlight is built, which keeps one serial per call. Its
// answers are collected once, after which it drops its connection and counts as empty. The
// blocking helpers and the bus lookups are built on that path. Readers that take an Answer or a
// whole reply check its type first, while the field readers rely on the caller having done so.
Variant tuple(GVariant* floating) { return Variant(g_variant_ref_sink(floating)); }

// The string belongs to the child variant, so it is copied into the result before that child is
// released on return.
std::string stringAt(GVariant* tuple, gsize index) {
  Variant child(g_variant_get_child_value(tuple, index));
  return g_variant_get_string(child.get(), nullptr);
}

std::pair<std::string, std::string> referenceAt(GVariant* tuple, gsize index) {
  Variant reference(g_variant_get_child_value(tuple, index));
  return {stringAt(reference.get(), 0), stringAt(reference.get(), 1)};
}

gint32 int32At(GVariant* tuple, gsize index) {
  Variant child(g_variant_get_child_value(tuple, index));
  return g_variant_get_int32(child.get());
}

guint32 uint32At(GVariant* tuple, gsize index) {
  Variant child(g_variant_get_child_value(tuple, index));
  return g_variant_get_uint32(child.get());
}

// The type check comes first because g_variant_get requires a format that matches the value; a
// failed call or another reply type counts as false.
bool answeredTrue(const Answer& answer) {
  if (!answer.reply || !g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE("(b)"))) return false;
  gboolean yes = FALSE;
  g_variant_get(answer.reply.get(), "(b)", &yes);
  return yes != FALSE;
}

Variant propertyIn(GVariant* reply, const GVariantType* type) {
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return Variant(nullptr);
  // Two layers come off: the reply's one-element tuple, then the variant box inside it. Only the
  // innermost value is compared with the wanted type.
  Variant boxed(g_variant_get_child_value(reply, 0));
  Variant value(g_variant_get_variant(boxed.get()));
  return g_variant_is_of_type(value.get(), type) ? std::move(value) : Variant(nullptr);
}

// References to other bus names are dropped, so a position in the result need not be the object's
// index in its parent: of three references with the second foreign, the third lands at 1.
std::vector<std::string> pathsOn(GVariant* references, const std::string& busName) {
  std::vector<std::string> paths;
  const gsize count = g_variant_n_children(references);
  for (gsize i = 0; i < count; ++i) {
    auto [name, path] = referenceAt(references, i);
    if (name == busName) paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<std::string> objectsIn(const std::vector<Answer>& answers, const std::string& busName) {
  constexpr std::string_view nullPath = "/org/a11y/atspi/null";
  std::vector<std::string> paths;
  for (const Answer& answer : answers) {
    if (!answer.reply || !g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE("((so))"))) continue;
    auto [name, path] = referenceAt(answer.reply.get(), 0);
    if (name == busName && path != nullPath) paths.push_back(std::move(path));
  }
  return paths;
}

CallsInFlight::CallsInFlight(Connection connection, const std::vector<MethodCall>& calls, int timeoutMs)
    : connection_(std::move(connection)),
      deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {
  // The connection must not be null here. One deadline, fixed before sending, covers the whole
  // batch.
  serials_ = connection_->send(calls, deadline_, failures_);
}

CallsInFlight::CallsInFlight(CallsInFlight&& other) noexcept
    : connection_(std::move(other.connection_)),
      serials_(std::move(other.serials_)),
      failures_(std::move(other.failures_)),
      deadline_(other.deadline_) {}

CallsInFlight& CallsInFlight::operator=(CallsInFlight&& other) noexcept {
  if (this != &other) {
    // The calls held so far are forgotten before their serials are overwritten; afterwards nothing
    // could name them to the connection.
    letGo();
    connection_ = std::move(other.connection_);
    serials_ = std::move(other.serials_);
    failures_ = std::move(other.failures_);
    deadline_ = other.deadline_;
  }
  return *this;
}

CallsInFlight::~CallsInFlight() { letGo(); }

void CallsInFlight::letGo() {
  // A null connection means the answers were taken or the object was moved from, so no serial is
  // left to forget.
  if (connection_ != nullptr) connection_->forget(serials_);
}

std::vector<Answer> CallsInFlight::answers() {
  if (connection_ == nullptr) return {};
  connection_->awaitAnswers(serials_, deadline_);
  return takeAnswers();
}

std::vector<Answer> CallsInFlight::answersOnceOneCame() {
  if (connection_ == nullptr) return {};
  connection_->awaitAnyAnswer(serials_, deadline_);
  return takeAnswers();
}

std::vector<Answer> CallsInFlight::takeAnswers() {
  std::vector<Answer> answers(serials_.size());
  for (std::size_t i = 0; i < serials_.size(); ++i) {
    // Serials and failures share the calls' indices. With serials 7, 0, 8, answers 0 and 2 come
    // from the connection and answer 1 carries failures_[1].
    if (serials_[i] != 0) {
      answers[i] = connection_->take(serials_[i]);
    } else {
      answers[i].error = std::move(failures_[i]);
    }
  }
  // Dropping the connection makes a second request for answers return nothing, and keeps the
  // destructor from forgetting serials already taken.
  connection_.reset();
  return answers;
}

std::vector<Answer> callAll(const Connection& connection, const std::vector<MethodCall>& calls, int timeoutMs) {
  if (calls.empty()) return {};
  return CallsInFlight(connection, calls, timeoutMs).answers();
}

Answer callOne(const Connection& connection, MethodCall call, int timeoutMs) {
  std::vector<MethodCall> calls;
  calls.push_back(std::move(call));
  // A batch of one is never empty, so callAll gets past its early return and front() has an answer
  // to give.
  return std::move(callAll(connection, calls, timeoutMs).front());
}

std::optional<std::string> sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    return address;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  std::string socket = std::string(runtime) + "/bus";
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  // Address values reserve some characters: a colon in the path becomes %3A. The escaped copy is
  // ours to free.
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

std::optional<std::string> accessibilityBusAddress(const Connection& session, int timeoutMs) {
  if (session != nullptr) {
    Answer answer = callOne(session, {"org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr}, timeoutMs);
    if (answer.reply && g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE("(s)"))) {
      const gchar* address = nullptr;
      // The "&s" format borrows the string from the reply, which stays alive until the return has
      // copied it. An empty address falls through to the environment variable.
      g_variant_get(answer.reply.get(), "(&s)", &address);
      if (address != nullptr && *address != '\0') return address;
    }
  }
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    return address;
  }
  return std::nullopt;
}

bool enableAccessibility(const Connection& session, int timeoutMs) {
  if (session == nullptr) return false;
  Answer answer = callOne(session,
                          {"org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                           tuple(g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)))},
                          timeoutMs);
  // Any reply counts as success; the property is not read back.
  return answer.reply != nullptr;
}

void silenceGlibLogging() {
  // GLib has two logging routes, so both are replaced: this handler takes g_log messages, the
  // writer below structured ones. GLib allows the writer to be set only once per process.
  g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  g_log_set_writer_func([](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
                        nullptr, nullptr);
}

}  // namespace tavrin::atspi
