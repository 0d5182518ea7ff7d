// Menus whose items exist only while they are open (GTK 4's popover menus),
// opened as a user opens them to read their items.
#include <chrono>
#include <deque>
#include <thread>

#include "platform/atspi/atspi_app_tree.h"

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

// NOTE: GTK 4's menu bar titles are menu items without an action, and the
// items of their menus are made only when the menu opens, inside a popover
// (role menu) that becomes the title's child, eight levels above its items.
// The title is clicked where it is, as a user opens it (only when the app's
// window is on top there); the popover's items are then its children.
std::vector<std::string> AppTree::menuChildren(const std::string& path, const std::function<bool(Point)>& click) {
  const Node* asked = node(path);
  if (asked == nullptr || extentsSpace() != ExtentsSpace::window) return children(path);
  const bool title = isMenuEntry(asked->role) && asked->parent && nodes_[*asked->parent].role == role::menuBar;
  if (!title) return children(path);
  if (std::optional<std::string> open = popoverOf(path)) return itemsIn(*open);
  const std::optional<Rect> place = frame(path);
  if (!place || !click || openedMenu_ || !click({place->midX(), place->midY()})) return {};
  openedMenu_ = path;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  while (true) {
    if (std::optional<std::string> open = popoverOf(path)) return itemsIn(*open);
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
  if (popoverOf(item)) pressEscape();
}

}  // namespace tavrin::atspi
