// The lenient argument readers: what counts as a value of each kind, and what
// counts as absent.
#include <clocale>
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "base/helper_error.h"
#include "base/rect_json.h"
#include "protocol/arguments.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

// Reads `json` as the value under a key ("missing" rows pass no value at all).
const Json* valueOf(const Json& json) { return json.is_discarded() ? nullptr : &json; }
// Stands for a key that is not there: valueOf() turns it into a null pointer, whereas a JSON null
// is still passed as a value.
const Json missing = Json(Json::value_t::discarded);

template <class T>
struct Row {
  const char* name;
  Json value;
  std::optional<T> expected;
};

template <class T>
void expectRows(const std::vector<Row<T>>& rows, std::optional<T> (*reader)(const Json*)) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<T> got = reader(valueOf(row.value));
    if constexpr (std::is_floating_point_v<T>) {
      // Presence is settled first, because the next check reads `*row.expected` whenever the
      // reader returned something. A mismatch leaves the function, so later rows go unchecked.
      ASSERT_EQ(got.has_value(), row.expected.has_value());
      // A NaN is unequal even to itself, so EXPECT_EQ could not confirm it.
      if (got && std::isnan(*row.expected)) {
        EXPECT_TRUE(std::isnan(*got));
      } else if (got) {
        EXPECT_EQ(*got, *row.expected);
      }
    } else {
      EXPECT_EQ(got, row.expected);
    }
  }
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The number must use up the whole text. strtod alone would skip leading blanks and stop at "px",
// so both need a refusal of their own. In the NUL row the length 4 keeps the bytes after "12" in
// the string, and the split literal stops "\05" from being read as one octal escape.
TEST(Arguments, NumberReadsNumbersBooleansAndWholeNumericStrings) {
  expectRows<double>(
      {
          {"integer", 12, 12},
          {"fraction", -3.5, -3.5},
          {"true", true, 1},
          {"false", false, 0},
          {"numeric string", "12.5", 12.5},
          {"exponent string", "1e3", 1000},
          {"negative string", "-3.5", -3.5},
          {"plus sign", "+4", 4},
          {"hexadecimal, as strtod reads it", "0x10", 16},
          {"infinity text", "inf", inf},
          {"not-a-number text", "nan", nan},
          {"leading space", " 12", std::nullopt},
          {"leading tab", "\t12", std::nullopt},
          {"trailing space", "12 ", std::nullopt},
          {"trailing letters", "12px", std::nullopt},
          {"empty string", "", std::nullopt},
          {"words", "abc", std::nullopt},
          {"comma decimal", "12,5", std::nullopt},
          {"NUL inside", std::string("12\0" "5", 4), std::nullopt},
          {"null", nullptr, std::nullopt},
          {"array", Json::array({1}), std::nullopt},
          {"object", Json::object({{"x", 1}}), std::nullopt},
          {"missing", missing, std::nullopt},
      },
      num);
}

TEST(Arguments, NumberTextIsReadInTheCLocaleWhateverTheProcessLocale) {
  const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // The text setlocale() returns may be overwritten by its next call, so it is copied before the
  // switch.
  std::string restore = previous ? previous : "C";
  bool switched = false;
  for (const char* name : commaLocales) switched = switched || std::setlocale(LC_ALL, name) != nullptr;
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed";
  // A failed EXPECT carries on, so the locale, which is process-wide and would reach later tests,
  // is still restored.
  EXPECT_EQ(num(valueOf(Json("12.5"))), 12.5);
  EXPECT_EQ(num(valueOf(Json("12,5"))), std::nullopt);
  std::setlocale(LC_ALL, restore.c_str());
}

TEST(Arguments, Int32RoundsHalvesAwayFromZeroWithinTheRange) {
  expectRows<std::int32_t>(
      {
          {"2.5", 2.5, 3},
          {"-2.5", -2.5, -3},
          {"2.4", 2.4, 2},
          {"string 2.5", "2.5", 3},
          {"largest", 2147483647.4, 2147483647},
          {"just past the largest", 2147483647.5, std::nullopt},
          {"smallest", -2147483648.4, -2147483648},
          {"just past the smallest", -2147483648.5, std::nullopt},
          {"5000000000", 5000000000.0, std::nullopt},
          {"not a number", "nan", std::nullopt},
          {"infinity", "-inf", std::nullopt},
          {"words", "abc", std::nullopt},
      },
      int32);
}

// A double cannot hold the largest int64, 2^63 - 1; its neighbour 2^63 is already out of range,
// and casting that is undefined, so such values must be caught before the cast. -2^63 is the
// minimum itself. 4611686018427387904 is 2^62, which a double holds exactly.
TEST(Arguments, CountTruncatesTowardZeroAndSaturatesBeyondTheRange) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  expectRows<std::int64_t>(
      {
          {"2.9", 2.9, 2},
          {"-2.9", -2.9, -2},
          {"string 7", "7", 7},
          {"true", true, 1},
          {"large integer", 4611686018427387904, 4611686018427387904},
          {"1e30", 1e30, max},
          {"-1e30", -1e30, min},
          {"infinity", "inf", max},
          {"minus infinity", "-inf", min},
          {"2^63 exactly", 9223372036854775808.0, max},
          {"-2^63 exactly", -9223372036854775808.0, min},
          {"not a number counts as zero", "nan", 0},
          {"absent", missing, std::nullopt},
          {"string with space", "2 ", std::nullopt},
      },
      count);
}

