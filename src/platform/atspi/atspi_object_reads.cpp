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
