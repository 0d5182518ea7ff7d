// `watch`: turns the reporting of the user's own input on or off. Only a
// true flag turns it on; anything else, a missing key included, turns it off.
#include "protocol/arguments.h"
#include "protocol/branches.h"
#include "watch/input_watcher.h"

namespace tavrin {

Json watchCommand(const Json& request) {
  if (flag(argument(request, "enabled")).value_or(false)) {
    startWatching();
  } else {
    stopWatching();
  }
  return Json::object();
}

}  // namespace tavrin
