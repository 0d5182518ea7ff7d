// An application's windows matched with the window system's client windows,
// and the space its extents are given in.
#include <cstdlib>
#include <string_view>

#include "platform/atspi/atspi_app_tree.h"

namespace tavrin::atspi {

// The toolkit says who it is on the application object; read once.
const AppTree::Toolkit& AppTree::toolkit() {
  if (toolkit_) return *toolkit_;
  toolkit_.emplace();
  auto property = [&](const char* name) -> MethodCall {
    return {busName_, rootPath, propertiesInterface, "Get", tuple(g_variant_new("(ss)", "org.a11y.atspi.Application", name))};
  };
  std::vector<MethodCall> calls;
  calls.push_back(property("ToolkitName"));
  calls.push_back(property("Version"));
  std::vector<Answer> answers = call(std::move(calls));
  Variant name = propertyIn(answers[0].reply.get(), G_VARIANT_TYPE_STRING);
  Variant version = propertyIn(answers[1].reply.get(), G_VARIANT_TYPE_STRING);
  if (name) toolkit_->name = g_variant_get_string(name.get(), nullptr);
  if (version) toolkit_->majorVersion = std::atoi(g_variant_get_string(version.get(), nullptr));
  return *toolkit_;
}

bool AppTree::isGtk4() {
  const Toolkit& found = toolkit();
  return found.name == "GTK" && found.majorVersion >= 4;
}

// NOTE: GTK 4 (4.8) answers every extents relative to the object's
// top-level window, for screen coordinates too, and marks no object but
// its windows SHOWING.
ExtentsSpace AppTree::extentsSpace() {
  return windowSystem_.extentsInWindows || isGtk4() ? ExtentsSpace::window : ExtentsSpace::screen;
}

// NOTE: Qt marks an object SHOWING only while every ancestor is, so
// nothing inside one it does not mark is on screen. GTK 3 does not (a
// scrolled view's viewport is not SHOWING while the buttons inside it are),
// and the other toolkits are not known to: they are walked whole.
bool AppTree::hiddenHoldsNothingShown() { return toolkit().name == "Qt"; }

// NOTE: Gecko counts text in UTF-16 units, and keeps AT-SPI's offsets, which
// count characters, in step with its own by giving each character beyond
// the Basic Multilingual Plane a U+FEFF after it, which the text does not
// hold.
bool AppTree::padsWideCharacters() { return toolkit().name == "Gecko"; }

bool AppTree::shown(const Node& node) {
  if (has(node.states, state::showing)) return true;
  return has(node.states, state::visible) && isGtk4();
}

// Once the windows' extents are in: each window takes the client window it
// stands for, whose place is the one the window list reports (so the core's
// activation finds the main window by it), and the mapping its controls'
// extents take.
void AppTree::placeWindows() {
  if (!clients_) clients_ = windowSystem_.clientFrames ? windowSystem_.clientFrames(pid_) : std::vector<ClientFrame>{};
  const std::vector<ClientFrame>& clients = *clients_;
  const Point origin = windowSystem_.originInScreen ? windowSystem_.originInScreen() : Point{};
  const ExtentsSpace space = extentsSpace();
  for (auto& [path, window] : nodes_) {
    if (!isWindow(window) || !window.extents || window.frame) continue;
    if (std::optional<WindowPlacement> placed = placeWindow(*window.extents, window.name, space, clients, origin)) {
      placements_[path] = placed->mapping;
      window.frame = placed->client.frame;
      window.clientWindow = placed->client.window;
    } else if (std::optional<ExtentsMapping> mapping = mappingOf(window)) {
      window.frame = mapped(*window.extents, *mapping);
    }
  }
}

// The mapping of the window the node lies in; for extents on the screen,
// without a placed window, any placed window's scale (a toolkit scales all
// its windows alike), else none at all. Extents relative to a window that
// was not found cannot be placed.
std::optional<ExtentsMapping> AppTree::mappingOf(const Node& node) {
  const Node* at = &node;
  const Node* document = nullptr;  // the innermost web document around the node, with its extents
  Point shift;                     // of a root pane around it, in the toolkit's units
  for (int levels = 0; at != nullptr && !isWindow(*at) && at->parent && levels < 64; ++levels) {
    if (document == nullptr && at->role == role::documentWeb && at->extents) document = at;
    auto parent = nodes_.find(*at->parent);
    if (at->role == role::rootPane && at->extents && parent != nodes_.end() && parent->second.extents) {
      shift = rootPaneShift(*at->extents, *parent->second.extents);
    }
    at = parent == nodes_.end() ? nullptr : &parent->second;
  }
  if (at != nullptr && isWindow(*at)) {
    if (auto placed = placements_.find(at->path); placed != placements_.end()) {
      ExtentsMapping mapping = document == nullptr || !at->frame
                                   ? placed->second
                                   : documentMapping(*document->extents, placed->second, *at->frame);
      mapping.origin = {mapping.origin.x + shift.x * mapping.scale, mapping.origin.y + shift.y * mapping.scale};
      return mapping;
    }
  }
  if (extentsSpace() == ExtentsSpace::window) return std::nullopt;
  const Point origin = windowSystem_.originInScreen ? windowSystem_.originInScreen() : Point{};
  return ExtentsMapping{{-origin.x, -origin.y}, placements_.empty() ? 1.0 : placements_.begin()->second.scale};
}

}  // namespace tavrin::atspi
