// The children of a long list or table: its column headers and the cells it
// shows, found by hit tests instead of asking for every cell.
#include <algorithm>
#include <initializer_list>

#include "platform/atspi/atspi_app_tree.h"

namespace tavrin::atspi {

namespace {

// The value of a property read with Properties.Get, when it is a 32-bit integer.
std::optional<gint32> intProperty(const Answer& answer) {
  Variant value = propertyIn(answer.reply.get(), G_VARIANT_TYPE_INT32);
  if (!value) return std::nullopt;
  return g_variant_get_int32(value.get());
}

// Points tried down each side of such a container to find what it shows.
constexpr int hitTestRows = 8;
// The most shown children taken from one container.
constexpr std::size_t shownChildrenLimit = 4096;

}  // namespace

// NOTE: GTK's tree views make an object for each cell only when asked for
// it; a list of 1,000 rows has 2,000 cells and describing them all takes the
// app seconds, past any timeout. Only the cells it shows can be aimed at, so
// those are found by hit tests down both sides of the view (the first and
// the last shown cell bound the run of indices between them), together with
// the column headers, which come first. A container that is not shown shows
// nothing. GTK does not tell the cache how many children such a container
// has; one with few enough is read whole after all.
std::optional<std::vector<std::string>> AppTree::shownChildren(const std::string& container) {
  Node& node = nodes_[container];
  if (!has(node.states, state::showing)) return std::vector<std::string>{};
  std::vector<MethodCall> calls;
  calls.push_back({busName_, container, componentInterface, "GetExtents", tuple(g_variant_new("(u)", 0U))});
  calls.push_back({busName_, container, propertiesInterface, "Get",
                   tuple(g_variant_new("(ss)", "org.a11y.atspi.Table", "NColumns"))});
  calls.push_back({busName_, container, propertiesInterface, "Get",
                   tuple(g_variant_new("(ss)", accessibleInterface, "ChildCount"))});
  std::vector<Answer> answers = call(std::move(calls));
  if (std::optional<gint32> count = intProperty(answers[2])) {
    node.childCount = *count;
    if (*count <= wholeManagedChildren) return std::nullopt;
  }
  if (!answers[0].reply || !g_variant_is_of_type(answers[0].reply.get(), G_VARIANT_TYPE("((iiii))"))) return {};
  gint32 x = 0, y = 0, width = 0, height = 0;
  g_variant_get(answers[0].reply.get(), "((iiii))", &x, &y, &width, &height);
  if (width < 4 || height < 4 || x == G_MININT32 || y == G_MININT32) return {};
  const gint32 headers = std::max(0, intProperty(answers[1]).value_or(0));

  // The indices, in order, of the children that hit tests down the
  // container at each of `columns` find.
  auto indicesHit = [&](std::initializer_list<gint32> columns) {
    std::vector<MethodCall> tests;
    for (const gint32 column : columns) {
      for (int row = 0; row < hitTestRows; ++row) {
        const gint32 at = y + 2 + (height - 5) * row / (hitTestRows - 1);
        tests.push_back({busName_, container, componentInterface, "GetAccessibleAtPoint",
                         tuple(g_variant_new("(iiu)", column, at, 0U))});
      }
    }
    std::vector<std::string> hits = objectsIn(call(std::move(tests)), busName_);
    std::erase(hits, container);
    tests.clear();
    for (const std::string& hit : hits) {
      tests.push_back({busName_, hit, accessibleInterface, "GetIndexInParent", nullptr});
    }
    std::vector<gint32> found;
    for (const Answer& answer : call(std::move(tests))) {
      if (!answer.reply || !g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE("(i)"))) continue;
      gint32 index = -1;
      g_variant_get(answer.reply.get(), "(i)", &index);
      if (index >= 0) found.push_back(index);
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  std::vector<gint32> hit = indicesHit({x + 2, x + width - 3});
  gint32 widen = 0;
  if (hit.empty()) {
    // Qt's tables begin their rows with a header that hit tests do not
    // find, and may end their columns short of the right side: across the
    // middle. Rows shown above the first point that finds a cell or below
    // the last one are taken by widening the run by the most indices
    // between two neighbouring finds; those of them not shown have no frame.
    hit = indicesHit({x + width / 4, x + width / 2, x + width * 3 / 4});
    widen = std::max(headers - 1, 0);
    for (std::size_t i = 1; i < hit.size(); ++i) widen = std::max(widen, hit[i] - hit[i - 1]);
  }
  const gint32 first = hit.empty() ? G_MAXINT32 : std::max(hit.front() - widen, 0);
  const gint32 last = hit.empty() ? -1 : hit.back() + widen;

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

}  // namespace tavrin::atspi
