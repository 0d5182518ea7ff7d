#include "platform/linux/linux_desktop_entries.h"

#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
#include <vector>

namespace tavrin {

namespace {

DesktopEntry entryOf(GAppInfo* info) {
  std::string id = g_app_info_get_id(info) != nullptr ? g_app_info_get_id(info) : "";
  if (id.ends_with(".desktop")) id.resize(id.size() - std::string_view(".desktop").size());
  const char* name = g_app_info_get_name(info);
  return {id, name != nullptr ? name : ""};
}

std::optional<DesktopEntry> entryNamed(const std::string& desktopId) {
  GDesktopAppInfo* entry = g_desktop_app_info_new((desktopId + ".desktop").c_str());
  if (entry == nullptr) return std::nullopt;
  DesktopEntry found = entryOf(G_APP_INFO(entry));
  g_object_unref(entry);
  return found;
}

std::string fileName(std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); }

struct ClassMatches {
  std::optional<DesktopEntry> byClass, byInstance, byProgram;
};

// One pass over every entry: its StartupWMClass against the class and the
// instance, and the program its Exec runs against the instance.
ClassMatches entriesForClass(const WindowClass& windowClass) {
  ClassMatches found;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item != nullptr && !found.byClass; item = item->next) {
    if (!G_IS_DESKTOP_APP_INFO(item->data)) continue;
    GAppInfo* info = G_APP_INFO(item->data);
    if (const char* startupClass = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info))) {
      if (windowClass.name == startupClass) found.byClass = entryOf(info);
      if (!found.byInstance && windowClass.instance == startupClass) found.byInstance = entryOf(info);
    }
    const char* program = g_app_info_get_executable(info);
    if (!found.byProgram && program != nullptr && !windowClass.instance.empty() &&
        fileName(program) == windowClass.instance) {
      found.byProgram = entryOf(info);
    }
  }
  g_list_free_full(all, g_object_unref);
  return found;
}

std::string lowerCase(std::string text) {
  char* lowered = g_utf8_strdown(text.c_str(), -1);
  text = lowered;
  g_free(lowered);
  return text;
}

std::optional<DesktopEntry> lookUp(const std::optional<std::string>& applicationId,
                                   const std::optional<WindowClass>& windowClass) {
  if (applicationId && !applicationId->empty()) {
    if (auto entry = entryNamed(*applicationId)) return entry;
  }
  if (!windowClass) return std::nullopt;
  ClassMatches matches = entriesForClass(*windowClass);
  if (matches.byClass) return matches.byClass;
  if (matches.byInstance) return matches.byInstance;
  for (const std::string& id : {windowClass->instance, windowClass->name, lowerCase(windowClass->name)}) {
    if (id.empty()) continue;
    if (auto entry = entryNamed(id)) return entry;
  }
  return matches.byProgram;
}

// When each applications directory last changed (zero when it is missing):
// an entry added, removed or replaced changes its directory.
using Stamp = std::vector<std::int64_t>;

Stamp applicationDirectoriesStamp() {
  std::vector<std::string> directories{g_get_user_data_dir()};
  for (const char* const* system = g_get_system_data_dirs(); *system != nullptr; ++system) directories.push_back(*system);
  Stamp stamp;
  for (const std::string& directory : directories) {
    struct stat status {};
    const bool found = stat((directory + "/applications").c_str(), &status) == 0;
    stamp.push_back(found ? std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec : 0);
  }
  return stamp;
}

// NOTE: GIO learns of a changed directory from a file monitor on its own
// worker thread, a moment after the change. Answers found within this
// long of a change are not kept, so none that GIO gave too early stays.
constexpr std::int64_t settleNanoseconds = 2'000'000'000;

bool settled(const Stamp& stamp) {
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (std::int64_t changed : stamp) {
    if (now - changed < settleNanoseconds) return false;
  }
  return true;
}

using Query = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>;

std::mutex cacheMutex;
Stamp cachedStamp;
std::map<Query, std::optional<DesktopEntry>> cachedEntries;

}  // namespace

// Reading the entries costs a dozen file opens and scores of access checks
// per lookup, and every request naming an app looks one up: the answers are
// kept until an applications directory changes.
std::optional<DesktopEntry> desktopEntryFor(const std::optional<std::string>& applicationId,
                                            const std::optional<WindowClass>& windowClass) {
  const Query query{applicationId, windowClass ? std::optional(windowClass->instance) : std::nullopt,
                    windowClass ? std::optional(windowClass->name) : std::nullopt};
  const Stamp stamp = applicationDirectoriesStamp();
  {
    std::lock_guard lock(cacheMutex);
    if (stamp != cachedStamp) {
      cachedEntries.clear();
      cachedStamp = stamp;
    }
    if (auto known = cachedEntries.find(query); known != cachedEntries.end()) return known->second;
  }
  std::optional<DesktopEntry> entry = lookUp(applicationId, windowClass);
  if (settled(stamp)) {
    std::lock_guard lock(cacheMutex);
    if (stamp == cachedStamp) cachedEntries.emplace(query, entry);
  }
  return entry;
}

}  // namespace tavrin
