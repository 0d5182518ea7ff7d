// observe, act and setText: refs for the listed controls, and actions and
// texts for them that find a control its app made anew, or refuse.
#include <gtest/gtest.h>

#include "base/helper_error.h"
#include "protocol/dispatcher.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

Json scene() {
  return Json::parse(R"({
    "frontmost": 1,
    "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 3000, "height": 2000}}],
    "apps": [{"pid": 1}, {"pid": 42, "ui": {
      "AXWindows": [{"$id": "window", "AXRole": "AXWindow", "AXChildren": [
        {"$id": "ok", "AXRole": "AXButton", "AXTitle": "OK",
         "AXPosition": {"x": 200, "y": 150}, "AXSize": {"width": 80, "height": 30}},
        {"$id": "box", "AXRole": "AXCheckBox", "AXTitle": "Remember", "AXValue": 0,
         "AXPosition": {"x": 200, "y": 200}, "AXSize": {"width": 80, "height": 30}}]}]}}],
    "windows": [{"ownerPid": 42, "number": 3, "name": "Report",
                 "bounds": {"x": 100, "y": 100, "width": 2000, "height": 1000}}]})");
}

sim::Node& nodeLabelled(SimSession& session, const std::string& label) {
  for (sim::Node& node : session.desktop.scene().nodes) {
    if (node.label == label) return node;
  }
  throw std::runtime_error("no node " + label);
}

// The app drops the OK button and makes `copies` new ones like it.
void remakeOk(SimSession& session, int copies) {
  sim::Scene& scene = session.desktop.scene();
  sim::Node& old = nodeLabelled(session, "ok");
  const sim::Node made = old;
  old.attributes.clear();
  auto& children = std::get<sim::NodeList>(nodeLabelled(session, "window").attributes["AXChildren"]).nodes;
  for (int i = 0; i < copies; ++i) {
    sim::Node copy = made;
    copy.label = "new ok " + std::to_string(i);
    scene.nodes.push_back(copy);
    children.push_back(int(scene.nodes.size()) - 1);
  }
}

std::string refOf(const Json& observed, const std::string& name) {
  for (const Json& record : observed["elements"]) {
    if (record["name"] == name) return record["ref"];
  }
  throw std::runtime_error("no record " + name);
}

std::string errorOf(const Json& request) {
  try {
    handle(request);
  } catch (const HelperError& error) {
    return error.description();
  }
  return "";
}

TEST(Observe, GivesWhatCaptureGivesWithARefForEachControlAndACaptureId) {
  SimSession session(scene());
  const Json captured = handle({{"cmd", "capture"}, {"pid", 42}});
  const Json first = handle({{"cmd", "observe"}, {"pid", 42}});
  const Json second = handle({{"cmd", "observe"}, {"pid", 42}});
  Json withoutRefs = first;
  for (Json& record : withoutRefs["elements"]) record.erase("ref");
  withoutRefs.erase("captureId");
  EXPECT_EQ(withoutRefs, captured);
  EXPECT_NE(refOf(first, "OK"), refOf(first, "Remember"));
  EXPECT_EQ(refOf(first, "OK"), refOf(second, "OK")) << "a ref stays while its control lives";
  EXPECT_EQ(second["captureId"].get<int>(), first["captureId"].get<int>() + 1);
}

TEST(Act, ActsOnTheControlItsRefNamesWithoutThePointerOrActivation) {
  for (const char* action : {"press", "click", "activate", "toggle"}) {
    SCOPED_TRACE(action);
    SimSession session(scene());
    const std::string ref = refOf(handle({{"cmd", "observe"}, {"pid", 42}}), "Remember");
    EXPECT_EQ(handle({{"cmd", "act"}, {"pid", 42}, {"ref", ref}, {"action", action}}),
              (Json{{"binding", "same"}, {"ref", ref}}));
    const std::string story = session.desktop.story().text();
    EXPECT_NE(story.find("ax AXPress box -> 0"), std::string::npos) << story;
    EXPECT_EQ(story.find("activate"), std::string::npos) << story;
    EXPECT_EQ(story.find("post"), std::string::npos) << story;
  }
}

