// The seam's calls on AT-SPI: application lookup, attribute reads, actions
// and the permission.
#include "platform/atspi/atspi_accessibility.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string_view>

#include "platform/atspi/atspi_control_actions.h"
#include "platform/atspi/atspi_markup.h"

namespace tavrin::atspi {

namespace {

// Bus discovery and the permission check are not bound to an application's
// timeout; these bound them.
constexpr int busTimeoutMs = 500;
constexpr int connectTimeoutMs = 1000;
constexpr const char* registryName = "org.a11y.atspi.Registry";
// NOTE: apps turn on their bulk cache once some assistive technology listens
// to their events. An event no toolkit sends makes us such a listener without
// having any event sent to us; the registry forgets it when we disconnect.
constexpr const char* listenedEvent = "object:tavrin-cache-reader";
// The events an app's quiet is judged by: every change to its objects and
// windows.
constexpr std::array<const char*, 2> heardEvents{"object:", "window:"};

MethodCall registryCall(const char* method, const char* event) {
  GVariant* parameters = std::string_view(method) == "RegisterEvent"
                             ? g_variant_new("(s@ass)", event, g_variant_new_strv(nullptr, 0), "")
                             : g_variant_new("(s)", event);
  return {registryName, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", method, tuple(parameters)};
}

MethodCall matchCall(const char* method, const std::string& busName) {
  const std::string rule = "type='signal',sender='" + busName + "'";
  return {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
          tuple(g_variant_new("(s)", rule.c_str()))};
}

struct AtspiElement final : ElementHandle {
  AtspiElement(std::shared_ptr<AppTree> tree, std::string path, bool application, bool inMenuWalk = false)
      : tree(std::move(tree)), path(std::move(path)), application(application), inMenuWalk(inMenuWalk) {}
  std::shared_ptr<AppTree> tree;  // null for a pid without an accessible application
  std::string path;
  bool application;
  // Reached from the application's menu bar, as a walk down a menu path
  // reaches it (never the walk over the windows' controls): a menu whose
  // items exist only while open may be opened to read them.
  bool inMenuWalk;
};

const AtspiElement* atspiElement(const Element& element) { return dynamic_cast<const AtspiElement*>(element.get()); }

Element elementOf(const std::shared_ptr<AppTree>& tree, std::string path, bool inMenuWalk = false) {
  return std::make_shared<AtspiElement>(tree, std::move(path), false, inMenuWalk);
}

std::vector<Element> elementsOf(const std::shared_ptr<AppTree>& tree, const std::vector<std::string>& paths,
                                bool inMenuWalk = false) {
  std::vector<Element> elements;
  elements.reserve(paths.size());
  for (const std::string& path : paths) elements.push_back(elementOf(tree, path, inMenuWalk));
  return elements;
}

std::optional<AXValue> text(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<AXValue> applicationAttribute(const std::shared_ptr<AppTree>& tree, const std::string& attribute) {
  if (attribute == "AXWindows" || attribute == "AXChildren") {
    // An app that did not answer in time has windows nobody knows: absent,
    // unlike an app that has none.
    std::vector<std::string> windows = tree->windows();
    if (tree->stoppedAnswering()) return std::nullopt;
    return elementsOf(tree, windows);
  }
  if (attribute == "AXMenuBar") {
    if (std::optional<std::string> bar = tree->menuBar()) return elementOf(tree, *bar, true);
    return std::nullopt;
  }
  if (attribute == "AXRole") return std::string("AXApplication");
  if (attribute == "AXTitle") {
    const Node* root = tree->node(rootPath);
    return root != nullptr ? text(root->name) : std::nullopt;
  }
  return std::nullopt;
}

// A menu bar's items show only within the bar. A hidden bar (LibreOffice
// keeps one of no height beside the one it draws) has items of full size.
std::optional<Rect> shownFrame(AppTree& tree, const Node& node) {
  std::optional<Rect> frame = tree.frame(node.path);
  const Node* parent = frame && node.parent ? tree.node(*node.parent) : nullptr;
  if (parent == nullptr || parent->role != role::menuBar) return frame;
  const std::optional<Rect> bar = tree.frame(parent->path);
  if (!bar) return frame;
  return intersection(*frame, *bar).value_or(Rect{frame->x, frame->y, 0, 0});
}

std::optional<AXValue> objectAttribute(const std::shared_ptr<AppTree>& tree, const std::string& path,
                                       const std::string& attribute, bool inMenuWalk,
                                       const std::function<bool(Point)>& click) {
  const Node* node = tree->node(path);
  if (node == nullptr) return std::nullopt;
  if (attribute == "AXRole") return std::string(tree->axRole(*node));
  if (attribute == "AXTitle") return text(withoutMarkup(node->name));
  if (attribute == "AXDescription") return text(withoutMarkup(tree->description(path)));
  if (attribute == "AXEnabled") return has(node->states, state::enabled) || has(node->states, state::sensitive);
  if (attribute == "AXFocused") return has(node->states, state::focused);
  if (attribute == "AXChildren" && click) return elementsOf(tree, tree->menuChildren(path, click), true);
  // The walk over the windows' controls lists only what is on screen, so it
  // is kept out of what the toolkit does not show; the menu walk, which goes
  // into closed menus, comes from the menu bar instead.
  if (attribute == "AXChildren" && !inMenuWalk) return elementsOf(tree, tree->shownObjectChildren(path));
  if (attribute == "AXChildren") return elementsOf(tree, tree->children(path), true);
  if (attribute == "AXValue") return tree->value(path);
  if (attribute == "AXPlaceholderValue") {
    std::optional<std::string> placeholder = tree->placeholder(path);
    return placeholder ? text(*placeholder) : std::nullopt;
  }
  if (attribute == "AXTitleUIElement") {
    if (std::optional<std::string> label = tree->label(path)) return elementOf(tree, *label);
    return std::nullopt;
  }
  if (attribute == "AXPosition" || attribute == "AXSize") {
    std::optional<Rect> frame = shownFrame(*tree, *node);
    if (!frame) return std::nullopt;
    if (attribute == "AXPosition") return Point{frame->x, frame->y};
    return Size{frame->width, frame->height};
  }
  return std::nullopt;
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(WindowSystem windows, WindowActions actions, ReportedRoles reported)
    : windows_(std::move(windows)), reported_(reported), actions_(std::move(actions)) {
  silenceGlibLogging();
}

Connection AtspiAccessibility::sessionBus() {
  if (session_ && !session_->closed()) return session_;
  session_.reset();
  if (std::optional<std::string> address = sessionBusAddress()) {
    session_ = MessageSocket::open(*address, connectTimeoutMs, Peer::bus);
  }
  return session_;
}

Connection AtspiAccessibility::accessibilityBus() {
  if (bus_ && !bus_->closed()) return bus_;
  bus_.reset();
  cachesActivated_ = false;
  if (std::optional<std::string> address = accessibilityBusAddress(sessionBus(), busTimeoutMs)) {
    bus_ = MessageSocket::open(*address, connectTimeoutMs, Peer::bus);
  }
  return bus_;
}

// Asked once per request: a capture asks before its controls and again before
// its menu titles.
bool AtspiAccessibility::isProcessTrusted() {
  if (!trusted_) {
    Connection bus = accessibilityBus();
    MethodCall ping{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping", nullptr};
    trusted_ = bus != nullptr && callOne(bus, std::move(ping), busTimeoutMs).reply != nullptr;
  }
  return *trusted_;
}

bool AtspiAccessibility::isProcessTrustedWithPrompt() {
  enableAccessibility(sessionBus(), busTimeoutMs);
  trusted_.reset();
  return isProcessTrusted();
}

std::optional<std::string> AtspiAccessibility::busNameOf(std::int32_t pid) {
  Connection bus = accessibilityBus();
  if (bus == nullptr) return std::nullopt;
  Answer apps = callOne(bus, {registryName, rootPath, "org.a11y.atspi.Accessible", "GetChildren", nullptr}, busTimeoutMs);
  if (!apps.reply || !g_variant_is_of_type(apps.reply.get(), G_VARIANT_TYPE("(a(so))"))) return std::nullopt;
  std::vector<std::string> names;
  GVariantIter iter;
  Variant list(g_variant_get_child_value(apps.reply.get(), 0));
  g_variant_iter_init(&iter, list.get());
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  while (g_variant_iter_next(&iter, "(&s&o)", &name, &path)) names.emplace_back(name);

  std::vector<std::string> unknown;
  std::vector<MethodCall> calls;
  for (const std::string& each : names) {
    if (pidsByName_.contains(each)) continue;
    unknown.push_back(each);
    calls.push_back({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", tuple(g_variant_new("(s)", each.c_str()))});
  }
  std::vector<Answer> answers = callAll(bus, calls, busTimeoutMs);
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    if (!answers[i].reply || !g_variant_is_of_type(answers[i].reply.get(), G_VARIANT_TYPE("(u)"))) continue;
    guint32 owner = 0;
    g_variant_get(answers[i].reply.get(), "(u)", &owner);
    pidsByName_[unknown[i]] = static_cast<std::int32_t>(owner);
  }
  auto gone = [&](const auto& entry) { return std::find(names.begin(), names.end(), entry.first) == names.end(); };
  std::erase_if(direct_, gone);
  std::erase_if(lastReads_, gone);
  for (const std::string& each : names) {
    auto found = pidsByName_.find(each);
    if (found != pidsByName_.end() && found->second == pid) return each;
  }
  return std::nullopt;
}

bool AtspiAccessibility::activateCaches() {
  if (cachesActivated_ || bus_ == nullptr) return false;
  cachesActivated_ = true;
  return callOne(bus_, registryCall("RegisterEvent", listenedEvent), busTimeoutMs).reply != nullptr;
}

// NOTE: an app learns of a new listener from the registry's signal, so the
// events of a moment after listenForEvents answers may not be sent.
bool AtspiAccessibility::listenForEvents(const Element& application) {
  stopListening();
  const AtspiElement* atspi = atspiElement(application);
  if (atspi == nullptr || atspi->tree == nullptr || bus_ == nullptr) return false;
  const std::string& busName = atspi->tree->busName();
  // The name goes into a match rule: only a unique name is taken.
  if (!g_dbus_is_unique_name(busName.c_str())) return false;
  std::vector<MethodCall> calls;
  calls.push_back(matchCall("AddMatch", busName));
  for (const char* event : heardEvents) calls.push_back(registryCall("RegisterEvent", event));
  listening_ = Listening{busName, atspi->tree->bus()};
  bus_->countSignalsFrom(busName);
  if (listening_->own != bus_) listening_->own->countSignalsFrom(busName);
  const std::vector<Answer> answers = callAll(bus_, calls, busTimeoutMs);
  if (std::any_of(answers.begin(), answers.end(), [](const Answer& answer) { return answer.reply == nullptr; })) {
    stopListening();
    return false;
  }
  return true;
}

std::uint64_t AtspiAccessibility::eventsHeard() {
  if (!listening_) return 0;
  const std::uint64_t own = listening_->own != bus_ ? listening_->own->countedSignals() : 0;
  return bus_->countedSignals() + own;
}

void AtspiAccessibility::stopListening() {
  if (!listening_) return;
  std::vector<MethodCall> calls;
  for (const char* event : heardEvents) calls.push_back(registryCall("DeregisterEvent", event));
  calls.push_back(matchCall("RemoveMatch", listening_->busName));
  if (bus_ != nullptr) {
    callAll(bus_, calls, busTimeoutMs);
    bus_->countSignalsFrom("");
  }
  listening_->own->countSignalsFrom("");
  listening_.reset();
}

// NOTE: every app's bridge also listens on a socket of its own
// (Application.GetApplicationBusAddress), as assistive technologies expect.
// Spoken to there, a call and its reply skip the bus daemon, which otherwise
// receives and sends each of them again (for the 191 calls of one read of a
// large app, 7 ms of the daemon's processor time and a hop each way). The
// socket is kept while it stays open. It is taken only when it is
// a local one with the app's process at its other end, since the app names
// the address itself; else the app is spoken to over the bus.
AtspiAccessibility::AppConnection AtspiAccessibility::connectionTo(const std::string& busName, std::int32_t pid) {
  auto known = direct_.find(busName);
  if (known != direct_.end() && (known->second == nullptr || !known->second->closed())) {
    return {known->second ? known->second : bus_};
  }
  Answer address = callOne(bus_,
                           {busName, rootPath, "org.a11y.atspi.Application", "GetApplicationBusAddress", nullptr},
                           busTimeoutMs);
  // An app that does not answer now is asked again next time.
  if (address.timedOut) return {bus_, false};
  Connection& direct = direct_[busName];
  direct.reset();
  if (address.reply && g_variant_is_of_type(address.reply.get(), G_VARIANT_TYPE("(s)"))) {
    if (std::string text = stringAt(address.reply.get(), 0); text.starts_with("unix:")) {
      Connection connection = MessageSocket::open(text, busTimeoutMs, Peer::application);
      if (connection && connection->peerProcess() == pid) direct = std::move(connection);
    }
  }
  return {direct ? direct : bus_};
}

Element AtspiAccessibility::applicationElement(std::int32_t pid) {
  if (requestTree_ == nullptr || requestTree_->pid() != pid) {
    requestTree_.reset();
    if (std::optional<std::string> name = busNameOf(pid)) {
      AppConnection app = connectionTo(*name, pid);
      std::shared_ptr<AppReads>& reads = lastReads_[*name];
      if (reads == nullptr) reads = std::make_shared<AppReads>();
      requestTree_ = std::make_shared<AppTree>(std::move(app.connection), *name, pid, windows_, reported_,
                                               [this] { return activateCaches(); }, reads);
      if (!app.answered) requestTree_->stopAsking();
    }
  }
  return std::make_shared<AtspiElement>(requestTree_, rootPath, true);
}

void AtspiAccessibility::requestEnded() {
  if (requestTree_ == nullptr || !actions_.pressMenuKey) return;
  requestTree_->closeOpenedMenus(actions_.pressMenuKey);
}

void AtspiAccessibility::requestStarting() {
  requestTree_.reset();
  trusted_.reset();
}

void AtspiAccessibility::setMessagingTimeout(const Element& application, float seconds) {
  const AtspiElement* element = atspiElement(application);
  if (element == nullptr || element->tree == nullptr || !std::isfinite(seconds) || seconds <= 0) return;
  element->tree->setTimeout(static_cast<int>(std::lround(std::min(seconds, 60.0f) * 1000)));
}

bool AtspiAccessibility::readsCutShort(const Element& application) {
  const AtspiElement* element = atspiElement(application);
  return element != nullptr && element->tree != nullptr && element->tree->cutShort();
}

std::optional<AXValue> AtspiAccessibility::copyAttributeValue(const Element& element, const std::string& attribute) {
  const AtspiElement* atspi = atspiElement(element);
  if (atspi == nullptr || atspi->tree == nullptr) return std::nullopt;
  if (atspi->application) return applicationAttribute(atspi->tree, attribute);
  std::function<bool(Point)> click;
  if (atspi->inMenuWalk && actions_.clickFor) {
    click = [this, pid = atspi->tree->pid()](Point at) { return actions_.clickFor(pid, at); };
  }
  return objectAttribute(atspi->tree, atspi->path, attribute, atspi->inMenuWalk, click);
}

// How long an app held up by an action is given to answer again once what
// it opened is closed.
constexpr int freedAppWaitMs = 3000;

AXError AtspiAccessibility::actFreeingApp(AppTree& tree, const std::function<AXError()>& act) {
  std::vector<std::uint64_t> before;
  if (windows_.clientFrames) {
    for (const ClientFrame& window : windows_.clientFrames(tree.pid())) before.push_back(window.window);
  }
  const AXError result = act();
  if (result != axErrorActionHeldApp || !windows_.clientFrames || !actions_.close) return result;
  for (const ClientFrame& window : windows_.clientFrames(tree.pid())) {
    if (std::find(before.begin(), before.end(), window.window) == before.end()) actions_.close(window.window);
  }
  callOne(tree.bus(), {tree.busName(), rootPath, accessibleInterface, "GetState", nullptr}, freedAppWaitMs);
  return result;
}

AXError AtspiAccessibility::setFlag(const Element& element, const std::string& attribute, bool value) {
  // AXMain raises the window as AXRaise does; an application is brought to
  // the front by the workspace's activation, which follows.
  if (attribute == "AXMain" && value) return performAction(element, "AXRaise");
  if (attribute == "AXFrontmost" && value) return axSuccess;
  const AtspiElement* atspi = atspiElement(element);
  if (atspi == nullptr || atspi->tree == nullptr) return axErrorCannotComplete;
  if (atspi->application) return axErrorAttributeUnsupported;
  if (attribute == "AXSelected" && value) return selectInContainer(*atspi->tree, atspi->path);
  if (attribute == "AXExpanded") {
    return actFreeingApp(*atspi->tree, [&] { return setExpanded(*atspi->tree, atspi->path, value); });
  }
  return axErrorAttributeUnsupported;
}

AXError AtspiAccessibility::performAction(const Element& element, const std::string& action) {
  const AtspiElement* atspi = atspiElement(element);
  if (atspi == nullptr || atspi->tree == nullptr) return axErrorCannotComplete;
  if (atspi->application) return axErrorActionUnsupported;
  AppTree& tree = *atspi->tree;
  const Node* node = tree.node(atspi->path);
  if (node == nullptr) return axErrorCannotComplete;
  if (action == "AXRaise") {
    if (!AppTree::isWindow(*node)) return axErrorActionUnsupported;
    tree.frame(atspi->path);
    const Node* window = tree.node(atspi->path);
    if (!window->clientWindow || !actions_.activate) return axErrorCannotComplete;
    actions_.activate(*window->clientWindow);
    return axSuccess;
  }
  if (action == "AXShowMenu") return actFreeingApp(tree, [&] { return showMenu(tree, atspi->path); });
  if (action == "AXScrollToVisible") return scrollIntoView(tree, atspi->path);
  if (action != "AXPress") return axErrorActionUnsupported;
  if ((node->interfaces & interface::action) == 0) return axErrorActionUnsupported;
  const AXError pressed =
      actFreeingApp(tree, [&] { return press(tree, atspi->path, actions_.pressMenuKey); });
  if (pressed == axSuccess) return axSuccess;
  // NOTE: GTK 4 (4.8) offers the action interface on its check boxes with
  // no action in it: a press cannot be made there, not merely failed.
  const Answer count = callOne(tree.bus(),
                               {tree.busName(), atspi->path, propertiesInterface, "Get",
                                tuple(g_variant_new("(ss)", "org.a11y.atspi.Action", "NActions"))},
                               tree.timeout());
  const Variant actions = propertyIn(count.reply.get(), G_VARIANT_TYPE_INT32);
  return actions && g_variant_get_int32(actions.get()) == 0 ? axErrorActionUnsupported : pressed;
}

AXError AtspiAccessibility::setValueText(const Element& element, const std::string& value) {
  const AtspiElement* atspi = atspiElement(element);
  if (atspi == nullptr || atspi->tree == nullptr || atspi->application) return axErrorCannotComplete;
  AppTree& tree = *atspi->tree;
  const Node* node = tree.node(atspi->path);
  if (node == nullptr) return axErrorCannotComplete;
  bool written = false;
  if (node->interfaces & interface::editableText) {
    written = answeredTrue(callOne(tree.bus(),
                                   {tree.busName(), atspi->path, "org.a11y.atspi.EditableText", "SetTextContents",
                                    tuple(g_variant_new("(s)", value.c_str()))},
                                   tree.timeout()));
  } else if (node->interfaces & interface::value) {
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !std::isfinite(number)) return axErrorCannotComplete;
    // Properties.Set answers nothing but success.
    written = callOne(tree.bus(),
                      {tree.busName(), atspi->path, propertiesInterface, "Set",
                       tuple(g_variant_new("(ssv)", "org.a11y.atspi.Value", "CurrentValue", g_variant_new_double(number)))},
                      tree.timeout())
                  .reply != nullptr;
  } else {
    return axErrorAttributeUnsupported;
  }
  tree.forgetValue(atspi->path);
  return written ? axSuccess : axErrorCannotComplete;
}

std::optional<std::string> AtspiAccessibility::elementReference(const Element& element) {
  const AtspiElement* atspi = atspiElement(element);
  if (atspi == nullptr || atspi->tree == nullptr || atspi->application) return std::nullopt;
  return atspi->tree->busName() + atspi->path;
}

Element AtspiAccessibility::elementForReference(const Element& application, const std::string& reference) {
  const AtspiElement* atspi = atspiElement(application);
  if (atspi == nullptr || atspi->tree == nullptr) return nullptr;
  const std::string& busName = atspi->tree->busName();
  if (!reference.starts_with(busName) || reference.size() <= busName.size() + 1 || reference[busName.size()] != '/') {
    return nullptr;
  }
  // The reference is the parent's text: a path the bus would refuse names nothing.
  std::string path = reference.substr(busName.size());
  if (!g_variant_is_object_path(path.c_str())) return nullptr;
  return elementOf(atspi->tree, std::move(path));
}

}  // namespace tavrin::atspi
