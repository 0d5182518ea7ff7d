// Collecting an app's labelled controls on the simulated desktop: what one
// control reports, which subtrees are walked and in what order, and the four
// bounds of the walk (records, elements taken, depth, time).
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accessibility/element_collection.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

// Every row that puts a control at x 800 or 900 counts on this 800 by 600 area: a control starting
// at 800 only touches the right edge and one at 900 lies clear of it.
const Rect screen{0, 0, 800, 600};

// `windows` goes in unchecked as the app's AXWindows, so a test can pass a failure, a timeout or a
// lone control where a list belongs. `extra` is merged at the top level of the scene, beside
// `apps`.
Json sceneWithWindows(Json windows, Json extra = Json::object()) {
  Json scene = {{"apps", {{{"pid", 42}, {"ui", {{"$id", "app"}, {"AXWindows", std::move(windows)}}}}}}};
  scene.update(extra);
  return scene;
}

// The window fills `screen`, and it is itself an element of the walk: its role, subrole and
// children are read, it counts towards the element bound, and it sits one level above the controls
// given here.
Json window(const char* id, Json children) {
  return {{"$id", id},
          {"AXRole", "AXWindow"},
          {"AXPosition", {{"x", 0}, {"y", 0}}},
          {"AXSize", {{"width", 800}, {"height", 600}}},
          {"AXChildren", std::move(children)}};
}

// A control 40 by 20 points at 100, 100, titled `title` unless that is empty.
Json control(const char* id, const char* role, const char* title, Json extra = Json::object()) {
  // These are the values `record` assumes; a test that changes the position or size in `extra`
  // must also give the new numbers to `record`.
  Json made = {{"$id", id},
               {"AXRole", role},
               {"AXPosition", {{"x", 100}, {"y", 100}}},
               {"AXSize", {{"width", 40}, {"height", 20}}}};
  // Without a title the attribute is left out altogether, so a name has to come from one of the
  // other attributes.
  if (*title != '\0') made["AXTitle"] = title;
  // The merge replaces whole attributes: an `extra` with AXPosition must carry both x and y, and
  // an `extra` with AXRole overrides the role passed as an argument.
  made.update(extra);
  return made;
}

// The record of such a control.
Json record(const char* role, const char* name, Json extra = Json::object()) {
  // A record gives the centre of the control, not its corner: 100 + 40 / 2 = 120 across and 100 +
  // 20 / 2 = 110 down. Width and height stay as they are.
  Json made = {{"role", role}, {"name", name}, {"x", 120}, {"y", 110}, {"width", 40}, {"height", 20}};
  made.update(extra);
  return made;
}

// Runs the walk with its default bounds on a desktop of its own. It also fails the test if the
// walk was cut short, so tests that expect truncation call `collectElements` themselves.
Json collectedIn(const Json& windows) {
  SimSession session(sceneWithWindows(windows));
  CollectedElements collected = collectElements(42, screen);
  EXPECT_FALSE(collected.truncated);
  return collected.elements;
}

