// The accessibility seam: reading and acting on the controls of another
// application. Elements are opaque handles made by the backend; attribute and
// action names are the AX names ("AXRole", "AXPress", ...) whatever the backend.
//
// Threading: called only on the request queue; implementations need not be
// reentrant. Every call is bounded by the messaging timeout last set on the
// element's application.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/geometry.h"

namespace tavrin {

// Base of the backends' element handles; the core never looks inside.
struct ElementHandle {
  virtual ~ElementHandle() = default;
};
using Element = std::shared_ptr<const ElementHandle>;

// An attribute's value as the application gave it. Numbers and booleans are
// told apart; a position is a Point and a size a Size, both in screen points.
using AXValue = std::variant<std::string, double, bool, Element, std::vector<Element>, Point, Size>;

// Result codes of actions: 0 is success, anything else the backend's error code.
using AXError = std::int32_t;
inline constexpr AXError axSuccess = 0;
inline constexpr AXError axErrorActionUnsupported = -25206;
inline constexpr AXError axErrorCannotComplete = -25204;
inline constexpr AXError axErrorAttributeUnsupported = -25205;
// The app said it did the action, then answered nothing more: it runs what
// the action opened (a modal dialog) inside the call, which holds it up.
// What was opened has been closed again.
inline constexpr AXError axErrorActionHeldApp = -25299;

// Which elements the core reports, by AX role, for a backend that reads
// ahead in batches to read exactly what the core will ask for: the core
// owns the choice, the backend only follows it.
struct ReportedRoles {
  bool (*isReported)(std::string_view role) = nullptr;
  bool (*carriesValue)(std::string_view role) = nullptr;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Whether this process may use the accessibility services; never prompts.
  virtual bool isProcessTrusted() = 0;
  // The same answer; the system may ask the user to grant the permission.
  virtual bool isProcessTrustedWithPrompt() = 0;

  // The root element of the application with this process id. Always a handle,
  // even for a process that is gone: reads through it then come back absent.
  virtual Element applicationElement(std::int32_t pid) = 0;
  // Later calls on elements of this application give up after `seconds`.
  virtual void setMessagingTimeout(const Element& application, float seconds) = 0;

  // Asked after a walk of the application's elements (through an element
  // made by applicationElement and the elements read from it): whether the
  // walk's reads lost elements, because the app stopped answering (a read ran
  // into the messaging timeout) or the backend cut a read short at a bound
  // of its own. Such a walk ends with absent reads, not with an error.
  virtual bool readsCutShort(const Element& application) = 0;

  // One attribute read. Absent when the read fails, times out or has no value.
  virtual std::optional<AXValue> copyAttributeValue(const Element& element, const std::string& attribute) = 0;
  // Sets a boolean attribute: AXFrontmost of an application and AXMain of a
  // window (success once asked), AXSelected of an element in a container
  // that selects, AXExpanded of one that expands (success once the app
  // holds it so).
  virtual AXError setFlag(const Element& element, const std::string& attribute, bool value) = 0;
  // AXPress, AXRaise (a window), AXShowMenu (its context menu) and
  // AXScrollToVisible.
  virtual AXError performAction(const Element& element, const std::string& action) = 0;
  // Sets AXValue: a text field's whole text, or a value control's number
  // written as text. A later read of the value reads it afresh.
  virtual AXError setValueText(const Element& element, const std::string& value) = 0;

  // A text that names the element for as long as it lives, for a later
  // request to find it by; absent where the backend can give none.
  virtual std::optional<std::string> elementReference(const Element& element) = 0;
  // The element `reference` names, among those of `application` (an
  // element made by applicationElement); null when it names no element of
  // that application. Reads through it come back absent once it is gone.
  virtual Element elementForReference(const Element& application, const std::string& reference) = 0;
  // Reads after this ask the applications again, as at the start of a
  // request, for a request that watches a control change.
  virtual void readAfresh() = 0;

  // From listenForEvents until stopListening, the accessibility events that
  // the app of `application` sends are counted; false when they cannot be
  // heard. eventsHeard answers how many came so far, without waiting.
  virtual bool listenForEvents(const Element& application) = 0;
  virtual std::uint64_t eventsHeard() = 0;
  virtual void stopListening() = 0;
};

}  // namespace tavrin
