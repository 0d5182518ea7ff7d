// The keyboard map on a private headless desktop: every key the core presses
// by name is on it, and keys bound for typing show in the server's map while
// bound and leave it exactly as it was once given back (checked with xmodmap
// and xkbcomp, never with our own reading).
#include <algorithm>
#include <string>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "input/key_tables.h"
#include "platform/linux/linux_key_symbols.h"
#include "platform/x11/x11_keymap.h"
#include "support/command_output.h"

namespace tavrin {
namespace {

using testing::commandOutput;

std::string xkbDump() { return commandOutput("xkbcomp -xkb \"$DISPLAY\" - 2>/dev/null"); }

// What xmodmap lists on one keycode ("Eacute NoSymbol Eacute"); empty for none.
std::string keysymsOn(unsigned keycode) {
  std::string all = commandOutput("xmodmap -pke");
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "keycode %3u =", keycode);
  auto at = all.find(prefix);
  if (at == std::string::npos) return "(no such keycode)";
  std::string line = all.substr(at + std::string(prefix).size(), all.find('\n', at) - at - std::string(prefix).size());
  return line.empty() ? line : line.substr(1);
}

TEST(X11Keymap, EveryNamedKeyIsOnTheKeyboardWithoutShift) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/headless-desktop.sh";
  auto keymap = x11::Keymap::read();
  ASSERT_TRUE(keymap);
  for (const auto& row : keyCodes) {
    auto keysym = keysymOfVirtualKey(row.value);
    ASSERT_TRUE(keysym) << "no keysym for \"" << row.name << "\"";
    auto stroke = keymap->strokeFor(*keysym);
    ASSERT_TRUE(stroke) << "\"" << row.name << "\" is not on the keyboard";
    EXPECT_FALSE(stroke->shift) << row.name;
  }
}

TEST(X11Keymap, BoundSpareKeysShowInTheServersMapAndAreGivenBackExactly) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/headless-desktop.sh";
  const std::string before = xkbDump();
  const std::string xmodmapBefore = commandOutput("xmodmap -pke");
  ASSERT_FALSE(before.empty());
  auto keymap = x11::Keymap::read();
  ASSERT_TRUE(keymap);
  const auto& spare = keymap->spareKeys();
  ASSERT_GE(spare.size(), 3u);
  // The first and last spare keys: the change spans nearly the whole keyboard.
  const x11::SpareBinding bound[] = {{spare.front(), XK_Eacute}, {spare.back(), 0x01006F22}};
  keymap->change(bound);
  // One level: Shift types the same "É", never "é".
  EXPECT_EQ(keysymsOn(spare.front()), "Eacute NoSymbol Eacute");
  EXPECT_EQ(keysymsOn(spare.back()), "U6F22 NoSymbol U6F22");
  EXPECT_EQ(keysymsOn(spare[1]), "");

  const x11::SpareBinding given[] = {{spare.front(), NoSymbol}, {spare.back(), NoSymbol}};
  keymap->change(given);
  EXPECT_EQ(commandOutput("xmodmap -pke"), xmodmapBefore);
  EXPECT_EQ(xkbDump(), before);
}

// A key bound by an earlier read's change is still taken as a spare key,
// typing nothing on the map, while it holds what was bound; once another
// client puts something else there, it is the map's.
TEST(X11Keymap, AReadAfterABindingTellsKeysStillBoundFromKeysTakenBack) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/headless-desktop.sh";
  const std::string xmodmapBefore = commandOutput("xmodmap -pke");
  auto first = x11::Keymap::read();
  ASSERT_TRUE(first);
  ASSERT_GE(first->spareKeys().size(), 2u);
  const unsigned kept = first->spareKeys().front(), taken = first->spareKeys().back();
  const x11::SpareBinding bound[] = {{kept, XK_Eacute}, {taken, XK_ssharp}};
  first->change(bound);
  commandOutput("xmodmap -e 'keycode " + std::to_string(taken) + " = F13'");

  auto again = x11::Keymap::read(bound, &*first);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->stillBound(kept));
  EXPECT_NE(std::find(again->spareKeys().begin(), again->spareKeys().end(), kept), again->spareKeys().end());
  EXPECT_FALSE(again->strokeFor(XK_Eacute)) << "a bound key types nothing of the map's own";
  EXPECT_FALSE(again->stillBound(taken));
  EXPECT_EQ(std::find(again->spareKeys().begin(), again->spareKeys().end(), taken), again->spareKeys().end());
  ASSERT_TRUE(again->strokeFor(XK_F13));
  EXPECT_EQ(again->strokeFor(XK_F13)->keycode, taken);

  const x11::SpareBinding given[] = {{kept, NoSymbol}};
  again->change(given);
  commandOutput("xmodmap -e 'keycode " + std::to_string(taken) + " ='");
  EXPECT_EQ(commandOutput("xmodmap -pke"), xmodmapBefore);
}

}  // namespace
}  // namespace tavrin
