// settle: the wait for an app's windows to stop changing, or for a
// condition on one of its controls, on the simulated clock.
#include <gtest/gtest.h>

#include "base/helper_error.h"
#include "protocol/dispatcher.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

// Runs the settle command through handle() against a scripted app, pid 42, that stays behind pid
// 1, and checks the reason it ended and the simulated milliseconds it took. The scene says how
// long the app goes on drawing or sending accessibility events, so a wait ends in quiet, at its
// limit or on a condition. A condition names its control by ref, which refOf takes from an observe
// reply. The SimSession must therefore exist before refOf or handle is called, because both work
// on the platform it installs.
Json scene(double repaintsUntil = 0, double accessibilityEventsUntil = 0) {
  Json made = Json::parse(R"({
    "frontmost": 1,
    "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 3000, "height": 2000}}],
    "apps": [{"pid": 1}, {"pid": 42, "ui": {
      "AXWindows": [{"AXRole": "AXWindow", "AXChildren": [
        {"$id": "name", "AXRole": "AXTextField", "AXTitle": "Name", "AXValue": "Ada", "AXFocused": true,
         "AXPosition": {"x": 200, "y": 150}, "AXSize": {"width": 200, "height": 30}},
        {"$id": "box", "AXRole": "AXCheckBox", "AXTitle": "Remember", "AXValue": 1, "AXEnabled": false,
         "AXPosition": {"x": 200, "y": 200}, "AXSize": {"width": 80, "height": 30}}]}]}}],
    "windows": [{"ownerPid": 42, "number": 3, "name": "Form",
                 "bounds": {"x": 100, "y": 100, "width": 2000, "height": 1000}}]})");
  // Both times are in seconds from the start of the simulated clock, while the request and reply
  // count milliseconds. The scene plays its last change shortly before the given time: 1 puts it
  // at 0.95 s.
  made["repaintsUntil"] = repaintsUntil;
  made["accessibilityEventsUntil"] = accessibilityEventsUntil;
  return made;
}

std::string refOf(const std::string& name) {
  const Json observed = handle({{"cmd", "observe"}, {"pid", 42}});
  for (const Json& record : observed["elements"]) {
    if (record["name"] == name) return record["ref"];
  }
  // A control missing from the observe reply ends the test here, so no settle request goes out
  // with an empty ref.
  throw std::runtime_error("no record " + name);
}

