// The children of a long list, tree or table: its column headers and the
// children it shows, found by where they lie instead of asking for every one.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <set>

#include "platform/atspi/atspi_app_tree.h"

namespace tavrin::atspi {

namespace {

// The value of a property read with Properties.Get, when it is a 32-bit integer.
std::optional<gint32> intProperty(const Answer& answer) {
  Variant value = propertyIn(answer.reply.get(), G_VARIANT_TYPE_INT32);
  if (!value) return std::nullopt;
  return g_variant_get_int32(value.get());
}

// Extents in AT-SPI's screen coordinates; absent for what has no place
// (GTK answers G_MININT for what it does not show).
std::optional<Rect> extentsIn(const Answer& answer) {
  if (!answer.reply || !g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE("((iiii))"))) return std::nullopt;
  gint32 x = 0, y = 0, width = 0, height = 0;
  g_variant_get(answer.reply.get(), "((iiii))", &x, &y, &width, &height);
  if (width <= 0 || height <= 0 || x == G_MININT32 || y == G_MININT32) return std::nullopt;
  return Rect{double(sixteenBitPosition(x)), double(sixteenBitPosition(y)), double(width), double(height)};
}

MethodCall extentsCall(const std::string& busName, const std::string& path) {
  return {busName, path, componentInterface, "GetExtents", tuple(g_variant_new("(u)", 0U))};
}

// Points tried down each side of a container to find what it shows.
constexpr int hitTestRows = 8;
// The most shown children taken from one container.
constexpr std::size_t shownChildrenLimit = 4096;
// How many children past either end of the shown run are asked at once.
constexpr gint32 growStep = 16;
// The most places tried for a list box whose extents may be wrapped.
constexpr int maxWrapsTried = 16;
// How far up the tree the part of a container that shows is sought.
constexpr std::size_t ancestorLimit = 64;

}  // namespace

