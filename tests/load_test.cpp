// The helper under load on a simulated desktop: a hundred thousand and
// three hundred thousand requests of every cheap kind written without
// waiting, while a simulated user keeps pressing keys with watching on.
// Every request is answered once and in order, events come as whole lines of
// their own, and the process does not grow: the helper stops reading while
// its backlog is full, so what it holds does not depend on how far the parent
// runs ahead or how slowly the machine serves it.
#include <algorithm>
#include <fstream>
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

// Writes `rounds` batches of 10,000 requests, each without waiting for its
// replies, and returns the helper's resident kilobytes after each round.
std::vector<long> pipelinedRequestsWhileTheUserTypes(int rounds) {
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
  std::vector<long> resident;
  if (Json reply = nextReply(); reply != watching) {
    ADD_FAILURE() << "watch: " << reply;
    return resident;
  }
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
      std::size_t kind = static_cast<std::size_t>(next) % kinds.size();
      bool refused = kind >= kinds.size() - 2;  // the absent app and the unknown command
      if (!reply.is_object() || reply["id"] != next || reply["ok"] != !refused) {
        ADD_FAILURE() << "request " << next << " (" << kinds[kind] << "): " << reply;
        return resident;
      }
    }
    resident.push_back(residentKilobytes(process.pid()));
  }
  process.writeLine(R"({"cmd":"watch","enabled":false,"id":"unwatch"})");
  const Json unwatched = {{"id", "unwatch"}, {"ok", true}};
  EXPECT_EQ(nextReply(), unwatched);
  EXPECT_EQ(process.readLine(0.2), std::nullopt);
  EXPECT_GT(events, 0u) << "the simulated user's keys were never reported";
  process.closeInput();
  EXPECT_EQ(process.waitForExit(), 0);
  EXPECT_EQ(process.standardError(), "");
  return resident;
}

// After the first round has settled the allocator and filled the backlog,
// the resident size stays where it was: a leak of even a few bytes a
// request, or requests read ahead without bound, would show over the run.
// Sanitizers hold freed memory back on purpose (and find leaks themselves),
// so their builds check only the answers.
void expectFlat(const std::vector<long>& resident) {
  if (sanitizedBuild || resident.empty()) return;
  const long settled = resident.front();
  EXPECT_LT(*std::max_element(resident.begin(), resident.end()) - settled, 1024)
      << "resident kilobytes by round: " << ::testing::PrintToString(resident);
}

TEST(Load, AHundredThousandPipelinedRequestsWhileTheUserTypes) {
  expectFlat(pipelinedRequestsWhileTheUserTypes(10));
}

TEST(Load, ThreeHundredThousandPipelinedRequestsWhileTheUserTypes) {
  // What the longer run adds is the memory, which sanitized builds do not check.
  if (sanitizedBuild) GTEST_SKIP() << "memory is not measured in sanitized builds";
  expectFlat(pipelinedRequestsWhileTheUserTypes(30));
}

}  // namespace
}  // namespace tavrin
