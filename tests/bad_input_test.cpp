// The helper fed everything a careless or hostile parent could write: every
// line that is a JSON object is answered exactly once, everything else is
// ignored, and the process neither dies nor says a word on standard error.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/sim_helper.h"
#include "support/small_desktop.h"

namespace tavrin {
namespace {

using testing::ChildProcess;
using testing::SimHelper;
using testing::smallDesktopScene;

// The lines the helper wrote between `line` and the answer to a hello sent
// right after it; a line "<nothing>" stands for a missing answer.
std::vector<std::string> repliesTo(ChildProcess& process, const std::string& line, int mark) {
  // The sentinel's id is a text with the row's own number, so it matches neither a row's id nor
  // the sentinel of another row.
  Json sentinel = {{"cmd", "hello"}, {"id", "sentinel " + std::to_string(mark)}};
  // Both lines go out together. The helper answers in order, so whatever comes before the
  // sentinel's answer belongs to `line`, and an ignored line shows as an empty list without
  // waiting for a time limit.
  process.write(line + "\n" + sentinel.dump() + "\n");
  std::vector<std::string> replies;
  for (;;) {
    auto reply = process.readLine(20);
    // Drops the replies collected so far: without the sentinel's answer it is not known whether
    // they were all.
    if (!reply) return {"<nothing>"};
    // The false makes text that is not JSON give a discarded value instead of an exception. It is
    // no object, so such a line is kept as a reply and fails the comparison.
    Json parsed = Json::parse(*reply, nullptr, false);
    if (parsed.is_object() && parsed.value("id", Json()) == sentinel["id"]) return replies;
    // The ready event answers no request and may come at any point, so it must not count as a
    // reply.
    if (*reply != R"({"event":"ready"})") replies.push_back(*reply);
  }
}

// nested(2, "1") gives [[1]].
std::string nested(std::size_t depth, const std::string& inside = "") {
  return std::string(depth, '[') + inside + std::string(depth, ']');
}

TEST(BadInput, EveryObjectIsAnsweredOnceAndEverythingElseIgnored) {
  // The two sizes lie on either side of the longest line the helper takes: 10,485,760 bytes are
  // still read and answered, four times as many are ignored.
  const std::string tenMegabytes(10 << 20, 'a');
  const std::string fortyMegabytes(40 << 20, 'a');
  // The number rows differ by what the value is used for. 1e400 is past the range of a double: as
  // a coordinate or a pid it counts as not given, as an id it comes back as null. 1e-400 and -0
  // would also change in a double, but as ids they come back as they were written.
  struct {
    const char* name;
    // Rows with a raw NUL give their length explicitly, since a string made from the bare literal
    // would end at the NUL.
    std::string line;
    // Compared byte for byte, with the keys in alphabetical order. An empty list means that the
    // line must be ignored.
    std::vector<std::string> replies;  // the exact lines expected, in order
  } rows[] = {
      {"10 MB of junk", tenMegabytes, {}},
      {"10 MB id", R"({"cmd":"permissions","id":")" + tenMegabytes + "\"}",
       {R"({"accessibility":true,"id":")" + tenMegabytes + R"(","ok":true,"screen":true})"}},
      {"a 40 MB request, past the longest line", R"({"cmd":"watch","id":1,"junk":")" + fortyMegabytes + "\"}", {}},
      {"10 MB of arguments", R"({"cmd":"watch","id":1,"enabled":false,"junk":[)" + std::string(5 << 20, '1') + "]}",
       {R"({"id":1,"ok":true})"}},
      {"id nested 100,000 deep", R"({"cmd":"hello","id":)" + nested(100000) + "}",
       {R"({"error":"The request is nested too deeply to be read.","id":null,"ok":false})"}},
      {"argument nested 100,000 deep", R"({"cmd":"hello","id":2,"x":)" + nested(100000) + "}",
       {R"({"error":"The request is nested too deeply to be read.","id":2,"ok":false})"}},
      {"objects nested 100,000 deep", R"({"cmd":"hello","id":3,"x":)" + [] {
         // Opens an object 100,000 times, puts 0 innermost and closes them all, so the line is
         // sound JSON and only its depth is refused.
         std::string deep;
         for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
         return deep + "0" + std::string(100000, '}');
       }() + "}",
       {R"({"error":"The request is nested too deeply to be read.","id":3,"ok":false})"}},
      {"id nested as deep as may be written", R"({"cmd":"watch","id":)" + nested(99, "1") + "}",
       {R"({"id":)" + nested(99, "1") + R"(,"ok":true})"}},
      {"nested 100,000 deep but unclosed", R"({"cmd":"hello","id":)" + std::string(100000, '['), {}},
      {"1e400 as a coordinate", R"({"cmd":"move","id":4,"pid":42,"x":1e400,"y":1})",
       {R"({"error":"A position needs x and y.","id":4,"ok":false})"}},
      {"-1e400 as the pid", R"({"cmd":"geometry","id":5,"pid":-1e400})",
       {R"({"error":"pid is required.","id":5,"ok":false})"}},
      {"1e400 as the id", R"({"cmd":"watch","id":1e400})", {R"({"id":null,"ok":true})"}},
      {"1e400 inside the id", R"({"cmd":"watch","id":[1,1e400,"1e400"]})", {R"({"id":[1,null,"1e400"],"ok":true})"}},
      {"an integer of 400 digits", R"({"cmd":"watch","id":1)" + std::string(400, '0') + "}", {R"({"id":null,"ok":true})"}},
      {"1e400 in junk stays junk", R"({"cmd":"watch","id":1e400,})", {}},
      // A number id comes back as its own text, whatever a double makes of it.
      {"1e-400", R"({"cmd":"watch","id":1e-400})", {R"({"id":1e-400,"ok":true})"}},
      {"-0", R"({"cmd":"watch","id":-0})", {R"({"id":-0,"ok":true})"}},
      {"-0.0", R"({"cmd":"watch","id":-0.0})", {R"({"id":-0.0,"ok":true})"}},
      {"2^64", R"({"cmd":"watch","id":18446744073709551616})", {R"({"id":18446744073709551616,"ok":true})"}},
      {"1E+2", R"({"cmd":"watch","id":1E+2})", {R"({"id":1E+2,"ok":true})"}},
      {"more digits than a double holds", R"({"cmd":"watch","id":0.1000000000000000055511151231257827})",
       {R"({"id":0.1000000000000000055511151231257827,"ok":true})"}},
      {"a number id in an error reply", R"({"cmd":"nope","id":1.50})",
       {R"({"error":"Unknown command nope.","id":1.50,"ok":false})"}},
      {"an id key spelt with an escape", R"({"cmd":"watch","\u0069d" : -0 })", {R"({"id":-0,"ok":true})"}},
      {"a number id after an id in an argument", R"({"cmd":"watch","x":{"id":1.0},"id":2.0})",
       {R"({"id":2.0,"ok":true})"}},
      {"a number id, then a text id", R"({"cmd":"watch","id":1.0,"id":"a"})", {R"({"id":"a","ok":true})"}},
      {"id true", R"({"cmd":"watch","id":true})", {R"({"id":true,"ok":true})"}},
      {"id null", R"({"cmd":"watch","id":null})", {R"({"id":null,"ok":true})"}},
      {"id object", R"({"cmd":"watch","id":{"a":[{}]}})", {R"({"id":{"a":[{}]},"ok":true})"}},
      {"two ids, the last wins", R"({"cmd":"watch","id":1,"id":2})", {R"({"id":2,"ok":true})"}},
      {"escaped NUL in the id", R"({"cmd":"watch","id":"a\u0000b"})", {R"({"id":"a\u0000b","ok":true})"}},
      {"escaped NUL in the command", R"({"cmd":"hello\u0000","id":6})",
       {"{\"error\":\"Unknown command hello\\u0000.\",\"id\":6,\"ok\":false}"}},
      {"raw NUL inside", std::string("{\"cmd\":\"watch\",\"id\":\"a\0b\"}", 26), {}},
      {"raw NUL after the object", std::string("{\"cmd\":\"watch\",\"id\":7}\0junk", 27), {}},
      {"raw NUL right after the object", std::string("{\"cmd\":\"watch\",\"id\":7}\0", 23), {}},
      {"junk after the object", "{\"cmd\":\"watch\",\"id\":7}junk", {}},
      {"invalid UTF-8 in a string", "{\"cmd\":\"watch\",\"id\":\"\xc3\x28\"}", {}},
      // An escaped surrogate without its other half is grammatical JSON (a
      // writer's string cut in the middle of a pair): read as U+FFFD.
      {"a lone high surrogate", R"({"cmd":"watch","id":"\ud800"})", {"{\"id\":\"\xef\xbf\xbd\",\"ok\":true}"}},
      {"a lone low surrogate", R"({"cmd":"watch","id":"a\uDC00b"})", {"{\"id\":\"a\xef\xbf\xbd" "b\",\"ok\":true}"}},
      {"a high surrogate before another escape", R"({"cmd":"watch","id":"\ud800\u0041"})",
       {"{\"id\":\"\xef\xbf\xbd" "A\",\"ok\":true}"}},
      {"a pair and an escaped backslash stay", R"({"cmd":"watch","id":"\ud83d\ude00\\ud800\udc00"})",
       {"{\"id\":\"\xf0\x9f\x98\x80\\\\ud800\xef\xbf\xbd\",\"ok\":true}"}},
      {"text cut in the middle of a pair", R"({"cmd":"type","pid":42,"text":"ab\ud83d","id":13})",
       {R"({"id":13,"ok":true})"}},
      {"a byte-order mark first", "\xef\xbb\xbf{\"cmd\":\"watch\",\"id\":8}", {R"({"id":8,"ok":true})"}},
      {"UTF-8 outside the basic plane", "{\"cmd\":\"watch\",\"id\":\"\xf0\x9f\x98\x80\"}",
       {"{\"id\":\"\xf0\x9f\x98\x80\",\"ok\":true}"}},
      {"a carriage return and tabs", "\t{\"cmd\":\"watch\",\"id\":9}\t\r", {R"({"id":9,"ok":true})"}},
      {"two objects on one line", R"({"cmd":"watch","id":10}{"cmd":"watch","id":11})", {}},
      {"cmd of every other type", R"({"cmd":["hello"],"id":12})",
       {R"({"error":"Unknown command .","id":12,"ok":false})"}},
      {"an empty object", "{}", {R"({"error":"Unknown command .","id":null,"ok":false})"}},
  };
  // One helper takes all the rows, so each row also shows that the ones before it left the helper
  // able to answer.
  SimHelper helper(smallDesktopScene());
  int mark = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(repliesTo(helper.process, row.line, mark++), row.replies);
  }
  // The end of its input is what tells the helper to finish. Standard error is looked at only
  // after the exit, when nothing more can be added to it.
  helper.process.closeInput();
  EXPECT_EQ(helper.process.waitForExit(), 0);
  EXPECT_EQ(helper.process.standardError(), "");
}

