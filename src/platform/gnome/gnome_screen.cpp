#include "platform/gnome/gnome_screen.h"

#include "base/rect_json.h"
#include "platform/gnome/gnome_shell_state.h"

namespace tavrin::gnome {

namespace {

constexpr std::int64_t menuBarLevel = 24;
constexpr std::int64_t popupLevel = 101;

std::int64_t layerOf(WindowType type) {
  switch (type) {
    case WindowType::menu:
    case WindowType::tooltip:
    case WindowType::notification: return popupLevel;
    case WindowType::dock: return menuBarLevel;
    default: return 0;
  }
}

}  // namespace

std::optional<Json> GnomeScreen::onScreenWindowDescriptions() {
  Json described = Json::array();
  for (const ShellWindow& window : currentShellState().windows) {
    if (!window.shown || window.type == WindowType::desktop) continue;
    Json made = {{windowKey::bounds, rectJSON(window.frame)},
                 {windowKey::layer, layerOf(window.type)},
                 {windowKey::number, window.id},
                 {windowKey::name, window.title}};
    if (window.pid > 0) made[windowKey::ownerPid] = window.pid;
    described.push_back(std::move(made));
  }
  return described;
}

std::int64_t GnomeScreen::mainMenuWindowLevel() { return menuBarLevel; }

std::optional<std::vector<DisplayId>> GnomeScreen::activeDisplays(std::uint32_t maxDisplays) {
  std::vector<DisplayId> found;
  const ShellState state = shellStateOfThisRequest();
  for (std::size_t i = 0; i < state.monitors.size() && found.size() < maxDisplays; ++i) {
    found.push_back(DisplayId(i + 1));
  }
  return found;
}

std::optional<std::vector<DisplayId>> GnomeScreen::displaysWithPoint(Point point, std::uint32_t maxDisplays) {
  std::vector<DisplayId> found;
  const ShellState state = shellStateOfThisRequest();
  for (std::size_t i = 0; i < state.monitors.size() && found.size() < maxDisplays; ++i) {
    if (contains(state.monitors[i].bounds, point)) found.push_back(DisplayId(i + 1));
  }
  return found;
}

DisplayId GnomeScreen::mainDisplay() {
  const ShellState state = shellStateOfThisRequest();
  for (std::size_t i = 0; i < state.monitors.size(); ++i) {
    if (state.monitors[i].primary) return DisplayId(i + 1);
  }
  return state.monitors.empty() ? 0 : 1;
}

Rect GnomeScreen::displayBounds(DisplayId display) {
  const ShellState state = shellStateOfThisRequest();
  if (display == 0 || display > state.monitors.size()) return {};
  return state.monitors[display - 1].bounds;
}

}  // namespace tavrin::gnome
