// The simulated desktop plays what a scene scripts: later tests rely on its
// trees, its timing and its pictures being exactly what the scene says.
#include <gtest/gtest.h>

#include "platform/sim/sim_screen.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

// Checks the simulated platform itself, by loading small scenes and calling the accessibility,
// workspace, screen capture and clock services that other tests reach through the commands. Each
// SimSession installs its desktop first, and platform() then leads to it. The results are compared
// with the scene, and two tests also compare the desktop's record of the calls made. Time passes
// only on the simulated clock, so delays and timeouts can be checked exactly. In this scene "$id"
// names a node, "$ref" points to one, and "$fail", "$timeout" and "$actions" script how it
// answers.
const Json treeScene = R"({
  "apps": [{"pid": 42, "name": "Notes", "ui": {
    "$id": "app",
    "AXWindows": [{"$id": "window", "AXRole": "AXWindow",
      "AXPosition": {"x": 10, "y": 20}, "AXSize": {"width": 300, "height": 200},
      "AXChildren": [
        {"$id": "label", "AXRole": "AXStaticText", "AXValue": "Search"},
        {"$id": "field", "AXRole": "AXTextField", "AXTitleUIElement": {"$ref": "label"},
         "AXEnabled": false, "AXValue": 3, "AXHelp": {"$fail": -25212}, "AXDescription": {"$timeout": true},
         "$actions": {"AXPress": -25205}}
      ]}]}}]
})"_json;

TEST(SimDesktop, ElementTreesAnswerWithTheScriptedValuesAndFailures) {
  SimSession session(treeScene);
  Accessibility& ax = *platform().accessibility;
  Element app = ax.applicationElement(42);
  auto windows = ax.copyAttributeValue(app, "AXWindows");
  // The assertion stops the test before the optional and the variant are unpacked below.
  ASSERT_TRUE(windows && std::holds_alternative<std::vector<Element>>(*windows));
  Element window = std::get<std::vector<Element>>(*windows).at(0);
  EXPECT_EQ(ax.copyAttributeValue(window, "AXPosition"), AXValue(Point{10, 20}));
  EXPECT_EQ(ax.copyAttributeValue(window, "AXSize"), AXValue(Size{300, 200}));
  // Children keep the order of the scene: index 0 is the label, index 1 the field.
  Element field = std::get<std::vector<Element>>(*ax.copyAttributeValue(window, "AXChildren")).at(1);
  EXPECT_EQ(ax.copyAttributeValue(field, "AXEnabled"), AXValue(false));
  // The scene writes the integer 3, but numbers arrive as doubles, so the expected value must be
  // 3.0.
  EXPECT_EQ(ax.copyAttributeValue(field, "AXValue"), AXValue(3.0));
  EXPECT_EQ(ax.copyAttributeValue(field, "AXHelp"), std::nullopt);
  // The scene gives the field no AXTitle. An absent attribute and the scripted failure of AXHelp
  // look the same to the caller: no value.
  EXPECT_EQ(ax.copyAttributeValue(field, "AXTitle"), std::nullopt);
  auto label = ax.copyAttributeValue(field, "AXTitleUIElement");
  ASSERT_TRUE(label && std::holds_alternative<Element>(*label));
  EXPECT_EQ(ax.copyAttributeValue(std::get<Element>(*label), "AXValue"), AXValue(std::string("Search")));

  // A read that times out takes the messaging timeout set on its app.
  ax.setMessagingTimeout(app, 0.5f);
  // The timeout was set on the app element, yet it governs a read of the field inside it. The read
  // moves the simulated clock by that 0.5 s.
  WallTime before = platform().clock->now();
  EXPECT_EQ(ax.copyAttributeValue(field, "AXDescription"), std::nullopt);
  EXPECT_DOUBLE_EQ(platform().clock->now() - before, 0.5);

  EXPECT_EQ(ax.performAction(field, "AXPress"), -25205);
  // The window scripts no result for AXRaise, and an unscripted action succeeds; AXPress on the
  // field returns the code from "$actions".
  EXPECT_EQ(ax.performAction(window, "AXRaise"), axSuccess);
  ax.setFlag(window, "AXMain", true);
  // The story holds calls that act or configure, in order, and leaves out attribute reads, which
  // the desktop lists separately.
  EXPECT_EQ(session.desktop.story().text(),
            "ax application 42\n"
            "ax timeout 42 0.5\n"
            "ax AXPress field -> -25205\n"
            "ax AXRaise window -> 0\n"
            "ax set AXMain of window\n");
  // Reads that gave no value are listed too. The comparison is exact, so adding, dropping or
  // moving a read above means changing this list.
  EXPECT_EQ(session.desktop.reads(), (std::vector<std::string>{
                                         "app AXWindows", "window AXPosition", "window AXSize",
                                         "window AXChildren", "field AXEnabled", "field AXValue", "field AXHelp",
                                         "field AXTitle", "field AXTitleUIElement", "label AXValue",
                                         "field AXDescription"}));
}

