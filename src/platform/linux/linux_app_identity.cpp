#include "platform/linux/linux_app_identity.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>

namespace tavrin {

namespace {

// Window classes and program names are ASCII in practice; other bytes are
// compared as they are.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return !a.empty() && std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::optional<std::string> fileName(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  std::string name = std::filesystem::path(*path).filename();
  if (name.empty()) return std::nullopt;
  return name;
}

// NOTE: Tk tells apart two apps of one name on a display by adding " #2",
// " #3"... to the later ones' instance; the program's name is without it.
std::string withoutTkNumber(std::string instance) {
  const std::size_t mark = instance.rfind(" #");
  if (mark != std::string::npos && mark + 2 < instance.size() &&
      std::all_of(instance.begin() + static_cast<std::ptrdiff_t>(mark) + 2, instance.end(),
                  [](unsigned char c) { return std::isdigit(c); })) {
    instance.resize(mark);
  }
  return instance;
}

// The instance, else the class, of a class no toolkit shares among its apps.
std::optional<std::string> ownName(const std::optional<WindowClass>& windowClass) {
  if (!windowClass || isShared(*windowClass)) return std::nullopt;
  if (!windowClass->instance.empty()) return withoutTkNumber(windowClass->instance);
  if (!windowClass->name.empty()) return windowClass->name;
  return std::nullopt;
}

std::optional<std::string> idOf(const AppFacts& app) {
  if (app.toolkitId && !app.toolkitId->empty()) return app.toolkitId;
  const std::optional<std::string> program = fileName(app.executablePath);
  const std::optional<WindowClass>& windowClass = app.windowClass;
  if (program && windowClass &&
      (sameIgnoringCase(*program, windowClass->instance) || sameIgnoringCase(*program, windowClass->name))) {
    return program;
  }
  if (app.entry && !app.entry->id.empty()) return app.entry->id;
  if (auto own = ownName(windowClass)) return own;
  if (windowClass && isShared(*windowClass)) return fileName(app.scriptPath);
  return std::nullopt;
}

std::optional<std::string> nameOf(const std::optional<std::string>& id, const AppFacts& app) {
  if (app.entry && !app.entry->name.empty()) return app.entry->name;
  if (!app.windowClass) return std::nullopt;
  const WindowClass& windowClass = *app.windowClass;
  if (id) {
    if (sameIgnoringCase(windowClass.name, *id)) return windowClass.name;
    if (sameIgnoringCase(withoutTkNumber(windowClass.instance), *id)) return withoutTkNumber(windowClass.instance);
  }
  if (sameIgnoringCase(windowClass.name, withoutTkNumber(windowClass.instance)) && !isShared(windowClass)) {
    return windowClass.name;
  }
  return ownName(app.windowClass);
}

}  // namespace

// NOTE: Python's Tk names every app's windows "tk", class "Tk" (a second app
// on the display "tk #2"): such a class says which toolkit, not which app.
bool isShared(const WindowClass& windowClass) {
  // GTK 4 gives a window of no application the app id "GTK Application" on
  // Wayland, which the shell reports as its class.
  constexpr std::array<std::string_view, 2> sharedClasses{"Tk", "GTK Application"};
  return std::ranges::find(sharedClasses, windowClass.name) != sharedClasses.end();
}

AppIdentity appIdentity(const AppFacts& app) {
  AppIdentity identity;
  identity.id = idOf(app);
  identity.name = nameOf(identity.id, app);
  return identity;
}

}  // namespace tavrin
