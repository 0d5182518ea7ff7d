/*
 * Turns loosely typed JSON request values into C++ values. `argument` folds a missing key and a
 * null into one null pointer, which the readers accept, so a lookup can be passed straight to a
 * reader unchecked. `num` does the numeric conversion that `int32`, `count` and `point` build on.
 * Unusable input comes back as an empty optional, except that `point` and `pidArg` throw
 * HelperError.
 */
#include "protocol/arguments.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "accessibility/element_attributes.h"
#include "base/helper_error.h"
#include "platform/platform.h"

namespace tavrin {

namespace {

// strtod of the C locale, whatever locale the process runs in.
std::optional<double> parseNumberText(const std::string& text) {
  // Made once, on the first call, and kept for the life of the process.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  if (text.empty()) return std::nullopt;
  // strtod skips leading white space by itself, so " 5" has to be refused here; the end check
  // below catches only "5 ".
  switch (text.front()) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      return std::nullopt;
    default:
      break;
  }
  char* end = nullptr;
  double value = strtod_l(text.c_str(), &end, cLocale);
  // A NUL inside the text ends strtod's reading early, so compare with the full length.
  if (end == text.c_str() || end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int32_t> roundedInt32(double value) {
  double rounded = std::round(value);  // halves away from zero; NaN stays NaN
  // Both bounds are exclusive and lie one past the range, so 2147483647.4 passes as 2147483647
  // while 2147483647.5 rounds to 2147483648 and is refused. NaN fails both comparisons, which
  // keeps it from the cast, undefined for such values.
  if (!(rounded > -2147483649.0 && rounded < 2147483648.0)) return std::nullopt;
  return static_cast<std::int32_t>(rounded);
}

}  // namespace

const Json* argument(const Json& request, std::string_view key) {
  auto found = request.find(key);
  if (found == request.end() || found->is_null()) return nullptr;
  // Points into `request`, so it must not outlive it.
  return &*found;
}

std::optional<double> num(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
  if (value->is_string()) return parseNumberText(value->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<std::int32_t> int32(const Json* value) {
  auto number = num(value);
  if (!number) return std::nullopt;
  return roundedInt32(*number);
}

std::optional<std::int64_t> count(const Json* value) {
  auto number = num(value);
  if (!number) return std::nullopt;
  // NaN, as from the text "nan", would pass both range checks below and reach the cast.
  if (std::isnan(*number)) return 0;
  double truncated = std::trunc(*number);
  // 2^63 is the first double past the range; -2^63 is the last inside it.
  if (truncated >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (truncated < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(truncated);
}

std::optional<bool> flag(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) {
    double number = value->get<double>();
    // Exact match: 1.0 is true, but 2 and 0.5 are absent.
    if (number == 1) return true;
    if (number == 0) return false;
  }
  return std::nullopt;
}

std::optional<std::string> text(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> textOrNumber(const Json* value) {
  if (value != nullptr && value->is_number()) return numberText(value->get<double>());
  return text(value);
}

std::optional<std::vector<std::string>> textList(const Json* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> list;
  list.reserve(value->size());
  for (const Json& element : *value) {
    // One element of another kind makes the whole list absent, while an empty array gives an empty
    // list.
    if (!element.is_string()) return std::nullopt;
    list.push_back(element.get<std::string>());
  }
  return list;
}

Point point(const Json* x, const Json* y) {
  auto px = num(x);
  auto py = num(y);
  // "nan" and "inf" read as numbers, but name no place.
  if (!px || !py || !std::isfinite(*px) || !std::isfinite(*py)) throw HelperError("A position needs x and y.");
  return {*px, *py};
}

std::int32_t pidArg(const Json& request) {
  auto pid = int32(argument(request, "pid"));
  // Tested after rounding: 0.4 becomes 0 and is refused.
  if (!pid || *pid < 1) throw HelperError("pid is required.");
  // The X11 workspace also reports its own process as not running.
  if (!platform().workspace->runningApplication(*pid)) throw HelperError("The app is no longer running.");
  return *pid;
}

}  // namespace tavrin