TEST(Settle, EndsOnceTheWindowsStopChangingAndTheAppFallsSilentOrAtTheLimit) {
  struct {
    const char* name;
    double repaintsUntil;
    double eventsUntil;
    Json request;
    // The whole reply is compared, so a field added to it breaks these rows. The quiet period
    // counts from the last change of either kind: 950 ms plus 300 ms gives 1250. With quietMs 0
    // there is nothing to wait for, even while the app still draws.
    Json reply;
  } rows[] = {
      {"quiet from the start", 0, 0, {{"quietMs", 300}}, {{"reason", "quiet"}, {"elapsedMs", 300}}},
      {"the defaults", 0, 0, Json::object(), {{"reason", "quiet"}, {"elapsedMs", 300}}},
      {"quiet once drawing stops, the last change 0.95 s in", 1, 0, {{"quietMs", 300}},
       {{"reason", "quiet"}, {"elapsedMs", 1250}}},
      {"quiet once its events stop, the last 0.95 s in", 0, 1, {{"quietMs", 300}},
       {{"reason", "quiet"}, {"elapsedMs", 1250}}},
      {"events after the drawing stopped", 0.5, 1, {{"quietMs", 300}}, {{"reason", "quiet"}, {"elapsedMs", 1250}}},
      {"drawing past the limit", 10, 0, {{"quietMs", 300}, {"timeoutMs", 500}},
       {{"reason", "timeout"}, {"elapsedMs", 500}}},
      {"events past the limit", 0, 10, {{"quietMs", 300}, {"timeoutMs", 500}},
       {{"reason", "timeout"}, {"elapsedMs", 500}}},
      {"no quiet asked for", 10, 10, {{"quietMs", 0}}, {{"reason", "quiet"}, {"elapsedMs", 0}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(scene(row.repaintsUntil, row.eventsUntil));
    Json request = row.request;
    request["cmd"] = "settle";
    request["pid"] = 42;
    EXPECT_EQ(handle(request), row.reply);
    const std::string story = session.desktop.story().text();
    // Pid 1 is in front, so bringing pid 42 forward to watch it would leave an "activate" line.
    // Settling must neither do that nor post input.
    EXPECT_EQ(story.find("activate"), std::string::npos) << story;
    EXPECT_EQ(story.find("post"), std::string::npos) << story;
    const std::size_t listened = story.find("ax listen 42\n");
    EXPECT_NE(listened, std::string::npos) << story;
    // The search starts at the listen line, so the stop has to come after it. If no listen was
    // found, the search starts at npos and fails as well.
    EXPECT_NE(story.find("ax stop listening\n", listened), std::string::npos) << "listened to the end:\n" << story;
  }
}

TEST(Settle, EndsOnceAConditionOnAControlHoldsWhateverIsDrawn) {
  struct {
    const char* name;
    const char* control;
    Json until;  // without its ref
    // "condition" rows already hold when settle starts; "timeout" rows stay false, since nothing
    // in the scene alters the control.
    const char* reason;
  } rows[] = {
      {"a value that is there", "Name", {{"value", "Ada"}}, "condition"},
      {"a value that never comes", "Name", {{"value", "Bob"}}, "timeout"},
      {"a number as its text", "Remember", {{"value", 1}}, "condition"},
      {"checked", "Remember", {{"state", "checked"}}, "condition"},
      {"disabled", "Remember", {{"state", "disabled"}}, "condition"},
      {"enabled, which it is not", "Remember", {{"state", "enabled"}}, "timeout"},
      {"focused", "Name", {{"state", "focused"}}, "condition"},
      {"gone, which it is not", "Name", {{"gone", true}}, "timeout"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Drawing goes on for 10 s, far past the 400 ms limit, so the windows cannot fall quiet first
    // and hide the result of the condition.
    SimSession session(scene(10));
    Json until = row.until;
    until["ref"] = refOf(row.control);
    const Json reply = handle({{"cmd", "settle"}, {"pid", 42}, {"timeoutMs", 400}, {"until", until}});
    EXPECT_EQ(reply["reason"], row.reason);
    // A condition that already holds must end the wait at once, at 0 ms; one that does not must
    // use the full 400 ms.
    EXPECT_EQ(reply["elapsedMs"], std::string(row.reason) == "timeout" ? 400 : 0);
  }
}

TEST(Settle, EndsWhenTheControlIsGone) {
  SimSession session(scene());
  // The ref has to be taken while the control still answers; after the loop below, observe would
  // have no name to find it by.
  const std::string ref = refOf("Name");
  for (sim::Node& node : session.desktop.scene().nodes) {
    // The label is the scene's "$id", "name" in lower case, not the title "Name" that refOf looks
    // for. The node stays in the list, but without attributes it counts as gone.
    if (node.label == "name") node.attributes.clear();
  }
  // This scene is quiet from the start, so the reason also shows that the condition, not the
  // quiet, ended the wait.
  EXPECT_EQ(handle({{"cmd", "settle"}, {"pid", 42}, {"until", {{"ref", ref}, {"gone", true}}}})["reason"], "condition");
}

TEST(Settle, RefusesAConditionItCannotRead) {
  SimSession session(scene());
  // A valid ref keeps the last two rows down to one mistake each, so their errors cannot come from
  // an unknown control.
  const std::string ref = refOf("Name");
  const std::string needs = "until needs a ref, with gone, value or state.";
  struct {
    const char* name;
    Json until;
    std::string error;
  } rows[] = {
      {"not an object", "soon", needs},
      {"no ref", {{"gone", true}}, needs},
      {"nothing asked", {{"ref", ref}}, needs},
      {"an unknown state", {{"ref", ref}, {"state", "shiny"}},
       "Unknown state \"shiny\". States: focused, unfocused, enabled, disabled, checked, unchecked."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      handle({{"cmd", "settle"}, {"pid", 42}, {"until", row.until}});
      // Without this line, a condition that was wrongly accepted would pass unnoticed. An
      // exception of another type is not caught here and fails the test too.
      ADD_FAILURE() << "no error";
    } catch (const HelperError& error) {
      EXPECT_EQ(error.description(), row.error);
    }
  }
}

}  // namespace
}  // namespace tavrin
