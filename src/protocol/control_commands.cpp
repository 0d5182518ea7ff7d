// `observe`, `act` and `setText`: what `capture` gives with a ref for each
// control, and an action on a control by its ref or its text written,
// through the accessibility interface: the pointer is not moved and the app
// is not brought to the front. Only a text that cannot be written that way
// is typed, as a person would type it.
#include <cstdlib>
#include <string_view>

#include "accessibility/control_references.h"
#include "accessibility/element_attributes.h"
#include "apps/activation.h"
#include "apps/window_inventory.h"
#include "base/helper_error.h"
#include "input/keyboard_actions.h"
#include "input/mouse_actions.h"
#include "platform/platform.h"
#include "protocol/arguments.h"
#include "protocol/branches.h"
#include "protocol/capture_reply.h"

namespace tavrin {

namespace {

// An action `act` takes: an accessibility action, or a flag set.
struct ControlAction {
  std::string_view name;
  const char* axAction = nullptr;
  const char* axFlag = nullptr;
  bool flagValue = true;
};

constexpr ControlAction controlActions[] = {
    {"press", "AXPress"},
    {"click", "AXPress"},
    {"activate", "AXPress"},
    {"toggle", "AXPress"},
    {"select", nullptr, "AXSelected"},
    {"expand", nullptr, "AXExpanded"},
    {"collapse", nullptr, "AXExpanded", false},
    {"showMenu", "AXShowMenu"},
    {"scrollIntoView", "AXScrollToVisible"},
};

const ControlAction& controlAction(const std::string& name) {
  for (const ControlAction& action : controlActions) {
    if (action.name == name) return action;
  }
  std::string known;
  for (const ControlAction& action : controlActions) known += (known.empty() ? "" : ", ") + std::string(action.name);
  throw HelperError("Unknown action \"" + name + "\". Actions: " + known + ".");
}

const char* bindingName(Binding binding) { return binding == Binding::same ? "same" : "rebound"; }

std::string refArgument(const Json& request, const char* command) {
  std::optional<std::string> ref = text(argument(request, "ref"));
  if (!ref) throw HelperError(std::string(command) + " needs the ref of a control, as observe gave it.");
  return *ref;
}

void requireTrust() {
  if (!platform().accessibility->isProcessTrusted()) {
    throw HelperError("Tavrin needs the Accessibility permission to act on controls.");
  }
}

// Whether a value read back is the one written: the same text, or for a
// value control the same number.
bool readsAs(const std::string& read, const std::string& written) {
  if (read == written) return true;
  char* readEnd = nullptr;
  char* writtenEnd = nullptr;
  const double readNumber = std::strtod(read.c_str(), &readEnd);
  const double writtenNumber = std::strtod(written.c_str(), &writtenEnd);
  return !read.empty() && !written.empty() && *readEnd == '\0' && *writtenEnd == '\0' && readNumber == writtenNumber;
}

// How long typed text is given to show in the control.
constexpr double typedTextWaitSeconds = 1.0;
constexpr std::uint64_t readBackPollMicroseconds = 20000;

// The modifier of the system's own shortcuts: command on a Mac, control
// elsewhere (command is the Super key there, which selects nothing).
const char* shortcutModifier() {
  return platform().system->operatingSystem().platform == "darwin" ? "command" : "control";
}

// The roles a person types text into.
bool takesTyping(const Element& control) {
  const std::optional<std::string> role = axString(control, "AXRole");
  return role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox";
}

// The control's value as its app holds it now.
std::string valueNow(std::int32_t pid, const std::string& ref) {
  const Element control = controlAfresh(pid, ref);
  return control ? axString(control, "AXValue").value_or("") : "";
}

// Replaces the control's text by typing: its app brought to the front, a
// click at its centre, all of its text selected and typed over. The click
// is made only where the app's own window is in front, and nothing is typed
// unless the control then holds the keyboard's focus, so neither can land
// in another app or another control.
void typeInto(std::int32_t pid, const BoundControl& control, const std::string& text) {
  const std::optional<Rect> frame = axFrame(control.element);
  const auto offScreen = [] {
    return HelperError("That control takes no text this way, and is not on screen to be typed into.");
  };
  if (!frame || !(frame->width > 0) || !(frame->height > 0)) throw offScreen();
  const Point centre{frame->x + frame->width / 2, frame->y + frame->height / 2};
  activate(pid);
  if (ownerOfWindowAt(centre) != pid) throw offScreen();
  click(centre, "left", 1, {});
  const Element focused = controlAfresh(pid, control.ref);
  if (!focused || axAttribute(focused, "AXFocused") != AXValue(true)) {
    throw HelperError("That control takes no text this way, and did not take the keyboard's focus to be typed into.");
  }
  pressKey("a", {shortcutModifier()}, 1);
  if (text.empty()) {
    pressKey("delete", {}, 1);
  } else {
    typeText(text);
  }
}

// The control's value once it reads as `written`, or as it is when the
// wait for that ends.
std::string typedValue(std::int32_t pid, const std::string& ref, const std::string& written) {
  Clock& clock = *platform().clock;
  const WallTime end = clock.now() + typedTextWaitSeconds;
  for (;;) {
    std::string value = valueNow(pid, ref);
    if (readsAs(value, written) || clock.now() >= end) return value;
    clock.sleepMicroseconds(readBackPollMicroseconds);
  }
}

}  // namespace

Json observeCommand(const Json& request) {
  static std::int64_t observations = 0;
  const std::int32_t pid = pidArg(request);
  Accessibility& ax = *platform().accessibility;
  Json reply = captureReply(request, true, [&](const Element& element, Json& record) {
    std::optional<std::string> ref = ax.elementReference(element);
    if (!ref) return;
    rememberControl(*ref, {pid, {record["role"].get<std::string>(), record["name"].get<std::string>()}});
    record["ref"] = std::move(*ref);
  });
  reply["captureId"] = ++observations;
  return reply;
}

Json actCommand(const Json& request) {
  const std::int32_t pid = pidArg(request);
  const std::string ref = refArgument(request, "act");
  const ControlAction& action = controlAction(text(argument(request, "action")).value_or("press"));
  requireTrust();
  const BoundControl control = boundControl(pid, ref);
  Accessibility& ax = *platform().accessibility;
  const AXError result = action.axAction != nullptr ? ax.performAction(control.element, action.axAction)
                                                    : ax.setFlag(control.element, action.axFlag, action.flagValue);
  if (result == axErrorActionUnsupported || result == axErrorAttributeUnsupported) {
    throw HelperError("That control has no such action.");
  }
  if (result == axErrorActionHeldApp) {
    throw HelperError("That control opens a window its app cannot show this way; it was closed again: click the "
                      "control at its x and y instead.");
  }
  if (result != axSuccess) throw HelperError("The control did not take the action (" + std::to_string(result) + ").");
  return {{"binding", bindingName(control.binding)}, {"ref", control.ref}};
}

Json setTextCommand(const Json& request) {
  const std::int32_t pid = pidArg(request);
  const std::string ref = refArgument(request, "setText");
  const std::optional<std::string> written = textOrNumber(argument(request, "text"));
  if (!written) throw HelperError("setText needs the text to write, as text or a number.");
  requireTrust();
  const BoundControl control = boundControl(pid, ref);
  const std::string before = axString(control.element, "AXValue").value_or("");
  const AXError result = platform().accessibility->setValueText(control.element, *written);
  std::string read;
  const char* method = "written";
  if (result == axSuccess) read = axString(control.element, "AXValue").value_or("");
  // NOTE: Firefox answers a write to its fields as done, and they keep the
  // text they held.
  const bool unwritten = result != axSuccess || (read == before && !readsAs(read, *written));
  if (unwritten && takesTyping(control.element)) {
    typeInto(pid, control, *written);
    read = typedValue(pid, control.ref, *written);
    method = "typed";
  } else if (result == axErrorAttributeUnsupported) {
    throw HelperError("That control takes no text this way.");
  } else if (result != axSuccess) {
    throw HelperError("The control did not take the text (" + std::to_string(result) + ").");
  }
  return {{"binding", bindingName(control.binding)}, {"ref", control.ref}, {"method", method},
          {"verified", readsAs(read, *written)}, {"value", read}};
}

}  // namespace tavrin
