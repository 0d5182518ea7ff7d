// The AX view over AT-SPI: the role an element takes from its own role, its
// states and its parent, and the state and interface sets as AT-SPI sends them.
#include <gtest/gtest.h>

#include "platform/atspi/atspi_roles.h"

namespace tavrin::atspi {
namespace {

// The cast comes before the shift because a state may lie past bit 31: state::indeterminate is bit
// 0 of the second word, so bit 32, which a shifted int could not hold.
constexpr States bit(int state) { return States(1) << state; }

// An empty parent role means that the parent is unknown, which is not the same as a parent of some
// other kind.
RoleContext plain() { return {0, std::nullopt, false}; }
RoleContext with(States states) { return {states, std::nullopt, false}; }
RoleContext under(std::uint32_t parentRole) { return {0, parentRole, false}; }

TEST(AtspiRoles, RoleTable) {
  struct Row {
    const char* name;
    std::uint32_t role;
    RoleContext context;
    std::string_view expected;
  };
  // Several roles come more than once because the context decides. A menu is an AXMenuBarItem
  // under a menu bar, an AXMenuItem under another menu, and an AXMenu under a frame or an unknown
  // parent. A combo box is an AXComboBox if it holds an entry or is editable, and an AXPopUpButton
  // otherwise.
  const Row rows[] = {
      {"push button", role::pushButton, plain(), "AXButton"},
      {"toggle button", role::toggleButton, plain(), "AXCheckBox"},
      {"check box", role::checkBox, plain(), "AXCheckBox"},
      {"radio button", role::radioButton, plain(), "AXRadioButton"},
      {"single-line text", role::text, with(bit(state::editable)), "AXTextField"},
      {"multi-line text", role::text, with(bit(state::multiLine)), "AXTextArea"},
      {"multi-line entry", role::entry, with(bit(state::multiLine)), "AXTextArea"},
      {"password", role::passwordText, plain(), "AXTextField"},
      {"combo box with an entry", role::comboBox, {0, std::nullopt, true}, "AXComboBox"},
      {"editable combo box", role::comboBox, with(bit(state::editable)), "AXComboBox"},
      {"combo box choosing only", role::comboBox, plain(), "AXPopUpButton"},
      {"link", role::link, plain(), "AXLink"},
      {"slider", role::slider, plain(), "AXSlider"},
      {"spin button that only steps", role::spinButton, plain(), "AXIncrementor"},
      {"spin button one types into", role::spinButton, with(bit(state::editable)), "AXTextField"},
      {"page tab", role::pageTab, plain(), "AXTab"},
      {"table cell", role::tableCell, plain(), "AXCell"},
      {"menu bar", role::menuBar, plain(), "AXMenuBar"},
      {"menu item in the menu bar", role::menuItem, under(role::menuBar), "AXMenuBarItem"},
      {"submenu title in the menu bar", role::menu, under(role::menuBar), "AXMenuBarItem"},
      {"submenu title inside a menu", role::menu, under(role::menu), "AXMenuItem"},
      {"menu standing alone", role::menu, under(role::frame), "AXMenu"},
      {"menu of unknown parent", role::menu, plain(), "AXMenu"},
      {"menu item", role::menuItem, under(role::menu), "AXMenuItem"},
      {"check menu item", role::checkMenuItem, under(role::menu), "AXMenuItem"},
      {"radio menu item", role::radioMenuItem, under(role::menu), "AXMenuItem"},
      {"frame", role::frame, plain(), "AXWindow"},
      {"dialog", role::dialog, plain(), "AXWindow"},
      {"alert", role::alert, plain(), "AXWindow"},
      {"label", 29, plain(), "AXUnknown"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(axRole(row.role, row.context), row.expected);
  }
}

TEST(AtspiRoles, TheToplevelKindsAreWindows) {
  for (std::uint32_t r : {role::frame, role::window, role::dialog, role::alert, role::fileChooser}) {
    EXPECT_EQ(axRole(r, plain()), "AXWindow") << r;
  }
  // The counterpart: an application and a popup menu can also stand at the top of a tree or of the
  // screen, yet must not pass for windows.
  for (std::uint32_t r : {role::menu, role::pushButton, role::application, role::popupMenu}) {
    EXPECT_NE(axRole(r, plain()), "AXWindow") << r;
  }
}

TEST(AtspiRoles, StateSetsHoldBothWords) {
  // 0x01000110 sets bits 4, 8 and 24, the states checked, enabled and sensitive. The @u makes the
  // array one of unsigned words; plain numbers would be read as signed. The parsed value starts
  // out floating, so sinking it gives the one reference that the unref below releases.
  GVariant* words = g_variant_ref_sink(g_variant_new_parsed("[@u 0x01000110, 0x1]"));
  const States states = statesFrom(words);
  EXPECT_TRUE(has(states, state::checked));
  EXPECT_TRUE(has(states, state::enabled));
  EXPECT_TRUE(has(states, state::sensitive));
  EXPECT_TRUE(has(states, state::indeterminate));  // bit 0 of the second word
  EXPECT_FALSE(has(states, state::focused));
  g_variant_unref(words);

  // Signed words are not the type a state set is sent in. They must give the empty set, as null
  // does, and not be read as bits.
  GVariant* wrong = g_variant_ref_sink(g_variant_new_parsed("[@i 1, 2]"));
  EXPECT_EQ(statesFrom(wrong), 0U);
  g_variant_unref(wrong);
  EXPECT_EQ(statesFrom(nullptr), 0U);
}

TEST(AtspiRoles, InterfacesByName) {
  GVariant* names = g_variant_ref_sink(g_variant_new_parsed(
      "['org.a11y.atspi.Accessible', 'org.a11y.atspi.Action', 'org.a11y.atspi.Text', 'org.a11y.atspi.Collection']"));
  // The names of Accessible and Collection add no bit. The exact comparison would show it if they
  // did.
  EXPECT_EQ(interfacesFrom(names), interface::action | interface::text);
  g_variant_unref(names);
}

}  // namespace
}  // namespace tavrin::atspi
