// Acting on a control beyond pressing it: selecting it in its container,
// expanding or collapsing it, opening its context menu, scrolling it into
// view. Each goes through AT-SPI alone (no pointer, no key) and succeeds
// only once the app says it did it; where the app can show the outcome in
// a state, once it does.
//
// Threading: the request queue, as the accessibility seam says.
#pragma once

#include <string>

#include "platform/accessibility.h"
#include "platform/atspi/atspi_app_tree.h"

namespace tavrin::atspi {

// Selects `path` through its container's Selection; in a table, its row
// (added to the rows selected, where the table holds several).
AXError selectInContainer(AppTree& tree, const std::string& path);
// Expands (or collapses) `path` through the action of its own that does it.
AXError setExpanded(AppTree& tree, const std::string& path, bool expanded);
// Opens the context menu of `path` through its action for that.
AXError showMenu(AppTree& tree, const std::string& path);
// Scrolls whatever holds `path` until `path` shows.
AXError scrollIntoView(AppTree& tree, const std::string& path);

}  // namespace tavrin::atspi
