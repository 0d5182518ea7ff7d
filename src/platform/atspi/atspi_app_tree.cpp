// Reading one application's objects over AT-SPI.
#include "platform/atspi/atspi_app_tree.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace tavrin::atspi {

namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
// Cached items of current bridges, and of older ones that listed the children.
constexpr const char* itemsWithCounts = "(a((so)(so)(so)iiassusau))";
constexpr const char* itemsWithChildren = "(a((so)(so)(so)a(so)assusau))";
// How far the search for a menu bar looks without the cache.
constexpr std::size_t menuBarSearchLimit = 300;
// How many objects' children one batch asks for at most.
constexpr std::size_t childrenBatchLimit = 500;
// A container that makes its children on demand and has more than this many
// is asked only for those it shows.
constexpr int wholeManagedChildren = 64;
// Points tried down each side of such a container to find what it shows.
constexpr int hitTestRows = 8;
// The most shown children taken from one container.
constexpr std::size_t shownChildrenLimit = 4096;
constexpr const char* nullPath = "/org/a11y/atspi/null";

// The paths of the (so) references in `references` (a(so)) that belong to `busName`.
std::vector<std::string> pathsOn(GVariant* references, const std::string& busName) {
  std::vector<std::string> paths;
  GVariantIter iter;
  g_variant_iter_init(&iter, references);
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  while (g_variant_iter_next(&iter, "(&s&o)", &name, &path)) {
    if (busName == name) paths.emplace_back(path);
  }
  return paths;
}

// The objects of `busName` that answers of one reference each ((so)) name,
// in order; no object (the null path) and failed calls are left out.
std::vector<std::string> objectsIn(const std::vector<Answer>& answers, const std::string& busName) {
  std::vector<std::string> paths;
  for (const Answer& answer : answers) {
    if (!answer.reply || !g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE("((so))"))) continue;
    const gchar* name = nullptr;
    const gchar* path = nullptr;
    g_variant_get(answer.reply.get(), "((&s&o))", &name, &path);
    if (busName == name && std::string_view(path) != nullPath) paths.emplace_back(path);
  }
  return paths;
}

}  // namespace

AppTree::AppTree(Connection bus, std::string busName, std::int32_t pid, const WindowSystem& windows,
                 std::function<bool()> activateCaches)
    : bus_(std::move(bus)),
      busName_(std::move(busName)),
      pid_(pid),
      windowSystem_(windows),
      activateCaches_(std::move(activateCaches)) {}

std::vector<Answer> AppTree::call(std::vector<MethodCall> calls) {
  if (silent_) return std::vector<Answer>(calls.size());
  std::vector<Answer> answers = callAll(bus_.get(), std::move(calls), timeoutMs_);
  if (std::any_of(answers.begin(), answers.end(), [](const Answer& a) { return a.timedOut; })) silent_ = true;
  return answers;
}

void AppTree::load() {
  if (loaded_) return;
  loaded_ = true;
  if (readBulk()) return;
  if (!silent_ && activateCaches_() && readBulk()) return;
  describe({rootPath});
}

