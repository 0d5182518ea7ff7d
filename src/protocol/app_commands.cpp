// `apps`, `geometry` and `focus`: which apps there are, where one's main
// window is, and bringing one to the front.
#include "apps/activation.h"
#include "apps/app_list.h"
#include "apps/window_inventory.h"
#include "base/rect_json.h"
#include "platform/platform.h"
#include "protocol/arguments.h"
#include "protocol/branches.h"

namespace tavrin {

Json appsCommand(const Json&) { return {{"apps", listApps()}}; }

Json geometryCommand(const Json& request) {
  std::int32_t pid = pidArg(request);
  std::optional<AppWindow> window = mainWindowOf(pid);
  // No main window is an ordinary answer, not an error: the reply then holds `visible` alone, so
  // callers must test it before reading the other keys.
  if (!window) return {{"visible", false}};
  // The app may have quit since `pidArg` checked it, so this second lookup can come back empty;
  // `hidden` then reads false.
  std::optional<RunningApplication> app = platform().workspace->runningApplication(pid);
  return {
      {"visible", true},
      {"bounds", rectJSON(window->frame)},
      {"title", window->title ? Json(*window->title) : Json(nullptr)},
      {"frontmost", platform().workspace->frontmostApplicationPid() == pid},
      {"hidden", app && app->hidden},
  };
}

Json focusCommand(const Json& request) {
  std::int32_t pid = pidArg(request);
  // Unhiding comes before activation, so that the request to come forward meets windows already
  // asked back.
  if (auto app = platform().workspace->runningApplication(pid); app && app->hidden) platform().workspace->unhide(pid);
  activate(pid);
  return Json::object();
}

}  // namespace tavrin
