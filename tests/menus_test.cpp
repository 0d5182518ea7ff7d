// Menu titles, the comparison form of a title, choosing an item by its path
// and the `menu` command, on a simulated menu bar.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accessibility/menus.h"
#include "base/helper_error.h"
#include "protocol/dispatcher.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

// A menu item; without a title when `title` is null.
Json item(const char* id, const char* title, Json extra = Json::object()) {
  Json made = {{"$id", id}, {"AXRole", "AXMenuItem"}};
  // A null title leaves the attribute out altogether, which is not the same as item("empty", ""),
  // whose title is there but empty.
  if (title != nullptr) made["AXTitle"] = title;
  // Applied last, so `extra` wins over the defaults: it can replace the role with a failing read
  // or supply a title that is a number.
  made.update(extra);
  return made;
}

// An item whose own items sit in an AXMenu, as apps lay menus out.
Json menu(const char* id, const char* title, Json items, Json extra = Json::object()) {
  Json inner = {{"$id", std::string(id) + " menu"}, {"AXRole", "AXMenu"}, {"AXChildren", std::move(items)}};
  // Replaces any AXChildren given in `extra`; the items are reached only through the single
  // AXMenu, whose id is the item's id plus " menu".
  extra["AXChildren"] = Json::array({std::move(inner)});
  return item(id, title, std::move(extra));
}

Json sceneWithMenuBar(Json bar, Json extra = Json::object()) {
  // The innermost pair of braces makes one app and the pair around it the list of apps, which
  // commandScene() relies on to append another. `bar` may be any value, so tests can pass a
  // failing read or plain text in place of a menu bar.
  Json scene = {{"apps", {{{"pid", 42}, {"ui", {{"$id", "app"}, {"AXMenuBar", std::move(bar)}}}}}}};
  scene.update(extra);
  return scene;
}

Json menuBar(Json items) { return {{"$id", "bar"}, {"AXRole", "AXMenuBar"}, {"AXChildren", std::move(items)}}; }

// The order of items matters to the tests. "Save" stands before "Save As", and "Paste and Match
// Style" before "Paste...", to tell a first prefix from an exact match. Window holds its items
// directly, next to an AXMenu whose children cannot be read. Zoom is turned off but has an item to
// reach, and Close answers a press with -25205.
const Json notesMenuBar = menuBar(Json::array({
    menu("apple", "Apple", Json::array({item("about", "About Notes")})),
    menu("file", "File",
         Json::array({item("new", "New"), item("open", "Open\u2026"), item("separator", nullptr), item("save", "Save"),
                      item("save as", "Save As\u2026"),
                      item("close", "Close", {{"$actions", {{"AXPress", -25205}}}})})),
    menu("edit", "Edit",
         Json::array({item("undo", "Undo"), item("copy", "Copy", {{"AXEnabled", false}}),
                      item("match", "Paste and Match Style"), item("paste", "Paste...")})),
    menu("view", "View",
         Json::array({menu("zoom", "Zoom", Json::array({item("bigger", "Bigger")}), {{"AXEnabled", false}})})),
    item("window", "Window",
         {{"AXChildren",
           Json::array({item("minimize", "Minimize"),
                        item("front", "Bring All to Front", {{"AXRole", {{"$fail", -25204}}}}),
                        {{"$id", "broken menu"}, {"AXRole", "AXMenu"}, {"AXChildren", {{"$fail", -25204}}}}})}}),
    menu("cafe", "Caf\u00e9", Json::array({item("quote", "Q\u0301uote"), item("state", "E\u0301tat")})),
}));

// Every pickMenu that gets as far as the menu bar starts its story this way. The timeout is 1,
// where menuTitles sets 0.5.
const std::string pickStart = "ax application 42\nax timeout 42 1\n";

// What pickMenu said: empty on success, else its message.
std::string failureOf(const std::vector<std::string>& path) {
  try {
    // Only HelperError is turned into text; another exception leaves this function and fails the
    // test.
    pickMenu(42, path);
  } catch (const HelperError& error) {
    return error.description();
  }
  return "";
}