bool AppTree::readBulk() {
  std::vector<MethodCall> calls;
  calls.push_back({busName_, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", nullptr});
  Answer answer = std::move(call(std::move(calls)).front());
  if (!answer.reply) return false;
  const bool counted = g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE(itemsWithCounts));
  if (!counted && !g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE(itemsWithChildren))) return false;

  Variant items(g_variant_get_child_value(answer.reply.get(), 0));
  std::map<std::string, std::vector<std::pair<int, std::string>>> indexed;
  const gsize count = g_variant_n_children(items.get());
  for (gsize i = 0; i < count; ++i) {
    Variant item(g_variant_get_child_value(items.get(), i));
    const gchar* name = nullptr;
    const gchar* path = nullptr;
    const gchar* parentName = nullptr;
    const gchar* parentPath = nullptr;
    const gchar* title = nullptr;
    const gchar* description = nullptr;
    guint32 atspiRole = 0;
    GVariant* interfaces = nullptr;
    GVariant* states = nullptr;
    Node node;
    if (counted) {
      gint32 index = -1;
      gint32 childCount = -1;
      g_variant_get(item.get(), "((&s&o)(so)(&s&o)ii@as&su&s@au)", &name, &path, nullptr, nullptr, &parentName,
                    &parentPath, &index, &childCount, &interfaces, &title, &atspiRole, &description, &states);
      node.index = index;
      node.childCount = childCount;
    } else {
      GVariant* children = nullptr;
      g_variant_get(item.get(), "((&s&o)(so)(&s&o)@a(so)@as&su&s@au)", &name, &path, nullptr, nullptr, &parentName,
                    &parentPath, &children, &interfaces, &title, &atspiRole, &description, &states);
      node.children = pathsOn(children, busName_);
      node.childCount = static_cast<int>(node.children->size());
      g_variant_unref(children);
    }
    node.path = path;
    if (busName_ == parentName) node.parent = parentPath;
    node.role = atspiRole;
    node.interfaces = interfacesFrom(interfaces);
    node.states = statesFrom(states);
    node.name = title;
    node.description = description;
    g_variant_unref(interfaces);
    g_variant_unref(states);
    if (node.parent && node.index >= 0) indexed[*node.parent].emplace_back(node.index, node.path);
    nodes_[node.path] = std::move(node);
  }
  bulk_ = nodes_.contains(rootPath);
  // Children are trusted from the cache only when their indices account for
  // every one of them; otherwise (menus, for one) the app is asked.
  for (auto& [path, node] : nodes_) {
    if (node.children || node.childCount < 0) continue;
    auto& listed = indexed[path];
    std::sort(listed.begin(), listed.end());
    const bool whole = static_cast<int>(listed.size()) == node.childCount &&
                       std::adjacent_find(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
                         return a.first == b.first;
                       }) == listed.end();
    if (!whole) continue;
    node.children.emplace();
    for (auto& [index, child] : listed) node.children->push_back(child);
  }
  return bulk_;
}

void AppTree::describe(const std::vector<std::string>& paths) {
  std::vector<std::string> unknown;
  for (const std::string& path : paths) {
    if (!nodes_.contains(path)) unknown.push_back(path);
  }
  if (unknown.empty()) return;
  std::vector<MethodCall> calls;
  for (const std::string& path : unknown) {
    calls.push_back({busName_, path, accessibleInterface, "GetRole", nullptr});
    calls.push_back({busName_, path, accessibleInterface, "GetState", nullptr});
    calls.push_back({busName_, path, accessibleInterface, "GetInterfaces", nullptr});
    calls.push_back({busName_, path, "org.freedesktop.DBus.Properties", "GetAll",
                     tuple(g_variant_new("(s)", accessibleInterface))});
  }
  std::vector<Answer> answers = call(std::move(calls));
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    Answer* own = &answers[4 * i];
    if (!own[0].reply || !g_variant_is_of_type(own[0].reply.get(), G_VARIANT_TYPE("(u)"))) continue;
    Node node;
    node.path = unknown[i];
    g_variant_get(own[0].reply.get(), "(u)", &node.role);
    if (own[1].reply && g_variant_is_of_type(own[1].reply.get(), G_VARIANT_TYPE("(au)"))) {
      Variant states(g_variant_get_child_value(own[1].reply.get(), 0));
      node.states = statesFrom(states.get());
    }
    if (own[2].reply && g_variant_is_of_type(own[2].reply.get(), G_VARIANT_TYPE("(as)"))) {
      Variant names(g_variant_get_child_value(own[2].reply.get(), 0));
      node.interfaces = interfacesFrom(names.get());
    }
    if (own[3].reply && g_variant_is_of_type(own[3].reply.get(), G_VARIANT_TYPE("(a{sv})"))) {
      Variant properties(g_variant_get_child_value(own[3].reply.get(), 0));
      const gchar* text = nullptr;
      if (g_variant_lookup(properties.get(), "Name", "&s", &text)) node.name = text;
      if (g_variant_lookup(properties.get(), "Description", "&s", &text)) node.description = text;
    }
    nodes_[node.path] = std::move(node);
  }
}

