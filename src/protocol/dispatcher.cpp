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
  // Answered from what the helper knows, without the desktop or a wait.
  bool fromOwnState = false;
};

// Matched in this order, exactly and case-sensitively.
constexpr std::array commands{
    Command{"hello", helloCommand, true},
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

const Command* commandNamed(const std::string& name) {
  for (const Command& command : commands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

Json handle(const Json& request) {
  std::string name = text(argument(request, "cmd")).value_or("");
  if (const Command* command = commandNamed(name)) return command->branch(request);
  throw HelperError("Unknown command " + name + ".");
}

bool answeredAtOnce(const Json& request) {
  const Command* command = commandNamed(text(argument(request, "cmd")).value_or(""));
  return command == nullptr || command->fromOwnState;
}

}  // namespace tavrin