TEST(Act, FindsAControlMadeAnewOrRefuses) {
  struct {
    const char* name;
    int copies;
    std::string error;  // empty: rebound
  } rows[] = {
      {"one like it", 1, ""},
      {"none like it", 0, "That control is gone, and no control like it is there now: observe the app again."},
      {"two like it", 2, "That control is gone, and several controls like it are there now: observe the app again."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(scene());
    const std::string ref = refOf(handle({{"cmd", "observe"}, {"pid", 42}}), "OK");
    remakeOk(session, row.copies);
    const Json request = {{"cmd", "act"}, {"pid", 42}, {"ref", ref}};
    if (!row.error.empty()) {
      EXPECT_EQ(errorOf(request), row.error);
      EXPECT_EQ(session.desktop.story().text().find("AXPress"), std::string::npos) << "nothing pressed";
      continue;
    }
    const Json reply = handle(request);
    EXPECT_EQ(reply["binding"], "rebound");
    EXPECT_NE(reply["ref"], ref);
    EXPECT_NE(session.desktop.story().text().find("ax AXPress new ok 0 -> 0"), std::string::npos);
    // The new ref is known from then on, as the same control.
    EXPECT_EQ(handle({{"cmd", "act"}, {"pid", 42}, {"ref", reply["ref"]}})["binding"], "same");
  }
}

TEST(Act, RefusesWhatItCannotActOn) {
  SimSession session(scene());
  const std::string ref = refOf(handle({{"cmd", "observe"}, {"pid", 42}}), "OK");
  const std::string unknownRef = "No control of this app has that ref: take it from an observe of the app.";
  struct {
    const char* name;
    Json request;
    std::string error;
  } rows[] = {
      {"no ref", {{"cmd", "act"}, {"pid", 42}}, "act needs the ref of a control, as observe gave it."},
      {"a ref never given", {{"cmd", "act"}, {"pid", 42}, {"ref", "42:9999"}}, unknownRef},
      {"another app's", {{"cmd", "act"}, {"pid", 1}, {"ref", ref}}, unknownRef},
      {"an unknown action", {{"cmd", "act"}, {"pid", 42}, {"ref", ref}, {"action", "wiggle"}},
       "Unknown action \"wiggle\". Actions: press, click, activate, toggle."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(errorOf(row.request), row.error);
  }
  EXPECT_EQ(session.desktop.story().text().find("AXPress"), std::string::npos);
}

Json fieldsScene() {
  return Json::parse(R"({
    "frontmost": 1,
    "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 3000, "height": 2000}}],
    "apps": [{"pid": 1}, {"pid": 42, "ui": {
      "AXWindows": [{"AXRole": "AXWindow", "AXChildren": [
        {"$id": "name", "AXRole": "AXTextField", "AXTitle": "Name", "AXValue": "old",
         "AXPosition": {"x": 200, "y": 150}, "AXSize": {"width": 200, "height": 30}},
        {"$id": "level", "AXRole": "AXSlider", "AXTitle": "Level", "AXValue": 3,
         "AXPosition": {"x": 200, "y": 200}, "AXSize": {"width": 200, "height": 30}},
        {"$id": "locked", "AXRole": "AXTextField", "AXTitle": "Locked", "AXValue": "as is",
         "$actions": {"set AXValue": -25205},
         "AXPosition": {"x": 200, "y": 250}, "AXSize": {"width": 200, "height": 30}}]}]}}],
    "windows": [{"ownerPid": 42, "number": 3, "name": "Form",
                 "bounds": {"x": 100, "y": 100, "width": 2000, "height": 1000}}]})");
}

TEST(SetText, WritesAFieldsTextOrAValueThenReadsItBack) {
  struct {
    const char* control;
    Json text;
    std::string error;  // empty: written
    std::string value;
  } rows[] = {
      {"Name", "Grüße, 世界 👋🏽", "", "Grüße, 世界 👋🏽"},
      {"Name", "", "", ""},
      {"Level", 7, "", "7"},
      {"Level", "7.5", "", "7.5"},
      {"Locked", "new", "That control takes no text this way.", ""},
      {"Name", nullptr, "setText needs the text to write, as text or a number.", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.control) + " " + row.text.dump());
    SimSession session(fieldsScene());
    const std::string ref = refOf(handle({{"cmd", "observe"}, {"pid", 42}}), row.control);
    Json request = {{"cmd", "setText"}, {"pid", 42}, {"ref", ref}};
    if (!row.text.is_null()) request["text"] = row.text;
    if (!row.error.empty()) {
      EXPECT_EQ(errorOf(request), row.error);
      continue;
    }
    EXPECT_EQ(handle(request), (Json{{"binding", "same"}, {"ref", ref}, {"verified", true}, {"value", row.value}}));
    const std::string story = session.desktop.story().text();
    EXPECT_EQ(story.find("activate"), std::string::npos) << story;
    EXPECT_EQ(story.find("post"), std::string::npos) << story;
  }
}

}  // namespace
}  // namespace tavrin