Node* AppTree::node(const std::string& path) {
  load();
  describe({path});
  auto found = nodes_.find(path);
  return found == nodes_.end() ? nullptr : &found->second;
}

std::vector<std::string> AppTree::children(const std::string& path) {
  Node* parent = node(path);
  if (parent == nullptr) return {};
  if (!parent->children) readChildren(path);
  return nodes_[path].children.value_or(std::vector<std::string>{});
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
    std::vector<std::string> shown = shownChildren(path);
    for (const std::string& child : shown) nodes_[child].parent = path;
    nodes_[path].children = std::move(shown);
  }
  if (nodes_[asked].children) return;
  paths.push_back(asked);
  for (const auto& [path, node] : nodes_) {
    if (!node.children && path != asked && paths.size() < childrenBatchLimit) paths.push_back(path);
  }
  std::vector<MethodCall> calls;
  for (const std::string& path : paths) {
    calls.push_back({busName_, path, accessibleInterface, "GetChildren", nullptr});
  }
  std::vector<Answer> answers = call(std::move(calls));
  std::vector<std::string> unknown;
  std::vector<std::vector<std::string>> found(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!answers[i].reply || !g_variant_is_of_type(answers[i].reply.get(), G_VARIANT_TYPE("(a(so))"))) continue;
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
    nodes_[paths[i]].children = std::move(found[i]);
  }
}

// NOTE: GTK's tree views make an object for each cell only when asked for
// it; a list of 1,000 rows has 2,000 cells and describing them all takes the
// app seconds, past any timeout. Only the cells it shows can be aimed at, so
// those are found by hit tests down both sides of the view (the first and
// the last shown cell bound the run of indices between them), together with
// the column headers, which come first.
std::vector<std::string> AppTree::shownChildren(const std::string& container) {
  std::vector<MethodCall> calls;
  calls.push_back({busName_, container, "org.a11y.atspi.Component", "GetExtents", tuple(g_variant_new("(u)", 0U))});
  calls.push_back({busName_, container, "org.freedesktop.DBus.Properties", "Get",
                   tuple(g_variant_new("(ss)", "org.a11y.atspi.Table", "NColumns"))});
  std::vector<Answer> answers = call(std::move(calls));
  if (!answers[0].reply || !g_variant_is_of_type(answers[0].reply.get(), G_VARIANT_TYPE("((iiii))"))) return {};
  gint32 x = 0, y = 0, width = 0, height = 0;
  g_variant_get(answers[0].reply.get(), "((iiii))", &x, &y, &width, &height);
  if (width < 4 || height < 4 || x == G_MININT32 || y == G_MININT32) return {};
  gint32 headers = 0;
  if (answers[1].reply && g_variant_is_of_type(answers[1].reply.get(), G_VARIANT_TYPE("(v)"))) {
    Variant boxed(g_variant_get_child_value(answers[1].reply.get(), 0));
    Variant count(g_variant_get_variant(boxed.get()));
    if (g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32)) headers = std::max(0, g_variant_get_int32(count.get()));
  }

  calls.clear();
  for (const gint32 side : {x + 2, x + width - 3}) {
    for (int row = 0; row < hitTestRows; ++row) {
      const gint32 at = y + 2 + (height - 5) * row / (hitTestRows - 1);
      calls.push_back({busName_, container, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
                       tuple(g_variant_new("(iiu)", side, at, 0U))});
    }
  }
  std::vector<std::string> hits = objectsIn(call(std::move(calls)), busName_);
  std::erase(hits, container);
  calls.clear();
  for (const std::string& hit : hits) calls.push_back({busName_, hit, accessibleInterface, "GetIndexInParent", nullptr});
  gint32 first = G_MAXINT32;
  gint32 last = -1;
  for (const Answer& answer : call(std::move(calls))) {
    if (!answer.reply || !g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE("(i)"))) continue;
    gint32 index = -1;
    g_variant_get(answer.reply.get(), "(i)", &index);
    if (index < 0) continue;
    first = std::min(first, index);
    last = std::max(last, index);
  }

  std::vector<gint32> indices;
  for (gint32 i = 0; i < headers && i < first; ++i) indices.push_back(i);
  for (gint32 i = std::max(first, headers); i <= last && indices.size() < shownChildrenLimit; ++i) indices.push_back(i);
  calls.clear();
  for (const gint32 index : indices) {
    calls.push_back({busName_, container, accessibleInterface, "GetChildAtIndex", tuple(g_variant_new("(i)", index))});
  }
  std::vector<std::string> shown = objectsIn(call(std::move(calls)), busName_);
  describe(shown);
  std::erase_if(shown, [&](const std::string& child) { return !nodes_.contains(child); });
  return shown;
}

