// Pressing an element over AT-SPI, so that whatever its action does, the app
// goes on answering: through the element's action, confirmed by the app's
// answers, or for the menu items of apps that would run the action inside
// our call, the way the keyboard chooses them; and opening a menu bar
// title's menu through its action, for toolkits that make its items then.
//
// Threading: the request queue, as the accessibility seam says.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/atspi/atspi_app_tree.h"

namespace tavrin::atspi {

// The keys a menu is driven with; leaveMenuBar is Alt pressed alone.
enum class MenuKey { enter, escape, leaveMenuBar };
// Presses and releases a key for whichever window holds the keyboard.
using MenuKeyPresser = std::function<void(MenuKey)>;

// Presses the element at `path` of `tree`; each wait is bounded by the
// tree's timeout. axSuccess once the press was carried out or is being
// carried out.
AXError press(AppTree& tree, const std::string& path, const MenuKeyPresser& pressKey);

// How long a menu is given to open, beyond the tree's timeout for one call.
// NOTE: Firefox on two busy cores has taken longer than the one second of
// the acting timeout to open a submenu it had opened moments before.
inline constexpr int menuOpenAllowanceMilliseconds = 3000;
// The wait for a menu to open: the allowance, or the tree's timeout where
// that is longer.
int menuOpenWaitMilliseconds(const AppTree& tree);

// Runs the action at `index` of the element at `path`, bounded by the
// tree's timeout: axSuccess once the app says it ran it, or is running it;
// axErrorActionHeldApp when it said so and then stopped answering (what
// the action opened is left to the caller to close).
AXError runAction(AppTree& tree, const std::string& path, int index);

// The states of `path` as the app gives them now; absent when it gives none.
std::optional<States> statesOf(AppTree& tree, const std::string& path);
// Reads the states of `path` until `wanted` holds of them; false when
// `waitMs` (the tree's timeout unless told) passed first or the app stopped
// answering.
bool awaitState(AppTree& tree, const std::string& path, const std::function<bool(States)>& wanted, int waitMs = -1);

// Asks the element at `path` for its first action, without waiting for its
// effect; true when the app says it did it. Never asked again by a later
// request, as the tree's reads are.
bool startAction(AppTree& tree, const std::string& path);
// Opens the menu of the title at `path` through the title's own action, as
// an assistive technology does (no pointer, no key); true once the app says
// it is open. The wait is bounded by `menuOpenWaitMilliseconds`.
bool openThroughAction(AppTree& tree, const std::string& path);
// Whether the app says now that the menu of `path` is open.
bool openNow(AppTree& tree, const std::string& path);
// Whether the app says now that `path` is showing.
bool shownNow(AppTree& tree, const std::string& path);

}  // namespace tavrin::atspi
