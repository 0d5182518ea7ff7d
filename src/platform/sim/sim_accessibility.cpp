// Accessibility played from the scene's element trees.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/sim/sim_services.h"

namespace tavrin::sim {

namespace {

// Waited out by a read that times out before any timeout was set.
constexpr float defaultMessagingTimeout = 6.0f;

// Holds an index into the scene's nodes rather than a node, so every handle to the same node sees
// changes made through another.
struct SimElement final : ElementHandle {
  SimElement(std::int32_t pid, std::optional<int> node) : pid(pid), node(node) {}
  std::int32_t pid;
  std::optional<int> node;  // absent for an application with no tree
};

// The cast is unchecked: the element must be non-null and made by this backend.
const SimElement& simElement(const Element& element) { return static_cast<const SimElement&>(*element); }

// Reads the scene without locking, so the caller must already hold the world's mutex.
std::string label(const World& world, const Element& element) {
  const SimElement& sim = simElement(element);
  if (!sim.node) return "app " + std::to_string(sim.pid);
  return world.scene.nodes[*sim.node].label;
}

// Turns a scripted attribute value into what a read returns. Node references become new elements
// that carry the pid of the element read. Failure and Timeout both read as absent; the waiting for
// a timeout is done in copyAttributeValue.
struct ValueOf {
  std::int32_t pid;
  std::optional<AXValue> operator()(const std::string& v) const { return v; }
  std::optional<AXValue> operator()(double v) const { return v; }
  std::optional<AXValue> operator()(bool v) const { return v; }
  std::optional<AXValue> operator()(Point v) const { return v; }
  std::optional<AXValue> operator()(Size v) const { return v; }
  std::optional<AXValue> operator()(NodeRef ref) const { return Element(std::make_shared<SimElement>(pid, ref.node)); }
  std::optional<AXValue> operator()(const NodeList& list) const {
    std::vector<Element> elements;
    for (int node : list.nodes) elements.push_back(std::make_shared<SimElement>(pid, node));
    return elements;
  }
  std::optional<AXValue> operator()(Failure) const { return std::nullopt; }
  std::optional<AXValue> operator()(Timeout) const { return std::nullopt; }
};

}  // namespace

// Plays one permission check. `answer` picks the scene's flag, and a null `asked` leaves the story
// without a line, as for the check that does not prompt.
bool permissionAnswer(World& world, bool Scene::*answer, const char* asked) {
  double stall = 0;
  {
    std::lock_guard lock(world.mutex);
    stall = world.scene.serviceStallSeconds;
  }
  // A real sleep, made without the mutex so that other threads can use the world meanwhile. The
  // answer is read afterwards, so it reflects the scene as it is when the stall ends.
  if (stall > 0) std::this_thread::sleep_for(std::chrono::duration<double>(stall));
  if (asked != nullptr) world.story.add(asked);
  std::lock_guard lock(world.mutex);
  return world.scene.*answer;
}

bool SimAccessibility::isProcessTrusted() { return permissionAnswer(world_, &Scene::accessibilityTrusted); }

bool SimAccessibility::isProcessTrustedWithPrompt() {
  return permissionAnswer(world_, &Scene::accessibilityTrusted, "accessibility prompt");
}

Element SimAccessibility::applicationElement(std::int32_t pid) {
  world_.story.add("ax application " + std::to_string(pid));
  std::lock_guard lock(world_.mutex);
  // Asking for the application element again forgets earlier lost children, so readsCutShort
  // reports only on reads made since.
  world_.childrenLost.erase(pid);
  for (const App& app : world_.scene.apps) {
    if (app.running.processIdentifier == pid) return std::make_shared<SimElement>(pid, app.uiRoot);
  }
  // An unknown pid still gets an element, but one with no node: its attributes read as absent and
  // its actions fail with axErrorCannotComplete.
  return std::make_shared<SimElement>(pid, std::nullopt);
}

void SimAccessibility::setMessagingTimeout(const Element& application, float seconds) {
  char line[64];
  std::snprintf(line, sizeof line, "ax timeout %d %g", simElement(application).pid, seconds);
  world_.story.add(line);
  std::lock_guard lock(world_.mutex);
  // Kept by pid, so the timeout set on the application also governs reads of each element below
  // it.
  world_.messagingTimeouts[simElement(application).pid] = seconds;
}

// A timed-out read of anything else loses that value, not elements.
bool SimAccessibility::readsCutShort(const Element& application) {
  std::lock_guard lock(world_.mutex);
  return world_.childrenLost.contains(simElement(application).pid);
}

std::optional<AXValue> SimAccessibility::copyAttributeValue(const Element& element, const std::string& attribute) {
  const SimElement& sim = simElement(element);
  float stall = 0;
  std::optional<AXValue> value;
  {
    std::lock_guard lock(world_.mutex);
    // Recorded before any lookup, so reads that find nothing are listed too.
    if (world_.keepsReads) world_.reads.push_back(label(world_, element) + " " + attribute);
    if (!sim.node) return std::nullopt;
    const Node& node = world_.scene.nodes[*sim.node];
    auto found = node.attributes.find(attribute);
    if (found == node.attributes.end()) return std::nullopt;
    if (std::holds_alternative<Timeout>(found->second)) {
      auto timeout = world_.messagingTimeouts.find(sim.pid);
      // With a timeout of 0.5 set for this pid the read costs 0.5 seconds, and with none set it
      // costs 6.
      stall = timeout == world_.messagingTimeouts.end() ? defaultMessagingTimeout : timeout->second;
      if (attribute == "AXChildren") world_.childrenLost.insert(sim.pid);
    }
    // Converted while the mutex is held, since `found` points into the scene that setFlag and
    // setValueText change.
    value = std::visit(ValueOf{sim.pid}, found->second);
  }
  // The wait moves the world's clock instead of sleeping, and comes after the mutex is released. A
  // timeout of zero adds no time.
  if (stall > 0) world_.clock.advance(stall);
  return value;
}

// AXFrontmost and AXMain are taken as asked. Any other flag is taken by a
// node that has the attribute, unless the scene scripts a refusal as the
// action "set ATTRIBUTE".
AXError SimAccessibility::setFlag(const Element& element, const std::string& attribute, bool value) {
  std::lock_guard lock(world_.mutex);
  AXError result = axSuccess;
  // AXMain, AXFrontmost and elements without a node skip this block: they report success and store
  // nothing.
  if (const SimElement& sim = simElement(element); sim.node && attribute != "AXMain" && attribute != "AXFrontmost") {
    Node& node = world_.scene.nodes[*sim.node];
    // A scripted result goes before the attribute check, so a scripted success creates an
    // attribute the node lacked.
    auto scripted = node.actionResults.find("set " + attribute);
    if (scripted != node.actionResults.end()) {
      result = scripted->second;
    } else if (!node.attributes.contains(attribute)) {
      result = axErrorAttributeUnsupported;
    }
    if (result == axSuccess) node.attributes[attribute] = value;
  }
  world_.story.add("ax set " + attribute + " of " + label(world_, element) + (value ? "" : " to false") +
                   (result == axSuccess ? "" : " -> " + std::to_string(result)));
  return result;
}

AXError SimAccessibility::performAction(const Element& element, const std::string& action) {
  std::lock_guard lock(world_.mutex);
  // This error stands for an element without a node; a node's action succeeds unless the scene
  // scripts another result.
  AXError result = axErrorCannotComplete;
  if (const SimElement& sim = simElement(element); sim.node) {
    const Node& node = world_.scene.nodes[*sim.node];
    auto scripted = node.actionResults.find(action);
    result = scripted == node.actionResults.end() ? axSuccess : scripted->second;
  }
  world_.story.add("ax " + action + " " + label(world_, element) + " -> " + std::to_string(result));
  return result;
}

// A scene scripts a refused write as the action "set AXValue"; a node
// whose AXValue is a number takes the text as that number.
AXError SimAccessibility::setValueText(const Element& element, const std::string& value) {
  std::lock_guard lock(world_.mutex);
  AXError result = axErrorCannotComplete;
  if (const SimElement& sim = simElement(element); sim.node) {
    Node& node = world_.scene.nodes[*sim.node];
    auto scripted = node.actionResults.find("set AXValue");
    result = scripted == node.actionResults.end() ? axSuccess : scripted->second;
    if (result == axSuccess) {
      auto current = node.attributes.find("AXValue");
      // Keeps a numeric value numeric, so later reads still give a double: "12.5" is stored as
      // 12.5, and text that does not start with a number as 0. Otherwise the text itself is
      // stored, even if the node had no AXValue.
      if (current != node.attributes.end() && std::holds_alternative<double>(current->second)) {
        node.attributes["AXValue"] = std::strtod(value.c_str(), nullptr);
      } else {
        node.attributes["AXValue"] = value;
      }
    }
  }
  world_.story.add("ax set AXValue of " + label(world_, element) + " to \"" + value + "\" -> " + std::to_string(result));
  return result;
}

bool SimAccessibility::listenForEvents(const Element& application) {
  std::lock_guard lock(world_.mutex);
  // Counting restarts with each listen, so counts from before and after it cannot be compared.
  world_.accessibilityEvents = 0;
  world_.story.add("ax listen " + std::to_string(simElement(application).pid));
  return true;
}

std::uint64_t SimAccessibility::eventsHeard() {
  std::lock_guard lock(world_.mutex);
  // Each call before the scene's end time counts as one more event, so a caller that polls sees a
  // rising count, then a steady one. With an end time of 3, calls at 1, 2 and 3 after listening
  // return 1, 2 and 2.
  if (world_.clock.now() < world_.scene.accessibilityEventsUntil) ++world_.accessibilityEvents;
  return world_.accessibilityEvents;
}

// Only the story records this; the count stays as it was.
void SimAccessibility::stopListening() {
  std::lock_guard lock(world_.mutex);
  world_.story.add("ax stop listening");
}

// "world:pid:node", the node in the scene's own numbering.
std::optional<std::string> SimAccessibility::elementReference(const Element& element) {
  const SimElement& sim = simElement(element);
  if (!sim.node) return std::nullopt;
  return std::to_string(world_.serial) + ":" + std::to_string(sim.pid) + ":" + std::to_string(*sim.node);
}

Element SimAccessibility::elementForReference(const Element& application, const std::string& reference) {
  const std::int32_t pid = simElement(application).pid;
  // The reference must come from this world and this application. For serial 3 and pid 42,
  // "3:42:7" leads to node 7, and the closing colon keeps pid 4 from matching it.
  const std::string prefix = std::to_string(world_.serial) + ":" + std::to_string(pid) + ":";
  if (!reference.starts_with(prefix)) return nullptr;
  int node = -1;
  if (std::sscanf(reference.c_str() + prefix.size(), "%d", &node) != 1) return nullptr;
  std::lock_guard lock(world_.mutex);
  // Other methods index the scene's nodes without a check, so an element must not be made for a
  // number outside them.
  if (node < 0 || std::size_t(node) >= world_.scene.nodes.size()) return nullptr;
  return std::make_shared<SimElement>(pid, node);
}

}  // namespace tavrin::sim
