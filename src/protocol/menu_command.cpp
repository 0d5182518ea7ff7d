// `menu`: brings the app to the front, then chooses the item its path of
// titles leads to.
#include "accessibility/menus.h"
#include "apps/activation.h"
#include "protocol/arguments.h"
#include "protocol/branches.h"

namespace tavrin {

Json menuCommand(const Json& request) {
  const std::int32_t pid = pidArg(request);
  activate(pid);
  const std::vector<std::string> path = textList(argument(request, "path")).value_or(std::vector<std::string>{});
  pickMenu(pid, path);
  return Json::object();
}

}  // namespace tavrin
