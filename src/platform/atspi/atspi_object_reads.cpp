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

struct AccessibleProperties {
  std::string name;
  std::string description;
  std::optional<int> childCount;
};

AccessibleProperties propertiesFromAll(const Answer& all) {
  AccessibleProperties found;
  if (!all.reply || !g_variant_is_of_type(all.reply.get(), G_VARIANT_TYPE("(a{sv})"))) return found;
  Variant properties(g_variant_get_child_value(all.reply.get(), 0));
  const gchar* text = nullptr;
  if (g_variant_lookup(properties.get(), "Name", "&s", &text)) found.name = text;
  if (g_variant_lookup(properties.get(), "Description", "&s", &text)) found.description = text;
  if (gint32 count = -1; g_variant_lookup(properties.get(), "ChildCount", "i", &count)) found.childCount = count;
  return found;
}

// The answers to Get of Name and ChildCount, in that order.
AccessibleProperties propertiesFromEach(const Answer* each) {
  AccessibleProperties found;
  if (Variant name = propertyIn(each[0].reply.get(), G_VARIANT_TYPE_STRING)) {
    found.name = g_variant_get_string(name.get(), nullptr);
  }
  if (Variant count = propertyIn(each[1].reply.get(), G_VARIANT_TYPE_INT32)) {
    found.childCount = g_variant_get_int32(count.get());
  }
  return found;
}

}  // namespace

CallsInFlight AppTree::askForItems() {
  std::vector<MethodCall> calls;
  calls.push_back({busName_, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", nullptr});
  return CallsInFlight(bus_, calls, timeoutMs_);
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

// NOTE: Qt's bridge (5.15 and 6.4 alike) dies on Properties.GetAll (a
// segmentation fault, once any listener is registered); the bridges that keep
// a cache (atk-bridge's, which GTK 3, Firefox, Chromium and Java use) answer
// it. An app read from its cache is asked the three properties in one call,
// any other one by one, its description only where the name is empty (the
// one place it is read): Qt takes about as long to answer any call, and most
// controls are named.
void AppTree::describe(const std::vector<std::string>& paths) {
  std::vector<std::string> unknown;
  for (const std::string& path : paths) {
    if (!nodes_.contains(path)) unknown.push_back(path);
  }
  if (unknown.empty()) return;
  const bool whole = bulk_;
  const std::size_t perObject = whole ? 4 : 5;
  std::vector<MethodCall> calls;
  for (const std::string& path : unknown) {
    calls.push_back({busName_, path, accessibleInterface, "GetRole", nullptr});
    calls.push_back({busName_, path, accessibleInterface, "GetState", nullptr});
    calls.push_back({busName_, path, accessibleInterface, "GetInterfaces", nullptr});
    if (whole) {
      calls.push_back(
          {busName_, path, propertiesInterface, "GetAll", tuple(g_variant_new("(s)", accessibleInterface))});
      continue;
    }
    for (const char* property : {"Name", "ChildCount"}) {
      calls.push_back({busName_, path, propertiesInterface, "Get",
                       tuple(g_variant_new("(ss)", accessibleInterface, property))});
    }
  }
  std::vector<Answer> answers = call(std::move(calls));
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    Answer* own = &answers[perObject * i];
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
    const AccessibleProperties properties = whole ? propertiesFromAll(own[3]) : propertiesFromEach(own + 3);
    node.name = properties.name;
    node.description = properties.description;
    node.descriptionRead = whole;
    // A leaf needs no call for its children (the cells of a long list, most of all).
    if (properties.childCount) {
      node.childCount = *properties.childCount;
      if (node.childCount == 0) node.children.emplace();
    }
    nodes_[node.path] = std::move(node);
  }
}

const std::string& AppTree::description(const std::string& path) {
  static const std::string none;
  Node* asked = node(path);
  if (asked == nullptr) return none;
  if (!asked->descriptionRead) readDescriptions(path);
  return nodes_[path].description;
}

// The descriptions the core may read: those of the unnamed controls it may
// list, at once with the asked one.
void AppTree::readDescriptions(const std::string& asked) {
  std::vector<Node*> unread;
  for (auto& [path, node] : nodes_) {
    if (node.descriptionRead) continue;
    if (path == asked || (node.name.empty() && shown(node) && reported_.isReported(axRole(node)))) unread.push_back(&node);
  }
  std::vector<MethodCall> calls;
  for (Node* node : unread) {
    node->descriptionRead = true;
    calls.push_back({busName_, node->path, propertiesInterface, "Get",
                     tuple(g_variant_new("(ss)", accessibleInterface, "Description"))});
  }
  std::vector<Answer> answers = call(std::move(calls));
  for (std::size_t i = 0; i < unread.size(); ++i) {
    if (Variant text = propertyIn(answers[i].reply.get(), G_VARIANT_TYPE_STRING)) {
      unread[i]->description = g_variant_get_string(text.get(), nullptr);
    }
  }
}

}  // namespace tavrin::atspi
