// Rectangle arithmetic in screen points.
#include <gtest/gtest.h>

#include "base/geometry.h"

namespace tavrin {
namespace {

// A negative size covers the area left of and above the origin: 100 with -50 spans 50 to 100,
// which meets 40 to 60 in 50 to 60.
TEST(Geometry, IntersectionNeedsOverlapNotJustATouchingEdge) {
  struct {
    const char* name;
    Rect a, b;
    std::optional<Rect> expected;
  } rows[] = {
      {"overlap", {0, 0, 100, 100}, {50, 60, 100, 100}, Rect{50, 60, 50, 40}},
      {"inside", {0, 0, 100, 100}, {10, 10, 5, 5}, Rect{10, 10, 5, 5}},
      {"touching edge", {0, 0, 100, 100}, {100, 0, 50, 50}, std::nullopt},
      {"apart", {0, 0, 10, 10}, {20, 20, 10, 10}, std::nullopt},
      {"negative size spans leftwards", {100, 100, -50, -50}, {40, 40, 20, 20}, Rect{50, 50, 10, 10}},
      {"zero width", {0, 0, 0, 100}, {-10, -10, 50, 50}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(intersection(row.a, row.b), row.expected);
    // `intersects` must agree with `intersection` in every row.
    EXPECT_EQ(intersects(row.a, row.b), row.expected.has_value());
  }
}

TEST(Geometry, UnionInsetIntegralAndContainment) {
  EXPECT_EQ(unite({0, 0, 10, 10}, {20, -5, 5, 5}), (Rect{0, -5, 25, 15}));
  // A negative inset grows the rectangle on both sides: 800 + 2 × 400 = 1600.
  EXPECT_EQ(insetBy({100, 100, 800, 600}, -400, -400), (Rect{-300, -300, 1600, 1400}));
  // Edges are rounded outwards, not the size: 10.5 to 110.7 becomes 10 to 111, so 101 wide.
  EXPECT_EQ(integral({10.5, 20.2, 100.2, 50}), (Rect{10, 20, 101, 51}));
  EXPECT_EQ(integral({-0.5, -1.5, 1, 1}), (Rect{-1, -2, 2, 2}));
  EXPECT_TRUE(contains({0, 0, 1920, 1080}, {0, 0}));
  // The right edge is exclusive.
  EXPECT_FALSE(contains({0, 0, 1920, 1080}, {1920, 500}));
  EXPECT_EQ((Rect{10, 20, 100, 50}.center()), (Point{60, 45}));
}

}  // namespace
}  // namespace tavrin
