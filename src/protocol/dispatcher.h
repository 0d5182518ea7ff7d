// The dispatcher: the one place where a request becomes an action. It keeps
// nothing between requests and runs only on the request queue.
#pragma once

#include "base/json.h"

namespace tavrin {

// The command's reply (id and ok are added by the caller), or a throw: a
// HelperError for the user, or an error of an operation passed on unchanged.
Json handle(const Json& request);

// Whether the request is answered at once from the helper's own state (a
// `hello`, or a command that does not exist), so that a reply just before it
// can wait for its reply and leave in the same write.
bool answeredAtOnce(const Json& request);

}  // namespace tavrin
