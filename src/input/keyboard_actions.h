// The keyboard actions behind `key` and `type`: timed sequences of synthetic
// key events, pressing keys by name and typing text as Unicode strings.
// Runs on the request queue and holds it for the whole sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events.h"

namespace tavrin {

// Presses a key by name (see keyCodes), or types any other single character
// as Unicode ("#", "A", "é"), with the modifiers held either way. Repeats 1
// to 20 times (the count is bounded to that), with a pause after each. A key
// that is neither a name nor one character is refused with a HelperError
// before anything is posted.
void pressKey(const std::string& key, const std::vector<std::string>& modifiers, std::int64_t repeatCount);

// Types UTF-16 text in chunks of 16 units, each a key-down and key-up of key
// code 0 carrying the chunk. Chunks are cut by count alone, so a surrogate
// pair may straddle two.
void typeUnicode(std::u16string_view text, EventFlags modifiers = 0);

// Types UTF-8 text character by character: line breaks (LF, CR or CR LF)
// press enter and tabs press tab; the text between them is typed as Unicode.
// Ill-formed UTF-8 is typed as U+FFFD.
void typeText(const std::string& text);

}  // namespace tavrin
