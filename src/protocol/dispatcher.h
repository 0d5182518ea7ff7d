// The dispatcher: the one place where a request becomes an action. It keeps
// nothing between requests and runs only on the request queue.
#pragma once

#include "base/json.h"

namespace tavrin {

// The command's reply (id and ok are added by the caller), or a throw: a
// HelperError for the user, or an error of an operation passed on unchanged.
Json handle(const Json& request);

}  // namespace tavrin
