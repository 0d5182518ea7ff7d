// The role table of element collection.
#include "accessibility/role_words.h"

#include <algorithm>
#include <array>

namespace tavrin {

// The rows may stand in any order because the constructor sorts them, but 17 must match the extern
// declaration in the header, which also gives this constant external linkage.
constexpr NameTable<std::string_view, 17> roleWords{{{
    {"AXButton", "button"},
    {"AXTextField", "text field"},
    {"AXTextArea", "text area"},
    {"AXCheckBox", "checkbox"},
    {"AXRadioButton", "radio button"},
    {"AXPopUpButton", "pop-up menu"},
    {"AXComboBox", "combo box"},
    {"AXMenuButton", "menu button"},
    {"AXLink", "link"},
    {"AXSlider", "slider"},
    {"AXIncrementor", "stepper"},
    {"AXDisclosureTriangle", "disclosure"},
    {"AXMenuBarItem", "menu"},
    {"AXColorWell", "color well"},
    {"AXCell", "cell"},
    {"AXTab", "tab"},
    {"AXSegment", "segment"},
}}};

// A count larger than the rows given leaves a row with an empty name, which sorts to the front and
// stops the build here, as does a repeated role.
static_assert(roleWords.wellFormed());

namespace {

constexpr NameTable<std::string_view, 2> subroleWords{{{
    {"AXSearchField", "search field"},
    {"AXTabButton", "tab"},
}}};

// Each of these is also a key of roleWords, so a role that carries a value is one that is
// reported.
constexpr std::array<std::string_view, 6> valueRoles{"AXTextField", "AXTextArea", "AXComboBox",
                                                     "AXCheckBox",  "AXSlider",   "AXPopUpButton"};

}  // namespace

std::optional<std::string_view> roleWord(std::string_view role, std::string_view subrole) {
  std::optional<std::string_view> word = roleWords.find(role);
  if (!word) return std::nullopt;
  // The role has to pass first: AXTextField with AXSearchField gives "search field" and with an
  // unlisted subrole "text field", while an unlisted role gives nothing whatever its subrole.
  return subroleWords.find(subrole).value_or(*word);
}

bool isValueRole(std::string_view role) {
  return std::find(valueRoles.begin(), valueRoles.end(), role) != valueRoles.end();
}

ReportedRoles reportedRoles() {
  return {.isReported = [](std::string_view role) { return roleWords.find(role).has_value(); },
          .carriesValue = isValueRole};
}

}  // namespace tavrin
