// Controls that `observe` listed, by the ref it gave each, so that `act`
// can tell a control that is still there from one its app made anew, and
// find the new one.
//
// Threading: the request queue, as every accessibility call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "accessibility/element_collection.h"
#include "platform/accessibility.h"

namespace tavrin {

// What a control was when it was listed.
struct ListedControl {
  std::int32_t pid = 0;
  ControlIdentity identity;
};

// The most recent controls are kept, at most `maxRememberedControls`; the
// oldest are forgotten first.
inline constexpr std::size_t maxRememberedControls = 20000;
void rememberControl(const std::string& ref, ListedControl control);
std::optional<ListedControl> rememberedControl(const std::string& ref);

// How `act` found the control a ref names.
enum class Binding {
  same,     // the element the ref names, as it was listed
  rebound,  // gone or changed; the one control of the app listed like it now
};

struct BoundControl {
  Element element;
  std::string ref;
  Binding binding = Binding::same;
};

// The element `ref` names in the app `pid`, its app asked afresh rather
// than answered from what the request already read (a control that changes
// meanwhile); null when the ref names nothing there.
Element controlAfresh(std::int32_t pid, const std::string& ref);

// The control `ref` names in the app `pid`, or one like it; throws a
// HelperError saying why when there is none, or more than one like it.
BoundControl boundControl(std::int32_t pid, const std::string& ref);

}  // namespace tavrin