TEST(NormalizeMenuTitle, LowerCasesDropsEllipsesAndTrims) {
  struct {
    const char* name;
    const char* title;
    const char* normalized;
  } rows[] = {
      {"ellipsis character", "Save As\u2026", "save as"},
      {"three full stops", "Export...", "export"},
      {"four full stops leave one", "....", "."},
      {"five leave two", ".....", ".."},
      {"the character goes first", ".\u2026..", ""},
      {"inner dots", "a ... b", "a  b"},
      {"spaces around", "  Print  ", "print"},
      {"inner spaces stay", "Zoom In  Out", "zoom in  out"},
      {"Unicode white space and line breaks", "\u00a0\u3000\tTab\n\u2028\u2029\r", "tab"},
      {"empty", "", ""},
      {"blank", " \u2026 ", ""},
      {"accented capitals", "\u00c9DITION", "\u00e9dition"},
      {"full mapping", "\u0130", "i\u0307"},
      {"decomposed stays decomposed", "E\u0301", "e\u0301"},
      {"sharp s has no single capital", "STRA\u00dfE", "stra\u00dfe"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(normalizeMenuTitle(row.title), row.normalized);
  }
}

TEST(MenuTitles, AreTheBarsTitlesAsReadWithoutTheAppleMenu) {
  SimSession session(sceneWithMenuBar(
      menuBar(Json::array({item("apple", "Apple"), item("file", "File\u2026 "), item("untitled", nullptr),
                           item("empty", ""), item("lower", "apple"), item("number", nullptr, {{"AXTitle", 3}}),
                           item("edit", "Edit")}))));
  EXPECT_EQ(menuTitles(42), (std::vector<std::string>{"File\u2026 ", "apple", "3", "Edit"}));
  EXPECT_EQ(session.desktop.story().text(), "ax application 42\nax timeout 42 0.5\n");
}

// Each of these states gives an empty list and no exception, whereas pickMenu reports a missing
// permission or an unreadable menu bar as an error.
TEST(MenuTitles, AreEmptyWhenTheMenuBarCannotBeRead) {
  struct {
    const char* name;
    Json scene;
  } rows[] = {
      {"no permission", sceneWithMenuBar(notesMenuBar, {{"accessibility", false}})},
      {"no menu bar", Json{{"apps", {{{"pid", 42}, {"ui", {{"AXRole", "AXApplication"}}}}}}}},
      {"menu bar read fails", sceneWithMenuBar({{"$fail", -25204}})},
      {"menu bar not an element", sceneWithMenuBar("File Edit")},
      {"no app", Json::object()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(row.scene);
    EXPECT_EQ(menuTitles(42), std::vector<std::string>{});
  }
}

// At each level an exact match on normalized titles is tried before a prefix. "paste" therefore
// finds "Paste..." although "Paste and Match Style" comes first. An entry of "..." normalizes to
// nothing: in File it equals the untitled separator, while in Edit, where all items are titled, it
// is a prefix of the first one, "Undo".
TEST(PickMenu, ChoosesTheItemAPathLeadsTo) {
  struct {
    const char* name;
    std::vector<std::string> path;
    // The `$id` of the element expected to be pressed, not its title.
    const char* pressed;
  } rows[] = {
      {"ellipsis title matched exactly", {"File", "Save As"}, "save as"},
      {"prefix picks the first in order", {"File", "sav"}, "save"},
      {"exact match beats an earlier prefix", {"Edit", "paste"}, "paste"},
      {"case ignored on both sides", {"fILE", "NEW"}, "new"},
      {"a menu bar title alone", {"EDIT"}, "edit"},
      {"empty entry takes the first untitled item", {"File", "..."}, "separator"},
      {"empty entry takes the first item when all are titled", {"Edit", " \u2026 "}, "undo"},
      {"a turned-off menu on the way", {"View", "Zoom", "Bigger"}, "bigger"},
      {"items straight under their menu", {"Window", "minimize"}, "minimize"},
      {"an item whose role cannot be read", {"Window", "Bring"}, "front"},
      {"the Apple menu is there to choose", {"apple", "About"}, "about"},
      {"canonically equivalent titles", {"Cafe\u0301", "\u00e9tat"}, "state"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(sceneWithMenuBar(notesMenuBar));
    EXPECT_EQ(failureOf(row.path), "");
    // Exactly one press is recorded, on the last item of the path; menus on the way are read
    // without being opened.
    EXPECT_EQ(session.desktop.story().text(), pickStart + "ax AXPress " + row.pressed + " -> 0\n");
  }
}

TEST(PickMenu, RefusesBeforePressingAnything) {
  struct {
    const char* name;
    std::vector<std::string> path;
    const char* message;
  } rows[] = {
      {"no such item", {"File", "Print"}, "No menu item named \"Print\". Items here: new, open, save, save as, close"},
      {"entry named as written, Apple listed",
       {"  Fi le\u2026 "},
       "No menu item named \"  Fi le\u2026 \". Items here: apple, file, edit, view, window, caf\u00e9"},
      {"a prefix ending inside a character",
       {"Caf\u00e9", "q"},
       "No menu item named \"q\". Items here: q\u0301uote, e\u0301tat"},
      {"unreadable menus hold nothing",
       {"Window", "Zoom"},
       "No menu item named \"Zoom\". Items here: minimize, bring all to front"},
      {"past the end of a menu", {"File", "New", "Window"}, "No menu item named \"Window\". Items here: "},
      {"a turned-off final item", {"Edit", "Copy"}, "\"Copy\" is turned off in this app right now."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(sceneWithMenuBar(notesMenuBar));
    EXPECT_EQ(failureOf(row.path), row.message);
    // The story ends before any AXPress, so a path that fails at a later entry has pressed nothing
    // for the earlier ones either.
    EXPECT_EQ(session.desktop.story().text(), pickStart);
  }
}

TEST(PickMenu, ARefusedPressIsReportedWithItsCode) {
  SimSession session(sceneWithMenuBar(notesMenuBar));
  EXPECT_EQ(failureOf({"File", "Close"}), "The menu item could not be chosen (-25205).");
  // The press is attempted once and not repeated after the refusal.
  EXPECT_EQ(session.desktop.story().text(), pickStart + "ax AXPress close -> -25205\n");
}

// The limit counts titles, not items. Every titled item is followed by an untitled one, so cutting
// the list at thirty items would show only fifteen titles instead of "item 1" to "item 30".
TEST(PickMenu, ListsAtMostThirtyTitlesOfTheItemsHere) {
  Json items = Json::array();
  std::string listed;
  for (int i = 1; i <= 40; ++i) {
    const std::string title = "Item " + std::to_string(i);
    items.push_back({{"AXTitle", title}});
    items.push_back(Json::object());
    if (i <= 30) listed += (i > 1 ? ", item " : "item ") + std::to_string(i);
  }
  SimSession session(sceneWithMenuBar(menuBar(Json::array({menu("file", "File", items)}))));
  EXPECT_EQ(failureOf({"File", "Print"}), "No menu item named \"Print\". Items here: " + listed);
}

// All six titles of the bar are read although View is the fourth. A child's role is read to see
// whether it is an AXMenu whose children take its place. Zoom's AXEnabled is never asked for,
// which is why a turned-off menu can still be passed through.
TEST(PickMenu, ReadsTheMenusOnTheWayAndAsksOnlyTheLastItemIfItIsOn) {
  SimSession session(sceneWithMenuBar(notesMenuBar));
  EXPECT_EQ(failureOf({"View", "Zoom", "Bigger"}), "");
  EXPECT_EQ(session.desktop.reads(),
            (std::vector<std::string>{
                "app AXMenuBar", "bar AXChildren",
                "apple AXTitle", "file AXTitle", "edit AXTitle", "view AXTitle", "window AXTitle", "cafe AXTitle",
                "view AXChildren", "view menu AXRole", "view menu AXChildren", "zoom AXTitle",
                "zoom AXChildren", "zoom menu AXRole", "zoom menu AXChildren", "bigger AXTitle",
                "bigger AXEnabled",
            }));
}

// With no entries to follow, pickMenu succeeds without pressing, but only after the checks for
// permission and a menu bar. A timeout while reading the bar gives the same message as having
// none.
TEST(PickMenu, AnEmptyPathPressesNothingButStillNeedsPermissionAndAMenuBar) {
  struct {
    const char* name;
    Json scene;
    const char* message;
  } rows[] = {
      {"menu bar readable", sceneWithMenuBar(notesMenuBar), ""},
      {"no permission", sceneWithMenuBar(notesMenuBar, {{"accessibility", false}}),
       "Tavrin needs the Accessibility permission to use menus."},
      {"no menu bar", Json{{"apps", {{{"pid", 42}, {"ui", {{"AXRole", "AXApplication"}}}}}}},
       "This app has no menu bar Tavrin can read."},
      {"menu bar read fails", sceneWithMenuBar({{"$timeout", true}}), "This app has no menu bar Tavrin can read."},
      {"menu bar not an element", sceneWithMenuBar(Json::array()), "This app has no menu bar Tavrin can read."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(row.scene);
    EXPECT_EQ(failureOf({}), row.message);
    // Only presses are ruled out here, because what else the story holds may differ between these
    // rows.
    for (const std::string& line : session.desktop.story().lines()) EXPECT_EQ(line.find("AXPress"), std::string::npos);
  }
}

// App 42 with the menu bar, behind app 1 so that `menu` brings it forward.
Json commandScene() {
  Json scene = sceneWithMenuBar(notesMenuBar, {{"frontmost", 1}});
  // App 1 needs no menus of its own; it is there to be in front, so that the command has to
  // activate app 42.
  scene["apps"].push_back({{"pid", 1}});
  return scene;
}

// What the command records before pickMenu starts. Since pickStart follows it, the application and
// timeout lines appear twice in the full story.
const std::string activation =
    "ax application 42\n"
    "ax timeout 42 1\n"
    "ax set AXFrontmost of app\n"
    "activate 42 options 0\n"
    "sleep 80000\n";

TEST(MenuCommand, BringsTheAppForwardBeforeReadingThePath) {
  struct {
    const char* name;
    // Json and not a list of strings, so that rows can hold values of the wrong type. A null,
    // plain text or a list with a number in it all act as an empty path: the app comes forward,
    // nothing is pressed and the command succeeds.
    Json path;
    const char* error;
    std::string pressed;
  } rows[] = {
      {"a path", Json::array({"File", "Save"}), "", "ax AXPress save -> 0\n"},
      {"a list holding a number is the empty path", Json::array({"File", 3}), "", ""},
      {"no path", nullptr, "", ""},
      {"a path that is not a list", "File", "", ""},
      {"a path that fails", Json::array({"Help"}),
       "No menu item named \"Help\". Items here: apple, file, edit, view, window, caf\u00e9", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(commandScene());
    Json request = {{"cmd", "menu"}, {"pid", 42}, {"path", row.path}};
    std::string error;
    try {
      // Success returns an empty object. If handle throws, this comparison is skipped and `error`
      // carries the message to the check below.
      EXPECT_EQ(handle(request), Json::object());
    } catch (const HelperError& failure) {
      error = failure.description();
    }
    EXPECT_EQ(error, row.error);
    // Activation is expected in every row, even where the path fails, because the path is only
    // looked up once the app is in front.
    EXPECT_EQ(session.desktop.story().text(), activation + pickStart + row.pressed);
  }
}

TEST(MenuCommand, NeedsARunningApp) {
  SimSession session(commandScene());
  // The first request has no pid at all; the second names 77, which is not among the scene's apps.
  for (const auto& [request, message] :
       {std::pair{Json{{"cmd", "menu"}, {"path", Json::array({"File"})}}, "pid is required."},
        std::pair{Json{{"cmd", "menu"}, {"pid", 77}}, "The app is no longer running."}}) {
    SCOPED_TRACE(request.dump());
    try {
      handle(request);
      ADD_FAILURE() << "no failure";
    } catch (const HelperError& failure) {
      EXPECT_EQ(failure.description(), message);
    }
  }
  // Both requests share the session, so one check at the end shows that neither activated an app
  // nor read a menu bar before being refused.
  EXPECT_EQ(session.desktop.story().text(), "");
}

}  // namespace
}  // namespace tavrin
