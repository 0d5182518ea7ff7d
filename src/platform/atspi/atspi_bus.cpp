// Method calls over GDBus, their replies taken on GDBus's worker thread.
#include "platform/atspi/atspi_bus.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

namespace tavrin::atspi {

struct Batch {
  std::vector<Answer> answers;
  std::size_t left = 0;
};

namespace {

// NOTE: GDBus's own asynchronous calls cost, for every reply, a task, an
// idle source on the caller's main context and a wake-up of the caller's
// thread. Replies to our batches are instead taken off the connection by a
// filter on GDBus's worker thread, and the caller is woken once, when its
// batch is complete: reading an app took about a tenth less time, and a
// sixth less of our processor time.
struct Slot {
  Batch* batch;
  std::size_t index;
};

struct PendingReplies {
  std::mutex lock;
  std::condition_variable complete;
  std::map<std::pair<GDBusConnection*, guint32>, Slot> bySerial;
};

// Shared by every connection for the life of the process: GDBus may still run
// a filter on its worker thread after the filter has been removed.
PendingReplies& pendingReplies() {
  static auto* pending = new PendingReplies;
  return *pending;
}

GDBusMessage* takeReply(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer) {
  if (!incoming) return message;
  const GDBusMessageType type = g_dbus_message_get_message_type(message);
  if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR) return message;
  PendingReplies& pending = pendingReplies();
  std::lock_guard hold(pending.lock);
  auto found = pending.bySerial.find({connection, g_dbus_message_get_reply_serial(message)});
  if (found == pending.bySerial.end()) return message;
  auto [batch, index] = found->second;
  pending.bySerial.erase(found);
  Answer& answer = batch->answers[index];
  if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN) {
    GVariant* body = g_dbus_message_get_body(message);
    answer.reply = body != nullptr ? Variant(g_variant_ref(body)) : tuple(g_variant_new("()"));
  } else {
    const gchar* name = g_dbus_message_get_error_name(message);
    answer.error = name != nullptr ? name : "org.freedesktop.DBus.Error.Failed";
  }
  if (--batch->left == 0) pending.complete.notify_all();
  g_object_unref(message);
  return nullptr;
}

void routeReplies(GDBusConnection* connection) {
  static const GQuark routed = g_quark_from_static_string("tavrin-replies-routed");
  if (g_object_get_qdata(G_OBJECT(connection), routed) != nullptr) return;
  g_dbus_connection_add_filter(connection, takeReply, nullptr, nullptr);
  g_object_set_qdata(G_OBJECT(connection), routed, GINT_TO_POINTER(1));
}

struct ContextScope {
  GMainContext* context = g_main_context_new();
  ContextScope() { g_main_context_push_thread_default(context); }
  ~ContextScope() {
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
  // Runs the context until `done` holds; every source that can end the wait
  // (the connection's result, the timer) is attached to it.
  template <class Done>
  void runUntil(Done done) {
    while (!done()) g_main_context_iteration(context, TRUE);
  }
};

}  // namespace

Variant tuple(GVariant* floating) { return Variant(g_variant_ref_sink(floating)); }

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

Variant propertyIn(GVariant* reply, const GVariantType* type) {
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return Variant(nullptr);
  Variant boxed(g_variant_get_child_value(reply, 0));
  Variant value(g_variant_get_variant(boxed.get()));
  return g_variant_is_of_type(value.get(), type) ? std::move(value) : Variant(nullptr);
}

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

CallsInFlight::CallsInFlight() = default;

CallsInFlight::CallsInFlight(GDBusConnection* connection, std::vector<MethodCall> calls, int timeoutMs)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      batch_(std::make_unique<Batch>()),
      serials_(calls.size(), 0),
      deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {
  batch_->answers.resize(calls.size());
  routeReplies(connection);
  PendingReplies& pending = pendingReplies();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const MethodCall& call = calls[i];
    GDBusMessage* message = g_dbus_message_new_method_call(call.destination.c_str(), call.path.c_str(),
                                                           call.interface.c_str(), call.method.c_str());
    if (call.parameters) g_dbus_message_set_body(message, call.parameters.get());
    GError* error = nullptr;
    // Held across the send: the reply may be read before the serial is known.
    std::lock_guard hold(pending.lock);
    if (g_dbus_connection_send_message(connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, &serials_[i], &error)) {
      pending.bySerial[{connection, serials_[i]}] = {batch_.get(), i};
      ++batch_->left;
    } else {
      serials_[i] = 0;
      batch_->answers[i].error = error->message;
      g_error_free(error);
    }
    g_object_unref(message);
  }
}

CallsInFlight::CallsInFlight(CallsInFlight&& other) noexcept
    : connection_(std::move(other.connection_)),
      batch_(std::move(other.batch_)),
      serials_(std::move(other.serials_)),
      deadline_(other.deadline_) {}