// The rows fix when a control is dropped and when a field is left out. A button needs a name,
// while a checkbox or text field is kept without one. Flags count only as real booleans, so
// AXEnabled 0 does not disable and AXFocused 1 does not focus. A control partly on screen is
// reported with its true centre, even off screen: position -30, 590 gives -30 + 20 = -10 and 590 +
// 10 = 600.
TEST(ElementCollection, WhatOneControlReports) {
  // JSON text has no infinity, so the non-finite rows build their numbers in C++; a control with
  // such a position or size must yield no record.
  constexpr double infinity = std::numeric_limits<double>::infinity();
  struct {
    const char* name;
    Json control;
    Json records;
  } rows[] = {
      {"named button", control("c", "AXButton", "OK"), Json::array({record("button", "OK")})},
      {"nameless button", control("c", "AXButton", ""), Json::array()},
      {"a button's value is not read", control("c", "AXButton", "", {{"AXValue", "x"}}), Json::array()},
      {"label names it", control("c", "AXButton", "", {{"AXDescription", "Close"}}),
       Json::array({record("button", "Close")})},
      {"empty text field", control("c", "AXTextField", "", {{"AXValue", ""}}), Json::array({record("text field", "")})},
      {"empty text area", control("c", "AXTextArea", ""), Json::array({record("text area", "")})},
      {"checkbox value 1", control("c", "AXCheckBox", "", {{"AXValue", 1}}),
       Json::array({record("checkbox", "", {{"value", "1"}})})},
      {"pop-up value", control("c", "AXPopUpButton", "Size", {{"AXValue", "Large"}}),
       Json::array({record("pop-up menu", "Size", {{"value", "Large"}})})},
      {"tab button", control("c", "AXRadioButton", "General", {{"AXSubrole", "AXTabButton"}}),
       Json::array({record("tab", "General")})},
      {"search field", control("c", "AXTextField", "", {{"AXSubrole", "AXSearchField"}}),
       Json::array({record("search field", "")})},
      {"other subrole keeps the word", control("c", "AXButton", "x", {{"AXSubrole", "AXCloseButton"}}),
       Json::array({record("button", "x")})},
      {"subrole of an unreported role", control("c", "AXGroup", "x", {{"AXSubrole", "AXSearchField"}}), Json::array()},
      {"unreadable role", control("c", "AXButton", "x", {{"AXRole", {{"$fail", -25204}}}}), Json::array()},
      {"disabled", control("c", "AXLink", "Home", {{"AXEnabled", false}}),
       Json::array({record("link", "Home", {{"disabled", true}})})},
      {"enabled", control("c", "AXLink", "Home", {{"AXEnabled", true}}), Json::array({record("link", "Home")})},
      {"enabled as a number", control("c", "AXLink", "Home", {{"AXEnabled", 0}}),
       Json::array({record("link", "Home")})},
      {"focused", control("c", "AXSlider", "Volume", {{"AXFocused", true}, {"AXValue", 0.25}}),
       Json::array({record("slider", "Volume", {{"focused", true}, {"value", "0.25"}})})},
      {"not focused", control("c", "AXCell", "A1", {{"AXFocused", false}}), Json::array({record("cell", "A1")})},
      {"focused as a number", control("c", "AXCell", "A1", {{"AXFocused", 1}}), Json::array({record("cell", "A1")})},
      {"1.5 points wide", control("c", "AXButton", "x", {{"AXSize", {{"width", 1.5}, {"height", 20}}}}), Json::array()},
      {"2 points square", control("c", "AXButton", "x", {{"AXSize", {{"width", 2}, {"height", 2}}}}),
       Json::array({record("button", "x", {{"x", 101}, {"y", 101}, {"width", 2}, {"height", 2}})})},
      {"no size", control("c", "AXButton", "x", {{"AXSize", {{"$fail", -25204}}}}), Json::array()},
      {"outside", control("c", "AXButton", "x", {{"AXPosition", {{"x", 900}, {"y", 100}}}}), Json::array()},
      {"touching the right edge", control("c", "AXButton", "x", {{"AXPosition", {{"x", 800}, {"y", 100}}}}),
       Json::array()},
      {"partly inside", control("c", "AXButton", "x", {{"AXPosition", {{"x", -30}, {"y", 590}}}}),
       Json::array({record("button", "x", {{"x", -10}, {"y", 600}})})},
      {"infinitely wide", control("c", "AXButton", "x", {{"AXSize", {{"width", infinity}, {"height", 20}}}}),
       Json::array()},
      {"position not a number",
       control("c", "AXButton", "x", {{"AXPosition", {{"x", std::numeric_limits<double>::quiet_NaN()}, {"y", 1}}}}),
       Json::array()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Whole records are compared, so a key that should be absent fails the row too: `disabled` and
    // `focused` may appear only when true, and `value` only where the row lists it.
    EXPECT_EQ(collectedIn(Json::array({window("w", Json::array({row.control}))})), row.records);
  }
}

// Names are held to 120 characters and values to 80, counted as a reader sees characters rather
// than as bytes or code points. The first field is one over both limits, the second exactly at
// them.
TEST(ElementCollection, NamesAndValuesAreCutInWholeCharacters) {
  auto times = [](const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
  };
  // The two marks stand in non-canonical order, so normalising the text would change its bytes.
  // Comparing with the same sequence therefore also shows that a name is cut but not normalised.
  const std::string accented = "e\u0301\u0323";  // one character of three code points
  // Two regional indicators that make one flag. 81 flags are 162 code points, and the cut must
  // leave 80 whole pairs, never half of one.
  const std::string flag = "\U0001F1EB\U0001F1F7";
  Json field = control("c", "AXTextField", "", {{"AXTitle", times(accented, 121)}, {"AXValue", times(flag, 81)}});
  Json records = collectedIn(Json::array({window("w", Json::array({field}))}));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["name"], times(accented, 120));
  EXPECT_EQ(records[0]["value"], times(flag, 80));

  // At exactly 120 and 80 characters nothing is removed and nothing, such as an ellipsis, is
  // added.
  Json exact = control("c", "AXComboBox", "", {{"AXTitle", times(accented, 120)}, {"AXValue", times("v", 80)}});
  records = collectedIn(Json::array({window("w", Json::array({exact}))}));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["name"], times(accented, 120));
  EXPECT_EQ(records[0]["value"], times("v", 80));
}

