/*
 * Rectangle arithmetic that accepts negative widths and heights. The four edge methods sort out
 * the direction, and the functions below work from those edges instead of the raw fields, so their
 * results do not depend on which corner a rectangle was given from.
 */
#include "base/geometry.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

double Rect::minX() const { return std::min(x, x + width); }
double Rect::minY() const { return std::min(y, y + height); }
double Rect::maxX() const { return std::max(x, x + width); }
double Rect::maxY() const { return std::max(y, y + height); }

// A negative size is not empty, since it still spans an area; only a zero is.
bool isEmpty(const Rect& r) { return !(r.width != 0 && r.height != 0); }

Rect standardized(const Rect& r) {
  return {r.minX(), r.minY(), r.maxX() - r.minX(), r.maxY() - r.minY()};
}

bool intersects(const Rect& a, const Rect& b) {
  if (isEmpty(a) || isEmpty(b)) return false;
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

std::optional<Rect> intersection(const Rect& a, const Rect& b) {
  if (!intersects(a, b)) return std::nullopt;
  double left = std::max(a.minX(), b.minX());
  double top = std::max(a.minY(), b.minY());
  return Rect{left, top, std::min(a.maxX(), b.maxX()) - left, std::min(a.maxY(), b.maxY()) - top};
}

// Empty rectangles are not left out: uniting with a default Rect stretches the result to the
// origin.
Rect unite(const Rect& a, const Rect& b) {
  double left = std::min(a.minX(), b.minX());
  double top = std::min(a.minY(), b.minY());
  return {left, top, std::max(a.maxX(), b.maxX()) - left, std::max(a.maxY(), b.maxY()) - top};
}

// An inset of more than half the size gives a negative one: a width of 10 with dx 6 becomes -2.
Rect insetBy(const Rect& r, double dx, double dy) {
  Rect s = standardized(r);
  return {s.x + dx, s.y + dy, s.width - 2 * dx, s.height - 2 * dy};
}

// From x 1.2 with width 2.5 the edges 1.2 and 3.7 become 1 and 4, a width of 3; rounding the width
// by itself could cut off the far edge.
Rect integral(const Rect& r) {
  double left = std::floor(r.minX());
  double top = std::floor(r.minY());
  return {left, top, std::ceil(r.maxX()) - left, std::ceil(r.maxY()) - top};
}

// The left and top edges belong to the rectangle, the right and bottom ones do not, so a point on
// a shared edge lies in just one of two adjoining rectangles.
bool contains(const Rect& r, Point p) {
  return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

}  // namespace tavrin
