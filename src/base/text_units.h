// Text as a person sees it: user-perceived characters (extended grapheme
// clusters), case tests and mappings, conversion between UTF-8 and UTF-16, and
// canonical equivalence. Everything here is ICU underneath, with the root
// locale, so the answers do not depend on where the machine is.
//
// Ill-formed UTF-8 never stops the work: converting it gives one U+FFFD per
// maximal ill-formed subsequence, and the character functions on UTF-8 read
// each such subsequence as a U+FFFD in its place.
//
// ICU addresses at most 2^31 - 1 units of text at once. In longer text, what
// lies past that point is taken as one last character, and the case mapping
// and NFC return such text unchanged.
//
// Threading: any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// U+FFFD replaces each maximal ill-formed subsequence (the usual practice).
std::u16string utf16FromUtf8(std::string_view text);
// U+FFFD replaces each unpaired surrogate.
std::string utf8FromUtf16(std::u16string_view text);

// Calls `visit` with each character of `text` in order, as a view into it.
// CR LF is one character, LF CR two. `visit` may break other text itself.
void forEachCharacter(std::u16string_view text, const std::function<void(std::u16string_view)>& visit);
// The same characters gathered, for short text.
std::vector<std::u16string_view> characters(std::u16string_view text);

std::size_t characterCount(std::string_view text);
// The first `n` characters of `text`, as its own bytes (ill-formed ones
// included); the whole text when it has no more than `n`. Never splits a
// character.
std::string cutToCharacters(std::string_view text, std::size_t n);

// Unicode's full lowercase mapping: "İ" (U+0130) becomes "i" + U+0307.
std::u16string lowercased(std::u16string_view text);

// Canonical composition (NFC); ill-formed bytes pass through as they are.
std::string normalizedNfc(std::string_view text);
// Whether the two texts are canonically equivalent: "é" precomposed equals
// e + U+0301.
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace tavrin
