// observe, act and setText: refs for the listed controls, and actions and
// texts for them that find a control its app made anew, or refuse.
#include <gtest/gtest.h>

#include "base/helper_error.h"
#include "protocol/dispatcher.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

// App 42 owns the window and both controls while app 1 is in front, so a command that brought 42
// forward would leave a trace in the story. The "$id" values are the labels that nodeLabelled
// looks up and that the story prints.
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

// Gives the scene's own node, not a copy, so tests can change the desktop between two requests.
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
  // Copied before the next line empties the original. The old node stays in the window's child
  // list without attributes, so the ref given for it no longer leads to a button.
  const sim::Node made = old;
  old.attributes.clear();
  auto& children = std::get<sim::NodeList>(nodeLabelled(session, "window").attributes["AXChildren"]).nodes;
  for (int i = 0; i < copies; ++i) {
    sim::Node copy = made;
    copy.label = "new ok " + std::to_string(i);
    scene.nodes.push_back(copy);
    // Children are indexes into the scene's node list, so the copy has to be added there first;
    // its index is then the new size less one.
    children.push_back(int(scene.nodes.size()) - 1);
  }
}

// Returns the first record of that name, so a test with two controls of one name has to collect
// the refs itself. A missing name throws, which ends the test there instead of sending on an empty
// ref.
std::string refOf(const Json& observed, const std::string& name) {
  for (const Json& record : observed["elements"]) {
    if (record["name"] == name) return record["ref"];
  }
  throw std::runtime_error("no record " + name);
}

// An empty result means that the request went through, so comparing with an expected message also
// fails when nothing was refused. Exceptions other than HelperError are passed on to the test.
std::string errorOf(const Json& request) {
  try {
    handle(request);
  } catch (const HelperError& error) {
    return error.description();
  }
  return "";
}

// The ref and captureId are taken out of a copy of the first observe, and what is left must equal
// the capture exactly, so a further field added to only one of the two commands fails here. For
// the captureId the step of one is checked, not the number itself.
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

// All four actions must end in the same AXPress on the check box. Each gets a session of its own,
// so the story holds no press from an earlier action. The word "activate" must be missing from the
// story even when it is the action asked for, since there it would mean that the app was brought
// forward.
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

// Selecting and expanding set the control's flag, which it then holds; the
// other actions are the control's own. None moves the pointer or activates.
TEST(Act, SelectsExpandsCollapsesShowsMenusAndScrollsByRef) {
  // apps[1] is app 42; its window's child list is extended in place, before any session is made
  // from the scene. Both new flags start as false, so select and expand have a change to show.
  Json withMore = scene();
  Json& children = withMore["apps"][1]["ui"]["AXWindows"][0]["AXChildren"];
  children.push_back(Json::parse(R"({"$id": "tab", "AXRole": "AXTab", "AXTitle": "Second", "AXSelected": false,
      "AXPosition": {"x": 300, "y": 150}, "AXSize": {"width": 80, "height": 30}})"));
  children.push_back(Json::parse(R"({"$id": "more", "AXRole": "AXDisclosureTriangle", "AXTitle": "Details",
      "AXExpanded": false, "AXPosition": {"x": 300, "y": 200}, "AXSize": {"width": 80, "height": 30}})"));
  // The collapse row starts from a flag that is already false, so its value afterwards proves
  // little; there the story line ending in "to false" is what shows that the flag was set.
  struct {
    const char* control;
    const char* action;
    std::string told;  // what the desktop was asked
    const char* label;
    const char* flag;  // the attribute set, if any, and its value afterwards
    bool value;
  } rows[] = {
      {"Second", "select", "ax set AXSelected of tab", "tab", "AXSelected", true},
      {"Details", "expand", "ax set AXExpanded of more", "more", "AXExpanded", true},
      {"Details", "collapse", "ax set AXExpanded of more to false", "more", "AXExpanded", false},
      {"OK", "showMenu", "ax AXShowMenu ok -> 0", "ok", nullptr, false},
      {"OK", "scrollIntoView", "ax AXScrollToVisible ok -> 0", "ok", nullptr, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.action);
    SimSession session(withMore);
    const std::string ref = refOf(handle({{"cmd", "observe"}, {"pid", 42}}), row.control);
    EXPECT_EQ(handle({{"cmd", "act"}, {"pid", 42}, {"ref", ref}, {"action", row.action}})["binding"], "same");
    const std::string story = session.desktop.story().text();
    // The line break matters: "ax set AXExpanded of more" is also the start of the collapse line,
    // so without it an expand that wrote false would pass.
    EXPECT_NE(story.find(row.told + "\n"), std::string::npos) << story;
    EXPECT_EQ(story.find("activate"), std::string::npos) << story;
    EXPECT_EQ(story.find("post"), std::string::npos) << story;
    if (row.flag != nullptr) {
      EXPECT_EQ(std::get<bool>(nodeLabelled(session, row.label).attributes.at(row.flag)), row.value);
    }
  }
}

