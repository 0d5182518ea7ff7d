// The key tables, pressing keys and typing text, on the simulated desktop:
// each action's whole story of events and pauses compared at once.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/helper_error.h"
#include "input/event_posting.h"
#include "input/key_tables.h"
#include "input/keyboard_actions.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

// The story of one press of a key code, and of one typed chunk (its text as
// the story shows it).
std::string pressed(int code, const char* flags) {
  // One press is four story lines: key down, 15000 pause, key up, 15000 pause. `rest` is shared
  // because both events must carry the same code, flags and user value. Flags are compared as
  // text, so callers spell them as the story prints them, such as "0x20000".
  const std::string rest = " key " + std::to_string(code) + " flags " + flags + " user 0x54617672696e\n";
  return "post keyDown" + rest + "sleep 15000\npost keyUp" + rest + "sleep 15000\n";
}
std::string typed(const char* text, const char* flags) {
  const std::string rest = std::string(" key 0 text \"") + text + "\" flags " + flags + " user 0x54617672696e\n";
  return "post keyDown" + rest + "post keyUp" + rest + "sleep 12000\n";
}
// A count of zero or less gives an empty story.
std::string repeated(const std::string& story, std::int64_t times) {
  std::string all;
  for (std::int64_t i = 0; i < times; ++i) all += story;
  return all;
}
// The extra pause that ends each repeat in pressKey, on top of those inside the press itself.
// typeText shows it after line breaks and tabs but not after typed chunks.
const std::string keyDone = "sleep 30000\n";

// Lookup is exact: "enter" gives 36, while "Enter", "enter " and "return" give nothing. The
// missing "A" matters to pressKey, which types a capital as text because no key has that name.
TEST(KeyTables, HoldTheUsLayout) {
  // The total catches an entry added or lost that the sample rows do not name.
  EXPECT_EQ(keyCodes.size(), 78u);
  struct {
    const char* name;
    // Optional because 0 is a real code, that of "a", and so cannot stand for a name that is not
    // found.
    std::optional<std::uint16_t> code;
  } codes[] = {
      {"a", 0},         {"b", 11},     {"5", 23},     {"enter", 36},     {"\\", 42},    {"`", 50},
      {"backspace", 51}, {"escape", 53}, {"control", 59}, {"pagedown", 121}, {"insert", 114}, {"f1", 122},
      {"f12", 111},
      {"Enter", std::nullopt}, {"A", std::nullopt}, {"F1", std::nullopt}, {"", std::nullopt},
      {"return", std::nullopt}, {"enter ", std::nullopt},
  };
  for (const auto& row : codes) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(keyCodes.find(row.name), row.code);
  }
}

// The story is written out in full instead of through typed() and keyDone, so this check still
// holds if one of those helpers is wrong.
TEST(PressKey, ACapitalLetterIsTypedAsItself) {
  SimSession session;
  pressKey("A", {}, 1);
  EXPECT_EQ(session.desktop.story().text(),
            "post keyDown key 0 text \"A\" flags 0x0 user 0x54617672696e\n"
            "post keyUp key 0 text \"A\" flags 0x0 user 0x54617672696e\n"
            "sleep 12000\n"
            "sleep 30000\n");
}