// NOTE: GTK 3 gives its tree views and list boxes MANAGES_DESCENDANTS: its
// cache leaves their children out and makes an object for each only when
// asked; a list of 1,000 rows has 2,000 cells and describing them all takes
// the app seconds, past any timeout. Only the children shown can be aimed at,
// so only they are read: their indices form a run, which is first found by
// where the container lies and then grown child by child (by their SHOWING
// state) until it ends on both sides.
//
// Where the run is first sought depends on how the container scrolls. A list
// box scrolls inside a viewport: its extents are its whole height, of which
// the ancestors' extents cut out the part shown; its children lie down that
// height in order, so the run starts about as far down the list as that part
// does. Hit tests would find it too, but GTK's list box tests each row in
// turn, 40 ms at 1,000 rows. A tree view or a Qt table scrolls itself, its
// extents being the part shown: it answers hit tests at once.
std::optional<std::vector<std::string>> AppTree::shownChildren(const std::string& container) {
  Node& node = nodes_[container];
  if (!has(node.states, state::showing)) return std::vector<std::string>{};
  const bool table = (node.interfaces & interface::table) != 0;
  std::vector<std::string> around{container};
  for (std::optional<std::string> up = node.parent; up && *up != rootPath && around.size() < ancestorLimit;) {
    around.push_back(*up);
    auto parent = nodes_.find(*up);
    up = parent == nodes_.end() ? std::nullopt : parent->second.parent;
  }
  std::vector<MethodCall> calls;
  calls.push_back({busName_, container, propertiesInterface, "Get",
                   tuple(g_variant_new("(ss)", accessibleInterface, "ChildCount"))});
  calls.push_back({busName_, container, propertiesInterface, "Get",
                   tuple(g_variant_new("(ss)", "org.a11y.atspi.Table", "NColumns"))});
  if (!table) calls.pop_back();
  for (const std::string& path : around) calls.push_back(extentsCall(busName_, path));
  std::vector<Answer> answers = call(std::move(calls));
  const std::optional<gint32> count = intProperty(answers[0]);
  if (count) {
    node.childCount = *count;
    if (*count <= wholeManagedChildren) return std::nullopt;
  }
  const gint32 children = count.value_or(G_MAXINT32);
  const gint32 headers = table ? std::max(0, intProperty(answers[1]).value_or(0)) : 0;
  const std::size_t extentsAt = table ? 2 : 1;
  const std::optional<Rect> whole = extentsIn(answers[extentsAt]);
  if (!whole || whole->width < 4 || whole->height < 4) return std::vector<std::string>{};
  // The part shown: what the ancestors leave of the container's width, and
  // of its height unless it is taller than they are (its place may then be
  // wrapped, below).
  Rect shown = *whole;
  std::optional<Rect> outside;
  for (std::size_t i = extentsAt + 1; i < answers.size(); ++i) {
    const std::optional<Rect> outer = extentsIn(answers[i]);
    if (!outer) continue;
    outside = outside ? intersection(*outside, *outer) : outer;
    if (!outside) return std::vector<std::string>{};
  }
  if (outside) {
    if (whole->height > outside->height) {
      shown.y = outside->y;
      shown.height = outside->height;
    }
    const std::optional<Rect> inside = intersection(shown, *outside);
    if (!inside || inside->width < 4 || inside->height < 4) return std::vector<std::string>{};
    shown = *inside;
  }

  // The children asked for so far, by index; a null one is left out.
  std::map<gint32, std::string> asked;
  std::set<std::string> inView;  // those of them that show inside `shown`
  auto ask = [&](gint32 from, gint32 to) {
    std::vector<MethodCall> tests;
    std::vector<gint32> indices;
    for (gint32 i = std::max(from, 0); i <= to && i < children; ++i) {
      if (asked.contains(i)) continue;
      if (asked.size() + indices.size() == shownChildrenLimit) {
        cutShort_ = true;
        break;
      }
      indices.push_back(i);
      tests.push_back({busName_, container, accessibleInterface, "GetChildAtIndex", tuple(g_variant_new("(i)", i))});
    }
    if (tests.empty()) return;
    std::vector<Answer> found = call(std::move(tests));
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < found.size(); ++i) {
      std::vector<Answer> one;
      one.push_back(std::move(found[i]));
      std::vector<std::string> path = objectsIn(one, busName_);
      asked[indices[i]] = path.empty() ? std::string() : path.front();
      if (!path.empty()) paths.push_back(path.front());
    }
    describe(paths);
    std::erase_if(paths, [&](const std::string& path) { return !nodes_.contains(path); });
    tests.clear();
    for (const std::string& path : paths) tests.push_back(extentsCall(busName_, path));
    std::vector<Answer> places = call(std::move(tests));
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::optional<Rect> place = extentsIn(places[i]);
      if (place && intersects(*place, shown) && has(nodes_[paths[i]].states, state::showing)) inView.insert(paths[i]);
    }
  };
  // NOTE: GTK marks every cell of a tree view shown, and gives those out of
  // view no place; the rows of a list box out of view are not shown.
  auto showing = [&](gint32 index) {
    auto child = asked.find(index);
    return child != asked.end() && inView.contains(child->second);
  };
  // The first and last index asked for that shows, if any.
  auto shownRun = [&]() -> std::optional<std::pair<gint32, gint32>> {
    std::optional<std::pair<gint32, gint32>> run;
    for (const auto& [index, path] : asked) {
      if (!showing(index)) continue;
      if (!run) run.emplace(index, index);
      run->second = index;
    }
    return run;
  };

  // The indices, in order, of the children that hit tests down the shown
  // part at each of `columns` find.
  auto indicesHit = [&](std::initializer_list<double> columns) {
    std::vector<MethodCall> tests;
    for (const double column : columns) {
      for (int row = 0; row < hitTestRows; ++row) {
        const double at = shown.y + 2 + (shown.height - 5) * row / (hitTestRows - 1);
        tests.push_back({busName_, container, componentInterface, "GetAccessibleAtPoint",
                         tuple(g_variant_new("(iiu)", gint32(std::lround(column)), gint32(std::lround(at)), 0U))});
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
      if (index >= headers) found.push_back(index);
    }
    std::sort(found.begin(), found.end());
    return found;
  };

  // NOTE: the extents of a list box scrolled more than 32,767 pixels are
  // wrapped (see sixteenBitPosition) into the 16-bit range, so off by a
  // multiple of 65,536: each place that would cover the part shown is tried.
  if (count && whole->height > shown.height + 1) {
    constexpr double wrap = 65536;
    double top = whole->y - wrap * std::ceil((whole->y - shown.y) / wrap);
    for (int tried = 0; tried < maxWrapsTried && top + whole->height >= shown.y + shown.height && !shownRun();
         ++tried, top -= wrap) {
      const double from = (shown.y - top) / whole->height;
      const double to = (shown.y + shown.height - top) / whole->height;
      const auto first = gint32(std::floor(from * children));
      const auto last = gint32(std::ceil(to * children));
      const gint32 margin = std::max(last - first + 1, growStep);
      ask(first - margin, last + margin);
    }
  }
  if (!shownRun()) {
    // Qt's tables begin their rows with a header that hit tests do not
    // find, and may end their columns short of the right side: then
    // across the middle.
    std::vector<gint32> hit = indicesHit({shown.x + 2, shown.x + shown.width - 3});
    if (hit.empty()) hit = indicesHit({shown.x + shown.width / 4, shown.x + shown.width / 2,
                                       shown.x + shown.width * 3 / 4});
    if (!hit.empty()) ask(hit.front(), hit.back());
  }
  std::optional<std::pair<gint32, gint32>> run = shownRun();
  if (run) ask(run->first, run->second);
  // Grown while the children asked for at an end of the run still show.
  while (run && !cutShort_ && !silent_) {
    const bool up = run->first > headers && run->first == asked.begin()->first;
    const bool down = run->second + 1 < children && run->second == asked.rbegin()->first;
    if (!up && !down) break;
    if (up) ask(run->first - growStep, run->first - 1);
    if (down) ask(run->second + 1, run->second + growStep);
    run = shownRun();
  }
  if (headers > 0) ask(0, headers - 1);

  const auto [first, last] = run.value_or(std::pair(0, -1));
  std::vector<std::string> result;
  for (const auto& [index, path] : asked) {
    if (!path.empty() && nodes_.contains(path) && (index < headers || (index >= first && index <= last))) {
      result.push_back(path);
    }
  }
  return result;
}

}  // namespace tavrin::atspi