TEST(SimDesktop, ActivationBringsAnAppToTheFrontAfterItsScriptedDelay) {
  SimSession session(R"({"frontmost": 1, "apps": [
      {"pid": 1}, {"pid": 2, "comesToFrontAfter": 0.25}, {"pid": 3, "comesToFrontAfter": null}]})"_json);
  Workspace& workspace = *platform().workspace;
  workspace.activate(3, ActivationOptions::none);
  platform().clock->sleepMicroseconds(1'000'000);
  // A null delay means the app does not come forward: a full second later pid 1 is still in front.
  EXPECT_EQ(workspace.frontmostApplicationPid(), 1);
  workspace.activate(2, ActivationOptions::ignoringOtherApps);
  platform().clock->sleepMicroseconds(200'000);
  EXPECT_EQ(workspace.frontmostApplicationPid(), 1);
  // 200 ms plus 50 ms lands exactly on the scripted 0.25 s, and the app must be in front at that
  // moment, not just after it.
  platform().clock->sleepMicroseconds(50'000);
  EXPECT_EQ(workspace.frontmostApplicationPid(), 2);
  // The request for pid 3 is recorded although it changed nothing. Options appear as numbers, 0
  // for none and 2 for ignoringOtherApps.
  EXPECT_EQ(session.desktop.story().text(),
            "activate 3 options 0\nsleep 1000000\nactivate 2 options 2\nsleep 200000\nsleep 50000\n");
}

TEST(SimDesktop, ACaptureShowsOnlyTheFilteredWindowsOnGrey) {
  SimSession session(R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 100, "height": 100}, "scale": 2}]})"_json);
  // The scene lists no windows, so window 7 and its bounds come from this filter alone.
  ContentFilter filter{{1, {0, 0, 100, 100}}, {{7, 42, true, {10, 10, 20, 10}}}};
  StreamConfiguration configuration;
  // 40 x 20 points become 80 x 40 pixels, two per point. The window's left edge at point 10 falls
  // on pixel (10 - 5) * 2 = 10, its right edge at 30 on (30 - 5) * 2 = 50.
  configuration.sourceRect = {5, 5, 40, 20};
  configuration.width = 80;
  configuration.height = 40;
  // Grey 0.5 is 127.5 of 255 and is expected as 128 in each colour byte.
  configuration.backgroundColor = {0.5, 1};
  std::optional<Image> picture;
  platform().screenCapture->captureImage(filter, configuration, [&](Outcome<Image> outcome) {
    picture = std::get<Image>(std::move(outcome));
  });
  // Nothing waits between the call and this check, so the simulated capture has to run its
  // callback before it returns.
  ASSERT_TRUE(picture);
  auto pixel = [&](int column, int row) {
    // Rows are stepped by bytesPerRow, not by width * 4, so the lookup holds even if rows are
    // padded. The first three bytes of a pixel are blue, green and red.
    const std::uint8_t* p = picture->pixels.get() + row * picture->bytesPerRow + column * 4;
    return std::tuple{p[0], p[1], p[2]};
  };
  sim::Bgr color = sim::windowColor(7);
  // The window covers points 10..30 x 10..20, which are pixels 10..50 x 10..30 here.
  EXPECT_EQ(pixel(9, 15), std::tuple(128, 128, 128));
  EXPECT_EQ(pixel(10, 10), std::tuple(color.blue, color.green, color.red));
  EXPECT_EQ(pixel(49, 29), std::tuple(color.blue, color.green, color.red));
  // The far edges are exclusive: column 49 and row 29 still belong to the window, column 50 and
  // row 30 are background.
  EXPECT_EQ(pixel(50, 29), std::tuple(128, 128, 128));
  EXPECT_EQ(pixel(20, 30), std::tuple(128, 128, 128));
}

// One fault per scene: an app without a pid, an unknown policy, and a "$ref" to an id that no node
// carries. Each text is valid JSON, so the refusal comes from reading the scene, not from parsing.
TEST(SimDesktop, AMalformedSceneIsRefused) {
  for (const char* scene : {R"({"apps": [{"name": "no pid"}]})", R"({"apps": [{"pid": 1, "policy": "odd"}]})",
                            R"({"apps": [{"pid": 1, "ui": {"AXTitleUIElement": {"$ref": "nowhere"}}}]})"}) {
    SCOPED_TRACE(scene);
    EXPECT_THROW(sim::sceneFromJson(Json::parse(scene)), std::invalid_argument);
  }
}

}  // namespace
}  // namespace tavrin
