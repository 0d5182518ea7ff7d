// The dispatcher's branches: each reads its own arguments from the request
// and returns the command's reply, or throws.
#pragma once

#include "protocol/json.h"

namespace tavrin {

Json hello(const Json& request);
Json permissions(const Json& request);
Json requestPermissions(const Json& request);

}  // namespace tavrin
