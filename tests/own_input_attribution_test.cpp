// Telling our own presses from other clients' by the marks around each of
// our sequences and the presses it sent.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/x11/x11_own_input.h"

namespace tavrin::x11 {
namespace {

Press press(const std::string& token) {
  return {token[0] == 'k' ? Press::Kind::key : Press::Kind::button, static_cast<unsigned>(std::stoul(token.substr(1)))};
}

ServerTime timeOf(const std::string& token) {
  return static_cast<ServerTime>(std::stoul(token.substr(token.find('@') + 1)));
}

// Plays a story of marks and presses in the order the watcher receives them:
// "[k38,b1" is the begin mark of our sequence that sent key 38 and button 1,
// "]@12" its end mark at server time 12, and "k38@10" a press received at time
// 10. Each press is answered "own" or "user"; the answers come back in order.
std::string verdicts(const std::string& story) {
  OwnInputAttribution attribution;
  std::istringstream tokens(story);
  std::string token, answers;
  while (tokens >> token) {
    if (token[0] == '[') {
      std::vector<Press> sent;
      std::istringstream presses(token.substr(1));
      for (std::string item; std::getline(presses, item, ',');) sent.push_back(press(item));
      attribution.begin(sent);
    } else if (token[0] == ']') {
      attribution.end(timeOf(token));
    } else {
      answers += answers.empty() ? "" : " ";
      answers += attribution.isOwn(press(token.substr(0, token.find('@'))), timeOf(token)) ? "own" : "user";
    }
  }
  return answers;
}

TEST(OwnInputAttribution, PressesAreOursOnlyWhenSentBetweenTheMarks) {
  struct {
    const char* name;
    const char* story;
    const char* expected;
  } rows[] = {
      {"our key and click", "[k38,b1 k38@1 b1@2 ]@3", "own own"},
      {"another key between our marks", "[k38 k50@1 k38@1 ]@2", "user own"},
      {"the same key just before our marks", "k38@1 [k38 k38@1 ]@2", "user own"},
      {"the same key twice between our marks, sent once", "[k38 k38@1 k38@1 ]@2", "own user"},
      {"the same key after our marks", "[k38 k38@1 ]@2 k38@5", "own user"},
      {"our key arriving just after the end mark", "[k38 ]@2 k38@40", "own"},
      {"a press that long after the end mark", "[k38 ]@2 k38@60", "user"},
      {"late allowance across the clock's wrap", "[k38 ]@4294967290 k38@20", "own"},
      {"a press the server dropped is passed over", "[k99,k38 k38@1 k99@1 ]@2", "own user"},
      {"a new sequence forgets the last one's leftovers", "[k38 ]@1 [b1 k38@2 b1@2 ]@3", "user own"},
      {"modifiers around a click", "[k50,b1 k50@1 b1@1 ]@1", "own own"},
      {"no sequence sent", "k38@1 b3@2", "user user"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(verdicts(row.story), row.expected);
  }
}

TEST(OwnInputAttribution, OnlyPressesOfASequenceAreExpected) {
  using Kind = FakeInput::Kind;
  const FakeInput inputs[] = {{Kind::motion, 0, false, 10, 20}, {Kind::key, 50, true},    {Kind::button, 1, true},
                              {Kind::button, 1, false},         {Kind::key, 50, false},   {Kind::button, 4, true}};
  EXPECT_EQ(pressesOf(inputs),
            (std::vector<Press>{{Press::Kind::key, 50}, {Press::Kind::button, 1}, {Press::Kind::button, 4}}));
}

}  // namespace
}  // namespace tavrin::x11
