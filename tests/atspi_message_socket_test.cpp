// Our own D-Bus connections against a peer scripted by hand on a local
// socket: replies cut anywhere and in any order, answers that never come or
// come late, a peer that hangs up, refuses us, talks nonsense or stops
// reading.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/atspi/atspi_bus.h"

namespace tavrin::atspi {
namespace {

using namespace std::chrono_literals;

// Gives back the one reference a Message holds. unique_ptr skips the call for null, so the null
// that readMessage returns at the end of the stream needs no check here.
struct UnrefMessage {
  void operator()(GDBusMessage* message) const { g_object_unref(message); }
};
using Message = std::unique_ptr<GDBusMessage, UnrefMessage>;

// The peer's end of the connection, spoken by hand.
class PeerEnd {
 public:
  // The descriptor is only borrowed: ScriptedPeer's thread accepted it and closes it once the
  // script and the draining are over.
  explicit PeerEnd(int descriptor) : descriptor_(descriptor) {}

  // Reads byte by byte so that nothing after the line's end is swallowed. The first message may
  // follow BEGIN directly, and readMessage must find it whole. A hang-up ends the loop too, and
  // gives back what had come so far.
  std::string readLine() {
    std::string line;
    char c = 0;
    while (!line.ends_with("\r\n") && ::read(descriptor_, &c, 1) == 1) line += c;
    return line;
  }

  // The next message we sent; null once we hung up.
  Message readMessage() {
    std::string bytes(16, '\0');
    if (!readExactly(bytes.data(), 16)) return nullptr;
    // The first 16 bytes of a D-Bus message hold the lengths of its body and of its header fields,
    // which is enough to work out the whole size. The rest is then read to exactly that size, so
    // the next message stays untouched in the stream.
    const gssize size = g_dbus_message_bytes_needed(reinterpret_cast<guchar*>(bytes.data()), 16, nullptr);
    bytes.resize(static_cast<std::size_t>(size));
    if (!readExactly(bytes.data() + 16, bytes.size() - 16)) return nullptr;
    return Message(g_dbus_message_new_from_blob(reinterpret_cast<guchar*>(bytes.data()), bytes.size(),
                                                G_DBUS_CAPABILITY_FLAGS_NONE, nullptr));
  }

  // Written `chunk` bytes at a time with a pause between, so that our side
  // reads them cut at every place.
  void write(const std::string& bytes, std::size_t chunk = SIZE_MAX) {
    // With a chunk of 7, a text of 20 bytes goes out as 7, 7 and 6. With the default SIZE_MAX,
    // std::min picks the whole text and the step ends the loop after one round.
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      const std::size_t size = std::min(chunk, bytes.size() - at);
      // MSG_NOSIGNAL turns a write to a closed connection into a failed check. Without it SIGPIPE
      // would end the whole test process.
      ASSERT_EQ(::send(descriptor_, bytes.data() + at, size, MSG_NOSIGNAL), static_cast<ssize_t>(size));
      if (chunk != SIZE_MAX) std::this_thread::sleep_for(100us);
    }
  }

  // Shuts down without closing: our side sees the end of the stream at once, while the descriptor
  // stays valid for drainUntilClosed, whose read then returns 0, and for the close after it.
  void hangUp() { ::shutdown(descriptor_, SHUT_RDWR); }

  // Keeps the connection open after the script, until our side lets go of it. A test must
  // therefore drop its socket before it waits for the peer's thread.
  void drainUntilClosed() {
    char buffer[65536];
    while (::read(descriptor_, buffer, sizeof buffer) > 0) {
    }
  }

