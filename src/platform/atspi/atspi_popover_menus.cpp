// Menus whose items exist only while they are open (GTK 4's popover menus,
// Firefox's menus), opened level by level to read their items, and closed
// again when the walk down them ends without choosing.
#include <algorithm>
#include <utility>
#include <chrono>
#include <deque>
#include <thread>

#include "platform/atspi/atspi_app_tree.h"
#include "platform/atspi/atspi_press.h"

namespace tavrin::atspi {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto pollInterval = std::chrono::milliseconds(10);

constexpr guint32 controllerFor = 3;  // AtspiRelationType

bool hasRelation(GVariant* reply, guint32 type) {
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a(ua(so)))"))) return false;
  Variant relations(g_variant_get_child_value(reply, 0));
  const gsize count = g_variant_n_children(relations.get());
  for (gsize i = 0; i < count; ++i) {
    Variant relation(g_variant_get_child_value(relations.get(), i));
    if (uint32At(relation.get(), 0) == type) return true;
  }
  return false;
}

}  // namespace

// The children of `path` as the app has them now, not as this request read them.
std::vector<std::string> AppTree::freshChildren(const std::string& path) {
  std::vector<MethodCall> calls;
  calls.push_back({busName_, path, accessibleInterface, "GetChildren", nullptr});
  std::vector<Answer> answers = call(std::move(calls));
  if (!answers[0].reply || !g_variant_is_of_type(answers[0].reply.get(), G_VARIANT_TYPE("(a(so))"))) return {};
  Variant references(g_variant_get_child_value(answers[0].reply.get(), 0));
  std::vector<std::string> found = pathsOn(references.get(), busName_);
  std::vector<std::string> unknown;
  for (const std::string& child : found) {
    if (!nodes_.contains(child)) unknown.push_back(child);
  }
  describe(unknown);
  std::erase_if(found, [&](const std::string& child) { return !nodes_.contains(child); });
  for (const std::string& child : found) nodes_[child].parent = path;
  nodes_[path].children = found;
  return found;
}

std::optional<std::string> AppTree::popoverOf(const std::string& item) {
  for (const std::string& child : freshChildren(item)) {
    if (nodes_[child].role == role::menu) return child;
  }
  return std::nullopt;
}

// NOTE: GTK 4.8 marks no popover item as having a submenu (no HAS_POPUP, no
// EXPANDABLE), but an item that opens one names the submenu it controls
// (CONTROLLER_FOR), even before the submenu is made; a plain item names
// nothing. Its action would run a plain item's command, so only such an
// item is pressed to open it.
bool AppTree::opensSubmenu(const std::string& item) {
  std::vector<MethodCall> calls;
  calls.push_back({busName_, item, accessibleInterface, "GetRelationSet", nullptr});
  const std::vector<Answer> answers = call(std::move(calls));
  return hasRelation(answers[0].reply.get(), controllerFor);
}

bool AppTree::isOpen(const OpenedMenu& menu) {
  return menu.expands ? openNow(*this, menu.opener) : popoverOf(menu.opener).has_value();
}

std::vector<std::string> AppTree::menuChildren(const std::string& path, const std::function<bool(Point)>& click) {
  const Node* asked = node(path);
  if (asked == nullptr || !asked->parent) return children(path);
  // Only the walk's own way down opens anything: a title of the menu bar,
  // then an item of the menu read last.
  const bool inMenuBar = nodes_[*asked->parent].role == role::menuBar;
  const bool inMenuReadLast = std::ranges::find(menuReadLast_, path) != menuReadLast_.end();
  if (!inMenuBar && !inMenuReadLast) return children(path);
  menuReadLast_ = openedItems(*asked, inMenuBar, click);
  return menuReadLast_;
}

std::vector<std::string> AppTree::openedItems(const Node& asked, bool inMenuBar,
                                              const std::function<bool(Point)>& click) {
  if (inMenuBar && !openedMenus_.empty()) return children(asked.path);
  if (isGtk4() && isMenuEntry(asked.role)) {
    return inMenuBar ? popoverItems(asked.path, click) : submenuPopoverItems(asked.path);
  }
  // NOTE: Firefox's titles and submenus (role menu) keep no items while
  // their menu is closed, and items it made once are not brought up to date
  // (what is turned off, their states) until it opens again: a closed menu
  // is opened every time. A submenu is opened so only inside a menu opened
  // so: other toolkits keep a closed submenu's items.
  const bool opensOnAction = has(asked.states, state::hasPopup) && !has(asked.states, state::expanded) &&
                             (asked.interfaces & interface::action) != 0;
  const bool insideMenuOpenedSo = !openedMenus_.empty() && openedMenus_.back().expands;
  if (opensOnAction && !silent_ && (inMenuBar || insideMenuOpenedSo)) {
    if (inMenuBar && !shownNow(*this, *asked.parent)) hiddenBarShown_ = *asked.parent;
    return itemsOpenedThroughAction(asked.path);
  }
  return children(asked.path);
}

std::vector<std::string> AppTree::itemsOpenedThroughAction(const std::string& title) {
  openedMenus_.push_back({title, true});
  if (!openThroughAction(*this, title)) return {};
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(menuOpenWaitMilliseconds(*this));
  while (true) {
    std::vector<std::string> items = freshChildren(title);
    if (!items.empty()) refreshStates(items);
    if (!items.empty() || Clock::now() >= deadline || silent_) return items;
    std::this_thread::sleep_for(pollInterval);
  }
}

