/*
 * Builds the list of applications by joining two platform sources on the process id: the running
 * applications and the on-screen windows grouped by owner. An application is listed only if it
 * passes the policy and identity checks and one of its windows qualifies as a main window. The
 * order is that of the running applications.
 */
#include "apps/app_list.h"

#include <set>
#include <string_view>

#include "apps/window_inventory.h"
#include "base/rect_json.h"
#include "platform/platform.h"

namespace tavrin {

std::string appId(const RunningApplication& app) {
  if (app.bundleIdentifier) return *app.bundleIdentifier;
  if (app.executablePath) {
    // Trailing slashes go first, so "/opt/tool/" gives "tool"; a path of just "/" gives an empty
    // name and falls through to the pid form.
    std::string_view path = *app.executablePath;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    std::string_view name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0: the whole path
    if (!name.empty()) return std::string(name);
  }
  return "pid-" + std::to_string(app.processIdentifier);
}

Json listApps() {
  Workspace& workspace = *platform().workspace;
  const std::int32_t self = workspace.currentProcessId();
  const std::int32_t parent = workspace.parentProcessId();
  // When absent it compares unequal to every pid, so no entry is marked frontmost.
  const std::optional<std::int32_t> frontmost = workspace.frontmostApplicationPid();

  // One read serves all applications, so their windows come from the same moment and the list is
  // not fetched again for each.
  const WindowsByOwner windows = windowsByOwner();
  Json entries = Json::array();
  std::set<std::int32_t> seen;
  for (const RunningApplication& app : workspace.runningApplications()) {
    const std::int32_t pid = app.processIdentifier;
    if (app.activationPolicy != ActivationPolicy::regular || pid == self || pid == parent) continue;
    // A pid the platform lists twice is taken once, at its first place.
    if (!seen.insert(pid).second) continue;
    auto own = windows.find(pid);
    if (own == windows.end()) continue;
    std::optional<AppWindow> main = mainWindowAmong(own->second);
    if (!main) continue;
    std::string id = appId(app);
    entries.push_back({
        {"pid", pid},
        {"id", id},
        {"name", app.localizedName.value_or(id)},
        {"title", main->title ? Json(*main->title) : Json(nullptr)},
        {"bounds", rectJSON(main->frame)},
        {"frontmost", frontmost == pid},
    });
  }
  return entries;
}

}  // namespace tavrin
