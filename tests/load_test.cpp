// The helper under load on a simulated desktop: 100,000 requests of every
// cheap kind written without waiting, while a simulated user keeps pressing
// keys with watching on. Every request is answered once and in order, events
// come as whole lines of their own, and the process does not grow.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/json.h"
#include "support/sim_helper.h"
#include "support/small_desktop.h"

namespace tavrin {
namespace {

using testing::ChildProcess;
using testing::SimHelper;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizedBuild = true;
#else
constexpr bool sanitizedBuild = false;
#endif

long residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(Load, AHundredThousandPipelinedRequestsWhileTheUserTypes) {
  // Each kind without its id; a line of junk is mixed in that must go unanswered.
  const std::vector<std::string> kinds = {
      R"("cmd":"hello")",
      R"("cmd":"permissions")",
      R"("cmd":"apps")",
      R"("cmd":"geometry","pid":42)",
      R"("cmd":"move","pid":42,"x":210,"y":160)",
      R"("cmd":"click","pid":42,"x":210,"y":160,"modifiers":["shift"])",
      R"("cmd":"key","pid":42,"key":"a","modifiers":["command"])",
      R"("cmd":"type","pid":42,"text":"h\u00e9 \ud83d\ude00")",
      R"("cmd":"scroll","pid":42,"x":210,"y":160,"dy":-3)",
      R"("cmd":"menu","pid":42,"path":["File","New"])",
      R"("cmd":"capture","pid":42,"maxEdge":64,"elements":true)",
      R"("cmd":"geometry","pid":99)",
      R"("cmd":"nope")",
  };
  constexpr int rounds = 10;
  constexpr int perRound = 10000;
  Json scene = testing::smallDesktopScene();
  scene["userPressesKeyEverySeconds"] = 0.002;
  SimHelper helper(scene);
  ChildProcess& process = helper.process;
  process.writeLine(R"({"cmd":"watch","enabled":true,"id":"watch"})");
  std::size_t events = 0;
  // The next line that is not an event, counting the events on the way.
  auto nextReply = [&]() -> Json {
    for (;;) {
      std::optional<std::string> line = process.readLine(30);
      if (!line) return nullptr;
      Json parsed = Json::parse(*line, nullptr, false);
      if (!parsed.is_object()) return *line;  // a broken line fails the comparison below
      if (!parsed.contains("event")) return parsed;
      if (parsed["event"] == "userInput") {
        const Json expected = {{"event", "userInput"}, {"kind", "key"}, {"frontmostPid", 42}};
        EXPECT_EQ(parsed, expected);
        ++events;
      } else {
        const Json ready = {{"event", "ready"}};
        EXPECT_EQ(parsed, ready);
      }
    }
  };
  const Json watching = {{"id", "watch"}, {"ok", true}};
  ASSERT_EQ(nextReply(), watching);
  std::vector<long> resident;
  int next = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string batch;
    for (int i = 0; i < perRound; ++i) {
      int id = round * perRound + i;
      batch += "{" + kinds[static_cast<std::size_t>(id) % kinds.size()] + ",\"id\":" + std::to_string(id) + "}\n";
      if (id % 97 == 0) batch += "{\"cmd\":\"hello\"\n";
    }
    process.write(batch);
    for (int i = 0; i < perRound; ++i, ++next) {
      Json reply = nextReply();
      ASSERT_TRUE(reply.is_object()) << "request " << next << ": " << reply;
      ASSERT_EQ(reply["id"], next) << reply;
      std::size_t kind = static_cast<std::size_t>(next) % kinds.size();
      bool refused = kind >= kinds.size() - 2;  // the absent app and the unknown command
      ASSERT_EQ(reply["ok"], !refused) << kinds[kind] << ": " << reply;
    }
    resident.push_back(residentKilobytes(process.pid()));
  }
  process.writeLine(R"({"cmd":"watch","enabled":false,"id":"unwatch"})");
  const Json unwatched = {{"id", "unwatch"}, {"ok", true}};
  EXPECT_EQ(nextReply(), unwatched);
  EXPECT_EQ(process.readLine(0.2), std::nullopt);
  EXPECT_GT(events, 0u) << "the simulated user's keys were never reported";
  // The first half of the run settles the allocator and the high-water mark
  // of requests read ahead of their answers, which depends on how the
  // threads were scheduled; over the second half, a leak of even a hundred
  // bytes a request would show. Sanitizers
  // hold freed memory back on purpose (and find leaks themselves), so their
  // builds skip this.
  if (!sanitizedBuild) {
    EXPECT_LT(resident.back() - resident[resident.size() / 2], 4096)
        << "resident kilobytes by round: " << ::testing::PrintToString(resident);
  }
  process.closeInput();
  EXPECT_EQ(process.waitForExit(), 0);
  EXPECT_EQ(process.standardError(), "");
}

}  // namespace
}  // namespace tavrin