 private:
  // A stream may hand over fewer bytes than asked for, so this goes on until the size is reached.
  // On false the buffer may be partly filled.
  bool readExactly(char* into, std::size_t size) {
    while (size > 0) {
      const ssize_t got = ::read(descriptor_, into, size);
      if (got <= 0) return false;
      into += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }

  int descriptor_;
};

// Takes over the caller's reference to the message, which must not be used afterwards. The serial
// is set first because the blob carries it in its header.
std::string blobOf(GDBusMessage* message, std::uint32_t serial) {
  g_dbus_message_set_serial(message, serial);
  gsize size = 0;
  guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
  std::string bytes(reinterpret_cast<char*>(blob), size);
  g_free(blob);
  g_object_unref(message);
  return bytes;
}

// The new reply names the call's serial as the one it answers, which is how our side can pair them
// in any order. The `serial` given here is the reply's own.
std::string replyTo(GDBusMessage* call, GVariant* body, std::uint32_t serial) {
  GDBusMessage* reply = g_dbus_message_new_method_reply(call);
  g_dbus_message_set_body(reply, body);
  return blobOf(reply, serial);
}

// Listens on a socket of its own, takes one connection, answers the
// authentication with `authAnswer` (nothing when empty) and then plays
// `script` on it.
class ScriptedPeer {
 public:
  ScriptedPeer(std::string authAnswer, std::function<void(PeerEnd&)> script) {
    char directory[] = "/tmp/tavrin-peer-XXXXXX";
    // mkdtemp fills in the X's in place, so it needs the writable array above. The fresh directory
    // keeps the sockets of tests running side by side apart.
    directory_ = mkdtemp(directory);
    path_ = directory_ + "/socket";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the thread does, so a test may connect as soon as the constructor
    // returns: the connection waits in the backlog until it is accepted.
    EXPECT_EQ(::listen(listener_, 1), 0);
    // The script runs on this thread. What it captures by reference must be declared before the
    // peer, so that it outlives the join in the destructor.
    thread_ = std::thread([this, authAnswer = std::move(authAnswer), script = std::move(script)] {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      PeerEnd peer(connection);
      authenticated_ = peer.readLine();
      // An empty answer skips the script and leaves our side waiting, with the connection still
      // open.
      if (!authAnswer.empty()) {
        peer.write(authAnswer);
        // BEGIN follows only an accepted authentication. Taking it off the stream here leaves the
        // script at the start of the first message.
        if (authAnswer.starts_with("OK ")) begun_ = peer.readLine();
        script(peer);
      }
      peer.drainUntilClosed();
      ::close(connection);
    });
  }

  ~ScriptedPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown before this wakes an accept that still waits when no test connected, and the
    // thread then returns. The listener is closed only after the join, so the thread never works
    // on a closed descriptor. After authentication() there is nothing left to join.
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    std::filesystem::remove_all(directory_);
  }

  std::string address() const { return "unix:path=" + path_; }
  // What we said to authenticate; waits for the peer to end.
  std::string authentication() {
    // The joined thread wrote both strings, so they may be read only after this. The join returns
    // only once our side has closed its connection, so the caller has to reset its socket first.
    if (thread_.joinable()) thread_.join();
    return authenticated_ + begun_;
  }