// Four siblings each hold one named button. Only the child of `bare` must be missing: `tiny` is
// dropped for its size and `group` for its role, yet both are still entered, and `named` is both
// reported and entered.
TEST(ElementCollection, ANamelessControlHidesItsSubtreeButOtherSkippedElementsDoNot) {
  Json bare =
      control("bare", "AXButton", "", {{"AXChildren", Json::array({control("in bare", "AXButton", "Hidden")})}});
  Json named =
      control("named", "AXButton", "Named", {{"AXChildren", Json::array({control("in named", "AXButton", "A")})}});
  Json tiny = control("tiny", "AXButton", "Tiny",
                      {{"AXSize", {{"width", 1.5}, {"height", 1.5}}},
                       {"AXChildren", Json::array({control("in tiny", "AXButton", "B")})}});
  Json group =
      control("group", "AXGroup", "Group", {{"AXChildren", Json::array({control("in group", "AXButton", "C")})}});
  SimSession session(sceneWithWindows(Json::array({window("w", Json::array({bare, named, tiny, group}))})));
  // The order follows depth: `Named` is the only reportable control on the first level, then come
  // the children in the order of their parents.
  EXPECT_EQ(collectElements(42, screen).elements, Json::array({record("button", "Named"), record("button", "A"),
                                                               record("button", "B"), record("button", "C")}));
  // The log holds one "id attribute" entry per read. Zero counts show that the hidden subtree was
  // never fetched, not merely filtered out of the result.
  std::vector<std::string> reads = session.desktop.reads();
  EXPECT_EQ(std::count(reads.begin(), reads.end(), "bare AXChildren"), 0);
  EXPECT_EQ(std::count(reads.begin(), reads.end(), "in bare AXRole"), 0);
}

// A depth-first walk would give a1, a2, b1, b2, c1, c2. One queue shared by both windows gives
// every outer button before any inner one, so a record limit keeps the shallow controls of all
// windows first.
TEST(ElementCollection, RecordsComeBreadthFirstAcrossAllWindows) {
  auto nested = [](const char* outer, const char* inner) {
    return control(outer, "AXButton", outer, {{"AXChildren", Json::array({control(inner, "AXButton", inner)})}});
  };
  Json records = collectedIn(Json::array({window("first", Json::array({nested("a1", "a2"), nested("b1", "b2")})),
                                         window("second", Json::array({nested("c1", "c2")}))}));
  std::vector<std::string> names;
  for (const Json& each : records) names.push_back(each["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2", "c2"}));
}

// The exact read log pins the cost of the walk, since each read is a request that can time out.
// Adding, dropping or reordering a read in the collector changes this list.
TEST(ElementCollection, ReadsEachElementsAttributesInOrderAndOnlyAsFarAsNeeded) {
  // With no title of its own, the checkbox goes through each naming attribute in turn and ends at
  // AXTitleUIElement, which refers to `label`; the name "Wrap" is that element's AXValue.
  Json box = control("box", "AXCheckBox", "",
                     {{"AXTitleUIElement", {{"$ref", "label"}}}, {"AXValue", 0}, {"AXChildren", Json::array()}});
  Json bare = control("bare", "AXButton", "");
  // Being outside `screen`, this button stops after AXSize: its name, value and state are not
  // read, but its children still are.
  Json off = control("off", "AXButton", "Off", {{"AXPosition", {{"x", 900}, {"y", 0}}}});
  // The label is also an ordinary child of the window, so it is visited again in its own turn,
  // where its unreported role leads straight from the subrole to the children.
  Json label = {{"$id", "label"}, {"AXRole", "AXStaticText"}, {"AXValue", "Wrap"}};
  SimSession session(sceneWithWindows(Json::array({window("w", Json::array({box, bare, off, label}))})));
  EXPECT_EQ(collectElements(42, screen).elements, Json::array({record("checkbox", "Wrap", {{"value", "0"}})}));
  EXPECT_EQ(session.desktop.reads(),
            (std::vector<std::string>{
                "app AXWindows",
                "w AXRole", "w AXSubrole", "w AXChildren",
                "box AXRole", "box AXSubrole", "box AXPosition", "box AXSize",
                "box AXTitle", "box AXDescription", "box AXHelp", "box AXPlaceholderValue", "box AXTitleUIElement",
                "label AXValue",
                "box AXValue", "box AXEnabled", "box AXFocused", "box AXChildren",
                "bare AXRole", "bare AXSubrole", "bare AXPosition", "bare AXSize",
                "bare AXTitle", "bare AXDescription", "bare AXHelp", "bare AXPlaceholderValue", "bare AXTitleUIElement",
                "bare AXEnabled", "bare AXFocused",
                "off AXRole", "off AXSubrole", "off AXPosition", "off AXSize", "off AXChildren",
                "label AXRole", "label AXSubrole", "label AXChildren",
            }));
  // The application element is made once and given the 0.5 s messaging timeout once; the elements
  // below it get no timeout call of their own.
  EXPECT_EQ(session.desktop.story().text(), "ax application 42\nax timeout 42 0.5\n");
}

