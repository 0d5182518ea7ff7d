// Menus whose items exist only while they are open (GTK 4's popover menus,
// Firefox's menus), opened to read their items.
#include <chrono>
#include <deque>
#include <thread>

#include "platform/atspi/atspi_app_tree.h"
#include "platform/atspi/atspi_press.h"

namespace tavrin::atspi {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto pollInterval = std::chrono::milliseconds(10);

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

std::vector<std::string> AppTree::menuChildren(const std::string& path, const std::function<bool(Point)>& click) {
  const Node* asked = node(path);
  if (asked == nullptr || !asked->parent || nodes_[*asked->parent].role != role::menuBar) return children(path);
  if (extentsSpace() == ExtentsSpace::window && isMenuEntry(asked->role)) return popoverItems(path, click);
  // NOTE: Firefox's titles (role menu) keep no items while their menu is
  // closed, and items it made once are not brought up to date (what is
  // turned off, their states) until it opens again: a closed menu is opened
  // every time.
  const bool opensOnAction = has(asked->states, state::hasPopup) && !has(asked->states, state::expanded) &&
                             (asked->interfaces & interface::action) != 0;
  if (opensOnAction && !openedMenu_ && !silent_) return itemsOpenedThroughAction(path);
  return children(path);
}

std::vector<std::string> AppTree::itemsOpenedThroughAction(const std::string& title) {
  openedMenu_ = title;
  openedThroughAction_ = true;
  if (!openThroughAction(*this, title)) return {};
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  while (true) {
    std::vector<std::string> items = freshChildren(title);
    if (!items.empty() || Clock::now() >= deadline || silent_) return items;
    std::this_thread::sleep_for(pollInterval);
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
  if (!place || !click || openedMenu_ || !click({place->midX(), place->midY()})) return {};
  openedMenu_ = title;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  while (true) {
    if (std::optional<std::string> open = popoverOf(title)) return itemsIn(*open);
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

void AppTree::closeOpenedMenu(const std::function<void()>& pressEscape) {
  if (!openedMenu_) return;
  const std::string item = *std::exchange(openedMenu_, std::nullopt);
  const bool throughAction = std::exchange(openedThroughAction_, false);
  if (throughAction ? openNow(*this, item) : popoverOf(item).has_value()) pressEscape();
}

}  // namespace tavrin::atspi
