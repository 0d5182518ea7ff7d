// Requests in, lines out: the dispatcher, the request task and the line
// writer, run in-process on a simulated desktop.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/platform.h"
#include "protocol/dispatcher.h"
#include "protocol/emit.h"
#include "protocol/message_loop.h"
#include "protocol/output_lines.h"
#include "support/output_capture.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::exchange;
using testing::SimSession;

// Ids are compared as parsed Json values, so both the type and the content must survive the trip.
TEST(Protocol, IdIsEchoedUnchangedWhateverItsType) {
  SimSession session;
  // One value of each JSON kind, then text whose characters take two, three and four bytes in
  // UTF-8.
  const Json ids[] = {7, -1.5, "abc", true, nullptr, Json::array({1, "x"}), Json::object({{"k", {1, 2}}}),
                      "\u00e9\u6f22\U0001F600"};
  for (const Json& id : ids) {
    SCOPED_TRACE(id.dump());
    auto replies = exchange({Json{{"cmd", "hello"}, {"id", id}}.dump()});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["id"], id);
    EXPECT_EQ(replies[0]["ok"], true);
  }
  auto replies = exchange({R"({"cmd":"hello"})"});
  ASSERT_EQ(replies.size(), 1u);
  // Indexing a mutable Json with a missing key adds that key as null, so the next check alone
  // would pass for a reply with no id at all.
  ASSERT_TRUE(replies[0].contains("id"));
  EXPECT_TRUE(replies[0]["id"].is_null());
}

TEST(Protocol, LinesThatAreNotObjectsAreDroppedWithoutAWord) {
  SimSession session;
  // Eleven lines that must yield nothing, then one good request. Its reply arriving alone shows
  // both that the bad lines were dropped and that reading went on after them. The string with a
  // zero byte is built with an explicit length, because a plain C string would end at that byte.
  auto replies = exchange({
      "[1,2]", "42", R"("hello")", "", "   ", "{", R"({"cmd":"hello",})", "null", "\xff\xfe",
      "{\"cmd\":\"hello\",\"id\":\"\xc3\x28\"}", std::string("{\"cmd\":\"hello\"\0}", 17),
      R"({"cmd":"hello","id":"after"})",
  });
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["id"], "after");
}

TEST(Protocol, ACarriageReturnBeforeTheLineFeedDoesNoHarm) {
  SimSession session;
  // Lines reach exchange without their line feed, so this is what remains of a line ended by CR
  // LF. JSON counts the carriage return as white space.
  auto replies = exchange({"{\"cmd\":\"hello\",\"id\":1}\r"});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["id"], 1);
}