// Every argument of every command given every JSON type: one reply each, an
// error reply holding a message when it is one.
TEST(BadInput, EveryArgumentOfEveryCommandTakesEveryJsonType) {
  // 15 commands with 38 arguments between them, and one round more for each command, make 53
  // rounds. With 33 values each that is 1749 requests.
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"hello", {}},
      {"permissions", {}},
      {"requestPermissions", {"screen", "accessibility"}},
      {"apps", {}},
      {"geometry", {"pid"}},
      {"focus", {"pid"}},
      {"capture", {"pid", "maxEdge", "quality", "elements"}},
      {"click", {"pid", "x", "y", "button", "clicks", "modifiers"}},
      {"move", {"pid", "x", "y"}},
      {"drag", {"pid", "fromX", "fromY", "toX", "toY", "modifiers"}},
      {"scroll", {"pid", "x", "y", "dx", "dy", "modifiers"}},
      {"type", {"pid", "text"}},
      {"key", {"pid", "key", "modifiers", "repeat"}},
      {"menu", {"pid", "path"}},
      {"watch", {"enabled"}},
  };
  // A request every command takes, before one argument is spoilt.
  const Json sound = {{"pid", 42}, {"x", 210}, {"y", 160}, {"fromX", 210}, {"fromY", 160}, {"toX", 300},
                      {"toY", 300}, {"key", "a"}, {"text", "hi"}, {"path", {"File", "New"}}, {"enabled", false},
                      {"maxEdge", 200}};
  const std::vector<Json> values = Json::parse(R"([
    null, true, false, 0, 1, -1, 0.5, -0.0, 2147483648, -2147483649, 1e308, -1e308, 5e-324,
    "", " ", "1", "12.5", "1e999", "nan", "inf", "-inf", "0x10", "left", "shift", "\u0000",
    [], [1], ["shift"], ["shift", 1], [null], [[]], {}, {"x": 1}
  ])");
  SimHelper helper(smallDesktopScene());
  ChildProcess& process = helper.process;
  std::string batch;
  std::vector<std::string> sent;
  for (const auto& [command, arguments] : commands) {
    std::vector<std::string> spoilt = arguments;
    // Not an argument but a mark for a round in which nothing is spoilt. It also gives commands
    // without arguments, such as hello, their requests.
    spoilt.push_back("absent");
    for (const std::string& argument : spoilt) {
      for (const Json& value : values) {
        // A fresh copy each time, so that only one argument is wrong in a request and the others
        // cannot be the cause of its reply.
        Json request = sound;
        request["cmd"] = command;
        if (argument != "absent") request[argument] = value;
        // Taken before the request is added, so the id is the request's place in `sent`. The loop
        // below relies on this.
        request["id"] = static_cast<int>(sent.size());
        sent.push_back(request.dump());
        batch += sent.back() + "\n";
      }
    }
  }
  // Everything is sent before the first reply is read, so the helper has many requests waiting and
  // must still answer them in order.
  process.write(batch);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // An empty line ends the waiting loop as well, and the check after it then names the request
    // that got no reply.
    std::optional<std::string> line = process.readLine(20);
    while (line == R"({"event":"ready"})") line = process.readLine(20);
    ASSERT_TRUE(line) << "no reply to " << sent[i];
    Json reply = Json::parse(*line, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << *line;
    // Catches a missing reply as well as a double one: either shifts all the later ids by one.
    ASSERT_EQ(reply["id"], i) << "out of order after " << sent[i];
    ASSERT_TRUE(reply["ok"].is_boolean()) << *line;
    if (reply["ok"] == false) {
      // An error reply holds id, ok and error and nothing else. The size is taken before error is
      // looked up, because looking up a missing member would add it.
      EXPECT_EQ(reply.size(), 3u) << *line;
      EXPECT_TRUE(reply["error"].is_string() && !reply["error"].get<std::string>().empty()) << *line;
    }
  }
  // A second answer to the last request has no later id to upset, so it can only show here. The
  // wait is short because it is meant to run out.
  EXPECT_EQ(process.readLine(0.2), std::nullopt);
  process.closeInput();
  EXPECT_EQ(process.waitForExit(), 0);
  EXPECT_EQ(process.standardError(), "");
}

}  // namespace
}  // namespace tavrin
