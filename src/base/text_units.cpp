// User-perceived characters, case and canonical equivalence, through ICU.
#include "base/text_units.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace tavrin {

namespace {

// ICU's offsets are 32-bit.
constexpr std::size_t icuReach = std::numeric_limits<std::int32_t>::max();

// NOTE: making a break iterator loads its rules, which costs ten times as much
// as copying one, so each thread keeps one to copy. Every walk over a text
// breaks it with a copy of its own, so a walk may run inside another (typing
// text presses keys whose names are broken too). Null only when ICU could not
// make it (out of memory); the walks then step by code point.
std::unique_ptr<icu::BreakIterator> characterBreaks() {
  thread_local const std::unique_ptr<icu::BreakIterator> prototype = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return std::unique_ptr<icu::BreakIterator>(prototype ? prototype->clone() : nullptr);
}

// A UText over the first `icuReach` units of a string, closed on scope exit.
class OpenedText {
 public:
  explicit OpenedText(std::string_view text) {
    utext_openUTF8(&text_, text.data(), static_cast<std::int64_t>(std::min(text.size(), icuReach)), &status_);
  }
  explicit OpenedText(std::u16string_view text) {
    utext_openUChars(&text_, text.data(), static_cast<std::int64_t>(std::min(text.size(), icuReach)), &status_);
  }
  ~OpenedText() { utext_close(&text_); }
  OpenedText(const OpenedText&) = delete;
  OpenedText& operator=(const OpenedText&) = delete;

  UText* get() { return U_SUCCESS(status_) ? &text_ : nullptr; }

 private:
  UText text_ = UTEXT_INITIALIZER;
  UErrorCode status_ = U_ZERO_ERROR;
};

// Calls `onEnd` with the offset at which each character of `text` ends, in
// order, until it returns false.
template <class Text, class OnEnd>
void walkCharacters(Text text, OnEnd onEnd) {
  OpenedText opened(text);
  std::unique_ptr<icu::BreakIterator> breaks = characterBreaks();
  std::size_t reached = 0;
  if (UText* ut = opened.get(); ut != nullptr && breaks != nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    breaks->setText(ut, status);
    for (std::int32_t end = U_SUCCESS(status) ? breaks->next() : icu::BreakIterator::DONE;
         end != icu::BreakIterator::DONE; end = breaks->next()) {
      reached = static_cast<std::size_t>(end);
      if (!onEnd(reached)) return;
    }
  } else if (ut != nullptr) {
    while (utext_next32(ut) != U_SENTINEL) {
      reached = static_cast<std::size_t>(utext_getNativeIndex(ut));
      if (!onEnd(reached)) return;
    }
  }
  // What ICU could not reach (or not read at all) is one last character.
  if (reached < text.size()) onEnd(text.size());
}

// A read-only ICU view of the text; empty when the text is beyond ICU's reach.
icu::UnicodeString aliasOf(std::u16string_view text) {
  if (text.size() > icuReach) return {};
  return icu::UnicodeString(false, text.data(), static_cast<std::int32_t>(text.size()));
}

std::u16string unitsOf(const icu::UnicodeString& text) {
  return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

}  // namespace

std::u16string utf16FromUtf8(std::string_view text) {
  std::u16string units;
  // Never more units than bytes.
  units.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  for (std::size_t i = 0; i < length;) {
    if (bytes[i] < 0x80) {
      units.push_back(bytes[i++]);
      continue;
    }
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    if (U_IS_BMP(c)) {
      units.push_back(static_cast<char16_t>(c));
    } else {
      units.push_back(U16_LEAD(c));
      units.push_back(U16_TRAIL(c));
    }
  }
  return units;
}

std::string utf8FromUtf16(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  const std::size_t length = text.size();
  for (std::size_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT_OR_FFFD(text.data(), i, length, c);
    char encoded[U8_MAX_LENGTH];
    std::size_t used = 0;
    U8_APPEND_UNSAFE(encoded, used, c);
    bytes.append(encoded, used);
  }
  return bytes;
}

void forEachCharacter(std::u16string_view text, const std::function<void(std::u16string_view)>& visit) {
  std::size_t start = 0;
  walkCharacters(text, [&](std::size_t end) {
    visit(text.substr(start, end - start));
    start = end;
    return true;
  });
}

std::vector<std::u16string_view> characters(std::u16string_view text) {
  std::vector<std::u16string_view> found;
  forEachCharacter(text, [&](std::u16string_view character) { found.push_back(character); });
  return found;
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  walkCharacters(text, [&](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string cutToCharacters(std::string_view text, std::size_t n) {
  std::size_t kept = 0;
  std::size_t end = 0;
  if (n > 0) {
    walkCharacters(text, [&](std::size_t characterEnd) {
      end = characterEnd;
      return ++kept < n;
    });
  }
  return std::string(text.substr(0, end));
}

std::u16string lowercased(std::u16string_view text) {
  if (text.size() > icuReach) return std::u16string(text);
  icu::UnicodeString mapped = aliasOf(text);
  return unitsOf(mapped.toLower(icu::Locale::getRoot()));
}

std::string normalizedNfc(std::string_view text) {
  if (text.size() > icuReach) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
  if (U_FAILURE(status) || nfc->isNormalizedUTF8(piece, status) || U_FAILURE(status)) return std::string(text);
  std::string composed;
  icu::StringByteSink<std::string> sink(&composed, static_cast<std::int32_t>(text.size()));
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  return U_SUCCESS(status) ? composed : std::string(text);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  return a == b || normalizedNfc(a) == normalizedNfc(b);
}

}  // namespace tavrin
