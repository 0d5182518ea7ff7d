// Accessible windows matched with client windows, and the mapping their
// controls' extents take: scaled toolkits, window-relative extents, frames.
#include <gtest/gtest.h>

#include "platform/atspi/atspi_window_placement.h"

namespace tavrin::atspi {
namespace {

// Each row runs placeWindow and then maps one control, so a wrong match and a wrong mapping fail
// separately. In the row at a factor of one and a half, the extents 100, 100, 400 by 300 grow to
// 150, 150, 600 by 450, which holds the client at 151, 170, 598 by 420; the control at 200, 200
// then lands at 300, 300.
TEST(AtspiWindowPlacement, MatchesAndMaps) {
  struct Row {
    const char* name;
    Rect extents;  // the accessible window's, in the toolkit's units
    std::string title;
    ExtentsSpace space;
    std::vector<ClientFrame> clients;  // global space
    // Comes off screen coordinates: with 1280 here, a control at 1430 is expected at 150. The
    // other rows leave it at zero.
    Point screenOrigin;
    // Empty means that placeWindow must find no client; control and expected are then left empty
    // and go unread.
    std::optional<std::uint64_t> client;  // the one matched
    Rect control;                         // a control's extents, in the toolkit's units
    Rect expected;                        // where it lies in the global space
  };
  const ClientFrame main{1, {101, 120, 720, 560}, "Main", {}};
  // A client-side decorated window on Wayland, its shadow 26 and 23 wide above and left.
  const ClientFrame wayland{3, {102, 105, 348, 248}, "Main", Rect{76, 82, 400, 300}};
  // Window-relative rows add the matched client's corner to the scaled control: 101 + 2 * 8 gives
  // 117 at scale two. An invisible border is split evenly: 720 against 710 leaves 5 on each side,
  // so 101 + 5 + 10 gives 116. On Wayland the size tells which corner counts: 400 by 300 is the
  // surface, so 76 + 330 gives 406, while 348 by 248 is the frame inside it, so 102 + 300 gives
  // 402.
  const Row rows[] = {
      {"screen extents with the frame around the client", {100, 100, 722, 581}, "Main", ExtentsSpace::screen,
       {main}, {0, 0}, 1, {150, 200, 40, 20}, {150, 200, 40, 20}},
      {"screen extents, primary monitor right of the root's origin", {1380, 100, 722, 581}, "Main",
       ExtentsSpace::screen, {{1, {101, 120, 720, 560}, "Main", {}}}, {1280, 0}, 1, {1430, 200, 40, 20},
       {150, 200, 40, 20}},
      {"GTK 3 at scale two: unscaled units of the root's space", {50, 40, 684, 751}, "Main", ExtentsSpace::screen,
       {{1, {101, 100, 1366, 1482}, "Main", {}}}, {0, 0}, 1, {69, 408, 10, 10}, {138, 816, 20, 20}},
      {"Qt at a factor of one and a half", {100, 100, 400, 300}, "Main", ExtentsSpace::screen,
       {{1, {151, 170, 598, 420}, "Main", {}}}, {0, 0}, 1, {200, 200, 20, 10}, {300, 300, 30, 15}},
      {"the largest client inside wins over a dialog", {100, 100, 722, 581}, "Main", ExtentsSpace::screen,
       {{2, {200, 200, 200, 100}, "Ask", {}}, main}, {0, 0}, 1, {0, 0, 1, 1}, {0, 0, 1, 1}},
      {"no client inside", {900, 900, 100, 100}, "Main", ExtentsSpace::screen, {main}, {0, 0}, std::nullopt, {},
       {}},
      {"GTK 4: relative to the window of the same size", {0, 0, 720, 560}, "Main", ExtentsSpace::window, {main},
       {0, 0}, 1, {8, 4, 23, 16}, {109, 124, 23, 16}},
      {"GTK 4 at scale two", {0, 0, 360, 280}, "Main", ExtentsSpace::window, {main}, {0, 0}, 1, {8, 4, 23, 16},
       {117, 128, 46, 32}},
      {"GTK 4 with an invisible border round the window", {0, 0, 710, 550}, "Main", ExtentsSpace::window, {main},
       {0, 0}, 1, {10, 10, 20, 20}, {116, 135, 20, 20}},
      {"GTK 4: of two clients of its size, the one of its title", {0, 0, 720, 560}, "Main", ExtentsSpace::window,
       {{2, {0, 0, 720, 560}, "Other", {}}, main}, {0, 0}, 1, {0, 0, 10, 10}, {101, 120, 10, 10}},
      {"GTK 4: no client of its size", {0, 0, 300, 200}, "Main", ExtentsSpace::window, {main}, {0, 0},
       std::nullopt, {}, {}},
      {"Wayland, GTK 3: relative to the surface, shadow included", {0, 0, 400, 300}, "Main", ExtentsSpace::window,
       {wayland}, {0, 0}, 3, {330, 30, 20, 20}, {406, 112, 20, 20}},
      {"Wayland, GTK 4: relative to the frame inside the surface", {0, 0, 348, 248}, "Main", ExtentsSpace::window,
       {wayland}, {0, 0}, 3, {300, 10, 20, 20}, {402, 115, 20, 20}},
      {"Wayland, no shadow: surface and frame alike", {0, 0, 348, 248}, "Main", ExtentsSpace::window,
       {{3, {102, 105, 348, 248}, "Main", Rect{102, 105, 348, 248}}}, {0, 0}, 3, {0, 0, 1, 1}, {102, 105, 1, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<WindowPlacement> placed =
        placeWindow(row.extents, row.title, row.space, row.clients, row.screenOrigin);
    // This must stop the test on a mismatch: past it both sides agree, so a placement means that
    // row.client holds a value and may be dereferenced below.
    ASSERT_EQ(placed.has_value(), row.client.has_value());
    if (!placed) continue;
    EXPECT_EQ(placed->client.window, *row.client);
    const Rect got = mapped(row.control, placed->mapping);
    EXPECT_DOUBLE_EQ(got.x, row.expected.x);
    EXPECT_DOUBLE_EQ(got.y, row.expected.y);
    EXPECT_DOUBLE_EQ(got.width, row.expected.width);
    EXPECT_DOUBLE_EQ(got.height, row.expected.height);
  }
}

// A page in the desktop's pixels inside a window scaled by two keeps its own
// pixels; a document in the window's units, or in an unscaled window, takes
// the window's mapping.
TEST(DocumentMapping, TakesTheScaleThatPutsTheDocumentInsideItsWindow) {
  // Spans 20 to 1580 across and 20 to 980 down. The page at 28, 306 ends at 1572, 972 and so fits
  // as it is; doubled, it would be 3088 wide.
  const Rect window{20, 20, 1560, 960};
  const ExtentsMapping doubled{{0, 0}, 2};
  struct Row {
    const char* name;
    Rect document;
    ExtentsMapping windowMapping;
    double scale;
  };
  // The second document is the first one halved: taken as it is, its left edge at 14 lies outside
  // the window's 20, while doubled it becomes 28, 306, 1544 by 666 and fits.
  const Row rows[] = {
      {"Chromium's page at its factor of two, in the desktop's pixels", {28, 306, 1544, 666}, doubled, 1},
      {"a page in the window's units", {14, 153, 772, 333}, doubled, 2},
      {"an unscaled window", {28, 306, 1544, 666}, {{0, 0}, 1}, 1},
      {"a document that fits neither way keeps the window's", {0, 0, 4000, 3000}, doubled, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ExtentsMapping got = documentMapping(row.document, row.windowMapping, window);
    EXPECT_DOUBLE_EQ(got.scale, row.scale);
    // The scale may differ from the window's, but the origin must be handed on unchanged.
    EXPECT_DOUBLE_EQ(got.origin.x, row.windowMapping.origin.x);
    EXPECT_DOUBLE_EQ(got.origin.y, row.windowMapping.origin.y);
  }
}

// The shift is the parent's corner less the pane's, given only when both sizes agree: 44 - 19
// moves the first pane down by 25.
TEST(RootPaneShift, MovesAPaneOfItsParentsSizeOntoItsParent) {
  struct Row {
    const char* name;
    Rect pane, parent;
    Point shift;
  };
  // The last pane ends at the same bottom edge as its parent, 19 + 981 and 44 + 956 both being
  // 1000, yet its different height must keep it where it is.
  const Row rows[] = {
      {"LibreOffice's pane at its client's origin, below the menu bar", {0, 19, 1600, 956}, {0, 44, 1600, 956}, {0, 25}},
      {"a pane where its parent is", {0, 44, 1600, 956}, {0, 44, 1600, 956}, {0, 0}},
      {"a pane of another size stays", {0, 19, 1600, 981}, {0, 44, 1600, 956}, {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Point got = rootPaneShift(row.pane, row.parent);
    EXPECT_DOUBLE_EQ(got.x, row.shift.x);
    EXPECT_DOUBLE_EQ(got.y, row.shift.y);
  }
}

}  // namespace
}  // namespace tavrin::atspi
