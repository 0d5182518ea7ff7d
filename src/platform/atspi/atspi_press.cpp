#include "platform/atspi/atspi_press.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace tavrin::atspi {

namespace {

using Clock = std::chrono::steady_clock;

// How long an app that said it did an action may then go unanswering,
// busy with it, before it is taken to be held up by it.
constexpr int busyAfterActionMilliseconds = 3000;

// How often a menu's state is read while it opens or closes.
constexpr auto statePollInterval = std::chrono::milliseconds(10);

MethodCall doAction(const AppTree& tree, const std::string& path, int index = 0) {
  return {tree.busName(), path, "org.a11y.atspi.Action", "DoAction", tuple(g_variant_new("(i)", index))};
}

MethodCall getState(const AppTree& tree, const std::string& path) {
  return {tree.busName(), path, accessibleInterface, "GetState", nullptr};
}

bool shown(States states) { return has(states, state::showing); }
bool expanded(States states) { return has(states, state::expanded); }

// A menu item, the menu whose selection holds it, and the items that open
// the menus on the way from the menu bar, outermost first.
struct MenuPlace {
  std::string item;
  std::string menu;
  int index = -1;
  std::vector<std::string> openers;
};

// Where `path` sits in a menu of the menu bar whose items can be selected;
// none for anything else.
std::optional<MenuPlace> menuPlaceOf(AppTree& tree, const std::string& path) {
  const Node* item = tree.node(path);
  if (item == nullptr || !isMenuEntry(item->role) || !item->parent) return std::nullopt;
  MenuPlace place;
  place.item = path;
  place.menu = *item->parent;
  const std::vector<std::string> siblings = tree.children(place.menu);
  const auto found = std::find(siblings.begin(), siblings.end(), path);
  if (found == siblings.end()) return std::nullopt;
  place.index = static_cast<int>(found - siblings.begin());

  const Node* menu = tree.node(place.menu);
  if (menu == nullptr || menu->role == role::menuBar || (menu->interfaces & interface::selection) == 0) {
    return std::nullopt;
  }
  for (const Node* node = menu; node->role != role::menuBar;) {
    if ((node->interfaces & interface::action) != 0) place.openers.insert(place.openers.begin(), node->path);
    node = node->parent ? tree.node(*node->parent) : nullptr;
    if (node == nullptr) return std::nullopt;
  }
  if (place.openers.empty()) return std::nullopt;
  return place;
}

// Closes the menus that `place`'s openers opened, innermost first, each
// with Escape while it still shows and so holds the keyboard.
void closeMenus(AppTree& tree, const MenuPlace& place, const MenuKeyPresser& pressKey) {
  for (std::size_t level = place.openers.size(); level-- > 0;) {
    const std::string& inside = level + 1 < place.openers.size() ? place.openers[level + 1] : place.item;
    const std::optional<States> states = statesOf(tree, inside);
    if (!states || !shown(*states)) continue;
    pressKey(MenuKey::escape);
    awaitState(tree, inside, [](States now) { return !shown(now); });
  }
}

// An app whose bridge answers a press before carrying it out carries it out
// inside its dispatch of our call: an action that runs a main loop of its
// own then keeps the app from answering anyone until it ends, and the app's
// next key event deadlocks it. The item is therefore chosen as the keyboard
// chooses it: its menus are opened through their items' actions (which only
// open them), the item is selected, and Return, sent while its menu shows
// and so holds the keyboard, lets the app run the action from its own event
// loop.
AXError pressFromKeyboard(AppTree& tree, const MenuPlace& place, const MenuKeyPresser& pressKey) {
  for (std::size_t level = 0; level < place.openers.size(); ++level) {
    const std::string& inside = level + 1 < place.openers.size() ? place.openers[level + 1] : place.item;
    if (!answeredTrue(callOne(tree.bus(), doAction(tree, place.openers[level]), tree.timeout())) ||
        !awaitState(tree, inside, shown)) {
      closeMenus(tree, place, pressKey);
      return axErrorCannotComplete;
    }
  }
  const Answer selected = callOne(tree.bus(),
                                  {tree.busName(), place.menu, "org.a11y.atspi.Selection", "SelectChild",
                                   tuple(g_variant_new("(i)", place.index))},
                                  tree.timeout());
  if (!answeredTrue(selected) ||
      !awaitState(tree, place.item, [](States now) { return shown(now) && has(now, state::selected); })) {
    closeMenus(tree, place, pressKey);
    return axErrorCannotComplete;
  }
  pressKey(MenuKey::enter);
  // Choosing an item closes its menus before its action runs.
  return awaitState(tree, place.item, [](States now) { return !shown(now); }) ? axSuccess : axErrorCannotComplete;
}

}  // namespace

