// Connecting, authenticating, and moving D-Bus messages over a socket of
// our own.
#include "platform/atspi/atspi_message_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

namespace tavrin::atspi {

namespace {

// The D-Bus limit on one message: a peer that announces more is not
// speaking D-Bus.
constexpr gssize maxMessageSize = 128 * 1024 * 1024;
// What a message's size can be told from.
constexpr std::size_t fixedHeaderSize = 16;
constexpr std::size_t readChunk = 64 * 1024;
// A buffer grown past this for one large reply (an app's whole cache) is
// let go once it is empty.
constexpr std::size_t keptBufferSize = 1024 * 1024;
// Reads in one go before the caller looks at its deadline again.
constexpr int readsAtOnce = 64;
// NOTE: an app writes each reply as it is done, one at a time. Woken for
// every one, we took a core from the app and the X server (GTK asks the X
// server for every extents it gives) about as often; on two cores, after a
// while idle, a capture of gtk3-widget-factory took 19 to 24 ms instead of
// 15. While more answers are outstanding than the app gives in the pause,
// a pause after each read lets them pile up for the next.
constexpr std::size_t answersWorthAPause = 16;
constexpr auto pauseBetweenReads = std::chrono::microseconds(300);
// An authentication line longer than this is not one.
constexpr std::size_t maxLineSize = 4096;
constexpr std::string_view closedMessage = "The connection is closed";
constexpr std::string_view timeoutMessage = "Timeout was reached";

int millisecondsUntil(Deadline deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// The stream to `address` (unix, tcp, nonce-tcp, as GIO reads the
// address), not yet authenticated; null when it cannot be had in time.
GIOStream* streamTo(const std::string& address, int timeoutMs) {
  struct Attempt {
    GIOStream* stream = nullptr;
    bool done = false;
  } attempt;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  g_dbus_address_get_stream(
      address.c_str(), cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* attempt = static_cast<Attempt*>(data);
        attempt->stream = g_dbus_address_get_stream_finish(result, nullptr, nullptr);
        attempt->done = true;
      },
      &attempt);
  // NOTE: connecting has no timeout of its own; a listener that never
  // accepts would hold us for ever.
  GSource* timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
  g_source_set_callback(
      timer, [](gpointer cancellable) { g_cancellable_cancel(G_CANCELLABLE(cancellable)); return G_SOURCE_REMOVE; },
      cancellable, nullptr);
  g_source_attach(timer, context);
  while (!attempt.done) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return attempt.stream;
}

// The stream's socket as a descriptor of our own, non-blocking; -1 when
// the stream is not a socket.
int descriptorOf(GIOStream* stream) {
  if (!G_IS_SOCKET_CONNECTION(stream)) return -1;
  GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream));
  const int descriptor = fcntl(g_socket_get_fd(socket), F_DUPFD_CLOEXEC, 0);
  if (descriptor >= 0) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
  return descriptor;
}

// SASL EXTERNAL: the kernel vouches for our user, whom the request names in
// hex digits of the decimal number.
std::string externalAuthentication() {
  std::string request(1, '\0');
  request += "AUTH EXTERNAL ";
  for (const char digit : std::to_string(geteuid())) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(digit));
    request += hex;
  }
  request += "\r\n";
  return request;
}

Answer answerFrom(GDBusMessage* message) {
  Answer answer;
  if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN) {
    GVariant* body = g_dbus_message_get_body(message);
    answer.reply = Variant(body != nullptr ? g_variant_ref(body) : g_variant_ref_sink(g_variant_new("()")));
  } else {
    const gchar* name = g_dbus_message_get_error_name(message);
    answer.error = name != nullptr ? name : "org.freedesktop.DBus.Error.Failed";
  }
  return answer;
}

}  // namespace

std::shared_ptr<MessageSocket> MessageSocket::open(const std::string& address, int timeoutMs, Peer peer) {
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  GIOStream* stream = streamTo(address, timeoutMs);
  if (stream == nullptr) return nullptr;
  const int descriptor = descriptorOf(stream);
  g_object_unref(stream);
  if (descriptor < 0) return nullptr;
  std::shared_ptr<MessageSocket> socket(new MessageSocket(descriptor));
  if (!socket->authenticate(deadline)) return nullptr;
  if (peer == Peer::bus && !socket->sayHello(deadline)) return nullptr;
  socket->toApplication_ = peer == Peer::application;
  return socket;
}

MessageSocket::MessageSocket(int descriptor) : descriptor_(descriptor) {}

