#include "protocol/request_parsing.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

namespace {

bool startsNumber(char c) { return c == '-' || (c >= '0' && c <= '9'); }
bool inNumber(char c) { return startsNumber(c) || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// A token that is a JSON number in form but beyond the range of a double:
// the reader's one refusal of a well-formed number.
bool overflows(std::string_view token) {
  // Only an exponent or more digits than a double's range has can overflow;
  // the test spares a long line of small numbers a parse per number.
  if (token.size() <= 309 && token.find_first_of("eE") == std::string_view::npos) return false;
  try {
    [[maybe_unused]] Json number = Json::parse(token);
  } catch (const Json::out_of_range&) {
    return true;
  } catch (const Json::exception&) {
  }
  return false;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The UTF-16 unit of a `\uXXXX` escape at `at`, if one is there.
std::optional<unsigned> escapedUnit(std::string_view line, std::size_t at) {
  if (at + 6 > line.size() || line[at] != '\\' || line[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!isHexDigit(line[i])) return std::nullopt;
    unit = unit * 16 + unsigned(line[i] <= '9' ? line[i] - '0' : (line[i] | 0x20) - 'a' + 10);
  }
  return unit;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The line with the two faults of well-formed JSON that the reader refuses
// mended: every number outside strings beyond the range of a double written
// as null, and every escaped surrogate without its other half (a string cut
// in the middle of a pair) as U+FFFD. Nothing when it holds neither, so that
// other faults stay faults.
std::optional<std::string> repaired(std::string_view line) {
  std::string rewritten;
  rewritten.reserve(line.size());
  bool replaced = false;
  bool inString = false;
  for (std::size_t i = 0; i < line.size();) {
    char c = line[i];
    const std::optional<unsigned> unit = inString ? escapedUnit(line, i) : std::nullopt;
    if (unit) {
      const std::optional<unsigned> next = escapedUnit(line, i + 6);
      std::size_t length = isHighSurrogate(*unit) && next && isLowSurrogate(*next) ? 12 : 6;
      if (length == 6 && (isHighSurrogate(*unit) || isLowSurrogate(*unit))) {
        rewritten.append("\\uFFFD");
        replaced = true;
      } else {
        rewritten.append(line.substr(i, length));
      }
      i += length;
    } else if (inString) {
      std::size_t length = c == '\\' && i + 1 < line.size() ? 2 : 1;
      rewritten.append(line.substr(i, length));
      inString = c != '"';
      i += length;
    } else if (startsNumber(c)) {
      std::size_t end = i;
      while (end < line.size() && inNumber(line[end])) ++end;
      std::string_view token = line.substr(i, end - i);
      bool overflowing = overflows(token);
      rewritten.append(overflowing ? std::string_view("null") : token);
      replaced = replaced || overflowing;
      i = end;
    } else {
      rewritten.push_back(c);
      inString = c == '"';
      ++i;
    }
  }
  if (!replaced) return std::nullopt;
  return rewritten;
}

}  // namespace

std::optional<Json> parseRequest(std::string_view line) {
  // NOTE: the JSON reader takes a NUL byte for the end of the text, which
  // would make "{...}<NUL>junk" an object. JSON has no raw NUL anywhere, and
  // a writer of JSON never puts one in a line, so such a line is not JSON.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  Json request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded()) {
    // NOTE: the JSON reader refuses the whole text for one number beyond the
    // range of a double (1e400) or one unpaired surrogate escape, both of
    // which JSON's grammar allows; the request is otherwise sound and is owed
    // its reply.
    if (auto rewritten = repaired(line)) request = Json::parse(*rewritten, nullptr, false);
  }
  if (!request.is_object()) return std::nullopt;
  return request;
}

bool nestsDeeperThan(const Json& value, std::size_t levels) {
  if (!value.is_structured()) return false;
  // One open array or object a level, so the walk holds at most `levels` + 1.
  std::vector<std::pair<Json::const_iterator, Json::const_iterator>> open{{value.cbegin(), value.cend()}};
  while (!open.empty()) {
    if (open.size() > levels) return true;
    auto& [next, end] = open.back();
    if (next == end) {
      open.pop_back();
      continue;
    }
    const Json& element = *next++;
    if (element.is_structured()) open.emplace_back(element.cbegin(), element.cend());
  }
  return false;
}

}  // namespace tavrin