// The ref is taken first, then the button is replaced by one, none or two copies. Only a single
// match may be acted on; with none or two, the request must fail before anything is pressed.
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
    // No action is given, and the AXPress expected below shows that press is the default.
    const Json request = {{"cmd", "act"}, {"pid", 42}, {"ref", ref}};
    if (!row.error.empty()) {
      EXPECT_EQ(errorOf(request), row.error);
      EXPECT_EQ(session.desktop.story().text().find("AXPress"), std::string::npos) << "nothing pressed";
      continue;
    }
    const Json reply = handle(request);
    EXPECT_EQ(reply["binding"], "rebound");
    EXPECT_NE(reply["ref"], ref);
    // The copy's own label in the story proves that the press reached the new button and not the
    // emptied node.
    EXPECT_NE(session.desktop.story().text().find("ax AXPress new ok 0 -> 0"), std::string::npos);
    // The new ref is known from then on, as the same control.
    EXPECT_EQ(handle({{"cmd", "act"}, {"pid", 42}, {"ref", reply["ref"]}})["binding"], "same");
  }
}

// A control listed under a ref of its own is never taken for another gone
// control, however alike; the one taken for a gone control is taken again.
TEST(Act, NeverTakesAnotherListedControlForAGoneOne) {
  // The second button is a copy of the first, apart from its label and its place, 300 down instead
  // of 150. Both are observed, so each has a ref of its own before one of them is emptied.
  Json twoAlike = scene();
  Json& children = twoAlike["apps"][1]["ui"]["AXWindows"][0]["AXChildren"];
  Json second = children[0];
  second["$id"] = "second ok";
  second["AXPosition"]["y"] = 300;
  children.push_back(second);
  SimSession session(twoAlike);
  const Json observed = handle({{"cmd", "observe"}, {"pid", 42}});
  // Collected in the order of the listing, since refOf would return only the first: refs[0] is the
  // button that stays, refs[1] the one emptied below.
  std::vector<std::string> refs;
  for (const Json& record : observed["elements"]) {
    if (record["name"] == "OK") refs.push_back(record["ref"]);
  }
  ASSERT_EQ(refs.size(), 2u);
  nodeLabelled(session, "second ok").attributes.clear();
  // The remaining OK button looks just like the gone one, yet the answer must be that there is
  // none like it, because it is already known under refs[0]. Taking it would press a button that
  // the caller did not name.
  EXPECT_EQ(errorOf({{"cmd", "act"}, {"pid", 42}, {"ref", refs[1]}}),
            "That control is gone, and no control like it is there now: observe the app again.");
  EXPECT_EQ(session.desktop.story().text().find("AXPress"), std::string::npos) << "nothing pressed";
  EXPECT_EQ(handle({{"cmd", "act"}, {"pid", 42}, {"ref", refs[0]}})["binding"], "same");

  // Requests carry no session, so from here on they are meant for this new desktop. Its
  // replacement button was never observed, which is why it may be taken for the gone one.
  SimSession remade(scene());
  const std::string ref = refOf(handle({{"cmd", "observe"}, {"pid", 42}}), "OK");
  remakeOk(remade, 1);
  const Json first = handle({{"cmd", "act"}, {"pid", 42}, {"ref", ref}});
  EXPECT_EQ(first["binding"], "rebound");
  // The old ref must lead to the same new ref again and still say "rebound". The first rebinding
  // gave the new button a ref, and that must not make it count as another listed control.
  EXPECT_EQ(handle({{"cmd", "act"}, {"pid", 42}, {"ref", ref}}), first) << "the gone control's ref, again";
}

