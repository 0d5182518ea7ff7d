// Describing an application's objects: all at once from the app's cache, or
// one list of objects at a time.
#include <algorithm>
#include <utility>

#include "platform/atspi/atspi_app_tree.h"

namespace tavrin::atspi {

namespace {

// Cached items of current bridges, and of older ones that listed the children.
constexpr const char* itemsWithCounts = "(a((so)(so)(so)iiassusau))";
constexpr const char* itemsWithChildren = "(a((so)(so)(so)a(so)assusau))";

}  // namespace

CallsInFlight AppTree::askForItems() {
  std::vector<MethodCall> calls;
  calls.push_back({busName_, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", nullptr});
  return CallsInFlight(bus_.get(), std::move(calls), timeoutMs_);
}

bool AppTree::readBulk(CallsInFlight cache) {
  Answer answer = std::move(cache.answers().front());
  if (answer.timedOut) silent_ = true;
  if (!answer.reply) return false;
  const bool counted = g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE(itemsWithCounts));
  if (!counted && !g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE(itemsWithChildren))) return false;

  Variant items(g_variant_get_child_value(answer.reply.get(), 0));
  std::map<std::string, std::vector<std::pair<int, std::string>>> indexed;
  const gsize count = g_variant_n_children(items.get());
  for (gsize i = 0; i < count; ++i) {
    Variant item(g_variant_get_child_value(items.get(), i));
    GVariant* at = item.get();
    // Fields after the parent: index and child count, or the children.
    const gsize rest = counted ? 5 : 4;
    Node node;
    node.path = referenceAt(at, 0).second;
    auto [parentName, parentPath] = referenceAt(at, 2);
    if (parentName == busName_) node.parent = std::move(parentPath);
    if (counted) {
      node.index = int32At(at, 3);
      node.childCount = int32At(at, 4);
    } else {
      Variant children(g_variant_get_child_value(at, 3));
      node.children = pathsOn(children.get(), busName_);
      node.childCount = static_cast<int>(node.children->size());
    }
    Variant interfaces(g_variant_get_child_value(at, rest));
    node.interfaces = interfacesFrom(interfaces.get());
    node.name = stringAt(at, rest + 1);
    node.role = uint32At(at, rest + 2);
    node.description = stringAt(at, rest + 3);
    Variant states(g_variant_get_child_value(at, rest + 4));
    node.states = statesFrom(states.get());
    if (node.parent && node.index >= 0) indexed[*node.parent].emplace_back(node.index, node.path);
    std::string path = node.path;
    nodes_[std::move(path)] = std::move(node);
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
    calls.push_back({busName_, path, propertiesInterface, "GetAll", tuple(g_variant_new("(s)", accessibleInterface))});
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
      // A leaf needs no call for its children (the cells of a long list, most of all).
      if (gint32 childCount = -1; g_variant_lookup(properties.get(), "ChildCount", "i", &childCount)) {
        node.childCount = childCount;
        if (childCount == 0) node.children.emplace();
      }
    }
    nodes_[node.path] = std::move(node);
  }
}

}  // namespace tavrin::atspi