CallsInFlight& CallsInFlight::operator=(CallsInFlight&& other) noexcept {
  if (this != &other) {
    letGo();
    connection_ = std::move(other.connection_);
    batch_ = std::move(other.batch_);
    serials_ = std::move(other.serials_);
    deadline_ = other.deadline_;
  }
  return *this;
}

CallsInFlight::~CallsInFlight() { letGo(); }

// The filter must never reach a batch that is gone.
void CallsInFlight::letGo() {
  if (batch_ == nullptr) return;
  PendingReplies& pending = pendingReplies();
  std::lock_guard hold(pending.lock);
  if (batch_->left == 0) return;
  for (const guint32 serial : serials_) {
    if (serial != 0) pending.bySerial.erase({connection_.get(), serial});
  }
}

std::vector<Answer> CallsInFlight::answers() {
  if (batch_ == nullptr) return {};
  using Clock = std::chrono::steady_clock;
  // A closed connection answers nothing more; it is looked at now and then.
  constexpr std::chrono::milliseconds closedCheck{20};
  PendingReplies& pending = pendingReplies();
  GDBusConnection* connection = connection_.get();
  {
    std::unique_lock hold(pending.lock);
    while (batch_->left > 0 && !g_dbus_connection_is_closed(connection)) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline_) break;
      pending.complete.wait_until(hold, std::min(deadline_, now + closedCheck));
    }
    if (batch_->left > 0) {
      const bool closed = g_dbus_connection_is_closed(connection);
      for (std::size_t i = 0; i < serials_.size(); ++i) {
        if (serials_[i] == 0 || pending.bySerial.erase({connection, serials_[i]}) == 0) continue;
        batch_->answers[i].timedOut = !closed;
        batch_->answers[i].error = closed ? "The connection is closed" : "Timeout was reached";
      }
      batch_->left = 0;
    }
  }
  std::vector<Answer> answers = std::move(batch_->answers);
  batch_.reset();
  connection_.reset();
  return answers;
}

std::vector<Answer> callAll(GDBusConnection* connection, std::vector<MethodCall> calls, int timeoutMs) {
  if (calls.empty()) return {};
  return CallsInFlight(connection, std::move(calls), timeoutMs).answers();
}

Answer callOne(GDBusConnection* connection, MethodCall call, int timeoutMs) {
  std::vector<MethodCall> calls;
  calls.push_back(std::move(call));
  return std::move(callAll(connection, std::move(calls), timeoutMs).front());
}

Connection connectTo(const std::string& address, int timeoutMs, Peer peer) {
  struct Attempt {
    GDBusConnection* connection = nullptr;
    bool done = false;
  } attempt;
  ContextScope scope;
  GCancellable* cancellable = g_cancellable_new();
  g_dbus_connection_new_for_address(
      address.c_str(),
      peer == Peer::bus ? static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION)
                        : G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT,
      nullptr, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* attempt = static_cast<Attempt*>(data);
        attempt->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
        attempt->done = true;
      },
      &attempt);
  // NOTE: making a connection has no timeout of its own; a bus that accepts
  // the socket but never answers would hold us for ever.
  GSource* timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
  g_source_set_callback(
      timer, [](gpointer cancellable) { g_cancellable_cancel(G_CANCELLABLE(cancellable)); return G_SOURCE_REMOVE; },
      cancellable, nullptr);
  g_source_attach(timer, scope.context);
  scope.runUntil([&] { return attempt.done; });
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancellable);
  return Connection(attempt.connection);
}

std::optional<std::int32_t> peerProcess(GDBusConnection* connection) {
  GIOStream* stream = g_dbus_connection_get_stream(connection);
  if (!G_IS_SOCKET_CONNECTION(stream)) return std::nullopt;
  GCredentials* credentials =
      g_socket_get_credentials(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)), nullptr);
  if (credentials == nullptr) return std::nullopt;
  const pid_t pid = g_credentials_get_unix_pid(credentials, nullptr);
  g_object_unref(credentials);
  if (pid <= 0) return std::nullopt;
  return static_cast<std::int32_t>(pid);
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
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

std::optional<std::string> accessibilityBusAddress(GDBusConnection* session, int timeoutMs) {
  if (session != nullptr) {
    Answer answer = callOne(session, {"org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr}, timeoutMs);
    if (answer.reply && g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE("(s)"))) {
      const gchar* address = nullptr;
      g_variant_get(answer.reply.get(), "(&s)", &address);
      if (address != nullptr && *address != '\0') return address;
    }
  }
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    return address;
  }
  return std::nullopt;
}

bool enableAccessibility(GDBusConnection* session, int timeoutMs) {
  if (session == nullptr) return false;
  Answer answer = callOne(session,
                          {"org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                           tuple(g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)))},
                          timeoutMs);
  return answer.reply != nullptr;
}

void silenceGlibLogging() {
  g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  g_log_set_writer_func([](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
                        nullptr, nullptr);
}

}  // namespace tavrin::atspi