std::optional<States> statesOf(AppTree& tree, const std::string& path) {
  const Answer answer = callOne(tree.bus(), getState(tree, path), tree.timeout());
  if (!answer.reply || !g_variant_is_of_type(answer.reply.get(), G_VARIANT_TYPE("(au)"))) return std::nullopt;
  Variant words(g_variant_get_child_value(answer.reply.get(), 0));
  return statesFrom(words.get());
}

bool awaitState(AppTree& tree, const std::string& path, const std::function<bool(States)>& wanted, int waitMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs < 0 ? tree.timeout() : waitMs);
  while (true) {
    const std::optional<States> states = statesOf(tree, path);
    if (!states) return false;
    if (wanted(*states)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(statePollInterval);
  }
}

// The app answers an action once it has run, which for an action that runs
// a main loop of its own (a modal dialog) is when that loop ends. An app
// takes the calls of one sender in order, so its answer to a call sent
// after the action, coming first, shows the action being carried out.
AXError runAction(AppTree& tree, const std::string& path, int index) {
  std::vector<MethodCall> calls;
  calls.push_back(doAction(tree, path, index));
  calls.push_back(getState(tree, path));
  const std::vector<Answer> answers = CallsInFlight(tree.bus(), calls, tree.timeout()).answersOnceOneCame();
  if (answers[0].reply) {
    if (!answeredTrue(answers[0])) return axErrorCannotComplete;
    if (!answers[1].timedOut) return axSuccess;
    // NOTE: LibreOffice answers an action before it runs it, and runs it
    // inside its dispatch of our call: a modal dialog it opens then holds
    // it up, and the next key pressed hangs it for good. Any answer, an
    // error too (the object the action closed), shows it free.
    // An app merely busy with the action is given longer than one call.
    const int busyWaitMs = std::max(tree.timeout(), busyAfterActionMilliseconds);
    return callOne(tree.bus(), getState(tree, path), busyWaitMs).timedOut ? axErrorActionHeldApp : axSuccess;
  }
  // An error is an answer too: the action was refused, whatever came after.
  if (!answers[0].timedOut) return axErrorCannotComplete;
  return answers[1].reply ? axSuccess : axErrorCannotComplete;
}

AXError press(AppTree& tree, const std::string& path, const MenuKeyPresser& pressKey) {
  if (pressKey) {
    if (const std::optional<MenuPlace> place = menuPlaceOf(tree, path)) return pressFromKeyboard(tree, *place, pressKey);
  }
  const AXError result = runAction(tree, path, 0);
  // Choosing an item closes the menus it was read from after the app
  // answered; until they have, they look left open to the request's end.
  if (result == axSuccess) tree.awaitOpenedMenusClosed();
  return result;
}

bool startAction(AppTree& tree, const std::string& path) {
  return answeredTrue(callOne(tree.bus(), doAction(tree, path), tree.timeout()));
}

int menuOpenWaitMilliseconds(const AppTree& tree) { return std::max(menuOpenAllowanceMilliseconds, tree.timeout()); }

// NOTE: Firefox marks a title of its hidden menu bar expanded a moment
// before the bar and the menu show; an action on an item of that menu in
// between is dropped, though the item (kept from the menu's last opening)
// is there to be asked.
bool openThroughAction(AppTree& tree, const std::string& path) {
  return startAction(tree, path) &&
         awaitState(tree, path, [](States now) { return expanded(now) && shown(now); }, menuOpenWaitMilliseconds(tree));
}

bool openNow(AppTree& tree, const std::string& path) {
  const std::optional<States> states = statesOf(tree, path);
  return states && expanded(*states);
}

bool shownNow(AppTree& tree, const std::string& path) {
  const std::optional<States> states = statesOf(tree, path);
  return states && shown(*states);
}

}  // namespace tavrin::atspi