// The refusals differ by cause: a missing ref, a ref that was never given, a ref used with another
// app's pid, an action name that is not known, and an action the control cannot take, here expand
// on a button without AXExpanded.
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
       "Unknown action \"wiggle\". Actions: press, click, activate, toggle, select, expand, collapse, showMenu, "
       "scrollIntoView."},
      {"a flag the control lacks", {{"cmd", "act"}, {"pid", 42}, {"ref", ref}, {"action", "expand"}},
       "That control has no such action."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(errorOf(row.request), row.error);
  }
  // One session serves all the rows, so this single check covers them together: no refused request
  // may fall back to the default press.
  EXPECT_EQ(session.desktop.story().text().find("AXPress"), std::string::npos);
}

// Name and Level accept a new AXValue; Locked, Typed and Fixed answer the write with the error
// under "$actions". Of the two text fields that refuse, only Typed holds the focus, which decides
// whether it may be typed into. Fixed is a slider.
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
         "AXPosition": {"x": 200, "y": 250}, "AXSize": {"width": 200, "height": 30}},
        {"$id": "typed", "AXRole": "AXTextField", "AXTitle": "Typed", "AXValue": "as is", "AXFocused": true,
         "$actions": {"set AXValue": -25204},
         "AXPosition": {"x": 200, "y": 300}, "AXSize": {"width": 200, "height": 30}},
        {"$id": "fixed", "AXRole": "AXSlider", "AXTitle": "Fixed", "AXValue": 1,
         "$actions": {"set AXValue": -25205},
         "AXPosition": {"x": 200, "y": 350}, "AXSize": {"width": 200, "height": 30}}]}]}}],
    "windows": [{"ownerPid": 42, "number": 3, "name": "Form",
                 "bounds": {"x": 100, "y": 100, "width": 2000, "height": 1000}}]})");
}

TEST(SetText, WritesAFieldsTextOrAValueThenReadsItBack) {
  // The value in the reply is text even for a number: 7 written to the slider comes back as "7",
  // and the text "7.5" is accepted there as well. An empty text is a valid one and clears the
  // field. Fixed must be refused outright, as a slider is not typed into.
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
      {"Fixed", 2, "That control takes no text this way.", ""},
      {"Name", nullptr, "setText needs the text to write, as text or a number.", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.control) + " " + row.text.dump());
    SimSession session(fieldsScene());
    const std::string ref = refOf(handle({{"cmd", "observe"}, {"pid", 42}}), row.control);
    Json request = {{"cmd", "setText"}, {"pid", 42}, {"ref", ref}};
    // A null row stands for a request without any text, so the key is left out instead of being
    // sent as null.
    if (!row.text.is_null()) request["text"] = row.text;
    if (!row.error.empty()) {
      EXPECT_EQ(errorOf(request), row.error);
      continue;
    }
    EXPECT_EQ(handle(request), (Json{{"binding", "same"},
                                     {"ref", ref},
                                     {"method", "written"},
                                     {"verified", true},
                                     {"value", row.value}}));
    const std::string story = session.desktop.story().text();
    EXPECT_EQ(story.find("activate"), std::string::npos) << story;
    EXPECT_EQ(story.find("post"), std::string::npos) << story;
  }
}

