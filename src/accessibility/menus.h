// An application's menu bar: its top-level titles, and choosing an item by a
// path of titles. Only the final item of a path is pressed; the menus along
// the way are read through their children, never opened.
//
// Titles match on their `normalizeMenuTitle` forms, canonically equivalent
// texts being equal; a path entry that matches no title exactly picks the
// first title it begins with, in whole characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The titles of the menu bar's items in order, as read, without the "Apple"
// menu. Empty without the Accessibility permission or a readable menu bar.
std::vector<std::string> menuTitles(std::int32_t pid);

// The form titles are compared in: lower-cased (Unicode's full mapping), every
// "…" and every "..." (from the left, without overlap) removed, and white space
// and line breaks trimmed from both ends. "Save As…" becomes "save as".
std::string normalizeMenuTitle(std::string_view title);

// Presses the item that `path` leads to: its first entry names a menu bar
// item, each later one an item in the menu of the one before. An empty path
// presses nothing. Throws HelperError, before pressing anything, without the
// Accessibility permission, a readable menu bar or a matching item, and when
// the final item is turned off; also when the press is refused.
void pickMenu(std::int32_t pid, const std::vector<std::string>& path);

}  // namespace tavrin
