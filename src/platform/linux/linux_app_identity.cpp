#include "platform/linux/linux_app_identity.h"

#include <algorithm>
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

// readlink of /proc/<pid>/exe: an absolute path to a file.
std::optional<std::string> fileName(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  std::string name = std::filesystem::path(*path).filename();
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> idOf(const std::optional<std::string>& toolkitId,
                                const std::optional<WindowClass>& windowClass,
                                const std::optional<std::string>& program, const std::optional<DesktopEntry>& entry) {
  if (toolkitId && !toolkitId->empty()) return toolkitId;
  if (program && windowClass &&
      (sameIgnoringCase(*program, windowClass->instance) || sameIgnoringCase(*program, windowClass->name))) {
    return program;
  }
  if (entry && !entry->id.empty()) return entry->id;
  if (windowClass && !windowClass->instance.empty()) return windowClass->instance;
  if (windowClass && !windowClass->name.empty()) return windowClass->name;
  return std::nullopt;
}

std::optional<std::string> nameOf(const std::optional<std::string>& id, const std::optional<WindowClass>& windowClass,
                                  const std::optional<DesktopEntry>& entry) {
  if (entry && !entry->name.empty()) return entry->name;
  if (!windowClass) return std::nullopt;
  const std::string& instance = windowClass->instance;
  const std::string& name = windowClass->name;
  if (id) {
    if (sameIgnoringCase(name, *id)) return name;
    if (sameIgnoringCase(instance, *id)) return instance;
  }
  if (sameIgnoringCase(name, instance) || instance.empty()) {
    return name.empty() ? std::nullopt : std::optional(name);
  }
  return instance;
}

}  // namespace

AppIdentity appIdentity(const std::optional<std::string>& toolkitId, const std::optional<WindowClass>& windowClass,
                        const std::optional<std::string>& executablePath, const std::optional<DesktopEntry>& entry) {
  AppIdentity identity;
  identity.id = idOf(toolkitId, windowClass, fileName(executablePath), entry);
  identity.name = nameOf(identity.id, windowClass, entry);
  return identity;
}

}  // namespace tavrin