std::string_view AppTree::axRole(const Node& node) {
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

std::vector<std::string> AppTree::windows() {
  std::vector<std::string> found = children(rootPath);
  std::erase_if(found, [&](const std::string& path) { return !isWindowRole(nodes_[path].role); });
  return found;
}

std::optional<std::string> AppTree::menuBar() {
  load();
  if (bulk_) {
    // Read in bulk: every object is known; the shallowest bar wins, a shown one first.
    auto depth = [&](const Node& node) {
      int levels = 0;
      for (const Node* at = &node; at->parent && levels < 64; ++levels) {
        auto parent = nodes_.find(*at->parent);
        if (parent == nodes_.end()) break;
        at = &parent->second;
      }
      return levels;
    };
    const Node* best = nullptr;
    for (const auto& [path, node] : nodes_) {
      if (node.role != role::menuBar) continue;
      auto rank = [&](const Node& n) { return std::pair(!has(n.states, state::showing), depth(n)); };
      if (best == nullptr || rank(node) < rank(*best)) best = &node;
    }
    if (best == nullptr) return std::nullopt;
    return best->path;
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

std::optional<Rect> AppTree::frame(const std::string& path) {
  Node* asked = node(path);
  if (asked == nullptr) return std::nullopt;
  if (!asked->extentsRead) readFrames(path);
  if (asked->parent == rootPath) matchClientWindows();
  return nodes_[path].frame;
}

// Every control known and not read yet, at once: the core asks for the
// frames of all of them in turn.
void AppTree::readFrames(const std::string& asked) {
  std::vector<std::string> paths;
  for (auto& [path, node] : nodes_) {
    if (node.extentsRead || (node.interfaces & interface::component) == 0) continue;
    const std::string_view ax = axRole(node);
    const bool wanted = ax != "AXUnknown" && ax != "AXMenuItem" && ax != "AXMenu" && ax != "AXApplication";
    if (wanted || path == asked) paths.push_back(path);
  }
  nodes_[asked].extentsRead = true;
  std::vector<MethodCall> calls;
  for (const std::string& path : paths) {
    calls.push_back({busName_, path, "org.a11y.atspi.Component", "GetExtents", tuple(g_variant_new("(u)", 0U))});
  }
  std::vector<Answer> answers = call(std::move(calls));
  const Point origin = windowSystem_.originInScreen ? windowSystem_.originInScreen() : Point{};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Node& node = nodes_[paths[i]];
    node.extentsRead = true;
    if (!answers[i].reply || !g_variant_is_of_type(answers[i].reply.get(), G_VARIANT_TYPE("((iiii))"))) continue;
    gint32 x = 0, y = 0, width = 0, height = 0;
    g_variant_get(answers[i].reply.get(), "((iiii))", &x, &y, &width, &height);
    // NOTE: GTK answers G_MININT for objects that are not on screen (items of
    // closed menus); they have no place to aim at.
    if (x == G_MININT32 || y == G_MININT32) continue;
    node.frame = Rect{x - origin.x, y - origin.y, double(width), double(height)};
  }
}

// NOTE: toolkits give a window's extents with the window manager's frame
// (title bar, borders); the window system's client area is what the rest of
// the backend calls the window, so a window takes the client area that lies
// inside its extents.
void AppTree::matchClientWindows() {
  if (windowsMatched_ || !windowSystem_.clientFrames) return;
  windowsMatched_ = true;
  std::vector<ClientFrame> clients = windowSystem_.clientFrames(pid_);
  for (const std::string& path : windows()) {
    Node& window = nodes_[path];
    if (!window.extentsRead) readFrames(path);
    if (!window.frame) continue;
    const Rect outer = *window.frame;
    auto inside = [&](const Rect& r) {
      constexpr double slack = 2;
      return r.x >= outer.x - slack && r.y >= outer.y - slack && r.x + r.width <= outer.x + outer.width + slack &&
             r.y + r.height <= outer.y + outer.height + slack;
    };
    const ClientFrame* best = nullptr;
    for (const ClientFrame& client : clients) {
      if (!inside(client.frame)) continue;
      if (best == nullptr || client.frame.width * client.frame.height > best->frame.width * best->frame.height) {
        best = &client;
      }
    }
    if (best == nullptr) continue;
    window.frame = best->frame;
    window.clientWindow = best->window;
  }
}

std::optional<AXValue> AppTree::value(const std::string& path) {
  Node* asked = node(path);
  if (asked == nullptr) return std::nullopt;
  if (!asked->valueRead) readValues(path);
  return nodes_[path].value;
}

void AppTree::readValues(const std::string& asked) {
  enum class Source { text, number };
  std::vector<std::pair<std::string, Source>> reads;
  for (auto& [path, node] : nodes_) {
    if (node.valueRead) continue;
    const std::string_view ax = axRole(node);
    const bool wanted = ax == "AXTextField" || ax == "AXTextArea" || ax == "AXComboBox" || ax == "AXSlider" ||
                        ax == "AXPopUpButton" || ax == "AXIncrementor";
    if (!wanted && path != asked) continue;
    if (ax == "AXCheckBox" || ax == "AXRadioButton") {
      node.valueRead = true;
      node.value = has(node.states, state::indeterminate) ? 2.0
                   : has(node.states, state::checked) || has(node.states, state::pressed) ? 1.0
                                                                                          : 0.0;
    } else if (node.interfaces & interface::value) {
      reads.emplace_back(path, Source::number);
    } else if (node.interfaces & interface::text) {
      reads.emplace_back(path, Source::text);
    } else {
      node.valueRead = true;
      if (ax == "AXPopUpButton" || ax == "AXComboBox") node.value = node.name;
    }
  }
  nodes_[asked].valueRead = true;
  std::vector<MethodCall> calls;
  for (const auto& [path, source] : reads) {
    if (source == Source::number) {
      calls.push_back({busName_, path, "org.freedesktop.DBus.Properties", "Get",
                       tuple(g_variant_new("(ss)", "org.a11y.atspi.Value", "CurrentValue"))});
    } else {
      calls.push_back({busName_, path, "org.a11y.atspi.Text", "GetText", tuple(g_variant_new("(ii)", 0, -1))});
    }
  }
  std::vector<Answer> answers = call(std::move(calls));
  for (std::size_t i = 0; i < reads.size(); ++i) {
    Node& node = nodes_[reads[i].first];
    node.valueRead = true;
    GVariant* reply = answers[i].reply.get();
    if (reply == nullptr) continue;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
      const gchar* text = nullptr;
      g_variant_get(reply, "(&s)", &text);
      node.value = std::string(text);
    } else if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) {
      Variant boxed(g_variant_get_child_value(reply, 0));
      Variant number(g_variant_get_variant(boxed.get()));
      if (g_variant_is_of_type(number.get(), G_VARIANT_TYPE_DOUBLE)) node.value = g_variant_get_double(number.get());
    }
  }
}

}  // namespace tavrin::atspi
