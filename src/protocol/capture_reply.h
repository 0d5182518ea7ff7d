// The reply `capture` gives, for the commands built on it.
#pragma once

#include "accessibility/element_collection.h"
#include "base/json.h"

namespace tavrin {

// The picture of the app `pid` of the request and where it lies, as
// `capture` answers it (maxEdge and quality read the same way); with
// `elements`, the controls too, each record shown to `onRecord` as made.
Json captureReply(const Json& request, bool elements, const RecordHook& onRecord = {});

// Fails as `capture` does where no picture can be taken: a desktop without
// capture, or no permission to capture it.
void requireCapture();

}  // namespace tavrin