MessageSocket::~MessageSocket() { ::close(descriptor_); }

bool MessageSocket::authenticate(Deadline deadline) {
  const std::string request = externalAuthentication();
  if (!write(request.data(), request.size(), deadline)) return false;
  // One line comes back: OK and the server's id, or REJECTED and the
  // mechanisms it would take.
  constexpr std::string_view lineEnd = "\r\n";
  const char* end = nullptr;
  while (true) {
    const char* begin = incoming_.data();
    end = std::search(begin, begin + incomingSize_, lineEnd.begin(), lineEnd.end());
    if (end != begin + incomingSize_) break;
    if (incomingSize_ > maxLineSize || !waitAndRead(POLLIN, deadline)) return false;
  }
  const bool accepted = std::string_view(incoming_.data(), end).starts_with("OK ");
  const std::size_t taken = static_cast<std::size_t>(end - incoming_.data()) + lineEnd.size();
  std::memmove(incoming_.data(), incoming_.data() + taken, incomingSize_ - taken);
  incomingSize_ -= taken;
  if (!accepted) return false;
  constexpr std::string_view begin = "BEGIN\r\n";
  if (!write(begin.data(), begin.size(), deadline)) return false;
  authenticated_ = true;
  return true;
}

// A bus takes no other call before this one.
bool MessageSocket::sayHello(Deadline deadline) {
  std::vector<MethodCall> hello;
  hello.push_back({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", nullptr});
  std::vector<std::string> failures;
  const std::vector<std::uint32_t> serials = send(hello, deadline, failures);
  awaitAnswers(serials, deadline);
  return serials.front() != 0 && take(serials.front()).reply != nullptr;
}

bool MessageSocket::closed() {
  if (!closed_) {
    pollfd ready{descriptor_, POLLIN, 0};
    if (poll(&ready, 1, 0) > 0) readAvailable();
  }
  return closed_;
}

std::optional<std::int32_t> MessageSocket::peerProcess() const {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(descriptor_, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.pid <= 0) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(credentials.pid);
}

std::vector<std::uint32_t> MessageSocket::send(const std::vector<MethodCall>& calls, Deadline deadline,
                                               std::vector<std::string>& failures) {
  std::vector<std::uint32_t> serials(calls.size(), 0);
  failures.assign(calls.size(), std::string());
  std::string bytes;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const MethodCall& call = calls[i];
    GDBusMessage* message = g_dbus_message_new_method_call(call.destination.c_str(), call.path.c_str(),
                                                           call.interface.c_str(), call.method.c_str());
    if (call.parameters) g_dbus_message_set_body(message, call.parameters.get());
    if (++lastSerial_ == 0) ++lastSerial_;
    g_dbus_message_set_serial(message, lastSerial_);
    gsize size = 0;
    GError* error = nullptr;
    guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &error);
    g_object_unref(message);
    if (blob == nullptr) {
      failures[i] = error->message;
      g_error_free(error);
      continue;
    }
    bytes.append(reinterpret_cast<const char*>(blob), size);
    g_free(blob);
    serials[i] = lastSerial_;
    awaited_.emplace(lastSerial_, std::nullopt);
  }
  // Whatever was not written is answered by `take` as the stream's end.
  write(bytes.data(), bytes.size(), deadline);
  return serials;
}

void MessageSocket::awaitAnswers(const std::vector<std::uint32_t>& serials, Deadline deadline) {
  // Replies come mostly in the order of the calls: the first one still
  // missing is what is waited for.
  std::size_t missing = 0;
  while (true) {
    while (missing < serials.size()) {
      auto found = serials[missing] != 0 ? awaited_.find(serials[missing]) : awaited_.end();
      if (found != awaited_.end() && !found->second) break;
      ++missing;
    }
    if (missing == serials.size() || !waitAndRead(POLLIN, deadline)) return;
    if (serials.size() - missing > answersWorthAPause) {
      std::this_thread::sleep_until(std::min(deadline, std::chrono::steady_clock::now() + pauseBetweenReads));
    }
  }
}

void MessageSocket::awaitAnyAnswer(const std::vector<std::uint32_t>& serials, Deadline deadline) {
  auto answered = [&] {
    return std::any_of(serials.begin(), serials.end(), [&](std::uint32_t serial) {
      auto found = serial != 0 ? awaited_.find(serial) : awaited_.end();
      return found != awaited_.end() && found->second.has_value();
    });
  };
  while (!answered() && waitAndRead(POLLIN, deadline)) {
  }
}

