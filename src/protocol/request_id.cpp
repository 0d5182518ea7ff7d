#include "protocol/request_id.h"

#include "base/json.h"

namespace tavrin {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view line, std::size_t at) {
  while (at < line.size() && isSpace(line[at])) ++at;
  return at;
}

// Just past the string that opens at `at`.
std::size_t stringEnd(std::string_view line, std::size_t at) {
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] == '\\') ++at;
  }
  return at + 1;
}

// Just past the value that starts at `at`: a string, an array or object (its
// strings skipped, so their brackets do not count), or a bare token.
std::size_t valueEnd(std::string_view line, std::size_t at) {
  if (line[at] == '"') return stringEnd(line, at);
  if (line[at] != '{' && line[at] != '[') {
    while (at < line.size() && line[at] != ',' && line[at] != '}' && line[at] != ']' && !isSpace(line[at])) ++at;
    return at;
  }
  std::size_t depth = 0;
  do {
    if (line[at] == '"') {
      at = stringEnd(line, at);
      continue;
    }
    if (line[at] == '{' || line[at] == '[') ++depth;
    if (line[at] == '}' || line[at] == ']') --depth;
    ++at;
  } while (depth > 0 && at < line.size());
  return at;
}

bool isIdKey(std::string_view key) {
  if (key == R"("id")") return true;
  // A key may spell the name with escapes ("\u0069d").
  if (key.find('\\') == std::string_view::npos) return false;
  Json decoded = Json::parse(key, nullptr, /*allow_exceptions=*/false);
  return decoded.is_string() && decoded.get_ref<const std::string&>() == "id";
}

}  // namespace

std::optional<std::string> idNumberText(std::string_view line) {
  std::optional<std::string> text;
  std::size_t at = skipSpace(line, 0);
  if (at >= line.size() || line[at] != '{') return std::nullopt;
  at = skipSpace(line, at + 1);
  while (at < line.size() && line[at] == '"') {
    const std::size_t keyEnd = stringEnd(line, at);
    const std::string_view key = line.substr(at, keyEnd - at);
    at = skipSpace(line, keyEnd);
    if (at >= line.size() || line[at] != ':') return std::nullopt;
    at = skipSpace(line, at + 1);
    if (at >= line.size()) return std::nullopt;
    const std::size_t end = valueEnd(line, at);
    if (isIdKey(key)) {
      const char first = line[at];
      text.reset();
      if (first == '-' || (first >= '0' && first <= '9')) text = std::string(line.substr(at, end - at));
    }
    at = skipSpace(line, end);
    if (at < line.size() && line[at] == ',') at = skipSpace(line, at + 1);
  }
  return text;
}

}  // namespace tavrin
