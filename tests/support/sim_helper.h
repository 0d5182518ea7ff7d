// The simulated helper as a process: tavrin-screen-sim on a scene written to
// a temporary file that is removed afterwards.
#pragma once

#include <unistd.h>

#include "base/json.h"
#include "support/child_process.h"

namespace tavrin::testing {

class SimHelper {
 public:
  explicit SimHelper(const Json& scene = Json::object())
      : sceneFile_(temporaryFile(scene.dump())), process({builtProgram("tavrin-screen-sim"), sceneFile_}) {}
  ~SimHelper() { ::unlink(sceneFile_.c_str()); }

 private:
  std::string sceneFile_;

 public:
  ChildProcess process;
};

}  // namespace tavrin::testing