// A text field that cannot be written through the accessibility interface
// is typed into: clicked only where its app's window is in front, typed
// into only once it holds the keyboard's focus.
TEST(SetText, TypesIntoAFieldThatCannotBeWrittenOnlyWhereItShowsAndOnceItHasTheFocus) {
  std::string story;
  // Reads the story through a reference, so it searches whatever was assigned last; story has to
  // be set before each use. The position returned lets the order of steps be compared.
  const auto at = [&](const std::string& line) {
    const std::size_t found = story.find(line);
    EXPECT_NE(found, std::string::npos) << line << " in\n" << story;
    return found;
  };
  // All of the text is selected with the system's shortcut: command+A on a
  // Mac, control+A elsewhere.
  for (const auto& [system, selectAll] : {std::pair{"darwin", "post keyDown key 0 flags 0x100000"},
                                          std::pair{"linux", "post keyDown key 0 flags 0x40000"}}) {
    SCOPED_TRACE(system);
    Json scene = fieldsScene();
    scene["os"] = {{"platform", system}, {"major", 14}, {"minor", 5}};
    scene["captureSupported"] = true;
    SimSession session(scene);
    const Json observed = handle({{"cmd", "observe"}, {"pid", 42}});
    // The write is refused first, and only then is the field typed into, which the method "typed"
    // tells apart from "written".
    const Json typed = handle({{"cmd", "setText"}, {"pid", 42}, {"ref", refOf(observed, "Typed")}, {"text", "hé"}});
    EXPECT_EQ(typed["method"], "typed");
    // The simulated app takes no typing: the text it holds is told as it is.
    EXPECT_EQ(typed["verified"], false);
    EXPECT_EQ(typed["value"], "as is");
    story = session.desktop.story().text();
    // The click goes to the field's centre: 200 + 200 / 2 is 300 and 300 + 30 / 2 is 315.
    const std::size_t clicked = at("post leftMouseDown at 300,315");
    const std::size_t selected = at(selectAll);
    const std::size_t text = at("text \"h\\u00E9\"");
    // The order is the point: the app comes forward before the click, and the old text is selected
    // before the new one is sent, as typing would otherwise add to it.
    EXPECT_LT(at("activate"), clicked);
    EXPECT_LT(clicked, selected);
    EXPECT_LT(selected, text);
  }

  // Another app's window over the field's centre: nothing is clicked.
  Json covered = fieldsScene();
  // Put at the head of the list, which makes it the window in front. It spans 250 to 350 across
  // and 290 to 350 down, and so covers the click point at 300, 315.
  covered["windows"].insert(covered["windows"].begin(), Json::parse(R"({"ownerPid": 1, "number": 9, "name": "Over",
      "bounds": {"x": 250, "y": 290, "width": 100, "height": 60}})"));
  SimSession under(covered);
  const std::string hidden = refOf(handle({{"cmd", "observe"}, {"pid", 42}}), "Typed");
  EXPECT_EQ(errorOf({{"cmd", "setText"}, {"pid", 42}, {"ref", hidden}, {"text", "new"}}),
            "That control takes no text this way, and is not on screen to be typed into.");
  story = under.desktop.story().text();
  EXPECT_EQ(story.find("post"), std::string::npos) << "nothing clicked or typed:\n" << story;

  SimSession unfocused(fieldsScene());
  const std::string locked = refOf(handle({{"cmd", "observe"}, {"pid", 42}}), "Locked");
  EXPECT_EQ(errorOf({{"cmd", "setText"}, {"pid", 42}, {"ref", locked}, {"text", "new"}}),
            "That control takes no text this way, and did not take the keyboard's focus to be typed into.");
  story = unfocused.desktop.story().text();
  // Only key presses are ruled out here, not clicks: the field is on screen and may be clicked to
  // give it the focus, but without the focus the text could land in another control.
  EXPECT_EQ(story.find("keyDown"), std::string::npos) << "nothing typed:\n" << story;
}

}  // namespace
}  // namespace tavrin
