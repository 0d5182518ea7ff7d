// `observe`, `act` and `setText`: what `capture` gives with a ref for each
// control, and an action on a control by its ref or its text written,
// through the accessibility interface: the pointer is not moved and the app
// is not brought to the front.
#include <cstdlib>
#include <string_view>

#include "accessibility/control_references.h"
#include "accessibility/element_attributes.h"
#include "base/helper_error.h"
#include "platform/platform.h"
#include "protocol/arguments.h"
#include "protocol/branches.h"
#include "protocol/capture_reply.h"

namespace tavrin {

namespace {

// The action names `act` takes, and the accessibility action of each.
std::optional<std::string> accessibilityAction(std::string_view action) {
  if (action == "press" || action == "click" || action == "activate" || action == "toggle") return "AXPress";
  return std::nullopt;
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
  const std::string action = text(argument(request, "action")).value_or("press");
  const std::optional<std::string> axAction = accessibilityAction(action);
  if (!axAction) throw HelperError("Unknown action \"" + action + "\". Actions: press, click, activate, toggle.");
  requireTrust();
  const BoundControl control = boundControl(pid, ref);
  const AXError result = platform().accessibility->performAction(control.element, *axAction);
  if (result == axErrorActionUnsupported) throw HelperError("That control has no such action.");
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
  const AXError result = platform().accessibility->setValueText(control.element, *written);
  if (result == axErrorAttributeUnsupported) throw HelperError("That control takes no text this way.");
  if (result != axSuccess) throw HelperError("The control did not take the text (" + std::to_string(result) + ").");
  const std::string read = axString(control.element, "AXValue").value_or("");
  return {{"binding", bindingName(control.binding)}, {"ref", control.ref}, {"verified", readsAs(read, *written)},
          {"value", read}};
}

}  // namespace tavrin
