// A small simulated desktop that every command can work on: one app (pid 42)
// in front, with a window, a labelled button, a text field and a menu bar
// whose File menu has items. Shared by the bad-input, load and fuzz tests.
#pragma once

#include "base/json.h"

namespace tavrin::testing {

inline Json smallDesktopScene() {
  return Json::parse(R"({
    "frontmost": 42,
    "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080}}],
    "apps": [{"pid": 7, "name": "Other"}, {"pid": 42, "name": "Notes", "bundleId": "app.example.notes", "ui": {
      "AXWindows": [{"AXRole": "AXWindow", "AXTitle": "Report", "AXChildren": [
        {"AXRole": "AXButton", "AXTitle": "OK",
         "AXPosition": {"x": 200, "y": 150}, "AXSize": {"width": 80, "height": 30}},
        {"AXRole": "AXTextField", "AXValue": "caf\u00e9 \ud83d\ude00",
         "AXPosition": {"x": 200, "y": 200}, "AXSize": {"width": 300, "height": 24}}]}],
      "AXMenuBar": {"AXRole": "AXMenuBar", "AXChildren": [
        {"AXRole": "AXMenuItem", "AXTitle": "Apple"},
        {"AXRole": "AXMenuItem", "AXTitle": "File", "AXChildren": [{"AXRole": "AXMenu", "AXChildren": [
          {"AXRole": "AXMenuItem", "AXTitle": "New"},
          {"AXRole": "AXMenuItem", "AXTitle": "Save As\u2026"}]}]}]}}}],
    "windows": [{"ownerPid": 42, "number": 3, "name": "Report",
                 "bounds": {"x": 100, "y": 100, "width": 800, "height": 600}},
                {"ownerPid": 7, "number": 4, "name": "Other",
                 "bounds": {"x": 0, "y": 0, "width": 400, "height": 300}}]})");
}

}  // namespace tavrin::testing