TEST(Protocol, UnknownCommandsAreRefusedWithTheirName) {
  SimSession session;
  // A cmd that is absent, or is not a string, is reported like an empty one: the name between
  // "command " and the full stop is blank.
  struct {
    const char* name;
    const char* line;
    const char* error;
  } rows[] = {
      {"capitalised", R"({"cmd":"Hello","id":1})", "Unknown command Hello."},
      {"unknown", R"({"cmd":"explode","id":1})", "Unknown command explode."},
      {"missing", R"({"id":1})", "Unknown command ."},
      {"number", R"({"cmd":5,"id":1})", "Unknown command ."},
      {"null", R"({"cmd":null,"id":1})", "Unknown command ."},
      {"empty", R"({"cmd":"","id":1})", "Unknown command ."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto replies = exchange({row.line});
    ASSERT_EQ(replies.size(), 1u);
    // The whole object is compared, so an extra member in the refusal fails the test as well.
    EXPECT_EQ(replies[0], (Json{{"id", 1}, {"ok", false}, {"error", row.error}}));
  }
}

TEST(Protocol, HelloTellsThePlatformAndWhetherItCanCapture) {
  // The rows sit on both sides of the boundary for capture: 13.6 must answer false, while 14.5 and
  // 15.0 must answer true.
  struct {
    const char* name;
    Json os;
    Json reply;
  } rows[] = {
      {"macOS 14.5", {{"platform", "darwin"}, {"major", 14}, {"minor", 5}},
       {{"platform", "darwin"}, {"os", "14.5"}, {"captureSupported", true}}},
      {"macOS 13.6", {{"platform", "darwin"}, {"major", 13}, {"minor", 6}},
       {{"platform", "darwin"}, {"os", "13.6"}, {"captureSupported", false}}},
      {"macOS 15.0", {{"platform", "darwin"}, {"major", 15}, {"minor", 0}},
       {{"platform", "darwin"}, {"os", "15.0"}, {"captureSupported", true}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(Json{{"os", row.os}});
    // handle is called directly, without the queue or the output, so its result lacks the id and
    // ok that replies read through exchange carry. The platform and os in the request must not
    // leak into the answer.
    EXPECT_EQ(handle({{"cmd", "hello"}, {"platform", "ignored"}, {"os", 1}}), row.reply);
  }
  // For this platform the scene states captureSupported itself; the macOS scenes above leave it to
  // follow from the version.
  SimSession linux(Json{{"os", {{"platform", "linux"}, {"major", 6}, {"minor", 1}}}, {"captureSupported", true}});
  EXPECT_EQ(handle({{"cmd", "hello"}}), (Json{{"platform", "linux"}, {"os", "6.1"}, {"captureSupported", true}}));
}

TEST(Protocol, PermissionsAnswerBothWithoutPrompting) {
  // The two flags differ, so an answer that swapped them would be caught.
  SimSession session(Json{{"screen", false}, {"accessibility", true}});
  EXPECT_EQ(handle({{"cmd", "permissions"}}), (Json{{"screen", false}, {"accessibility", true}}));
  // The story records each request or prompt shown to the user, as the next test relies on, so an
  // empty one means nobody was asked.
  EXPECT_EQ(session.desktop.story().text(), "");
}

TEST(Protocol, RequestPermissionsAsksOnlyForTheFlagsThatAreTrue) {
  // The number 1 counts as true and 0 as false, but the string "true" does not count. The reply
  // holds just the permissions that were asked for, with the state found after asking.
  struct {
    const char* name;
    Json arguments;
    Json reply;
    const char* story;
  } rows[] = {
      {"neither", Json::object(), Json::object(), ""},
      {"screen only", {{"screen", true}}, {{"screen", false}}, "screen capture request\n"},
      {"accessibility as 1", {{"accessibility", 1}}, {{"accessibility", true}}, "accessibility prompt\n"},
      {"accessibility as a string", {{"accessibility", "true"}}, Json::object(), ""},
      {"both false", {{"screen", false}, {"accessibility", 0}}, Json::object(), ""},
      {"both", {{"screen", 1}, {"accessibility", true}}, {{"screen", false}, {"accessibility", true}},
       "screen capture request\naccessibility prompt\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Screen capture stays refused and accessibility granted, so a reply that merely echoed the
    // request would fail: screen asked with true must come back false.
    SimSession session(Json{{"screen", false}, {"accessibility", true}});
    Json request = row.arguments;
    request["cmd"] = "requestPermissions";
    EXPECT_EQ(handle(request), row.reply);
    // The story also fixes the order when both are asked: screen capture first, then
    // accessibility.
    EXPECT_EQ(session.desktop.story().text(), row.story);
  }
}

TEST(Protocol, RequestsAreAnsweredInArrivalOrderEvenWhenTheFirstIsSlow) {
  // The stall holds up the first request while three quick ones wait behind it. The third is an
  // unknown command, so a refusal must keep its place in the line too.
  SimSession session(Json{{"serviceStallSeconds", 0.2}});
  auto replies = exchange({R"({"cmd":"permissions","id":1})", R"({"cmd":"hello","id":2})",
                           R"({"cmd":"nope","id":3})", R"({"cmd":"hello","id":4})"});
  ASSERT_EQ(replies.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(replies[i]["id"], i + 1);
}

// Replies of requests answered at once leave together, but none waits for a
// request behind it that takes its time: when the slow one starts, the
// replies read before it are out.
TEST(Protocol, RepliesReadTogetherNeverWaitForASlowerRequestBehindThem) {
  SimSession session;
  testing::takeOutputLines();
  std::vector<std::string> received;
  const auto receive = [&] {
    for (std::string& line : testing::takeOutputLines()) received.push_back(std::move(line));
  };
  bool outBeforeTheSlowerOne = false;
  int started = 0;
  Platform services = session.desktop.services();
  services.requestStarting = [&] {
    if (++started != 4) return;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         received.size() < 3 && std::chrono::steady_clock::now() < deadline;) {
      receive();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    outBeforeTheSlowerOne = received.size() == 3;
  };
  installPlatform(services);
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const std::string lines = R"({"cmd":"hello","id":1})" "\n" R"({"cmd":"hello","id":2})" "\n"
                            R"({"cmd":"nope","id":3})" "\n" R"({"cmd":"apps","id":4})" "\n"
                            R"({"cmd":"hello","id":5})" "\n";
  ASSERT_EQ(::write(input[1], lines.data(), lines.size()), ssize_t(lines.size()));
  ::close(input[1]);
  readRequests(input[0]);
  ::close(input[0]);
  work().drain();
  waitForOutput();
  receive();
  EXPECT_TRUE(outBeforeTheSlowerOne) << "replies waited for the apps request behind them";
  ASSERT_EQ(received.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Json::parse(received[i])["id"], i + 1);
  installPlatform(session.desktop.services());
}

// A backend starts each request's time budget in this hook: once per
// request answered, on the request queue, never for a line that is dropped.
TEST(Protocol, TheBackendHearsOfEachRequestOnTheQueueBeforeItIsHandled) {
  SimSession session;
  std::thread::id queueThread;
  // A task on the queue notes which thread runs it. The drain must come before queueThread is
  // read, or the value could still be unset.
  work().async([&] { queueThread = std::this_thread::get_id(); });
  work().drain();
  std::vector<std::thread::id> heardOn;
  Platform services = session.desktop.services();
  // The hook is set on a copy of the session's services. It fills heardOn from the queue's thread
  // without a lock, which works because exchange drains the queue before the test reads the
  // vector.
  services.requestStarting = [&] { heardOn.push_back(std::this_thread::get_id()); };
  installPlatform(services);
  auto replies = exchange({R"({"cmd":"hello","id":1})", "[1]", "not json", R"({"cmd":"nope","id":2})"});
  EXPECT_EQ(replies.size(), 2u);
  // Two entries, both from the queue's thread: one for hello and one for the unknown command. The
  // two lines that are not requests add none.
  EXPECT_EQ(heardOn, std::vector<std::thread::id>(2, queueThread));
  // The hook refers to heardOn, a local of this test, so the platform without it goes back in
  // before that vector is gone.
  installPlatform(session.desktop.services());
}

TEST(Emit, ANumberJsonCannotCarryIsRefusedAndBadTextIsReplaced) {
  // Left to itself the JSON library would write null for a NaN or an infinity; compactJson must
  // return nothing instead, even when the number sits inside a nested list.
  EXPECT_EQ(compactJson({{"x", std::nan("")}}), std::nullopt);
  EXPECT_EQ(compactJson({{"list", {1.0, HUGE_VAL}}}), std::nullopt);
  // The literal is split because a \x escape takes in all the hex digits that follow, and c is
  // one. The three expected bytes are U+FFFD in UTF-8, put in place of the lone 0xff.
  EXPECT_EQ(compactJson({{"title", "ab\xff" "c"}}), "{\"title\":\"ab\xef\xbf\xbd" "c\"}");
  EXPECT_EQ(compactJson({{"text", "line\nbreak"}}), R"({"text":"line\nbreak"})");
}

TEST(Emit, TopLevelTextCopiedAsItIsGivesTheSerializersBytes) {
  // A mix of values that can be copied straight through and ones that need escaping or replacing:
  // quotes, a tab, broken UTF-8, a key with a line feed. The integers include the lowest signed
  // and the highest unsigned 64-bit values, where a careless conversion would overflow.
  const Json reply = {
      {"imageBase64", std::string(3000, 'Q') + "+/=="},
      {"quote", "say \"hi\" \\ back"},
      {"tab", "a\tb"},
      {"delete", "a\x7f" "b"},
      {"accents", "Öl für Bäume"},
      {"bad", "ab\xff"},
      {"empty", ""},
      {"nested", {{"title", "x\"y"}, {"list", {"a", 1, nullptr}}}},
      {"number", 1.5},
      {"ok", true},
      {"no", false},
      {"nothing", nullptr},
      {"negative", -42},
      {"widest", std::numeric_limits<std::int64_t>::min()},
      {"unsigned", std::numeric_limits<std::uint64_t>::max()},
      {"zero", 0},
      {"weird key \"\n", "v"},
  };
  // The reference is the library's own output with no indentation, non-ASCII text left as it is
  // and broken UTF-8 replaced.
  EXPECT_EQ(compactJson(reply), reply.dump(-1, ' ', false, Json::error_handler_t::replace));
  EXPECT_EQ(compactJson(Json::object()), "{}");
  EXPECT_EQ(compactJson(Json::array({"a\"", 2})), R"(["a\"",2])");
}

// Replies from the request queue and events from other threads go through
// one writer; every line must arrive whole.
TEST(Emit, LinesFromManyThreadsNeverInterleave) {
  // Throws away lines left by earlier tests. The first call in the process also creates the pipe
  // that output goes to, so it must precede the writers.
  testing::takeOutputLines();
  constexpr int threads = 4;
  constexpr int linesPerThread = 2000;
  std::atomic<int> seen{0};
  std::atomic<bool> writing{true};
  std::vector<std::string> received;
  // The padding alone comes to 2000 * (100 + 800 + 1500 + 2200) = 9.2 million bytes, more than the
  // pipe holds, so lines must be read while the writers run.
  std::thread reader([&] {
    while (writing || seen < threads * linesPerThread) {
      for (std::string& line : testing::takeOutputLines()) {
        received.push_back(std::move(line));
        ++seen;
      }
      if (seen == threads * linesPerThread) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t] {
      // Each thread has its own letter and length, 100 bytes for thread 0 up to 2200 for thread 3,
      // so a line mixed from two threads fails to parse or has the wrong size.
      std::string padding(std::size_t(100 + 700 * t), static_cast<char>('a' + t));
      for (int i = 0; i < linesPerThread; ++i) emit({{"event", "userInput"}, {"thread", t}, {"i", i}, {"pad", padding}});
    });
  }
  for (auto& writer : writers) writer.join();
  writing = false;
  reader.join();
  // The reader has been joined, so received can be read here without a lock.
  ASSERT_EQ(received.size(), std::size_t(threads * linesPerThread));
  // next[t] is the number expected in the next line of thread t. Order is checked within a thread
  // only; how the threads mix is left open.
  std::vector<int> next(threads, 0);
  for (const std::string& line : received) {
    Json event = Json::parse(line);
    int t = event["thread"];
    EXPECT_EQ(event["i"], next[t]++) << "lines of one thread out of order";
    EXPECT_EQ(event["pad"].get<std::string>().size(), std::size_t(100 + 700 * t));
  }
}

// A line written directly must not overtake lines handed over before it
// that the output thread has not yet written, whichever thread gives them.
TEST(Emit, HandedOverAndDirectLinesKeepTheOrderTheyWereGivenIn) {
  testing::takeOutputLines();
  constexpr int threads = 3;
  constexpr int linesPerThread = 3000;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < linesPerThread; ++i) {
        const std::string line = Json{{"thread", t}, {"i", i}}.dump();
        // Runs of lines handed over or given for the next write, each run
        // followed by a direct one.
        if (i % 4 == 3) {
          writeLine(line);
        } else if (i % 4 == 1) {
          giveLineBeforeNext(line);
        } else {
          handOverLine(line);
        }
      }
    });
  }
  std::vector<std::string> received;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       received.size() < std::size_t(threads * linesPerThread) && std::chrono::steady_clock::now() < deadline;) {
    for (std::string& line : testing::takeOutputLines()) received.push_back(std::move(line));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (auto& writer : writers) writer.join();
  waitForOutput();
  for (std::string& line : testing::takeOutputLines()) received.push_back(std::move(line));
  ASSERT_EQ(received.size(), std::size_t(threads * linesPerThread));
  std::vector<int> next(threads, 0);
  for (const std::string& line : received) {
    Json parsed = Json::parse(line);
    int t = parsed["thread"];
    ASSERT_EQ(parsed["i"], next[t]++) << "lines of thread " << t << " out of order";
  }
}

