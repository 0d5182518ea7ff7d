/*
 * Binds the simulated services to one shared World and lets a test act as the user and the system.
 * The Platform from services() holds addresses inside this object, so the desktop must outlive it.
 * Methods that call out take the callback or the pictures under the world's mutex and run them
 * only after releasing it, because the called code may enter a service that locks the same mutex.
 */
#include "platform/sim/sim_desktop.h"

#include "platform/sim/sim_services.h"

namespace tavrin::sim {

struct SimDesktop::Services {
  explicit Services(World& world) : accessibility(world), events(world), workspace(world), screen(world) {}
  SimAccessibility accessibility;
  SimEvents events;
  SimWorkspace workspace;
  SimScreen screen;
};

SimDesktop::SimDesktop(Scene scene) : world_(std::move(scene)), services_(std::make_unique<Services>(world_)) {}

// Defined here, where Services is complete, because unique_ptr needs the full type to delete it.
SimDesktop::~SimDesktop() = default;

Platform SimDesktop::services() {
  Platform platform;
  platform.accessibility = &services_->accessibility;
  platform.events = &services_->events;
  platform.windowServer = &services_->screen;
  platform.displays = &services_->screen;
  platform.workspace = &services_->workspace;
  platform.screenCapture = &services_->screen;
  platform.system = &services_->screen;
  platform.clock = &world_.clock;
  platform.runLoop = &runLoop_;
  return platform;
}

std::vector<std::string> SimDesktop::reads() {
  std::lock_guard lock(world_.mutex);
  return world_.reads;
}

int SimDesktop::windowListReads() {
  std::lock_guard lock(world_.mutex);
  return world_.windowListReads;
}

void SimDesktop::keepNoRecords() {
  world_.story.keepNothing();
  std::lock_guard lock(world_.mutex);
  world_.reads.clear();
  world_.keepsReads = false;
}

void SimDesktop::userInput(EventType type, std::int64_t sourceUserData) {
  TapCallback deliver = nullptr;
  {
    std::lock_guard lock(world_.mutex);
    // Recorded even with the tap off, so that secondsSinceLastEventType still sees the input.
    world_.lastUserInput[type] = world_.clock.now();
    if (world_.tapEnabled) deliver = world_.tapCallback;
  }
  if (deliver) {
    InputEvent event;
    event.type = type;
    event.sourceUserData = sourceUserData;
    deliver(type, event);
  }
}

std::size_t SimDesktop::deliverLateCaptures() {
  std::vector<std::function<void()>> late;
  {
    std::lock_guard lock(world_.mutex);
    late.swap(world_.lateCaptures);
    // captureImage queues a picture and sets this flag under the same mutex, so clearing both
    // together keeps them in agreement.
    world_.clock.holdSignalsBack(false);
  }
  for (auto& deliver : late) deliver();
  return late.size();
}

void SimDesktop::disableTap(EventType reason) {
  TapCallback tell = nullptr;
  {
    std::lock_guard lock(world_.mutex);
    // The callback stays registered, so enableTap alone is enough to resume delivery.
    world_.tapEnabled = false;
    tell = world_.tapCallback;
  }
  if (tell) {
    InputEvent notice;
    notice.type = reason;
    tell(reason, notice);
  }
}

}  // namespace tavrin::sim
