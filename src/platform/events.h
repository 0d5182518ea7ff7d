// The input-event seam: making and posting synthetic mouse and keyboard
// events, and the listen-only tap that watches the user's own input.
//
// Events are plain values. The core makes one through the backend (which may
// refuse, as a real event service can), fills in its fields and posts it; the
// backend turns it into real input at that moment.
//
// Threading: events are made and posted on the request queue only. The tap is
// created, attached and enabled on the main thread, and its callback runs there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/geometry.h"

namespace tavrin {

// The numbers are those of the event types of the usual desktop event
// services; the tap mask is built from them (bit 1 << type).
enum class EventType : std::uint32_t {
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
  keyDown = 10,
  keyUp = 11,
  scrollWheel = 22,
  otherMouseDown = 25,
  tapDisabledByTimeout = 0xFFFFFFFE,
  tapDisabledByUserInput = 0xFFFFFFFF,
};

enum class MouseButton { left = 0, right = 1 };

using EventFlags = std::uint64_t;
inline constexpr EventFlags shiftFlag = 0x20000;
inline constexpr EventFlags controlFlag = 0x40000;
inline constexpr EventFlags optionFlag = 0x80000;
inline constexpr EventFlags commandFlag = 0x100000;

// Stamped into sourceUserData of every event we post, so that a backend and
// the watcher can tell our events from the user's.
inline constexpr std::int64_t injectedMarker = 0x54617672696E;  // "Tavrin"

struct InputEvent {
  EventType type = EventType::mouseMoved;
  Point location;                     // mouse events, in screen points
  MouseButton button = MouseButton::left;
  // Keyboard events: a virtual key code of keyCodes, standing for the key
  // that types that name's character (or does its job) on the layout in use,
  // wherever that layout puts it.
  std::uint16_t keyCode = 0;
  bool keyDown = false;
  std::u16string unicodeString;       // keyboard events: 1 to 16 UTF-16 units typed instead of the key
  std::int32_t verticalWheel = 0;     // scroll events, in lines: -1, 0 or +1
  std::int32_t horizontalWheel = 0;
  EventFlags flags = 0;
  std::optional<std::int64_t> clickState;
  std::int64_t sourceUserData = 0;    // carries the marker of our own events
};

// Opaque source of the events made; a null source serves as well.
using EventSource = std::shared_ptr<const void>;

// Opaque handle of a created tap.
using EventTap = std::shared_ptr<void>;
// Called on the main thread for every event the tap delivers, and with the
// two tapDisabled types when the system has turned the tap off.
using TapCallback = void (*)(EventType type, const InputEvent& event);

class EventServices {
 public:
  virtual ~EventServices() = default;

  // Called once at start-up.
  virtual EventSource createEventSource() = 0;

  // Each returns the new event, or nothing when no event can be made now.
  virtual std::optional<InputEvent> createMouseEvent(const EventSource& source, EventType type, Point location,
                                                     MouseButton button) = 0;
  virtual std::optional<InputEvent> createKeyboardEvent(const EventSource& source, std::uint16_t virtualKey,
                                                        bool keyDown) = 0;
  // Line units, two wheels: vertical then horizontal.
  virtual std::optional<InputEvent> createScrollWheelEvent(const EventSource& source, std::int32_t verticalWheel,
                                                           std::int32_t horizontalWheel) = 0;

  // Enters the event into the input stream as hardware input would.
  virtual void post(const InputEvent& event) = 0;

  // A listen-only tap for the event types in `mask`, or null when this process
  // may not watch input. Main thread only.
  virtual EventTap createListenOnlyTap(std::uint64_t mask, TapCallback callback) = 0;
  // Delivers the tap's events through the main run loop. Main thread only.
  virtual void addTapToMainRunLoop(const EventTap& tap) = 0;
  virtual void enableTap(const EventTap& tap) = 0;

  // Seconds since the last input of this type from any source.
  virtual double secondsSinceLastEventType(EventType type) = 0;
};

}  // namespace tavrin
