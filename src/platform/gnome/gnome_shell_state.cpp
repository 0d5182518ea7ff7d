#include "platform/gnome/gnome_shell_state.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

#include "base/json.h"
#include "base/name_table.h"
#include "platform/gnome/gnome_shell.h"
#include "platform/platform_error.h"

namespace tavrin::gnome {

namespace {

constexpr NameTable<WindowType, 9> windowTypes{{{
    {"normal", WindowType::normal},
    {"dialog", WindowType::dialog},
    {"utility", WindowType::utility},
    {"menu", WindowType::menu},
    {"tooltip", WindowType::tooltip},
    {"notification", WindowType::notification},
    {"dock", WindowType::dock},
    {"desktop", WindowType::desktop},
    {"other", WindowType::other},
}}};

std::optional<std::string> optionalText(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

Rect rectOf(const Json& object) {
  return {object.at("x").get<double>(), object.at("y").get<double>(), object.at("width").get<double>(),
          object.at("height").get<double>()};
}

Rect moved(Rect rect, Point origin) { return {rect.x - origin.x, rect.y - origin.y, rect.width, rect.height}; }

ShellWindow windowOf(const Json& described, Point origin) {
  ShellWindow window;
  window.id = described.at("id").get<std::uint64_t>();
  window.pid = described.value("pid", 0);
  window.title = optionalText(described, "title").value_or("");
  window.wmClass = optionalText(described, "wmClass");
  window.gtkAppId = optionalText(described, "gtkAppId");
  // Windows the shell matched to no entry get a made-up id ("window:3").
  if (std::optional<std::string> appId = optionalText(described, "appId"); appId && appId->ends_with(".desktop")) {
    window.desktopId = appId->substr(0, appId->size() - std::string_view(".desktop").size());
    window.appName = optionalText(described, "appName");
  }
  window.frame = moved(rectOf(described.at("frame")), origin);
  window.buffer = moved(rectOf(described.at("buffer")), origin);
  window.type = windowTypes.find(described.value("type", "other")).value_or(WindowType::other);
  window.focused = described.value("focused", false);
  window.minimized = described.value("minimized", false);
  window.shown = described.value("shown", false) && window.frame.width > 0 && window.frame.height > 0;
  window.skipTaskbar = described.value("skipTaskbar", false);
  return window;
}

}  // namespace

ShellState shellStateFromJson(std::string_view json) {
  try {
    const Json described = Json::parse(json);
    ShellState state;
    for (const Json& monitor : described.at("monitors")) {
      state.monitors.push_back({rectOf(monitor), monitor.value("scale", 1.0), monitor.value("primary", false)});
    }
    auto primary = std::ranges::find_if(state.monitors, [](const ShellMonitor& m) { return m.primary; });
    if (primary == state.monitors.end() && !state.monitors.empty()) primary = state.monitors.begin();
    if (primary != state.monitors.end()) state.stageOrigin = {primary->bounds.x, primary->bounds.y};
    for (ShellMonitor& monitor : state.monitors) monitor.bounds = moved(monitor.bounds, state.stageOrigin);
    for (const Json& window : described.at("windows")) state.windows.push_back(windowOf(window, state.stageOrigin));
    return state;
  } catch (const Json::exception&) {
    throw PlatformError("The GNOME Shell extension of tavrin-screen gave a window list that could not be read.");
  }
}

namespace {

// Only the thread that handles requests keeps its readings: the watcher
// reads on the main thread between them.
std::mutex requestReadingMutex;
std::optional<std::thread::id> requestThread;
std::optional<ShellState> requestReading;

}  // namespace

ShellState currentShellState() {
  ShellState state = shellStateFromJson(windowsJson());
  std::lock_guard lock(requestReadingMutex);
  if (requestThread == std::this_thread::get_id()) requestReading = state;
  return state;
}

void startRequestReadings() {
  std::lock_guard lock(requestReadingMutex);
  requestThread = std::this_thread::get_id();
  requestReading.reset();
}

ShellState shellStateOfThisRequest() {
  {
    std::lock_guard lock(requestReadingMutex);
    if (requestReading) return *requestReading;
  }
  return currentShellState();
}

bool isAppWindow(const ShellWindow& window) {
  return (window.type == WindowType::normal || window.type == WindowType::dialog) && !window.skipTaskbar;
}

}  // namespace tavrin::gnome