// Items read before their menu opened (by this request's first reads, or
// asked again from the last request's) carry the states of its last
// opening; they are read again, past the calls kept for the next request.
void AppTree::refreshStates(const std::vector<std::string>& items) {
  std::vector<MethodCall> calls;
  for (const std::string& item : items) calls.push_back({busName_, item, accessibleInterface, "GetState", nullptr});
  const std::vector<Answer> answers = callAll(bus_, calls, timeoutMs_);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Answer& answer = answers[i];
    if (answer.timedOut) silent_ = true;
    if (!answer.reply || !g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE("(au)"))) continue;
    Variant words(g_variant_get_child_value(answer.reply.get(), 0));
    nodes_[items[i]].states = statesFrom(words.get());
  }
}

// NOTE: GTK 4's menu bar titles are menu items without an action, and the
// items of their menus are made only when the menu opens, inside a popover
// (role menu) that becomes the title's child, eight levels above its items.
// The title is clicked where it is, as a user opens it (only when the app's
// window is on top there); the popover's items are then its children.
std::vector<std::string> AppTree::popoverItems(const std::string& title, const std::function<bool(Point)>& click) {
  if (std::optional<std::string> open = popoverOf(title)) return itemsIn(*open);
  const std::optional<Rect> place = frame(title);
  if (!place || !click || !click({place->midX(), place->midY()})) return {};
  return awaitPopoverItems(title);
}

// NOTE: a submenu of a GTK 4 menu bar's menu opens in a popover of its own,
// nested under the item that opens it, which its action opens.
std::vector<std::string> AppTree::submenuPopoverItems(const std::string& item) {
  if (std::optional<std::string> open = popoverOf(item)) return itemsIn(*open);
  if (silent_ || !opensSubmenu(item) || !startAction(*this, item)) return {};
  return awaitPopoverItems(item);
}

std::vector<std::string> AppTree::awaitPopoverItems(const std::string& item) {
  openedMenus_.push_back({item, false});
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(menuOpenWaitMilliseconds(*this));
  while (true) {
    if (std::optional<std::string> open = popoverOf(item)) return itemsIn(*open);
    if (Clock::now() >= deadline || silent_) return {};
    std::this_thread::sleep_for(pollInterval);
  }
}

// The items of a popover menu, in order, without those of the submenus
// open inside it.
std::vector<std::string> AppTree::itemsIn(const std::string& popover) {
  std::vector<std::string> items;
  std::deque<std::string> queue{popover};
  while (!queue.empty() && items.size() < 500) {
    const std::string at = std::move(queue.front());
    queue.pop_front();
    for (std::string& child : children(at)) {
      const Node& found = nodes_[child];
      if (isMenuEntry(found.role)) {
        items.push_back(std::move(child));
      } else if (found.role != role::menu) {
        queue.push_back(std::move(child));
      }
    }
  }
  return items;
}

bool AppTree::awaitOpenedMenusClosed() {
  if (openedMenus_.empty()) return true;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  while (isOpen(openedMenus_.front())) {
    if (Clock::now() >= deadline || silent_) return false;
    std::this_thread::sleep_for(pollInterval);
  }
  return true;
}

// NOTE: one Escape closes the innermost open menu in Firefox, but every
// level of a GTK 4 menu; each level is looked at again once the one inside
// it has closed, so no Escape reaches a window with no menu open.
void AppTree::closeOpenedMenus(const std::function<void(MenuKey)>& pressKey) {
  std::vector<OpenedMenu> opened = std::exchange(openedMenus_, {});
  for (auto level = opened.rbegin(); level != opened.rend(); ++level) {
    if (silent_ || !isOpen(*level)) continue;
    pressKey(MenuKey::escape);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    while (isOpen(*level) && Clock::now() < deadline && !silent_) std::this_thread::sleep_for(pollInterval);
  }
  hideMenuBarShown(pressKey);
}

// NOTE: Firefox shows its hidden menu bar while a title's menu is open, and
// once that menu is closed with Escape it keeps the bar shown with the
// keyboard on the title, so that the user's next keys would go to the bar;
// a further Escape does not leave it, Alt pressed alone does. Choosing an
// item hides the bar by itself, a moment later, and Alt sent to a bar being
// left would take the keyboard back to it: so the bar is given the timeout
// to hide first.
void AppTree::hideMenuBarShown(const std::function<void(MenuKey)>& pressKey) {
  const std::optional<std::string> bar = std::exchange(hiddenBarShown_, std::nullopt);
  if (!bar || silent_) return;
  const auto hidden = [&] { return silent_ || !shownNow(*this, *bar); };
  const auto awaitHidden = [&](std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (!hidden() && Clock::now() < deadline) std::this_thread::sleep_for(pollInterval);
    return hidden();
  };
  if (awaitHidden(std::chrono::milliseconds(timeoutMs_))) return;
  pressKey(MenuKey::leaveMenuBar);
  awaitHidden(std::chrono::milliseconds(timeoutMs_));
}

}  // namespace tavrin::atspi
