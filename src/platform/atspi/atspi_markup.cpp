/*
 * Turns rich text into the plain line a user would read, and returns other text unchanged. The
 * opening tag alone decides which it is, by a lookup in the list of HTML tags. One pass then drops
 * tags, decodes character references and turns white space into spaces, and a second pass
 * collapses and trims those spaces. Nothing is kept between calls.
 */
#include "platform/atspi/atspi_markup.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string_view>

#include "base/text_units.h"

namespace tavrin::atspi {

namespace {

// The tags that make Qt read a text as rich text when one opens it.
constexpr std::array<std::string_view, 36> htmlTags{
    "a",  "b",  "big", "body", "br", "center", "code", "div", "em", "font", "h1",    "h2",
    "h3", "h4", "h5",  "h6",   "head", "hr",   "html", "i",   "img", "li", "nobr", "ol",
    "p",  "pre", "qt", "s",    "small", "span", "strong", "sub", "sup", "table", "tt", "u"};

// Tags after which the text reads as a new line, so as a space here.
constexpr std::array<std::string_view, 8> breakingTags{"br", "p", "div", "li", "tr", "td", "h1", "hr"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lowered(std::string_view text) {
  std::string lower(text);
  // The parameter is an unsigned char because std::tolower is undefined for negative values, which
  // the bytes of UTF-8 text can be where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The name of the tag whose text (between "<" and ">") is `inside`,
// lower-cased, without a leading "/".
std::string tagName(std::string_view inside) {
  if (inside.starts_with('/')) inside.remove_prefix(1);
  // The name ends at a blank or a slash, so "a href='x'" gives "a", and both "br/" and "/BR" give
  // "br".
  const auto end = std::find_if(inside.begin(), inside.end(), [](char c) { return isBlank(c) || c == '/'; });
  return lowered(inside.substr(0, static_cast<std::size_t>(end - inside.begin())));
}

bool startsWithHtmlTag(std::string_view text) {
  const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
  text.remove_prefix(static_cast<std::size_t>(first - text.begin()));
  if (!text.starts_with('<')) return false;
  const std::size_t close = text.find('>');
  if (close == std::string_view::npos) return false;
  const std::string_view inside = text.substr(1, close - 1);
  if (lowered(inside).starts_with("!doctype")) return true;
  return std::find(htmlTags.begin(), htmlTags.end(), tagName(inside)) != htmlTags.end();
}

// The character a reference ("amp", "#233", "#xE9") stands for; empty
// when it is none we know, and the reference then stays as written.
std::string referenced(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 6> named{
      {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}}};
  for (const auto& [known, character] : named) {
    if (name == known) return std::string(character);
  }
  if (!name.starts_with('#')) return {};
  name.remove_prefix(1);
  int base = 10;
  if (name.starts_with('x') || name.starts_with('X')) {
    name.remove_prefix(1);
    base = 16;
  }
  std::uint32_t code = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), code, base);
  // Parsing must use up every digit, so "#12a" is refused, as are an overflowing number, zero,
  // surrogates and values past the Unicode range.
  if (error != std::errc() || end != name.data() + name.size() || code == 0 || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    return {};
  }
  std::u16string units;
  if (code >= 0x10000) {
    code -= 0x10000;
    // Code points above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
    // 0xD83D and 0xDE00.
    units = {static_cast<char16_t>(0xD800 + (code >> 10)), static_cast<char16_t>(0xDC00 + (code & 0x3FF))};
  } else {
    units = {static_cast<char16_t>(code)};
  }
  return utf8FromUtf16(units);
}

}  // namespace

std::string withoutMarkup(const std::string& text) {
  if (!startsWithHtmlTag(text)) return text;
  std::string plain;
  plain.reserve(text.size());
  const std::string_view rest(text);
  for (std::size_t i = 0; i < rest.size();) {
    if (rest[i] == '<') {
      const std::size_t close = rest.find('>', i);
      if (close == std::string_view::npos) {
        // An unclosed "<" starts no tag, so the rest is kept as written, with its references
        // undecoded.
        plain += rest.substr(i);
        break;
      }
      const std::string name = tagName(rest.substr(i + 1, close - i - 1));
      // Opening and closing tags both add a space, so "<p>One</p><p>Two</p>" becomes " One  Two "
      // before collapsing, while "<b>Sa</b>ve" stays one word.
      if (std::find(breakingTags.begin(), breakingTags.end(), name) != breakingTags.end()) plain += ' ';
      i = close + 1;
    } else if (rest[i] == '&') {
      const std::size_t semicolon = rest.find(';', i);
      const std::string character =
          semicolon == std::string_view::npos ? std::string() : referenced(rest.substr(i + 1, semicolon - i - 1));
      if (character.empty()) {
        // Only the "&" is copied, so scanning resumes right behind it and a tag before the distant
        // semicolon is still dropped.
        plain += rest[i++];
      } else {
        // Decoded text is not scanned again, so "&lt;b&gt;" ends up as a visible "<b>".
        plain += character;
        i = semicolon + 1;
      }
    } else {
      plain += isBlank(rest[i]) ? ' ' : rest[i];
      ++i;
    }
  }
  std::string collapsed;
  collapsed.reserve(plain.size());
  for (const char c : plain) {
    // A space is skipped at the start or after another space, which leaves at most one at the end
    // for the last step to remove.
    if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += c;
  }
  if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return collapsed;
}

}  // namespace tavrin::atspi
