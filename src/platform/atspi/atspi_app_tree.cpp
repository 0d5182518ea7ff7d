// The objects of one application over AT-SPI: their children, AX roles, the
// application's windows and menu bar.
#include "platform/atspi/atspi_app_tree.h"

#include <algorithm>
#include <deque>
#include <tuple>
#include <utility>

namespace tavrin::atspi {

namespace {

// How far the search for a menu bar looks without the cache.
constexpr std::size_t menuBarSearchLimit = 300;
// How many objects' children one batch asks for at most.
constexpr std::size_t childrenBatchLimit = 500;

}  // namespace

AppTree::AppTree(Connection bus, std::string busName, std::int32_t pid, const WindowSystem& windows,
                 ReportedRoles reported,
                 std::function<bool()> activateCaches, std::shared_ptr<AppReads> lastReads)
    : bus_(std::move(bus)),
      busName_(std::move(busName)),
      pid_(pid),
      windowSystem_(windows),
      reported_(reported),
      activateCaches_(std::move(activateCaches)),
      lastReads_(std::move(lastReads)) {}

void AppTree::load() {
  if (loaded_) return;
  loaded_ = true;
  if (!silent_) {
    CallsInFlight items = askForItems();
    askLastReadsAgain();
    if (readBulk(std::move(items))) return;
  }
  if (!silent_ && activateCaches_() && readBulk(askForItems())) return;
  describe({rootPath});
}

Node* AppTree::node(const std::string& path) {
  load();
  describe({path});
  auto found = nodes_.find(path);
  return found == nodes_.end() ? nullptr : &found->second;
}

std::vector<std::string> AppTree::shownObjectChildren(const std::string& path) {
  const Node* parent = node(path);
  if (parent == nullptr || (!shown(*parent) && hiddenHoldsNothingShown())) return {};
  return children(path);
}

std::vector<std::string> AppTree::children(const std::string& path) {
  Node* parent = node(path);
  if (parent == nullptr) return {};
  if (!parent->children) readChildren(path);
  const Node& read = nodes_[path];
  if (read.childrenWithheld) withheld_ = true;
  return read.children.value_or(std::vector<std::string>{});
}

// The children of every object whose children the cache did not give, at
// once: the core's walk asks for them all in turn.
void AppTree::readChildren(const std::string& asked) {
  auto shownOnly = [](const Node& node) {
    return has(node.states, state::managesDescendants) &&
           (node.childCount < 0 || node.childCount > wholeManagedChildren);
  };
  std::vector<std::string> paths;
  for (const auto& [path, node] : nodes_) {
    if (node.children || !shownOnly(node)) continue;
    std::optional<std::vector<std::string>> shown = shownChildren(path);
    if (!shown) continue;
    for (const std::string& child : *shown) nodes_[child].parent = path;
    nodes_[path].children = std::move(shown);
  }
  if (nodes_[asked].children) return;
  // A walk over what is on screen goes into shown objects only, and asks
  // ahead for theirs alone; one into hidden ones (a menu bar looked for
  // behind a hidden window) may want any, and so may one of a toolkit that
  // leaves objects on screen inside ones it does not mark shown.
  const bool onlyShown = shown(nodes_[asked]) && hiddenHoldsNothingShown();
  paths.push_back(asked);
  for (const auto& [path, node] : nodes_) {
    if (!node.children && path != asked && paths.size() < childrenBatchLimit && (!onlyShown || shown(node))) {
      paths.push_back(path);
    }
  }
  std::vector<MethodCall> calls;
  for (const std::string& path : paths) {
    calls.push_back({busName_, path, accessibleInterface, "GetChildren", nullptr});
  }
  std::vector<Answer> answers = call(std::move(calls));
  std::vector<std::string> unknown;
  std::vector<std::vector<std::string>> found(paths.size());
  std::vector<bool> answered(paths.size(), false);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!answers[i].reply || !g_variant_is_of_type(answers[i].reply.get(), G_VARIANT_TYPE("(a(so))"))) continue;
    answered[i] = true;
    Variant references(g_variant_get_child_value(answers[i].reply.get(), 0));
    found[i] = pathsOn(references.get(), busName_);
    for (const std::string& child : found[i]) {
      if (!nodes_.contains(child)) unknown.push_back(child);
    }
  }
  describe(unknown);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::erase_if(found[i], [&](const std::string& child) { return !nodes_.contains(child); });
    for (const std::string& child : found[i]) nodes_[child].parent = paths[i];
    Node& parent = nodes_[paths[i]];
    // NOTE: Chromium without its renderer accessibility gives each window a
    // child count of one and the null object as that child.
    parent.childrenWithheld = answered[i] && found[i].empty() && parent.childCount > 0;
    parent.children = std::move(found[i]);
  }
}

