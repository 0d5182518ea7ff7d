// tavrin-screen-sim: the helper on a simulated desktop, for process-level
// tests. Its one argument is a scene file (JSON); the run loop is real, the
// clock simulated, so scripted pauses pass at once. The scene may also
// have a simulated user press keys now and then (see below).
#include <fstream>
#include <iostream>

#include "platform/poll_run_loop.h"
#include "platform/sim/sim_desktop.h"
#include "protocol/message_loop.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tavrin-screen-sim SCENE.json\n";
    return 2;
  }
  std::ifstream file(argv[1]);
  tavrin::Json scene = tavrin::Json::parse(file, nullptr, /*allow_exceptions=*/false);
  if (scene.is_discarded()) {
    std::cerr << "tavrin-screen-sim: " << argv[1] << " is not a JSON scene\n";
    return 2;
  }
  static tavrin::sim::SimDesktop desktop(tavrin::sim::sceneFromJson(scene));
  static tavrin::PollRunLoop runLoop;
  tavrin::Platform services = desktop.services();
  services.runLoop = &runLoop;
  desktop.keepNoRecords();
  // A scene may ask for a user who keeps pressing keys: every so many real
  // seconds, simulated time moves on past the watcher's spacing and a key
  // goes down, so that watching reports it while requests are served.
  if (auto every = scene.find("userPressesKeyEverySeconds"); every != scene.end() && every->is_number()) {
    runLoop.scheduleRepeatingTimer(every->get<double>(), [] {
      desktop.clock().advance(1);
      desktop.userInput(tavrin::EventType::keyDown);
    });
  }
  tavrin::runHelper([&services] { return services; });
}
