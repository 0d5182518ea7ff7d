// The simulated desktop: every platform service played from a Scene, with
// what the core asks of it told in a Story and time kept by a SimClock.
// Tests drive it from outside: the user's input, the system turning the tap
// off, the main run loop's timers.
#pragma once

#include <atomic>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_run_loop.h"
#include "platform/sim/sim_scene.h"
#include "platform/sim/sim_story.h"

namespace tavrin::sim {

// State shared by the simulated services. Scene data is guarded by `mutex`;
// the story and the clock guard themselves.
inline int nextWorldSerial() {
  static std::atomic<int> made{0};
  return ++made;
}

struct World {
  explicit World(Scene initial) : scene(std::move(initial)) {}

  // Told apart from every other world of the process, as an app's bus name
  // tells its run apart from its earlier ones.
  const int serial = nextWorldSerial();
  Scene scene;
  Story story;
  SimClock clock{story};
  std::mutex mutex;
  std::vector<std::string> reads;                    // "<element> <attribute>", in order
  bool keepsReads = true;
  int windowListReads = 0;
  std::map<std::int32_t, float> messagingTimeouts;  // by pid
  std::set<std::int32_t> childrenLost;  // pids whose children read timed out since their element was made
  struct PendingActivation {
    std::int32_t pid;
    WallTime at;
  };
  std::optional<PendingActivation> pendingActivation;
  std::map<EventType, WallTime> lastUserInput;
  std::vector<std::function<void()>> lateCaptures;  // pictures held back for the test
  std::uint8_t repaints = 0;  // pictures drawn while the scene repaints, for their shade
  std::uint64_t accessibilityEvents = 0;  // those heard while listened to
  TapCallback tapCallback = nullptr;
  bool tapEnabled = false;
};

class SimDesktop {
 public:
  explicit SimDesktop(Scene scene);
  ~SimDesktop();

  // Every service of the simulated desktop, with the test-driven run loop.
  Platform services();

  Story& story() { return world_.story; }
  SimClock& clock() { return world_.clock; }
  SimRunLoop& runLoop() { return runLoop_; }
  // Change the scene only while no request is being handled.
  Scene& scene() { return world_.scene; }
  std::vector<std::string> reads();
  // How often the window list was read since the desktop was made.
  int windowListReads();
  // From now on keeps neither the story nor the reads, for a process that
  // never looks at them and must not grow with every request.
  void keepNoRecords();

  // The user's own input of this type, now: seen by the poll and, when the tap
  // is on, delivered to it on the calling thread (standing in for the main thread).
  void userInput(EventType type, std::int64_t sourceUserData = 0);
  // The system turns the tap off and tells its callback with `reason`.
  void disableTap(EventType reason);
  // Hands out the pictures held back by a scene whose captures arrive late;
  // returns how many there were.
  std::size_t deliverLateCaptures();

 private:
  World world_;
  SimRunLoop runLoop_{world_.clock, world_.story};
  struct Services;
  std::unique_ptr<Services> services_;
};

}  // namespace tavrin::sim
