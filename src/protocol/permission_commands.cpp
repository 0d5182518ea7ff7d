// `permissions` and `requestPermissions`: the two permissions the helper
// depends on, screen capture and accessibility.
#include "platform/platform.h"
#include "protocol/arguments.h"
#include "protocol/branches.h"

namespace tavrin {

Json permissionsCommand(const Json&) {
  return {
      {"screen", platform().screenCapture->preflightAccess()},
      {"accessibility", platform().accessibility->isProcessTrusted()},
  };
}

Json requestPermissionsCommand(const Json& request) {
  Json reply = Json::object();
  if (flag(argument(request, "screen")) == true) reply["screen"] = platform().screenCapture->requestAccess();
  if (flag(argument(request, "accessibility")) == true) {
    reply["accessibility"] = platform().accessibility->isProcessTrustedWithPrompt();
  }
  return reply;
}

}  // namespace tavrin
