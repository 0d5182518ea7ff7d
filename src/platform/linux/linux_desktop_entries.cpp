#include "platform/linux/linux_desktop_entries.h"

#include <gio/gdesktopappinfo.h>


namespace tavrin {

namespace {

std::optional<std::string> nameOf(GAppInfo* entry) {
  const char* name = g_app_info_get_name(entry);
  if (name == nullptr || *name == '\0') return std::nullopt;
  return std::string(name);
}

std::optional<std::string> nameOfEntry(const std::string& desktopId) {
  GDesktopAppInfo* entry = g_desktop_app_info_new((desktopId + ".desktop").c_str());
  if (entry == nullptr) return std::nullopt;
  std::optional<std::string> name = nameOf(G_APP_INFO(entry));
  g_object_unref(entry);
  return name;
}

std::optional<std::string> nameOfEntryForClass(const WindowClass& windowClass) {
  std::optional<std::string> byName, byInstance;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item != nullptr && !byName; item = item->next) {
    if (!G_IS_DESKTOP_APP_INFO(item->data)) continue;
    const char* startupClass = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(item->data));
    if (startupClass == nullptr) continue;
    if (windowClass.name == startupClass) byName = nameOf(G_APP_INFO(item->data));
    if (!byInstance && windowClass.instance == startupClass) byInstance = nameOf(G_APP_INFO(item->data));
  }
  g_list_free_full(all, g_object_unref);
  return byName ? byName : byInstance;
}

std::string lowerCase(std::string text) {
  char* lowered = g_utf8_strdown(text.c_str(), -1);
  text = lowered;
  g_free(lowered);
  return text;
}

}  // namespace

std::optional<std::string> desktopEntryName(const std::optional<std::string>& applicationId,
                                            const std::optional<WindowClass>& windowClass) {
  if (applicationId && !applicationId->empty()) {
    if (auto name = nameOfEntry(*applicationId)) return name;
  }
  if (!windowClass) return std::nullopt;
  if (auto name = nameOfEntryForClass(*windowClass)) return name;
  for (const std::string& id : {windowClass->instance, windowClass->name, lowerCase(windowClass->name)}) {
    if (id.empty()) continue;
    if (auto name = nameOfEntry(id)) return name;
  }
  return std::nullopt;
}

}  // namespace tavrin