 private:
  std::string directory_;
  std::string path_;
  int listener_ = -1;
  std::string authenticated_;
  std::string begun_;
  std::thread thread_;
};

constexpr const char* accepted = "OK 0123456789abcdef0123456789abcdef\r\n";

MethodCall callOf(const char* method, GVariant* parameters = nullptr) {
  return {"org.example.App", "/org/example/object", "org.example.Thing", method,
          parameters != nullptr ? tuple(parameters) : Variant(nullptr)};
}

std::vector<MethodCall> callsOf(std::initializer_list<const char*> methods) {
  std::vector<MethodCall> calls;
  for (const char* method : methods) calls.push_back(callOf(method));
  return calls;
}

// Turns an answer into one string to compare: a reply in GVariant's text form without type names,
// so a string prints as "('one',)" and the number 2 as "(2,)", or else the error and whether it
// was a timeout.
std::string printed(const Answer& answer) {
  if (!answer.reply) return "error " + answer.error + (answer.timedOut ? " (timed out)" : "");
  gchar* text = g_variant_print(answer.reply.get(), FALSE);
  std::string printed = text;
  g_free(text);
  return printed;
}

std::vector<std::string> printed(const std::vector<Answer>& answers) {
  std::vector<std::string> all;
  for (const Answer& answer : answers) all.push_back(printed(answer));
  return all;
}

TEST(MessageSocket, ABusIsGreetedThenRepliesCutAnywhereAndInAnyOrderAnswerTheirOwnCalls) {
  std::string greeting;
  std::vector<std::string> methods;
  ScriptedPeer peer(accepted, [&](PeerEnd& end) {
    Message hello = end.readMessage();
    greeting = g_dbus_message_get_member(hello.get());
    std::string bytes = replyTo(hello.get(), g_variant_new("(s)", ":1.7"), 1);
    // This signal travels in one write with the reply to Hello, so our side has to get past a
    // message that answers no call.
    bytes += blobOf(g_dbus_message_new_signal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameAcquired"), 2);
    end.write(bytes);

    std::vector<Message> calls;
    // All three calls are read before one is answered. A callAll that waited for each reply before
    // sending the next call would get stuck here.
    for (int i = 0; i < 3; ++i) calls.push_back(end.readMessage());
    for (const Message& call : calls) methods.push_back(g_dbus_message_get_member(call.get()));
    // The last call is answered first, and with an error. The answers must still come out in the
    // order of the calls.
    bytes = blobOf(g_dbus_message_new_method_error_literal(calls[2].get(), "org.example.Error.Nope", "no"), 3);
    bytes += blobOf(g_dbus_message_new_signal("/org/example/object", "org.example.Thing", "Changed"), 4);
    bytes += replyTo(calls[0].get(), g_variant_new("(s)", "one"), 5);
    bytes += replyTo(calls[1].get(), g_variant_new("(i)", 2), 6);
    // Pieces of 7 bytes are shorter than the fixed 16 bytes of a header, so no message here
    // arrives in one piece.
    end.write(bytes, 7);
  });
  Connection socket = MessageSocket::open(peer.address(), 2000, Peer::bus);
  ASSERT_NE(socket, nullptr);

  std::vector<Answer> answers = callAll(socket, callsOf({"First", "Second", "Third"}), 2000);
  EXPECT_EQ(printed(answers), (std::vector<std::string>{"('one',)", "(2,)", "error org.example.Error.Nope"}));
  EXPECT_EQ(greeting, "Hello");
  EXPECT_EQ(methods, (std::vector<std::string>{"First", "Second", "Third"}));
  // The peer is a thread of this very process, so the process at the other end is our own.
  EXPECT_EQ(socket->peerProcess(), getpid());
  // The peer drains until our side closes; without this reset authentication() would wait forever.
  socket.reset();
  // EXTERNAL with our user's number in hex digits of its decimal form.
  std::string uid;
  // The digits 0 to 9 are the characters 0x30 to 0x39, so a 3 before each gives its hex form: user
  // 1000 becomes 31303030.
  for (char digit : std::to_string(geteuid())) uid += "3" + std::string(1, digit);
  EXPECT_EQ(peer.authentication(), std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\nBEGIN\r\n");
}

TEST(MessageSocket, ACallNotAnsweredInTimeTimesOutAndItsLateReplyIsDropped) {
  ScriptedPeer peer(accepted, [](PeerEnd& end) {
    // Next is sent only after Slow has timed out, and both are read before either is answered, so
    // the reply to Slow is sure to be late. It also comes before the reply to Next: pairing by
    // order of arrival would hand "late" to the wrong call.
    Message slow = end.readMessage();
    Message next = end.readMessage();
    end.write(replyTo(slow.get(), g_variant_new("(s)", "late"), 1) + replyTo(next.get(), g_variant_new("(s)", "next"), 2));
  });
  Connection socket = MessageSocket::open(peer.address(), 2000, Peer::application);
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(printed(callOne(socket, callOf("Slow"), 100)), "error Timeout was reached (timed out)");
  EXPECT_EQ(printed(callOne(socket, callOf("Next"), 2000)), "('next',)");
  EXPECT_FALSE(socket->closed());
}

TEST(MessageSocket, APeerThatEndsTheConversationClosesTheConnection) {
  struct Case {
    const char* name;
    std::function<void(PeerEnd&)> script;
  };
  const Case cases[] = {
      {"hangs up", [](PeerEnd& end) {
         // Reading the call first makes sure that it was sent and is waiting when the connection
         // breaks.
         end.readMessage();
         end.hangUp();
       }},
      {"talks nonsense", [](PeerEnd& end) {
         end.readMessage();
         // Longer than a header's 16 bytes, so our side has enough to judge it by. A D-Bus message
         // starts with its byte order, 'l' or 'B', and this starts with 't'.
         end.write("this is no D-Bus message at all");
       }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    std::optional<Answer> answer;
    bool closed = false;
    {
      // The inner scope ends the socket first and then the peer, whose destructor joins its
      // thread. `closed` is read inside it, while the socket still exists.
      ScriptedPeer peer(accepted, each.script);
      Connection socket = MessageSocket::open(peer.address(), 2000, Peer::application);
      ASSERT_NE(socket, nullptr);
      answer = callOne(socket, callOf("Anything"), 2000);
      closed = socket->closed();
    }
    EXPECT_EQ(printed(*answer), "error The connection is closed");
    EXPECT_TRUE(closed);
  }
}

TEST(MessageSocket, AHangUpBetweenCallsIsNoticed) {
  ScriptedPeer peer(accepted, [](PeerEnd& end) { end.hangUp(); });
  Connection socket = MessageSocket::open(peer.address(), 2000, Peer::application);
  ASSERT_NE(socket, nullptr);
  // No call is under way here, so the socket must notice the hang-up by itself. The peer's thread
  // does it in its own time, hence the polling with a limit.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!socket->closed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(socket->closed());
}

TEST(MessageSocket, NoConnectionWithoutAcceptedAuthentication) {
  // The empty answer is a peer that stays silent: only the limit of 200 ms ends open then. In each
  // round the peer's destructor waits for the connection to end, so a failed open must have closed
  // it.
  for (const char* answer : {"REJECTED EXTERNAL\r\n", "ERROR\r\n", ""}) {
    SCOPED_TRACE(answer);
    ScriptedPeer peer(answer, [](PeerEnd&) {});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MessageSocket::open(peer.address(), 200, Peer::application), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
}

TEST(MessageSocket, APeerThatStopsReadingTimesOutTheBatchAndIsGivenUp) {
  // Sleeps longer than the batch's 200 ms without reading, so the limit passes while our side
  // still has bytes to send. Afterwards the thread drains what was sent.
  ScriptedPeer peer(accepted, [](PeerEnd&) { std::this_thread::sleep_for(500ms); });
  Connection socket = MessageSocket::open(peer.address(), 2000, Peer::application);
  ASSERT_NE(socket, nullptr);
  // Far more than a socket's buffers hold.
  const std::string large(64 * 1024, 'x');
  std::vector<MethodCall> calls;
  // 100 calls of 64 KiB come to 6,553,600 bytes.
  for (int i = 0; i < 100; ++i) calls.push_back(callOf("Take", g_variant_new("(s)", large.c_str())));
  const auto start = std::chrono::steady_clock::now();
  std::vector<Answer> answers = callAll(socket, calls, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // The first call times out like the last, whether or not its bytes got through, since nothing is
  // ever answered.
  EXPECT_EQ(printed(answers.front()), "error Timeout was reached (timed out)");
  EXPECT_EQ(printed(answers.back()), "error Timeout was reached (timed out)");
  // A message cut off in the middle leaves no place where the next one could start, so the
  // connection cannot be used again.
  EXPECT_TRUE(socket->closed());
}

}  // namespace
}  // namespace tavrin::atspi