// NOTE: an object asked for by its path alone (a control named by its ref)
// comes without its parent. A menu-bar title would then read as an item of
// some menu, a role no record has, and its ref would seem to name a
// control that is gone.
bool AppTree::readParent(const std::string& path) {
  std::vector<MethodCall> calls;
  calls.push_back({busName_, path, propertiesInterface, "Get",
                   tuple(g_variant_new("(ss)", accessibleInterface, "Parent"))});
  const std::vector<Answer> answers = call(std::move(calls));
  const Variant parent = propertyIn(answers.front().reply.get(), G_VARIANT_TYPE("(so)"));
  if (!parent || stringAt(parent.get(), 0) != busName_) return false;
  std::string parentPath = stringAt(parent.get(), 1);
  describe({parentPath});
  if (!nodes_.contains(parentPath)) return false;
  nodes_[path].parent = std::move(parentPath);
  return true;
}

std::optional<std::string> AppTree::parentOf(const std::string& path) {
  const Node* asked = node(path);
  if (asked == nullptr) return std::nullopt;
  if (!asked->parent && !readParent(path)) return std::nullopt;
  return nodes_[path].parent;
}

// Nor does it come with the window and the web document it lies in, which
// place it (Chromium scaled by its own factor gives its pages in other units
// than its window), unless the app's cache held them.
void AppTree::readAncestors(const std::string& path) {
  const Node* at = node(path);
  for (int levels = 0; at != nullptr && at->path != rootPath && levels < 64; ++levels) {
    if (!at->parent && !readParent(at->path)) return;
    at = node(*at->parent);
  }
}

std::string_view AppTree::axRole(const Node& node) {
  if (isWindow(node)) return "AXWindow";
  if (!node.parent && roleDependsOnParent(node.role)) readParent(node.path);
  RoleContext context{node.states, std::nullopt, false};
  if (node.parent) {
    if (auto parent = nodes_.find(*node.parent); parent != nodes_.end()) context.parentRole = parent->second.role;
  }
  if (node.role == role::comboBox && node.children) {
    context.hasEditableChild = std::any_of(node.children->begin(), node.children->end(), [&](const std::string& c) {
      auto child = nodes_.find(c);
      return child != nodes_.end() && (child->second.role == role::text || child->second.role == role::entry) &&
             has(child->second.states, state::editable);
    });
  }
  return atspi::axRole(node.role, context);
}

// NOTE: the application's children are its top-level windows, whatever role
// the toolkit gives them: mostly frames and dialogs, but Qt gives a window
// made of a plain widget the role filler.
std::vector<std::string> AppTree::windows() { return children(rootPath); }

std::optional<std::string> AppTree::menuBar() {
  load();
  if (bulk_) {
    // Read in bulk: the shallowest bar wins, a shown one first.
    auto depth = [&](const Node& node) {
      int levels = 0;
      for (const Node* at = &node; at->parent && levels < 64; ++levels) {
        auto parent = nodes_.find(*at->parent);
        if (parent == nodes_.end()) break;
        at = &parent->second;
      }
      return levels;
    };
    std::vector<const Node*> bars;
    for (const auto& [path, node] : nodes_) {
      if (node.role == role::menuBar) bars.push_back(&node);
    }
    // Only where there is a choice are the bars' frames worth reading: one
    // of no area is hidden (LibreOffice keeps one beside the one it draws).
    auto hidden = [&](const Node& bar) {
      if (bars.size() == 1) return false;
      const std::optional<Rect> frame = this->frame(bar.path);
      return frame && !(frame->width > 0 && frame->height > 0);
    };
    auto rank = [&](const Node& n) { return std::tuple(!shown(n), hidden(n), depth(n)); };
    if (!bars.empty()) {
      return (*std::min_element(bars.begin(), bars.end(),
                                [&](const Node* a, const Node* b) { return rank(*a) < rank(*b); }))->path;
    }
    // NOTE: Firefox's cache holds only the objects it has handed out so far,
    // at times without its hidden menu bar: the bar is then looked for
    // object by object, as in an app without a cache.
  }
  std::deque<std::string> queue{rootPath};
  for (std::size_t seen = 0; !queue.empty() && seen < menuBarSearchLimit; ++seen) {
    const std::string path = std::move(queue.front());
    queue.pop_front();
    const Node* at = node(path);
    if (at == nullptr) continue;
    if (at->role == role::menuBar) return path;
    if (at->role == role::menu || at->role == role::menuItem) continue;
    for (std::string& child : children(path)) queue.push_back(std::move(child));
  }
  return std::nullopt;
}

}  // namespace tavrin::atspi
