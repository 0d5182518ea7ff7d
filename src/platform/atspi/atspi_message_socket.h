// A D-Bus connection of our own: the socket, its authentication, and the
// framing of messages on it. GDBus makes every message and reads every one
// that comes in (GDBusMessage); only their transport is done here, on the
// calling thread: the calls of a batch leave in one write, and the replies
// are taken in as they have piled up.
//
// NOTE: a GDBusConnection hands every message to its worker thread, which
// writes it with a system call of its own, and reads every reply with two,
// waking up once for each. Reading a large app is a few hundred calls and
// replies, and that traffic cost more of our processor time than making and
// reading the messages themselves; on two cores it delayed the app's answers.
//
// Threading: one caller at a time.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrin::atspi {

struct UnrefVariant {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, UnrefVariant>;

struct MethodCall {
  std::string destination;
  std::string path;
  std::string interface;
  std::string method;
  Variant parameters;  // a tuple, or null for none
};

// A method call's answer: the reply tuple, or the D-Bus error's name
// ("org.freedesktop.DBus.Error.UnknownMethod", ...), or what kept it from
// coming ("Timeout was reached", "The connection is closed").
struct Answer {
  Variant reply;
  std::string error;
  bool timedOut = false;
};

// What is at the other end of a connection: a message bus, or one
// application spoken to directly.
enum class Peer { bus, application };

using Deadline = std::chrono::steady_clock::time_point;

class MessageSocket {
 public:
  // Connected to `address`, authenticated and, on a bus, introduced, all
  // within `timeoutMs`; null when that fails.
  static std::shared_ptr<MessageSocket> open(const std::string& address, int timeoutMs, Peer peer);
  ~MessageSocket();
  MessageSocket(const MessageSocket&) = delete;
  MessageSocket& operator=(const MessageSocket&) = delete;

  // Whether the other end hung up or the stream broke, including a hang-up
  // that came in since the socket was last used.
  bool closed();
  // The process at the other end of a local socket.
  std::optional<std::int32_t> peerProcess() const;

  // Sends the calls in one go. Each call's serial, or 0 for one not sent,
  // whose reason is then in `failures` at the same place.
  std::vector<std::uint32_t> send(const std::vector<MethodCall>& calls, Deadline deadline,
                                  std::vector<std::string>& failures);
  // Reads until every one of `serials` (0s aside) is answered, the deadline
  // passes or the stream closes.
  void awaitAnswers(const std::vector<std::uint32_t>& serials, Deadline deadline);
  // Reads until one of `serials` is answered, the deadline passes or the
  // stream closes.
  void awaitAnyAnswer(const std::vector<std::uint32_t>& serials, Deadline deadline);
  // The answer to `serial`, or why none came (timed out, or the stream's
  // end); the serial is forgotten.
  Answer take(std::uint32_t serial);
  // Replies to these serials will be dropped.
  void forget(const std::vector<std::uint32_t>& serials);

  // Counts the signals that come in from `sender` (a unique bus name) from
  // now on, in place of any counted before; the empty name counts none. On
  // an application's own socket, every signal is the application's.
  void countSignalsFrom(std::string sender);
  // Takes in what came, without waiting; the signals counted so far.
  std::uint64_t countedSignals();

 private:
  explicit MessageSocket(int descriptor);
  bool authenticate(Deadline deadline);
  bool sayHello(Deadline deadline);
  bool write(const char* bytes, std::size_t size, Deadline deadline);
  // Waits until the socket is ready for `events`, taking in whatever came;
  // false once the deadline passed or the stream closed.
  bool waitAndRead(short events, Deadline deadline);
  void readAvailable();
  // Cuts what came in into messages and keeps the awaited replies.
  void takeMessages();
  void shutDown();

  int descriptor_;
  bool closed_ = false;
  bool timedOutWriting_ = false;  // closed by us: the peer took too long to read
  bool authenticated_ = false;
  std::uint32_t lastSerial_ = 0;
  std::vector<char> incoming_;
  std::size_t incomingSize_ = 0;
  // Serials whose replies are wanted, with the answer once it came.
  std::unordered_map<std::uint32_t, std::optional<Answer>> awaited_;
  bool toApplication_ = false;
  std::string countedSender_;
  std::uint64_t countedSignals_ = 0;
};

using Connection = std::shared_ptr<MessageSocket>;

}  // namespace tavrin::atspi
