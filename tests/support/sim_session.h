// One test's simulated desktop, installed as the platform for its lifetime.
#pragma once

#include "base/json.h"
#include "platform/sim/sim_desktop.h"

namespace tavrin::testing {

class SimSession {
 public:
  explicit SimSession(const Json& scene = Json::object());
  // Waits for the request queue and the capture tasks, so nothing outlives
  // the desktop.
  ~SimSession();

  sim::SimDesktop desktop;
};

}  // namespace tavrin::testing
