// The dispatcher's branches, one per command: each reads its own arguments
// from the request and returns the command's reply, or throws.
#pragma once

#include "base/json.h"

namespace tavrin {

Json helloCommand(const Json& request);
Json permissionsCommand(const Json& request);
Json requestPermissionsCommand(const Json& request);
Json appsCommand(const Json& request);
Json geometryCommand(const Json& request);
Json focusCommand(const Json& request);
Json captureCommand(const Json& request);
Json clickCommand(const Json& request);
Json moveCommand(const Json& request);
Json dragCommand(const Json& request);
Json scrollCommand(const Json& request);
Json typeCommand(const Json& request);
Json keyCommand(const Json& request);
Json menuCommand(const Json& request);
Json watchCommand(const Json& request);
Json observeCommand(const Json& request);
Json actCommand(const Json& request);
Json setTextCommand(const Json& request);
Json settleCommand(const Json& request);

}  // namespace tavrin
