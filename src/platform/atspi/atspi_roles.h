// The AX view of AT-SPI elements: AT-SPI roles and states, and the AX role an
// element takes from them. See docs/linux-desktop.md, "Accessibility", for
// the table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <glib.h>

namespace tavrin::atspi {

// AT-SPI role numbers (AtspiRole) this backend tells apart.
namespace role {
inline constexpr std::uint32_t alert = 2;
inline constexpr std::uint32_t checkBox = 7;
inline constexpr std::uint32_t checkMenuItem = 8;
inline constexpr std::uint32_t colorChooser = 9;
inline constexpr std::uint32_t comboBox = 11;
inline constexpr std::uint32_t dialog = 16;
inline constexpr std::uint32_t fileChooser = 19;
inline constexpr std::uint32_t frame = 23;
inline constexpr std::uint32_t menu = 33;
inline constexpr std::uint32_t menuBar = 34;
inline constexpr std::uint32_t menuItem = 35;
inline constexpr std::uint32_t pageTab = 37;
inline constexpr std::uint32_t passwordText = 40;
inline constexpr std::uint32_t popupMenu = 41;
inline constexpr std::uint32_t pushButton = 43;
inline constexpr std::uint32_t radioButton = 44;
inline constexpr std::uint32_t radioMenuItem = 45;
inline constexpr std::uint32_t rootPane = 46;
inline constexpr std::uint32_t slider = 51;
inline constexpr std::uint32_t spinButton = 52;
inline constexpr std::uint32_t tableCell = 56;
inline constexpr std::uint32_t tearoffMenuItem = 59;
inline constexpr std::uint32_t text = 61;
inline constexpr std::uint32_t toggleButton = 62;
inline constexpr std::uint32_t window = 69;
inline constexpr std::uint32_t application = 75;
inline constexpr std::uint32_t entry = 79;
inline constexpr std::uint32_t link = 88;
inline constexpr std::uint32_t treeItem = 91;
inline constexpr std::uint32_t documentText = 94;
inline constexpr std::uint32_t documentWeb = 95;
inline constexpr std::uint32_t pushButtonMenu = 129;
}  // namespace role

// AT-SPI state numbers (AtspiStateType): bit n of the state set.
namespace state {
inline constexpr int checked = 4;
inline constexpr int editable = 7;
inline constexpr int enabled = 8;
inline constexpr int expandable = 9;
inline constexpr int expanded = 10;
inline constexpr int focused = 12;
inline constexpr int multiLine = 17;
inline constexpr int pressed = 20;
inline constexpr int selected = 23;
inline constexpr int sensitive = 24;
inline constexpr int showing = 25;
inline constexpr int visible = 30;
inline constexpr int managesDescendants = 31;
inline constexpr int indeterminate = 32;
inline constexpr int hasPopup = 42;
}  // namespace state

using States = std::uint64_t;

inline bool has(States states, int state) { return (states >> state) & 1U; }

// A menu item that can be chosen: a plain, check or radio menu item.
inline bool isMenuEntry(std::uint32_t atspiRole) {
  return atspiRole == role::menuItem || atspiRole == role::checkMenuItem || atspiRole == role::radioMenuItem;
}

// A state set as AT-SPI sends it (`au`: two 32-bit words, low word first);
// anything else is the empty set.
States statesFrom(GVariant* words);

// What the AX role of an element depends on besides its own role.
struct RoleContext {
  States states = 0;
  std::optional<std::uint32_t> parentRole;  // absent when unknown
  bool hasEditableChild = false;            // for combo boxes: an entry inside
};

// The AX role ("AXButton", ...) of an element; "AXUnknown" for the roles the
// core has no use for.
std::string_view axRole(std::uint32_t atspiRole, const RoleContext& context);
// Whether that AX role depends on the parent's role (menus and menu items).
bool roleDependsOnParent(std::uint32_t atspiRole);

// Interfaces an element offers, as bits.
namespace interface {
inline constexpr std::uint32_t action = 1U << 0;
inline constexpr std::uint32_t component = 1U << 1;
inline constexpr std::uint32_t text = 1U << 2;
inline constexpr std::uint32_t value = 1U << 3;
inline constexpr std::uint32_t selection = 1U << 4;
inline constexpr std::uint32_t table = 1U << 5;
inline constexpr std::uint32_t editableText = 1U << 6;
}  // namespace interface

// The bits of the interface names in `names` (`as`).
std::uint32_t interfacesFrom(GVariant* names);

}  // namespace tavrin::atspi