// Key names are pressed by code; every other character is typed as itself
// with the request's modifiers, since the key a US keyboard has for "#" or
// "A" types something else on other layouts.
TEST(PressKey, KeysResolveToACodeOrAUnicodeCharacter) {
  struct {
    const char* name;
    const char* key;
    // Known names are combined bit by bit: command is 0x100000 and option 0x80000, so both
    // together give 0x180000. Unknown names such as "hyper", or "Shift" with a capital, add
    // nothing and raise no error. No shift is added for a capital or a symbol unless the request
    // gives it.
    std::vector<std::string> modifiers;
    // Holds the events without the closing pause, which the loop adds to every row.
    std::string story;
  } rows[] = {
      {"lowercase letter", "z", {}, pressed(6, "0x0")},
      {"key name", "enter", {}, pressed(36, "0x0")},
      {"backslash", "\\", {}, pressed(42, "0x0")},
      {"digit", "7", {}, pressed(26, "0x0")},
      {"shifted symbol", "#", {}, typed("#", "0x0")},
      {"shifted symbol with shift given", "#", {"shift"}, typed("#", "0x20000")},
      {"shifted grave accent", "~", {}, typed("~", "0x0")},
      {"double quote", "\"", {}, typed("\"", "0x0")},
      {"two modifiers", "a", {"command", "option"}, pressed(0, "0x180000")},
      {"shift given with a letter", "a", {"shift"}, pressed(0, "0x20000")},
      {"capital letter with control", "S", {"control"}, typed("S", "0x40000")},
      {"modifier names are exact", "A", {"Shift", "hyper"}, typed("A", "0x0")},
      {"the key shift itself", "shift", {"control"}, pressed(56, "0x40000")},
      {"accented letter with the request's flags", "\u00e9", {"option"}, typed("\\u00E9", "0x80000")},
      {"uppercase accented letter as it is", "\u00c9", {}, typed("\\u00C9", "0x0")},
      {"decomposed uppercase letter", "E\u0301", {}, typed("E\\u0301", "0x0")},
      {"capital dotted I as it is", "\u0130", {"command"}, typed("\\u0130", "0x100000")},
      {"titlecase letter as it is", "\u01c5", {}, typed("\\u01C5", "0x0")},
      {"emoji", "\U0001F44D\U0001F3FD", {}, typed("\\uD83D\\uDC4D\\uD83C\\uDFFD", "0x0")},
      {"CR LF is one character", "\r\n", {}, typed("\\u000D\\u000A", "0x0")},
      {"an ill-formed byte is typed as U+FFFD", "\xff", {}, typed("\\uFFFD", "0x0")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new session for each row keeps the events of earlier rows out of the story compared below.
    SimSession session;
    pressKey(row.key, row.modifiers, 1);
    EXPECT_EQ(session.desktop.story().text(), row.story + keyDone);
  }
}

// The count is clamped, not refused: 0 and -3 press once, 100 presses twenty times. Each repeat is
// a complete press with its own closing pause, so two repeats of "a" give the pauses 15000, 15000,
// 30000 twice over.
TEST(PressKey, RepeatsOneToTwentyTimesEachFollowedByAPause) {
  // The extremes show whether the count is clamped at full width. Cut to 32 bits first, the
  // largest value would become -1 and press once instead of twenty times.
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
  struct {
    const char* name;
    const char* key;
    std::int64_t repeat;
    std::int64_t times;
    std::string once;
  } rows[] = {
      {"zero", "a", 0, 1, pressed(0, "0x0")},
      {"negative", "a", -3, 1, pressed(0, "0x0")},
      {"smallest count", "a", least, 1, pressed(0, "0x0")},
      {"two", "a", 2, 2, pressed(0, "0x0")},
      {"twenty", "a", 20, 20, pressed(0, "0x0")},
      {"a hundred", "a", 100, 20, pressed(0, "0x0")},
      {"largest count", "a", most, 20, pressed(0, "0x0")},
      {"a Unicode character", "\u00e9", 3, 3, typed("\\u00E9", "0x0")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session;
    pressKey(row.key, {}, row.repeat);
    EXPECT_EQ(session.desktop.story().text(), repeated(row.once + keyDone, row.times));
  }
}

TEST(PressKey, RefusesWhatIsNeitherAKeyNorOneCharacterBeforePostingAnything) {
  struct {
    const char* name;
    std::string key;
    const char* error;
  } rows[] = {
      {"capitalised name", "Enter", "\"Enter\" is not a key Tavrin can press."},
      {"empty", "", "\"\" is not a key Tavrin can press."},
      {"two letters", "ab", "\"ab\" is not a key Tavrin can press."},
      {"two capitals", "AB", "\"AB\" is not a key Tavrin can press."},
      {"two characters, one with a mark", "e\u0301e", "\"e\u0301e\" is not a key Tavrin can press."},
      {"LF CR", "\n\r", "\"\n\r\" is not a key Tavrin can press."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session;
    try {
      pressKey(row.key, {"shift"}, 5);
      // Without this, a pressKey that quietly did nothing would pass, since the story would be
      // empty as expected.
      ADD_FAILURE() << "pressed";
    } catch (const HelperError& error) {
      EXPECT_EQ(error.description(), row.error);
    }
    // The key is checked before the first repeat, so not even a pause is recorded.
    EXPECT_EQ(session.desktop.story().text(), "");
  }
}

// Forty units go out as 16, 16 and 8, each chunk with its own down, up and pause. Characters are
// not kept whole: after fifteen letters the first half of the emoji's surrogate pair fills the
// chunk and the second half opens the next. Empty text posts nothing and does not pause.
TEST(TypeUnicode, ChunksOfSixteenUnitsByCountAlone) {
  struct {
    const char* name;
    std::u16string text;
    EventFlags flags;
    std::string story;
  } rows[] = {
      {"empty", u"", 0, ""},
      {"one unit with flags", u"x", commandFlag, typed("x", "0x100000")},
      {"sixteen units", u"abcdefghijklmnop", 0, typed("abcdefghijklmnop", "0x0")},
      {"forty units", u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", 0,
       typed("abcdefghijklmnop", "0x0") + typed("qrstuvwxyzABCDEF", "0x0") + typed("GHIJKLMN", "0x0")},
      {"a surrogate pair across two chunks", u"aaaaaaaaaaaaaaa\U0001F600b", 0,
       typed("aaaaaaaaaaaaaaa\\uD83D", "0x0") + typed("\\uDE00b", "0x0")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session;
    typeUnicode(row.text, row.flags);
    EXPECT_EQ(session.desktop.story().text(), row.story);
  }
}

TEST(TypeText, LineBreaksAndTabsArePressedAndTheRestTyped) {
  // A line break gives the same story as pressKey("enter"), whether it is written as LF, CR LF or
  // a lone CR.
  const std::string enter = pressed(36, "0x0") + keyDone;
  const std::string tab = pressed(48, "0x0") + keyDone;
  struct {
    const char* name;
    std::string text;
    // Waiting text is flushed before each break, and chunks never run across one: twenty letters,
    // a line feed and "u" give chunks of 16 and 4, then enter, then "u" in a chunk of its own.
    std::string story;
  } rows[] = {
      {"empty", "", ""},
      {"text, CR LF, text, tab, text", "ab\r\ncd\te",
       typed("ab", "0x0") + enter + typed("cd", "0x0") + tab + typed("e", "0x0")},
      {"LF CR is two line breaks", "\n\r", enter + enter},
      {"CR LF is one", "\r\n", enter},
      {"breaks only", "\t\t\n", tab + tab + enter},
      {"nothing typed after a last line break", "line\n", typed("line", "0x0") + enter},
      {"pending text longer than a chunk", "abcdefghijklmnopqrst\nu",
       typed("abcdefghijklmnop", "0x0") + typed("qrst", "0x0") + enter + typed("u", "0x0")},
      {"capitals are typed, not pressed with shift", "A#", typed("A#", "0x0")},
      {"accents, CJK and emoji", "\u00e9\u6f22\U0001F600", typed("\\u00E9\\u6F22\\uD83D\\uDE00", "0x0")},
      {"a mark after a line feed is typed on its own", "\n\u0301", enter + typed("\\u0301", "0x0")},
      {"ill-formed UTF-8 is typed as U+FFFD", "a\xff\nb\xe6\x97",
       typed("a\\uFFFD", "0x0") + enter + typed("b\\uFFFD", "0x0")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session;
    typeText(row.text);
    EXPECT_EQ(session.desktop.story().text(), row.story);
  }
}

// With no events made, only the sleeps remain. Two presses of "a" leave 15000, 15000, 30000 each;
// then "ab" leaves 12000, the line feed another 15000, 15000, 30000, and "cd" a last 12000.
TEST(KeyboardActions, EventsThatCannotBeMadeAreSkippedButEveryPauseIsKept) {
  SimSession session(R"({"eventsCanBeMade": false})"_json);
  pressKey("a", {}, 2);
  typeText("ab\ncd");
  EXPECT_EQ(session.desktop.story().text(),
            "sleep 15000\nsleep 15000\nsleep 30000\nsleep 15000\nsleep 15000\nsleep 30000\n"
            "sleep 12000\n"
            "sleep 15000\nsleep 15000\nsleep 30000\n"
            "sleep 12000\n");
}

}  // namespace
}  // namespace tavrin
