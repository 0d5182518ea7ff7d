#include "support/sim_session.h"

#include <gtest/gtest.h>

#include "capture/window_capture.h"
#include "protocol/message_loop.h"

namespace tavrin::testing {

SimSession::SimSession(const Json& scene) : desktop(sim::sceneFromJson(scene)) {
  installPlatform(desktop.services());
}

SimSession::~SimSession() {
  work().drain();
  // A capture that timed out leaves its task running on; it must not find
  // the desktop gone.
  if (!waitForCaptureTasks(10)) ADD_FAILURE() << "a capture task still runs 10 s after its desktop's last request";
  installPlatform({});
}

}  // namespace tavrin::testing
