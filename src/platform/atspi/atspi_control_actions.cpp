#include "platform/atspi/atspi_control_actions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

#include "platform/atspi/atspi_press.h"

namespace tavrin::atspi {

namespace {

constexpr const char* actionInterface = "org.a11y.atspi.Action";

// A refusal by an object that lacks the interface or method asked for.
AXError refusal(const Answer& answer) {
  return answer.error.find("Unknown") != std::string::npos ? axErrorActionUnsupported : axErrorCannotComplete;
}

AXError outcome(const Answer& answer) {
  if (!answer.reply) return refusal(answer);
  return answeredTrue(answer) ? axSuccess : axErrorCannotComplete;
}

// An action's name as toolkits vary it ("showMenu", "show menu",
// "show-menu"): lower case, without separators.
std::string plainName(std::string_view name) {
  std::string plain;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) plain += char(std::tolower(static_cast<unsigned char>(c)));
  }
  return plain;
}

// The names of the actions of `path`, in their order, plain.
std::vector<std::string> actionNames(AppTree& tree, const std::string& path) {
  const Answer answer = callOne(tree.bus(), {tree.busName(), path, actionInterface, "GetActions", nullptr},
                                tree.timeout());
  std::vector<std::string> names;
  if (!answer.reply || !g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE("(a(sss))"))) return names;
  Variant actions(g_variant_get_child_value(answer.reply.get(), 0));
  for (gsize i = 0, count = g_variant_n_children(actions.get()); i < count; ++i) {
    Variant action(g_variant_get_child_value(actions.get(), i));
    names.push_back(plainName(stringAt(action.get(), 0)));
  }
  return names;
}

// The index of the first of `wanted` (in its order) among `names`; -1 when none is there.
template <std::size_t N>
int firstOf(const std::vector<std::string>& names, const std::array<std::string_view, N>& wanted) {
  for (const std::string_view name : wanted) {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) return int(found - names.begin());
  }
  return -1;
}

}  // namespace

AXError selectInContainer(AppTree& tree, const std::string& path) {
  const std::optional<std::string> parent = tree.parentOf(path);
  const Node* holder = parent ? tree.node(*parent) : nullptr;
  if (holder == nullptr) return axErrorCannotComplete;
  const std::string container = holder->path;
  const std::uint32_t interfaces = holder->interfaces;
  const Answer position =
      callOne(tree.bus(), {tree.busName(), path, accessibleInterface, "GetIndexInParent", nullptr}, tree.timeout());
  gint32 index = -1;
  if (position.reply && g_variant_is_of_type(position.reply.get(), G_VARIANT_TYPE("(i)"))) {
    g_variant_get(position.reply.get(), "(i)", &index);
  }
  if (index < 0) return axErrorCannotComplete;
  const std::optional<States> states = statesOf(tree, path);
  if (states && has(*states, state::selected)) return axSuccess;
  AXError selected = axErrorActionUnsupported;
  if (interfaces & interface::table) {
    // NOTE: GTK 3's tree views refuse to select a cell as a child; its row
    // is selected instead, which is what a click on the cell does.
    const Answer row = callOne(
        tree.bus(),
        {tree.busName(), container, "org.a11y.atspi.Table", "GetRowAtIndex", tuple(g_variant_new("(i)", index))},
        tree.timeout());
    gint32 rowIndex = -1;
    if (row.reply && g_variant_is_of_type(row.reply.get(), G_VARIANT_TYPE("(i)"))) {
      g_variant_get(row.reply.get(), "(i)", &rowIndex);
    }
    if (rowIndex < 0) return axErrorCannotComplete;
    selected = outcome(callOne(tree.bus(),
                               {tree.busName(), container, "org.a11y.atspi.Table", "AddRowSelection",
                                tuple(g_variant_new("(i)", rowIndex))},
                               tree.timeout()));
  } else if (interfaces & interface::selection) {
    selected = outcome(callOne(
        tree.bus(),
        {tree.busName(), container, "org.a11y.atspi.Selection", "SelectChild", tuple(g_variant_new("(i)", index))},
        tree.timeout()));
  }
  if (selected != axSuccess) return selected;
  return awaitState(tree, path, [](States now) { return has(now, state::selected); }) ? axSuccess
                                                                                      : axErrorCannotComplete;
}

// NOTE: toolkits name the action variously: GTK 3 a tree's cells "expand or
// contract"; an expander has only "activate", which toggles it. A lone
// press-like action is taken only when it is the control's one action: a
// cell's "activate" opens its row instead.
AXError setExpanded(AppTree& tree, const std::string& path, bool expanded) {
  const std::optional<States> states = statesOf(tree, path);
  if (!states) return axErrorCannotComplete;
  if (has(*states, state::expanded) == expanded) return axSuccess;
  if (!has(*states, state::expandable)) return axErrorActionUnsupported;
  const std::vector<std::string> names = actionNames(tree, path);
  constexpr std::array<std::string_view, 4> expanding{"expand", "expandorcontract", "expandorcollapse", "toggle"};
  constexpr std::array<std::string_view, 4> collapsing{"collapse", "expandorcontract", "expandorcollapse", "toggle"};
  constexpr std::array<std::string_view, 4> lone{"activate", "press", "click", "open"};
  int index = expanded ? firstOf(names, expanding) : firstOf(names, collapsing);
  if (index < 0 && names.size() == 1) index = firstOf(names, lone);
  if (index < 0) return axErrorActionUnsupported;
  const AXError ran = runAction(tree, path, index);
  if (ran != axSuccess) return ran;
  return awaitState(tree, path, [expanded](States now) { return has(now, state::expanded) == expanded; })
             ? axSuccess
             : axErrorCannotComplete;
}

AXError showMenu(AppTree& tree, const std::string& path) {
  constexpr std::array<std::string_view, 5> opening{"showmenu", "contextmenu", "popupmenu", "popup", "menu"};
  const int index = firstOf(actionNames(tree, path), opening);
  return index < 0 ? axErrorActionUnsupported : runAction(tree, path, index);
}

AXError scrollIntoView(AppTree& tree, const std::string& path) {
  // AT-SPI's ScrollType ANYWHERE: as little scrolling as shows it whole.
  constexpr guint32 anywhere = 6;
  return outcome(callOne(tree.bus(),
                         {tree.busName(), path, componentInterface, "ScrollTo", tuple(g_variant_new("(u)", anywhere))},
                         tree.timeout()));
}

}  // namespace tavrin::atspi
