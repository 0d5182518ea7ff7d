// Pressing keys and typing text with synthetic key events.
#include "input/keyboard_actions.h"

#include <algorithm>
#include <optional>

#include "base/helper_error.h"
#include "base/text_units.h"
#include "input/event_posting.h"
#include "input/key_tables.h"

namespace tavrin {

namespace {

constexpr std::size_t chunkUnits = 16;
constexpr std::int64_t mostRepeats = 20;

void pressCode(std::uint16_t code, EventFlags modifiers) {
  postKeyboardEvent(code, true, modifiers);
  pause(15000);
  postKeyboardEvent(code, false, modifiers);
  pause(15000);
}

}  // namespace

// A character that is no key name ("!", "A", "é") is typed as itself, not
// pressed as the key a US keyboard has for it: on another layout that key
// types something else, and only the backend knows which key and level type
// the character there.
void pressKey(const std::string& key, const std::vector<std::string>& modifiers, std::int64_t repeatCount) {
  const EventFlags eventFlags = flags(modifiers);
  const std::int64_t times = std::clamp<std::int64_t>(repeatCount, 1, mostRepeats);

  const std::optional<std::uint16_t> code = keyCodes.find(key);
  std::u16string character;
  if (!code) {
    character = utf16FromUtf8(key);
    if (characters(character).size() != 1) throw HelperError("\"" + key + "\" is not a key Tavrin can press.");
  }
  for (std::int64_t i = 0; i < times; ++i) {
    if (code) {
      pressCode(*code, eventFlags);
    } else {
      typeUnicode(character, eventFlags);
    }
    pause(30000);
  }
}

void typeUnicode(std::u16string_view text, EventFlags modifiers) {
  std::u16string chunk;
  for (std::size_t start = 0; start < text.size(); start += chunkUnits) {
    chunk.assign(text.substr(start, chunkUnits));
    postKeyboardEvent(0, true, modifiers, chunk);
    postKeyboardEvent(0, false, modifiers, chunk);
    pause(12000);
  }
}

void typeText(const std::string& text) {
  const std::u16string units = utf16FromUtf8(text);
  // Characters not pressed as keys lie back to back between the presses, so
  // the pending text is a span of `units`.
  std::size_t pendingStart = 0;
  std::size_t pendingEnd = 0;
  auto typePending = [&] {
    if (pendingEnd == pendingStart) return;
    typeUnicode(std::u16string_view(units).substr(pendingStart, pendingEnd - pendingStart));
  };
  forEachCharacter(units, [&](std::u16string_view character) {
    const std::size_t end = static_cast<std::size_t>(character.data() - units.data()) + character.size();
    const char* key = nullptr;
    if (character == u"\n" || character == u"\r" || character == u"\r\n") key = "enter";
    else if (character == u"\t") key = "tab";
    if (key == nullptr) {
      pendingEnd = end;
      return;
    }
    typePending();
    pressKey(key, {}, 1);
    pendingStart = pendingEnd = end;
  });
  typePending();
}

}  // namespace tavrin
