// The helper as the parent app sees it: a process spoken to over pipes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/child_process.h"
#include "support/sim_helper.h"

namespace tavrin {
namespace {

using testing::builtProgram;
using testing::ChildProcess;
using testing::SimHelper;

TEST(Process, TheProductSaysReadyFirstAndAnswersForThisLinux) {
  ChildProcess helper({builtProgram("tavrin-screen")});
  EXPECT_EQ(helper.readLine(), R"({"event":"ready"})");
  helper.writeLine(R"({"cmd":"hello","id":1})");
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  int major = 0, minor = 0;
  std::sscanf(names.release, "%d.%d", &major, &minor);
  Json expected = {{"id", 1},
                   {"ok", true},
                   {"platform", "linux"},
                   {"os", std::to_string(major) + "." + std::to_string(minor)},
                   {"captureSupported", false}};
  auto reply = helper.readLine();
  ASSERT_TRUE(reply);
  EXPECT_EQ(Json::parse(*reply), expected);
  helper.closeInput();
  EXPECT_EQ(helper.waitForExit(), 0);
  EXPECT_EQ(helper.standardError(), "");
}

bool mapsFile(pid_t pid, std::string_view name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

TEST(Process, TheDesktopsLibrariesAreLoadedOnlyOnceTheParentAsksSomething) {
  ChildProcess helper({builtProgram("tavrin-screen")});
  ASSERT_EQ(helper.readLine(), R"({"event":"ready"})");
  EXPECT_FALSE(mapsFile(helper.pid(), "tavrin-screen-linux.so"));
  EXPECT_FALSE(mapsFile(helper.pid(), "libX11"));
  helper.writeLine(R"({"cmd":"hello","id":1})");
  ASSERT_TRUE(helper.readLine());
  EXPECT_TRUE(mapsFile(helper.pid(), "tavrin-screen-linux.so"));

  ChildProcess unasked({builtProgram("tavrin-screen")});
  ASSERT_EQ(unasked.readLine(), R"({"event":"ready"})");
  unasked.closeInput();
  EXPECT_EQ(unasked.waitForExit(), 0);
  EXPECT_EQ(unasked.standardError(), "");
}

TEST(Process, WithoutItsModuleItSaysReadyAndEndsSilentlyAtTheFirstRequest) {
  char folder[] = "/tmp/tavrin-alone-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string alone = std::string(folder) + "/tavrin-screen";
  std::filesystem::copy_file(builtProgram("tavrin-screen"), alone);
  {
    ChildProcess helper({alone});
    EXPECT_EQ(helper.readLine(), R"({"event":"ready"})");
    helper.writeLine(R"({"cmd":"hello","id":1})");
    EXPECT_EQ(helper.waitForExit(), 127);
    EXPECT_EQ(helper.standardError(), "");
  }
  std::filesystem::remove_all(folder);
}

TEST(Process, ATranscriptWithJunkBetweenRequests) {
  SimHelper helper(Json{{"screen", true}, {"accessibility", false}});
  ChildProcess& process = helper.process;
  process.write(
      "not json\n"
      "{\"cmd\":\"permissions\",\"id\":\"a\"}\n"
      "[\"cmd\",\"hello\"]\n"
      "\n"
      "\"hello\"\n"
      "{\"cmd\":\"Hello\",\"id\":[1,2]}\n"
      "{\"cmd\":\"requestPermissions\",\"screen\":1,\"accessibility\":\"true\"}\n"
      "{\"cmd\":\"hello\",\"id\":{\"n\":1}}\n");
  std::vector<std::string> lines;
  for (int i = 0; i < 5; ++i) lines.push_back(process.readLine().value_or("<nothing>"));
  // Requests may be answered before the ready line is written.
  auto ready = std::find(lines.begin(), lines.end(), R"({"event":"ready"})");
  ASSERT_NE(ready, lines.end());
  lines.erase(ready);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"accessibility":false,"id":"a","ok":true,"screen":true})",
                       R"({"error":"Unknown command Hello.","id":[1,2],"ok":false})",
                       R"({"id":null,"ok":true,"screen":true})",
                       R"({"captureSupported":true,"id":{"n":1},"ok":true,"os":"14.5","platform":"darwin"})",
                   }));
  process.closeInput();
  EXPECT_EQ(process.waitForExit(), 0);
  EXPECT_EQ(process.standardError(), "");
}

