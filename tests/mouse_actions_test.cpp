// The pointer actions as the desktop receives them: every event with its
// fields and every pause, in order.
#include <gtest/gtest.h>

#include "base/helper_error.h"
#include "input/event_posting.h"
#include "input/mouse_actions.h"
#include "protocol/dispatcher.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

// The story's lines that are posted events, without the marker, which is
// checked on its own.
std::vector<std::string> postedEvents(const sim::Story& story) {
  // The pauses in the story are dropped and the order of the events is kept, so callers can index
  // events by step. Lines come back still starting with "post ", only the marker is cut from their
  // end.
  std::vector<std::string> events;
  const std::string marker = " user 0x54617672696e";
  for (const std::string& line : story.lines()) {
    if (line.rfind("post ", 0) != 0) continue;
    // This check does not stop the function, as gtest's ASSERT macros cannot be used where a value
    // is returned. A line without the marker is reported and then still loses its last 20
    // characters.
    EXPECT_TRUE(line.ends_with(marker)) << line;
    events.push_back(line.substr(0, line.size() - marker.size()));
  }
  return events;
}

// Names are matched by exact spelling and case, and an unknown or empty one adds no bits instead
// of failing. Bits are combined, not summed: shift twice stays 0x20000, where a sum would give
// 0x40000, which is the control bit.
TEST(EventPosting, FlagsTakeTheFourModifierNamesExactly) {
  struct {
    const char* name;
    std::vector<std::string> names;
    EventFlags flags;
  } rows[] = {
      {"none", {}, 0},
      {"shift twice", {"shift", "shift"}, 0x20000},
      {"command and option", {"command", "option"}, 0x180000},
      {"all four", {"control", "shift", "option", "command"}, 0x1E0000},
      {"other cases", {"Shift", "COMMAND"}, 0},
      {"abbreviations", {"cmd", "ctrl", "alt", ""}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(flags(row.names), row.flags);
  }
}

// The pointer moves first and rests for 40000. Then each press is down, 25000, up, 25000 and a
// closing 40000, with the click field going from 1 to 2. Shift is carried by the move as well as
// by the presses, and the half in 20.5 survives.
TEST(MouseActions, ADoubleClickWithShiftIsOneStory) {
  SimSession session;
  click({10, 20.5}, "left", 2, {"shift"});
  EXPECT_EQ(session.desktop.story().text(),
            "post mouseMoved at 10,20.5 left flags 0x20000 user 0x54617672696e\n"
            "sleep 40000\n"
            "post leftMouseDown at 10,20.5 left click 1 flags 0x20000 user 0x54617672696e\n"
            "sleep 25000\n"
            "post leftMouseUp at 10,20.5 left click 1 flags 0x20000 user 0x54617672696e\n"
            "sleep 25000\n"
            "sleep 40000\n"
            "post leftMouseDown at 10,20.5 left click 2 flags 0x20000 user 0x54617672696e\n"
            "sleep 25000\n"
            "post leftMouseUp at 10,20.5 left click 2 flags 0x20000 user 0x54617672696e\n"
            "sleep 25000\n"
            "sleep 40000\n");
}

// Counts are clamped, not rejected: 0, -5 and INT64_MIN give one click, and 7 gives three. A
// button name other than exactly "right" falls back to left, even "Right" or an empty one.
TEST(MouseActions, ClickCountsAreBoundedToOneToThreeAndOnlyRightIsTheRightButton) {
  struct {
    const char* name;
    std::string button;
    std::int64_t clicks;
    std::vector<std::string> downs;
  } rows[] = {
      {"0 clicks", "left", 0, {"leftMouseDown at 1,2 left click 1"}},
      {"-5 clicks", "left", -5, {"leftMouseDown at 1,2 left click 1"}},
      {"lowest count", "left", INT64_MIN, {"leftMouseDown at 1,2 left click 1"}},
      {"7 clicks",
       "left",
       7,
       {"leftMouseDown at 1,2 left click 1", "leftMouseDown at 1,2 left click 2", "leftMouseDown at 1,2 left click 3"}},
      {"right", "right", 1, {"rightMouseDown at 1,2 right click 1"}},
      {"Right", "Right", 1, {"leftMouseDown at 1,2 left click 1"}},
      {"middle", "middle", 1, {"leftMouseDown at 1,2 left click 1"}},
      {"empty", "", 1, {"leftMouseDown at 1,2 left click 1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session;
    click({1, 2}, row.button, row.clicks, {});
    std::vector<std::string> downs;
    std::size_t ups = 0;
    for (const std::string& event : postedEvents(session.desktop.story())) {
      // Cuts the 5 characters of "post " and the 10 of " flags 0x0", leaving for example
      // "leftMouseDown at 1,2 left click 1". This holds only because these clicks have no
      // modifiers; other flags would make the tail longer.
      if (event.find("MouseDown") != std::string::npos) downs.push_back(event.substr(5, event.size() - 5 - 10));
      if (event.find("MouseUp") != std::string::npos) ++ups;
    }
    EXPECT_EQ(downs, row.downs);
    // A press without its release would leave the button held, so the ups must match the downs.
    EXPECT_EQ(ups, row.downs.size());
  }
}

// The number of steps does not depend on the distance: a drag of length zero still posts sixteen
// dragged events with their pauses. Unlike a click, its down and up carry no click field.
TEST(MouseActions, ADragInPlaceStillPostsEveryStep) {
  SimSession session;
  drag({5, 5}, {5, 5}, {"command"});
  std::string expected =
      "post mouseMoved at 5,5 left flags 0x100000 user 0x54617672696e\n"
      "sleep 50000\n"
      "post leftMouseDown at 5,5 left flags 0x100000 user 0x54617672696e\n"
      "sleep 60000\n";
  for (int i = 0; i < 16; ++i) expected += "post leftMouseDragged at 5,5 left flags 0x100000 user 0x54617672696e\nsleep 14000\n";
  // The pointer rests for another 40000 on the target before the button is released.
  expected += "sleep 40000\npost leftMouseUp at 5,5 left flags 0x100000 user 0x54617672696e\n";
  EXPECT_EQ(session.desktop.story().text(), expected);
}

TEST(MouseActions, ADragMovesInSixteenthsAndEndsExactlyOnTheTarget) {
  SimSession session;
  drag({0, 100}, {160, 20}, {});
  auto events = postedEvents(session.desktop.story());
  // One move, one down, sixteen dragged events and one up make 19. The test must stop here on a
  // mismatch, because the lines below index up to 18.
  ASSERT_EQ(events.size(), 19u);
  // A sixteenth of the way is 10 across and -5 down, so the first step lands on 10,95. Index 9 is
  // the eighth step, halfway at 80,60, and index 17 the sixteenth, on the target itself.
  EXPECT_EQ(events[2], "post leftMouseDragged at 10,95 left flags 0x0");
  EXPECT_EQ(events[9], "post leftMouseDragged at 80,60 left flags 0x0");
  EXPECT_EQ(events[17], "post leftMouseDragged at 160,20 left flags 0x0");
  EXPECT_EQ(events[18], "post leftMouseUp at 160,20 left flags 0x0");
}

// One line per step on each axis that moves, for the larger amount, and never
// more than the bound of lines, whatever the amount.
TEST(MouseActions, ScrollStepsOneLinePerAxisForTheLargerAmountUpToTheBound) {
  // The step count is the larger of the two sizes, held between 1 and 200. Both axes move on every
  // step, so 3 right and 10 up gives ten events of "wheels -1 1", and the smaller amount is
  // overshot. A scroll of nothing still posts one event, with zero wheels.
  struct {
    const char* name;
    std::int32_t dx, dy;
    std::size_t steps;
    const char* wheels;  // vertical, horizontal
  } rows[] = {
      {"nothing", 0, 0, 1, "wheels 0 0"},
      {"3 right, 10 up", 3, -10, 10, "wheels -1 1"},
      {"5 right", 5, 0, 5, "wheels 0 1"},
      {"2 down", 0, 2, 2, "wheels 1 0"},
      {"7 left, 1 down", -7, 1, 7, "wheels 1 -1"},
      {"just under the bound", 0, 199, 199, "wheels 1 0"},
      {"at the bound", -200, 0, 200, "wheels 0 -1"},
      {"just over the bound", 0, 201, 200, "wheels 1 0"},
      {"the largest amount", 0, INT32_MAX, 200, "wheels 1 0"},
      {"the smallest amount, whose size has no 32-bit value", INT32_MIN, 3, 200, "wheels 1 -1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session;
    scroll({3, 4}, row.dx, row.dy, {"option"});
    std::string expected = "post mouseMoved at 3,4 left flags 0x80000 user 0x54617672696e\nsleep 40000\n";
    for (std::size_t i = 0; i < row.steps; ++i) {
      expected += std::string("post scrollWheel ") + row.wheels + " flags 0x80000 user 0x54617672696e\nsleep 18000\n";
    }
    EXPECT_EQ(session.desktop.story().text(), expected);
  }
}

TEST(EventPosting, EventsThatCannotBeMadeAreSkippedButThePausesKept) {
  SimSession session(Json{{"eventsCanBeMade", false}});
  // The noted time is compared with its earlier value, not with a fixed one, since tests run
  // before in the same process may have posted events.
  WallTime before = lastInjectedAt();
  click({1, 1}, "left", 1, {});
  // These are the pauses of a single click: after the move, the down, the up, and at the end.
  EXPECT_EQ(session.desktop.story().text(), "sleep 40000\nsleep 25000\nsleep 25000\nsleep 40000\n");
  EXPECT_EQ(lastInjectedAt(), before);
}

TEST(EventPosting, PostingNotesTheTime) {
  SimSession session;
  WallTime start = platform().clock->now();
  moveMouse({1, 1}, 0);
  // Both bounds are inclusive, because the clock may read the same before and after the post.
  EXPECT_GE(lastInjectedAt(), start);
  EXPECT_LE(lastInjectedAt(), platform().clock->now());
}

// The input commands bring their app to the front before reading anything
// else; the app here comes to the front at once.
Json inputScene() {
  // App 1 starts in front, so a command for app 42 has to activate it first.
  return {{"frontmost", 1},
          {"apps", {{{"pid", 1}}, {{"pid", 42}}}},
          {"windows", {{{"ownerPid", 42}, {"bounds", {{"x", 0}, {"y", 0}, {"width", 400}, {"height", 300}}}}}}};
}

// What the story holds before a command acts. Rows that fail must show it too, which proves that
// arguments are read after activation.
const std::string activation =
    "ax application 42\nax timeout 42 1\nax set AXFrontmost of app 42\nactivate 42 options 0\nsleep 80000\n";

// The string "7" is accepted as a number for x, but a number is not accepted as a key. One
// modifier of the wrong type discards the whole list, so "shift" is lost as well and the flags are
// 0x0. Typing without text succeeds and does nothing.
TEST(InputCommands, ReadTheirArgumentsAfterActivating) {
  struct {
    const char* name;
    Json request;
    const char* error;         // null: succeeds
    const char* firstEvent;    // the first posted event after activation, if any
  } rows[] = {
      {"click without y", {{"cmd", "click"}, {"pid", 42}, {"x", 5}}, "A position needs x and y.", nullptr},
      {"drag without toY", {{"cmd", "drag"}, {"pid", 42}, {"fromX", 1}, {"fromY", 2}, {"toX", 3}},
       "A position needs x and y.", nullptr},
      {"key as a number", {{"cmd", "key"}, {"pid", 42}, {"key", 5}}, "key is required.", nullptr},
      {"key missing", {{"cmd", "key"}, {"pid", 42}}, "key is required.", nullptr},
      {"move ignores modifiers", {{"cmd", "move"}, {"pid", 42}, {"x", "7"}, {"y", 8}, {"modifiers", {"shift"}}},
       nullptr, "post mouseMoved at 7,8 left flags 0x0 user 0x54617672696e"},
      {"click with modifiers of the wrong type",
       {{"cmd", "click"}, {"pid", 42}, {"x", 1}, {"y", 2}, {"modifiers", {"shift", 1}}},
       nullptr, "post mouseMoved at 1,2 left flags 0x0 user 0x54617672696e"},
      {"type without text", {{"cmd", "type"}, {"pid", 42}}, nullptr, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(inputScene());
    try {
      EXPECT_EQ(handle(row.request), Json::object());
      // Reached only when nothing was thrown, so a row that names an error fails here.
      EXPECT_EQ(row.error, nullptr) << "no error";
    } catch (const HelperError& error) {
      // Must stop the row before the comparison below, which would otherwise read a null string.
      ASSERT_NE(row.error, nullptr) << error.description();
      EXPECT_EQ(error.description(), row.error);
    }
    std::string story = session.desktop.story().text();
    // Stopping here also protects the next line, since substr throws when the story is shorter
    // than the offset.
    ASSERT_EQ(story.substr(0, activation.size()), activation);
    std::string rest = story.substr(activation.size());
    if (row.firstEvent) {
      EXPECT_EQ(rest.substr(0, rest.find('\n')), row.firstEvent);
    } else {
      EXPECT_EQ(rest, "");
    }
  }
}

// Clicks drop their fraction and saturate: 2.9 becomes 2, so one move and two down-up pairs make 5
// events, and 1e300 becomes 3, making 7. Scroll amounts round, 2.5 to 3, but one that does not fit
// 32 bits becomes 0, not the bound, leaving the move and a single empty scroll.
TEST(InputCommands, CountsAndAmountsAreReadLeniently) {
  struct {
    const char* name;
    Json request;
    std::size_t events;  // posted after activation
    const char* wheels;
  } rows[] = {
      {"clicks 2.9 is a double click", {{"cmd", "click"}, {"clicks", 2.9}}, 5, nullptr},
      {"clicks absent is one", {{"cmd", "click"}}, 3, nullptr},
      {"clicks of a huge number is a triple click", {{"cmd", "click"}, {"clicks", 1e300}}, 7, nullptr},
      {"dx 2.5 scrolls 3", {{"cmd", "scroll"}, {"dx", 2.5}}, 4, "wheels 0 1"},
      {"dx beyond 32 bits is 0", {{"cmd", "scroll"}, {"dx", 5000000000.0}}, 2, "wheels 0 0"},
      {"dx not a number is 0", {{"cmd", "scroll"}, {"dx", "lots"}}, 2, "wheels 0 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(inputScene());
    Json request = row.request;
    // Adds the fields the rows share, on a copy because the rows are const.
    request.update({{"pid", 42}, {"x", 1}, {"y", 2}});
    handle(request);
    auto events = postedEvents(session.desktop.story());
    EXPECT_EQ(events.size(), row.events);
    if (row.wheels) {
      EXPECT_EQ(events.back(), std::string("post scrollWheel ") + row.wheels + " flags 0x0");
    }
  }
}

}  // namespace
}  // namespace tavrin
