// The attribute readers on simulated elements: which texts, names, children
// and frames they make of what an app answers, failures and odd kinds included.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accessibility/element_attributes.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

// A desktop whose app 42 has `element` as its root, with a label to refer to.
Json sceneWith(const Json& element) {
  // The given attributes become the root, and the two labels are hung under AXWindows so that a
  // $ref has something to point to. An AXWindows in the given element would be overwritten. The
  // $id values are also the names under which reads are logged.
  Json root = element;
  root["$id"] = "element";
  root["AXWindows"] = {{{"$id", "label"}, {"AXValue", "Search"}}, {{"$id", "blank label"}}};
  return {{"apps", {{{"pid", 42}, {"ui", root}}}}};
}

// Asks the platform afresh on each call, so a SimSession must exist first and the element belongs
// to the one now in place.
Element element() { return platform().accessibility->applicationElement(42); }

TEST(ElementAttributes, NamesAreTheFirstPresentTextThenTheLabelsValue) {
  struct {
    const char* name;
    Json element;
    // Empty text, failures, time-outs and values of a kind that has no text, such as a position,
    // all count as absent and the next attribute is tried. Spaces and false are text, so they win
    // over a description that would read better. When the label gives nothing either, the name is
    // empty.
    const char* expected;
  } rows[] = {
      {"empty title passes to the description", {{"AXTitle", ""}, {"AXDescription", "Close"}}, "Close"},
      {"a number titles as its digits", {{"AXTitle", 3}}, "3"},
      {"a boolean titles as a digit", {{"AXTitle", false}, {"AXDescription", "x"}}, "0"},
      {"spaces are a title", {{"AXTitle", "  "}, {"AXDescription", "x"}}, "  "},
      {"failures and time-outs pass on",
       {{"AXTitle", {{"$fail", -25212}}}, {"AXDescription", {{"$timeout", true}}}, {"AXHelp", "Help"}},
       "Help"},
      {"placeholder last of the texts", {{"AXTitle", {{"x", 1}, {"y", 2}}}, {"AXPlaceholderValue", "Find"}}, "Find"},
      {"the label's value", {{"AXTitleUIElement", {{"$ref", "label"}}}}, "Search"},
      {"a text comes before the label", {{"AXHelp", "Tip"}, {"AXTitleUIElement", {{"$ref", "label"}}}}, "Tip"},
      {"a label that is not an element", {{"AXTitleUIElement", "Search"}}, ""},
      {"a label without a value", {{"AXTitleUIElement", {{"$ref", "blank label"}}}}, ""},
      {"nothing at all", Json::object(), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(sceneWith(row.element));
    EXPECT_EQ(elementName(element()), row.expected);
  }
}

TEST(ElementAttributes, NameReadsStopAtTheFirstTextAndLookAtTheLabelLast) {
  // With none of the four texts present, each is asked for once before the label is followed,
  // which shows the full order.
  SimSession session(sceneWith({{"AXTitleUIElement", {{"$ref", "label"}}}}));
  elementName(element());
  EXPECT_EQ(session.desktop.reads(),
            (std::vector<std::string>{"element AXTitle", "element AXDescription", "element AXHelp",
                                      "element AXPlaceholderValue", "element AXTitleUIElement", "label AXValue"}));
  // This session takes over from the first, which is still alive, so the next read is logged here.
  SimSession named(sceneWith({{"AXTitle", "Open"}, {"AXDescription", "Ignored"}}));
  elementName(element());
  // The description is present too, but is not asked for once the title has given a text.
  EXPECT_EQ(named.desktop.reads(), (std::vector<std::string>{"element AXTitle"}));
}

TEST(ElementAttributes, TextIsANonEmptyStringOrANumbersDecimals) {
  SimSession session(sceneWith({{"AXValue", 0.5},
                                {"AXEnabled", true},
                                {"AXTitle", ""},
                                {"AXHelp", "x"},
                                {"AXPosition", {{"x", 1}, {"y", 2}}},
                                {"AXTitleUIElement", {{"$ref", "label"}}},
                                {"AXRole", {{"$fail", -25205}}}}));
  EXPECT_EQ(axString(element(), "AXValue"), "0.5");
  EXPECT_EQ(axString(element(), "AXEnabled"), "1");
  EXPECT_EQ(axString(element(), "AXHelp"), "x");
  // These stand for an empty string, a position, a single element, a list (AXWindows comes from
  // sceneWith), a failing read and an attribute that does not exist. All give no value instead of
  // an empty string.
  for (const char* absent : {"AXTitle", "AXPosition", "AXTitleUIElement", "AXWindows", "AXRole", "AXMissing"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(axString(element(), absent), std::nullopt);
  }
}

TEST(ElementAttributes, NumbersReadAsShortDecimalText) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  struct {
    const char* name;
    double number;
    // Plain digits are used from 1e-7 up to below 1e21, and an exponent of at least two digits
    // outside that range. Whole numbers in the plain range print the exact value of the double:
    // 123456789012345678901 is not representable, and its nearest double is 123456789012345683968.
    // Fractions use the fewest digits that read back the same, so 0.1 + 0.2 needs all 17. The sign
    // of negative zero is dropped.
    const char* text;
  } rows[] = {
      {"whole", 3, "3"},
      {"negative whole", -12, "-12"},
      {"zero", 0, "0"},
      {"negative zero", -0.0, "0"},
      {"fraction", 0.5, "0.5"},
      {"shortest round trip", 0.1 + 0.2, "0.30000000000000004"},
      {"a million stays whole", 1e6, "1000000"},
      {"largest without exponent", 1e20, "100000000000000000000"},
      {"large whole, exactly", 123456789012345678901.0, "123456789012345683968"},
      {"exponent from 1e21", 1e21, "1e+21"},
      {"largest double", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {"smallest without exponent", 1e-7, "0.0000001"},
      {"tiny", -2.5e-9, "-2.5e-09"},
      {"not a number", std::nan(""), "NaN"},
      {"infinity", infinity, "Infinity"},
      {"negative infinity", -infinity, "-Infinity"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(numberText(row.number), row.text);
  }
}

TEST(ElementAttributes, ChildrenAreOnlyAListOfElements) {
  struct {
    const char* name;
    Json children;
    // A failed or timed out read looks the same as having no children. A single element is not
    // taken as a list of one.
    std::size_t count;
  } rows[] = {
      {"list in order", {{{"$id", "a"}}, {{"$id", "b"}}}, 2},
      {"empty list", Json::array(), 0},
      {"failing read", {{"$fail", -25204}}, 0},
      {"timed out read", {{"$timeout", true}}, 0},
      {"one element, not a list", {{"$ref", "label"}}, 0},
      {"a string", "children", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(sceneWith({{"AXChildren", row.children}}));
    EXPECT_EQ(axChildren(element()).size(), row.count);
  }
  SimSession session(sceneWith({{"AXChildren", {{{"$id", "a"}}, {{"$id", "b"}}}}}));
  // The counts above say nothing about which elements came back or in what order. Reading any
  // attribute of each child puts its $id in the log, so the text itself is not needed.
  for (const Element& child : axChildren(element())) axString(child, "AXTitle");
  EXPECT_EQ(session.desktop.reads(), (std::vector<std::string>{"element AXChildren", "a AXTitle", "b AXTitle"}));
}

TEST(ElementAttributes, AFrameNeedsAPositionAndASize) {
  const Json position = {{"x", -10.5}, {"y", 20}};
  // The negative height is deliberate: the reader hands it on as it is, and leaves judging the
  // frame to its callers.
  const Json size = {{"width", 30}, {"height", -4}};
  struct {
    const char* name;
    Json element;
    std::optional<Rect> frame;
    // A missing position ends the work after one read. A position of the wrong kind does not: the
    // size is still read before the frame is given up, so the kinds are judged only once both
    // values are there.
    std::vector<std::string> reads;
  } rows[] = {
      {"both, passed on unchanged",
       {{"AXPosition", position}, {"AXSize", size}},
       Rect{-10.5, 20, 30, -4},
       {"element AXPosition", "element AXSize"}},
      {"position without size", {{"AXPosition", position}}, std::nullopt, {"element AXPosition", "element AXSize"}},
      {"size is not read without a position", {{"AXSize", size}}, std::nullopt, {"element AXPosition"}},
      {"position of the wrong kind", {{"AXPosition", size}, {"AXSize", size}}, std::nullopt,
       {"element AXPosition", "element AXSize"}},
      {"size of the wrong kind", {{"AXPosition", position}, {"AXSize", 30}}, std::nullopt,
       {"element AXPosition", "element AXSize"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(sceneWith(row.element));
    EXPECT_EQ(axFrame(element()), row.frame);
    EXPECT_EQ(session.desktop.reads(), row.reads);
  }
}

}  // namespace
}  // namespace tavrin
