// Method calls over GDBus on a private main context.
#include "platform/atspi/atspi_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace tavrin::atspi {

namespace {

struct Batch {
  std::vector<Answer> answers;
  std::size_t left = 0;
};

struct Slot {
  Batch* batch;
  std::size_t index;
};

void received(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Slot> slot(static_cast<Slot*>(data));
  Answer& answer = slot->batch->answers[slot->index];
  GError* error = nullptr;
  answer.reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  if (error != nullptr) {
    answer.timedOut = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    gchar* remote = g_dbus_error_get_remote_error(error);
    answer.error = remote != nullptr ? remote : error->message;
    g_free(remote);
    g_error_free(error);
  }
  --slot->batch->left;
}

struct ContextScope {
  GMainContext* context = g_main_context_new();
  ContextScope() { g_main_context_push_thread_default(context); }
  ~ContextScope() {
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
  // Runs the context until `done` holds; every source that can end the wait
  // (replies, GDBus's per-call timeouts) is attached to it.
  template <class Done>
  void runUntil(Done done) {
    while (!done()) g_main_context_iteration(context, TRUE);
  }
};

}  // namespace

Variant tuple(GVariant* floating) { return Variant(g_variant_ref_sink(floating)); }

std::vector<std::string> pathsOn(GVariant* references, const std::string& busName) {
  std::vector<std::string> paths;
  GVariantIter iter;
  g_variant_iter_init(&iter, references);
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  while (g_variant_iter_next(&iter, "(&s&o)", &name, &path)) {
    if (busName == name) paths.emplace_back(path);
  }
  return paths;
}

std::vector<std::string> objectsIn(const std::vector<Answer>& answers, const std::string& busName) {
  constexpr std::string_view nullPath = "/org/a11y/atspi/null";
  std::vector<std::string> paths;
  for (const Answer& answer : answers) {
    if (!answer.reply || !g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE("((so))"))) continue;
    const gchar* name = nullptr;
    const gchar* path = nullptr;
    g_variant_get(answer.reply.get(), "((&s&o))", &name, &path);
    if (busName == name && path != nullPath) paths.emplace_back(path);
  }
  return paths;
}

std::vector<Answer> callAll(GDBusConnection* connection, std::vector<MethodCall> calls, int timeoutMs) {
  Batch batch;
  batch.answers.resize(calls.size());
  if (calls.empty()) return {};
  ContextScope scope;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    MethodCall& call = calls[i];
    g_dbus_connection_call(connection, call.destination.c_str(), call.path.c_str(), call.interface.c_str(),
                           call.method.c_str(), call.parameters.get(), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           timeoutMs, nullptr, received, new Slot{&batch, i});
    ++batch.left;
  }
  scope.runUntil([&] { return batch.left == 0; });
  return std::move(batch.answers);
}

Answer callOne(GDBusConnection* connection, MethodCall call, int timeoutMs) {
  std::vector<MethodCall> calls;
  calls.push_back(std::move(call));
  return std::move(callAll(connection, std::move(calls), timeoutMs).front());
}

Connection connectTo(const std::string& address, int timeoutMs) {
  struct Attempt {
    GDBusConnection* connection = nullptr;
    bool done = false;
  } attempt;
  ContextScope scope;
  GCancellable* cancellable = g_cancellable_new();
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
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
