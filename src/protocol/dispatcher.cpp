#include "protocol/dispatcher.h"

#include <array>
#include <string>
#include <string_view>

#include "base/helper_error.h"
#include "protocol/arguments.h"
#include "protocol/branches.h"

namespace tavrin {

namespace {

struct Command {
  std::string_view name;
  Json (*branch)(const Json& request);
};

// Matched in this order, exactly and case-sensitively.
constexpr std::array commands{
    Command{"hello", helloCommand},
    Command{"permissions", permissionsCommand},
    Command{"requestPermissions", requestPermissionsCommand},
    Command{"apps", appsCommand},
    Command{"geometry", geometryCommand},
    Command{"focus", focusCommand},
    Command{"capture", captureCommand},
    Command{"click", clickCommand},
    Command{"move", moveCommand},
    Command{"drag", dragCommand},
    Command{"scroll", scrollCommand},
    Command{"type", typeCommand},
    Command{"key", keyCommand},
    Command{"menu", menuCommand},
    Command{"watch", watchCommand},
    Command{"observe", observeCommand},
    Command{"act", actCommand},
    Command{"setText", setTextCommand},
    Command{"settle", settleCommand},
};

}  // namespace

Json handle(const Json& request) {
  std::string name = text(argument(request, "cmd")).value_or("");
  for (const Command& command : commands) {
    if (command.name == name) return command.branch(request);
  }
  throw HelperError("Unknown command " + name + ".");
}

}  // namespace tavrin