// An app with no windows has no controls; one whose windows cannot be read
// has controls nobody knows, so its empty list is truncated.
TEST(ElementCollection, NothingIsReadWithoutPermissionAndUnreadableWindowsAreTruncated) {
  struct Row {
    const char* name;
    Json scene;
    std::int32_t pid;
    bool truncated;
  };
  // A control that would be reported if reached, so an empty list in the rows using this window
  // comes from the permission or the pid and not from an empty scene.
  const Json okWindow = Json::array({window("w", Json::array({control("c", "AXButton", "OK")}))});
  const Row rows[] = {
      {"no permission", sceneWithWindows(okWindow, {{"accessibility", false}}), 42, false},
      {"no windows", sceneWithWindows(Json::array()), 42, false},
      {"windows unreadable", sceneWithWindows({{"$fail", -25204}}), 42, true},
      {"windows not answered in time", sceneWithWindows({{"$timeout", true}}), 42, true},
      {"windows not a list", sceneWithWindows(control("c", "AXButton", "OK")), 42, true},
      {"app without accessibility", Json{{"apps", {{{"pid", 42}}}}}, 42, true},
      {"app gone", sceneWithWindows(okWindow), 77, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(row.scene);
    CollectedElements collected = collectElements(row.pid, screen);
    EXPECT_EQ(collected.elements, Json::array());
    // A missing permission is not truncation, although the list is empty as well; a caller cannot
    // tell it from an app with no windows by this result alone.
    EXPECT_EQ(collected.truncated, row.truncated);
  }
  // This relies on the permission row staying first. Both logs must be empty: the permission is
  // checked before even the application element is made.
  SimSession session(rows[0].scene);
  collectElements(42, screen);
  EXPECT_TRUE(session.desktop.reads().empty());
  EXPECT_EQ(session.desktop.story().text(), "");
}

// The limit is tested once an element's role and position qualify it, but before its name is
// known. A nameless button after a full list therefore marks it truncated, while a control off
// screen or a static text is passed over and the walk can still end complete.
TEST(ElementCollection, AFullListStopsTheWalkAtTheNextReportableElement) {
  Json ok = control("ok", "AXButton", "OK");
  Json cancel = control("cancel", "AXButton", "Cancel");
  struct {
    const char* name;
    Json children;
    std::size_t limit;
    Json records;
    bool truncated;
  } rows[] = {
      {"limit 0", Json::array({ok}), 0, Json::array(), true},
      {"limit reached exactly", Json::array({ok, cancel}), 2,
       Json::array({record("button", "OK"), record("button", "Cancel")}), false},
      {"one more", Json::array({ok, cancel}), 1, Json::array({record("button", "OK")}), true},
      {"even one that would be dropped", Json::array({ok, control("bare", "AXButton", "")}), 1,
       Json::array({record("button", "OK")}), true},
      {"but not one outside",
       Json::array({ok, control("far", "AXButton", "Far", {{"AXPosition", {{"x", 900}, {"y", 0}}}})}), 1,
       Json::array({record("button", "OK")}), false},
      {"nor one of another role", Json::array({ok, control("text", "AXStaticText", "Hello")}), 1,
       Json::array({record("button", "OK")}), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(sceneWithWindows(Json::array({window("w", row.children)})));
    // The third argument is the most records to return; the time budget keeps its default.
    CollectedElements collected = collectElements(42, screen, row.limit);
    EXPECT_EQ(collected.elements, row.records);
    EXPECT_EQ(collected.truncated, row.truncated);
  }
}

TEST(ElementCollection, TakesAtMost4001Elements) {
  // The window and `groups` plain groups, then one named button.
  auto windowWith = [](int groups) {
    Json children = Json::array();
    // The groups have no position, size or children: they yield no record and only use up the
    // element count.
    for (int i = 0; i < groups; ++i) children.push_back({{"AXRole", "AXGroup"}});
    children.push_back(control("last", "AXButton", "Last"));
    return sceneWithWindows(Json::array({window("w", std::move(children))}));
  };
  {
    // The window, 3999 groups and the button make 1 + 3999 + 1 = 4001 elements, so the button is
    // the last one that may be taken.
    SimSession session(windowWith(3999));
    CollectedElements collected = collectElements(42, screen);
    EXPECT_EQ(collected.elements, Json::array({record("button", "Last")}));
    EXPECT_FALSE(collected.truncated);
  }
  // One group more makes the button the 4002nd element. It is left in the queue, which is what
  // marks the result truncated.
  SimSession session(windowWith(4000));
  CollectedElements collected = collectElements(42, screen);
  EXPECT_EQ(collected.elements, Json::array());
  EXPECT_TRUE(collected.truncated);
}

// Counting the window as depth 0, the button at depth 30 is reported but its children are not
// read. Unlike the other bounds this one leaves `truncated` false, so a caller is not told that
// deeper controls exist.
TEST(ElementCollection, ElementsThirtyDeepAreExaminedButNotEntered) {
  Json deepest = control("depth 30", "AXButton", "Deep",
                         {{"AXChildren", Json::array({control("depth 31", "AXButton", "Too deep")})}});
  Json chain = deepest;
  // The chain is built from the inside out, each pass wrapping what exists so far, so the last
  // pass makes depth 1, the window's direct child.
  for (int depth = 29; depth >= 1; --depth) {
    chain = {{"$id", "depth " + std::to_string(depth)}, {"AXRole", "AXGroup"}, {"AXChildren", Json::array({chain})}};
  }
  SimSession session(sceneWithWindows(Json::array({window("w", Json::array({chain}))})));
  CollectedElements collected = collectElements(42, screen);
  EXPECT_EQ(collected.elements, Json::array({record("button", "Deep")}));
  EXPECT_FALSE(collected.truncated);
  std::vector<std::string> reads = session.desktop.reads();
  // The single read at depth 29 shows that the walk got that far, so the zero at depth 30 is the
  // bound at work.
  EXPECT_EQ(std::count(reads.begin(), reads.end(), "depth 29 AXChildren"), 1);
  EXPECT_EQ(std::count(reads.begin(), reads.end(), "depth 30 AXChildren"), 0);
}

TEST(ElementCollection, StopsOnceTheBudgetHasPassedBeforeTheNextElement) {
  // Each button's title read times out after the 0.5 s messaging timeout.
  auto slow = [](const char* name) {
    // The description supplies the name once the title read has timed out, so each button costs
    // 0.5 s and still gives a record.
    return control(name, "AXButton", "", {{"AXTitle", {{"$timeout", true}}}, {"AXDescription", name}});
  };
  // The buttons end at 0.5, 1.0, 1.5 and 2.0 s. A budget of 1.0 still takes the third, because 1.0
  // is not past the deadline, while 0.999 stops after two. With 1.9 the fourth ends late, but
  // nothing is left to take and the list is complete.
  const Json windows = Json::array({window("w", Json::array({slow("one"), slow("two"), slow("three"), slow("four")}))});
  struct {
    const char* name;
    double budget;
    std::size_t reported;
    bool truncated;
  } rows[] = {
      {"none left at 1.5 s", 1.2, 3, true},
      {"at the deadline is not past it", 1.0, 3, true},
      {"just under", 0.999, 2, true},
      {"no budget still takes the first", 0, 1, true},
      {"past the deadline once the queue ran empty", 1.9, 4, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(sceneWithWindows(windows));
    WallTime start = platform().clock->now();
    CollectedElements collected = collectElements(42, screen, 400, row.budget);
    EXPECT_EQ(collected.elements.size(), row.reported);
    EXPECT_EQ(collected.truncated, row.truncated);
    // Simulated time moves by one timeout for each reported button and by nothing else, so a
    // button started but not reported would show up here as an extra 0.5 s.
    EXPECT_DOUBLE_EQ(platform().clock->now() - start, 0.5 * static_cast<double>(row.reported));
  }
}

}  // namespace
}  // namespace tavrin
