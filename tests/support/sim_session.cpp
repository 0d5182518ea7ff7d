#include "support/sim_session.h"

#include "protocol/message_loop.h"

namespace tavrin::testing {

SimSession::SimSession(const Json& scene) : desktop(sim::sceneFromJson(scene)) {
  installPlatform(desktop.services());
}

SimSession::~SimSession() {
  work().drain();
  installPlatform({});
}

}  // namespace tavrin::testing