TEST(Process, EndOfInputEndsTheProcessAtOnceEvenMidRequest) {
  SimHelper helper(Json{{"serviceStallSeconds", 3.0}});
  ChildProcess& process = helper.process;
  ASSERT_EQ(process.readLine(), R"({"event":"ready"})");
  process.writeLine(R"({"cmd":"permissions","id":1})");
  process.writeLine(R"({"cmd":"hello","id":2})");
  process.closeInput();
  EXPECT_EQ(process.waitForExit(1.5), 0) << "still running after its input ended";
  EXPECT_EQ(process.readLine(0.1), std::nullopt) << "a request was answered after the input ended";
}

// Eight megabytes of `hello` requests, numbered from 1.
std::string manyHelloLines() {
  std::string lines;
  for (int i = 1; lines.size() < (8u << 20); ++i) lines += R"({"cmd":"hello","id":)" + std::to_string(i) + "}\n";
  return lines;
}

// Offers the bytes until the helper has taken nothing for a second, and
// returns how many it took: a reader that kept reading would take them all.
std::size_t bytesTakenUntilStalled(ChildProcess& process, std::string_view bytes) {
  std::size_t taken = 0;
  auto lastProgress = std::chrono::steady_clock::now();
  while (taken < bytes.size() && std::chrono::steady_clock::now() - lastProgress < std::chrono::seconds(1)) {
    if (std::size_t now = process.offer(bytes.substr(taken)); now > 0) {
      taken += now;
      lastProgress = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return taken;
}

TEST(Process, ABusyHelperStopsReadingItsInputAndStillEndsWithIt) {
  // The first request holds `work` far longer than the test takes.
  SimHelper helper(Json{{"serviceStallSeconds", 30.0}});
  ChildProcess& process = helper.process;
  ASSERT_EQ(process.readLine(), R"({"event":"ready"})");
  process.writeLine(R"({"cmd":"permissions","id":0})");
  const std::string lines = manyHelloLines();
  // What waits in the helper, its read buffer and the pipe: a few hundred
  // kilobytes at most.
  EXPECT_LT(bytesTakenUntilStalled(process, lines), 1u << 20) << "the helper kept reading while its requests waited";
  process.closeInput();
  EXPECT_EQ(process.waitForExit(1.5), 0) << "the end of input went unnoticed while requests waited";
  EXPECT_EQ(process.standardError(), "");
}

// Replies that the parent does not read pile up only so far: then the
// helper stops serving, and so stops reading, as it does while busy. The
// replies it owes are all there once the parent reads again.
TEST(Process, AParentThatDoesNotReadStopsTheHelperReading) {
  SimHelper helper;
  ChildProcess& process = helper.process;
  ASSERT_EQ(process.readLine(), R"({"event":"ready"})");
  const std::string lines = manyHelloLines();
  // The replies are three times the size of the requests: a megabyte of
  // them waiting in the helper, the pipe's and the backlog's: well under
  // two megabytes of requests.
  const std::size_t taken = bytesTakenUntilStalled(process, lines);
  EXPECT_LT(taken, 2u << 20) << "the helper kept reading while its replies went unread";
  const auto answered = static_cast<int>(std::count(lines.begin(), lines.begin() + static_cast<long>(taken), '\n'));
  for (int i = 1; i <= answered; ++i) {
    auto line = process.readLine();
    ASSERT_TRUE(line) << "no reply to request " << i;
    ASSERT_EQ(Json::parse(*line)["id"], i);
  }
  process.closeInput();
  EXPECT_EQ(process.waitForExit(1.5), 0);
  EXPECT_EQ(process.standardError(), "");
}

TEST(Process, PipelinedRequestsAreAnsweredOnceEachInOrder) {
  SimHelper helper;
  ChildProcess& process = helper.process;
  ASSERT_EQ(process.readLine(), R"({"event":"ready"})");
  constexpr int requests = 5000;
  std::string batch;
  for (int i = 0; i < requests; ++i) {
    batch += i % 3 == 0 ? R"({"cmd":"permissions","id":)" + std::to_string(i) + "}\n"
             : i % 3 == 1 ? R"({"cmd":"nope","id":)" + std::to_string(i) + "}\n"
                          : "junk\n{\"cmd\":\"hello\",\"id\":" + std::to_string(i) + "}\n";
  }
  process.write(batch);
  for (int i = 0; i < requests; ++i) {
    auto line = process.readLine();
    ASSERT_TRUE(line) << "no reply to request " << i;
    EXPECT_EQ(Json::parse(*line)["id"], i);
  }
  EXPECT_EQ(process.readLine(0.2), std::nullopt);
}

}  // namespace
}  // namespace tavrin
