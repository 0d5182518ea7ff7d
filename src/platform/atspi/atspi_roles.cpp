// The role table of the AX view over AT-SPI.
#include "platform/atspi/atspi_roles.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace tavrin::atspi {

namespace {

// Roles whose AX role needs nothing but the role.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 18> plainRoles{{
    {role::pushButton, "AXButton"},
    {role::pushButtonMenu, "AXMenuButton"},
    {role::toggleButton, "AXCheckBox"},
    {role::checkBox, "AXCheckBox"},
    {role::radioButton, "AXRadioButton"},
    {role::passwordText, "AXTextField"},
    // A document made of paragraphs (LibreOffice's), read as one text.
    {role::documentText, "AXTextArea"},
    {role::link, "AXLink"},
    {role::slider, "AXSlider"},
    {role::pageTab, "AXTab"},
    {role::tableCell, "AXCell"},
    {role::treeItem, "AXCell"},
    {role::menuBar, "AXMenuBar"},
    {role::popupMenu, "AXMenu"},
    {role::frame, "AXWindow"},
    {role::window, "AXWindow"},
    {role::dialog, "AXWindow"},
    {role::application, "AXApplication"},
}};

constexpr std::array<std::uint32_t, 6> windowRoles{role::frame,  role::window,      role::dialog,
                                                   role::alert, role::fileChooser, role::colorChooser};

bool isWindowRole(std::uint32_t atspiRole) {
  return std::find(windowRoles.begin(), windowRoles.end(), atspiRole) != windowRoles.end();
}

bool isMenuItemRole(std::uint32_t atspiRole) {
  return atspiRole == role::menuItem || atspiRole == role::checkMenuItem || atspiRole == role::radioMenuItem ||
         atspiRole == role::tearoffMenuItem;
}

}  // namespace

States statesFrom(GVariant* words) {
  if (words == nullptr || !g_variant_is_of_type(words, G_VARIANT_TYPE("au"))) return 0;
  States states = 0;
  const gsize count = std::min<gsize>(g_variant_n_children(words), 2);
  for (gsize i = 0; i < count; ++i) {
    guint32 word = 0;
    g_variant_get_child(words, i, "u", &word);
    states |= States(word) << (32 * i);
  }
  return states;
}

std::string_view axRole(std::uint32_t atspiRole, const RoleContext& context) {
  const bool inMenuBar = context.parentRole == role::menuBar;
  // GTK gives a menu item with a submenu the role "menu": in the menu bar it
  // is a title, inside a menu an item with children, elsewhere a menu.
  if (atspiRole == role::menu) {
    if (inMenuBar) return "AXMenuBarItem";
    if (context.parentRole && (*context.parentRole == role::menu || isMenuItemRole(*context.parentRole) ||
                               *context.parentRole == role::popupMenu)) {
      return "AXMenuItem";
    }
    return "AXMenu";
  }
  if (isMenuItemRole(atspiRole)) return inMenuBar ? "AXMenuBarItem" : "AXMenuItem";
  if (atspiRole == role::text || atspiRole == role::entry) {
    return has(context.states, state::multiLine) ? "AXTextArea" : "AXTextField";
  }
  // A spin button one types into is read as the field it is, its number as
  // its value; one that only steps is a stepper.
  if (atspiRole == role::spinButton) return has(context.states, state::editable) ? "AXTextField" : "AXIncrementor";
  if (atspiRole == role::comboBox) {
    const bool editable = context.hasEditableChild || has(context.states, state::editable);
    return editable ? "AXComboBox" : "AXPopUpButton";
  }
  auto found = std::find_if(plainRoles.begin(), plainRoles.end(), [&](const auto& row) { return row.first == atspiRole; });
  if (found != plainRoles.end()) return found->second;
  if (isWindowRole(atspiRole)) return "AXWindow";
  return "AXUnknown";
}

bool roleDependsOnParent(std::uint32_t atspiRole) { return atspiRole == role::menu || isMenuItemRole(atspiRole); }

std::uint32_t interfacesFrom(GVariant* names) {
  if (names == nullptr || !g_variant_is_of_type(names, G_VARIANT_TYPE("as"))) return 0;
  constexpr std::array<std::pair<const char*, std::uint32_t>, 7> known{{
      {"org.a11y.atspi.Action", interface::action},
      {"org.a11y.atspi.Component", interface::component},
      {"org.a11y.atspi.Text", interface::text},
      {"org.a11y.atspi.Value", interface::value},
      {"org.a11y.atspi.Selection", interface::selection},
      {"org.a11y.atspi.Table", interface::table},
      {"org.a11y.atspi.EditableText", interface::editableText},
  }};
  std::uint32_t bits = 0;
  GVariantIter iter;
  g_variant_iter_init(&iter, names);
  const gchar* name = nullptr;
  while (g_variant_iter_next(&iter, "&s", &name)) {
    for (const auto& [known_name, bit] : known) {
      if (std::strcmp(name, known_name) == 0) bits |= bit;
    }
  }
  return bits;
}

}  // namespace tavrin::atspi
