// Every synthetic event goes out through here: modifier names become flags,
// and each event is stamped with our marker and the time before it is posted,
// so the input watcher can tell our events from the user's.
//
// Threading: events are made and posted on the request queue only;
// lastInjectedAt may be read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/events.h"

namespace tavrin {

// Makes the event source; once, at start-up.
void createEventSource();

// "shift", "control", "option" and "command", exactly, add their flag; any
// other name is ignored.
EventFlags flags(const std::vector<std::string>& names);

// Stamps the marker, notes the time and posts; an absent event is ignored.
void post(std::optional<InputEvent> event);

// When the last event was posted; the distant past before the first.
WallTime lastInjectedAt();

// Make one event from the event source with `modifiers` and post it; an event
// that cannot be made is skipped without a word.
void postMouseEvent(EventType type, Point location, MouseButton button, EventFlags modifiers,
                    std::optional<std::int64_t> clickState = std::nullopt);
void postKeyboardEvent(std::uint16_t virtualKey, bool keyDown, EventFlags modifiers,
                       const std::u16string& unicodeString = {});
void postScrollWheelEvent(std::int32_t verticalWheel, std::int32_t horizontalWheel, EventFlags modifiers);

// A pause between events, in microseconds, on the platform clock.
void pause(std::uint64_t microseconds);

}  // namespace tavrin