Answer MessageSocket::take(std::uint32_t serial) {
  auto found = awaited_.find(serial);
  std::optional<Answer> came;
  if (found != awaited_.end()) {
    came = std::move(found->second);
    awaited_.erase(found);
  }
  if (came) return std::move(*came);
  Answer none;
  none.timedOut = !closed_ || timedOutWriting_;
  none.error = none.timedOut ? timeoutMessage : closedMessage;
  return none;
}

void MessageSocket::forget(const std::vector<std::uint32_t>& serials) {
  for (const std::uint32_t serial : serials) awaited_.erase(serial);
}

bool MessageSocket::write(const char* bytes, std::size_t size, Deadline deadline) {
  while (size > 0 && !closed_) {
    const ssize_t sent = ::send(descriptor_, bytes, size, MSG_NOSIGNAL);
    if (sent > 0) {
      bytes += sent;
      size -= static_cast<std::size_t>(sent);
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Replies are taken in meanwhile: a peer that waits to write them is
      // then not kept from reading. A message cut short leaves the stream
      // unusable, so a peer too slow to take it is given up.
      if (!waitAndRead(POLLIN | POLLOUT, deadline) && !closed_) {
        timedOutWriting_ = true;
        shutDown();
      }
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      shutDown();
    }
  }
  return !closed_;
}

bool MessageSocket::waitAndRead(short events, Deadline deadline) {
  // Past the deadline even a peer that never stops sending is left.
  if (std::chrono::steady_clock::now() >= deadline) return false;
  pollfd ready{descriptor_, events, 0};
  int got = 0;
  do {
    got = poll(&ready, 1, millisecondsUntil(deadline));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  if ((ready.revents & POLLNVAL) != 0) shutDown();
  if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0) readAvailable();
  return !closed_;
}

void MessageSocket::readAvailable() {
  for (int reads = 0; reads < readsAtOnce && !closed_; ++reads) {
    if (incoming_.size() - incomingSize_ < readChunk) incoming_.resize(incomingSize_ + 2 * readChunk);
    const ssize_t got = recv(descriptor_, incoming_.data() + incomingSize_, incoming_.size() - incomingSize_, 0);
    if (got > 0) {
      incomingSize_ += static_cast<std::size_t>(got);
      if (authenticated_) takeMessages();
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else if (got == 0 || errno != EINTR) {
      shutDown();
    }
  }
}

void MessageSocket::takeMessages() {
  std::size_t at = 0;
  while (incomingSize_ - at >= fixedHeaderSize && !closed_) {
    auto* start = reinterpret_cast<guchar*>(incoming_.data() + at);
    GError* error = nullptr;
    const gssize size = g_dbus_message_bytes_needed(start, fixedHeaderSize, &error);
    g_clear_error(&error);
    if (size < static_cast<gssize>(fixedHeaderSize) || size > maxMessageSize) {
      shutDown();
      break;
    }
    if (incomingSize_ - at < static_cast<std::size_t>(size)) break;
    GDBusMessage* message =
        g_dbus_message_new_from_blob(start, static_cast<gsize>(size), G_DBUS_CAPABILITY_FLAGS_NONE, &error);
    g_clear_error(&error);
    if (message == nullptr) {
      shutDown();
      break;
    }
    at += static_cast<std::size_t>(size);
    // Signals are counted or dropped; calls nobody makes to us are dropped.
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) {
      auto found = awaited_.find(g_dbus_message_get_reply_serial(message));
      if (found != awaited_.end() && !found->second) found->second = answerFrom(message);
    } else if (type == G_DBUS_MESSAGE_TYPE_SIGNAL && !countedSender_.empty()) {
      const gchar* sender = g_dbus_message_get_sender(message);
      if (toApplication_ || (sender != nullptr && countedSender_ == sender)) ++countedSignals_;
    }
    g_object_unref(message);
  }
  std::memmove(incoming_.data(), incoming_.data() + at, incomingSize_ - at);
  incomingSize_ -= at;
  if (incomingSize_ == 0 && incoming_.size() > keptBufferSize) incoming_ = {};
}

void MessageSocket::countSignalsFrom(std::string sender) {
  countedSender_ = std::move(sender);
  countedSignals_ = 0;
}

std::uint64_t MessageSocket::countedSignals() {
  closed();
  return countedSignals_;
}

void MessageSocket::shutDown() {
  if (closed_) return;
  closed_ = true;
  ::shutdown(descriptor_, SHUT_RDWR);
}

}  // namespace tavrin::atspi