// Stricter than num(): the text "1" is refused, and 2 is absent rather than true, so the caller's
// default decides; `watch` takes it as false. -0.0 equals 0 and reads as false.
TEST(Arguments, FlagIsABooleanOrTheNumbersOneAndZero) {
  expectRows<bool>(
      {
          {"true", true, true},
          {"false", false, false},
          {"1", 1, true},
          {"0", 0, false},
          {"1.0", 1.0, true},
          {"-0", -0.0, false},
          {"2", 2, std::nullopt},
          {"0.5", 0.5, std::nullopt},
          {"string true", "true", std::nullopt},
          {"string 1", "1", std::nullopt},
          {"null", nullptr, std::nullopt},
      },
      flag);
}

TEST(Arguments, TextIsOnlyAString) {
  EXPECT_EQ(text(valueOf(Json("left"))), "left");
  EXPECT_EQ(text(valueOf(Json(""))), "");
  EXPECT_EQ(text(valueOf(Json(5))), std::nullopt);
  EXPECT_EQ(text(valueOf(Json(true))), std::nullopt);
  EXPECT_EQ(text(nullptr), std::nullopt);
}

// One bad element makes the whole list absent instead of being skipped. An empty array is still a
// list, which callers can tell from an absent one.
TEST(Arguments, TextListNeedsEveryElementToBeAString) {
  using List = std::vector<std::string>;
  EXPECT_EQ(textList(valueOf(Json::array({"shift", "command"}))), (List{"shift", "command"}));
  EXPECT_EQ(textList(valueOf(Json::array())), List{});
  EXPECT_EQ(textList(valueOf(Json::array({"shift", 1}))), std::nullopt);
  EXPECT_EQ(textList(valueOf(Json::array({1}))), std::nullopt);
  EXPECT_EQ(textList(valueOf(Json("shift"))), std::nullopt);
}

TEST(Arguments, ArgumentTreatsNullAsMissing) {
  Json request = {{"a", nullptr}, {"b", 0}};
  EXPECT_EQ(argument(request, "a"), nullptr);
  EXPECT_EQ(argument(request, "missing"), nullptr);
  // Zero is a value, not a missing key. The assertion stops the test before a null pointer could
  // be dereferenced below.
  ASSERT_NE(argument(request, "b"), nullptr);
  EXPECT_EQ(*argument(request, "b"), 0);
}

// Numeric text and booleans count as coordinates, so "12.5" and true give (12.5, 1). Infinity and
// NaN can be read as numbers too, yet they meet the same error as a missing coordinate.
TEST(Arguments, PointNeedsBothCoordinatesFinite) {
  Json x = "12.5";
  Json y = true;
  EXPECT_EQ(point(&x, &y), (Point{12.5, 1}));
  Json spaced = " 12.5";
  Json notANumber = "nan";
  Json infinite = "inf";
  Json negativeInfinity = "-infinity";
  // The casts give the tuples one common type, which the braced list needs.
  for (auto [name, px, py] : {std::tuple{"y missing", &x, (Json*)nullptr},
                              std::tuple{"x missing", (Json*)nullptr, &y},
                              std::tuple{"x with a leading space", &spaced, &y},
                              std::tuple{"x not a number", &notANumber, &y},
                              std::tuple{"x infinite", &infinite, &y},
                              std::tuple{"y infinite", &x, &negativeInfinity}}) {
    SCOPED_TRACE(name);
    try {
      point(px, py);
      ADD_FAILURE() << "no error";
    } catch (const HelperError& error) {
      EXPECT_EQ(error.description(), "A position needs x and y.");
    }
  }
}

// The pid is rounded before it is looked up, so 122.5 reaches app 123. 3000000000 does not fit 32
// bits and is reported like a missing pid; 124 is a valid number without an app, so it gets the
// other error.
TEST(Arguments, PidArgNeedsAPositive32BitPidOfARunningApp) {
  testing::SimSession session(Json{{"apps", {{{"pid", 123}}, {{"pid", 2147483647}}}}});
  struct {
    const char* name;
    Json pid;
    std::int32_t target;
    const char* error;
  } rows[] = {
      {"integer", 123, 123, nullptr},
      {"fraction", 123.4, 123, nullptr},
      {"string", "123", 123, nullptr},
      {"rounds up to it", 122.5, 123, nullptr},
      {"largest pid", 2147483647, 2147483647, nullptr},
      {"zero", 0, 0, "pid is required."},
      {"negative", -5, 0, "pid is required."},
      {"beyond 32 bits", 3000000000.0, 0, "pid is required."},
      {"words", "abc", 0, "pid is required."},
      {"null", nullptr, 0, "pid is required."},
      {"array", Json::array({123}), 0, "pid is required."},
      {"no such app", 124, 0, "The app is no longer running."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Json request = {{"cmd", "geometry"}, {"pid", row.pid}};
    try {
      EXPECT_EQ(pidArg(request), row.target);
      // Reached only when pidArg() returned, so a row that expects an error fails here.
      EXPECT_EQ(row.error, nullptr);
    } catch (const HelperError& error) {
      ASSERT_NE(row.error, nullptr) << error.description();
      EXPECT_EQ(error.description(), row.error);
    }
  }
  try {
    pidArg(Json::object());
    ADD_FAILURE() << "a request without pid was taken";
  } catch (const HelperError& error) {
    EXPECT_EQ(error.description(), "pid is required.");
  }
}

// Negative sizes are kept, not normalised. JSON numbers compare by value across integer and
// floating types, so -20 here equals -20.0.
TEST(Arguments, RectJsonWritesTheRectangleUnchanged) {
  EXPECT_EQ(rectJSON({10.5, -20, 300, 200}), (Json{{"x", 10.5}, {"y", -20}, {"width", 300}, {"height", 200}}));
  EXPECT_EQ(rectJSON({0, 0, -5, -0.25}), (Json{{"x", 0}, {"y", 0}, {"width", -5}, {"height", -0.25}}));
}

}  // namespace
}  // namespace tavrin
