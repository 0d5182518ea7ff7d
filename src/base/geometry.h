// Points, sizes and rectangles in screen points of the global display space:
// origin at the top left of the main display, y growing downwards.
// The rectangle functions follow the conventions of the usual 2-D graphics
// libraries: a rectangle that only touches another along an edge does not
// intersect it, an empty rectangle (no width or no height) intersects nothing,
// and an empty intersection is absent.
#pragma once

#include <optional>

namespace tavrin {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // Edges of the rectangle with a negative width or height taken as the
  // rectangle it spans.
  double minX() const;
  double minY() const;
  double maxX() const;
  double maxY() const;
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  Point center() const { return {midX(), midY()}; }
  bool operator==(const Rect&) const = default;
};

Rect standardized(const Rect& rect);
bool isEmpty(const Rect& rect);
bool intersects(const Rect& a, const Rect& b);
// Absent when the two do not intersect.
std::optional<Rect> intersection(const Rect& a, const Rect& b);
Rect unite(const Rect& a, const Rect& b);
Rect insetBy(const Rect& rect, double dx, double dy);
// The smallest rectangle with whole-number edges that holds `rect`.
Rect integral(const Rect& rect);
bool contains(const Rect& rect, Point point);

}  // namespace tavrin
