// The windows on screen and the monitors of a GNOME desktop, from the shell.
//
// Windows are described front to back with their frames (the shadow a
// client draws around itself left out); monitors are numbered from 1 in the
// shell's order. Menus, tooltips and notifications lie above every window,
// as popups do on X11; docks at the menu-bar level.
#pragma once

#include "platform/displays.h"
#include "platform/window_server.h"

namespace tavrin::gnome {

class GnomeScreen final : public WindowServer, public Displays {
 public:
  std::optional<Json> onScreenWindowDescriptions() override;
  std::int64_t mainMenuWindowLevel() override;

  std::optional<std::vector<DisplayId>> activeDisplays(std::uint32_t maxDisplays) override;
  std::optional<std::vector<DisplayId>> displaysWithPoint(Point point, std::uint32_t maxDisplays) override;
  DisplayId mainDisplay() override;
  Rect displayBounds(DisplayId display) override;
};

}  // namespace tavrin::gnome
