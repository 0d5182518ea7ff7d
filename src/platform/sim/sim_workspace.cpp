// Running apps played from the scene; an activation request makes the app
// frontmost after its scripted delay, or never.
#include "platform/sim/sim_services.h"

namespace tavrin::sim {

namespace {

// The first app with this pid, or null. The pointer leads into scene.apps itself, so callers hold
// world_.mutex for as long as they use it.
App* findApp(Scene& scene, std::int32_t pid) {
  for (App& app : scene.apps) {
    if (app.running.processIdentifier == pid) return &app;
  }
  return nullptr;
}

}  // namespace

std::vector<RunningApplication> SimWorkspace::runningApplications() {
  std::lock_guard lock(world_.mutex);
  std::vector<RunningApplication> running;
  for (const App& app : world_.scene.apps) running.push_back(app.running);
  return running;
}

std::optional<RunningApplication> SimWorkspace::runningApplication(std::int32_t pid) {
  std::lock_guard lock(world_.mutex);
  if (const App* app = findApp(world_.scene, pid)) return app->running;
  return std::nullopt;
}

// A due activation is applied on asking, not by a timer. With a request made at clock 10 and a
// delay of 2, asking at 11 still gives the old pid; asking at 12 gives the new one, as the
// comparison includes the due time.
std::optional<std::int32_t> SimWorkspace::frontmostApplicationPid() {
  std::lock_guard lock(world_.mutex);
  if (world_.pendingActivation && world_.clock.now() >= world_.pendingActivation->at) {
    world_.scene.frontmost = world_.pendingActivation->pid;
    world_.pendingActivation.reset();
  }
  return world_.scene.frontmost;
}

// The story line comes before the lookup, so a request for an unknown pid is told too, though it
// changes nothing.
void SimWorkspace::unhide(std::int32_t pid) {
  world_.story.add("unhide " + std::to_string(pid));
  std::lock_guard lock(world_.mutex);
  if (App* app = findApp(world_.scene, pid)) app->running.hidden = false;
}

void SimWorkspace::activate(std::int32_t pid, ActivationOptions options) {
  world_.story.add("activate " + std::to_string(pid) + " options " + std::to_string(static_cast<unsigned>(options)));
  std::lock_guard lock(world_.mutex);
  const App* app = findApp(world_.scene, pid);
  // A new request replaces one still pending; an app without a scripted delay, or an unknown pid,
  // leaves the earlier one in place.
  if (app && app->comesToFrontAfter) world_.pendingActivation = {{pid, world_.clock.now() + *app->comesToFrontAfter}};
}

std::int32_t SimWorkspace::currentProcessId() {
  std::lock_guard lock(world_.mutex);
  return world_.scene.selfPid;
}

std::int32_t SimWorkspace::parentProcessId() {
  std::lock_guard lock(world_.mutex);
  return world_.scene.parentPid;
}

}  // namespace tavrin::sim