// A parent that stops reading while the output thread writes: lines given
// directly after it wait for room as handed-over ones do, instead of
// piling up for as long as the parent keeps asking.
TEST(Emit, DirectLinesWaitWhileAnUnreadWriteHoldsTheOutput) {
  testing::takeOutputLines();
  const auto line = [](int n) { return Json{{"n", n}, {"pad", std::string(64 << 10, 'x')}}.dump(); };
  // A megabyte and a half handed over: the pipe (one megabyte) fills, and
  // the output thread's write is stuck until the test reads.
  constexpr int handedOver = 24;
  std::thread handing([&] {
    for (int n = 0; n < handedOver; ++n) handOverLine(line(n));
  });
  constexpr int direct = 64;
  std::atomic<int> given = 0;
  std::thread writing([&] {
    handing.join();
    for (int n = handedOver; n < handedOver + direct; ++n) {
      writeLine(line(n));
      ++given;
    }
  });
  std::vector<std::string> received;
  const auto receive = [&] {
    for (std::string& text : testing::takeOutputLines()) received.push_back(std::move(text));
  };
  // Unread, the direct lines stop after about a megabyte waits behind the write.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(given.load(), 24) << "lines given directly piled up behind an unread write";
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       received.size() < std::size_t(handedOver + direct) && std::chrono::steady_clock::now() < deadline;) {
    receive();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writing.join();
  waitForOutput();
  receive();
  ASSERT_EQ(received.size(), std::size_t(handedOver + direct));
  for (int n = 0; n < handedOver + direct; ++n) ASSERT_EQ(Json::parse(received[std::size_t(n)])["n"], n);
}

}  // namespace
}  // namespace tavrin
