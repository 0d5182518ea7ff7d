// The breadth-first walk of collectElements and the record of one element.
#include "accessibility/element_collection.h"

#include <cmath>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "accessibility/element_attributes.h"
#include "accessibility/role_words.h"
#include "base/text_units.h"
#include "platform/platform.h"

namespace tavrin {

namespace {

constexpr std::size_t maxTaken = 4001;
// Elements this deep are examined; their children are not read.
constexpr int maxDepth = 30;
constexpr std::size_t nameCharacters = 120;
constexpr std::size_t valueCharacters = 80;

struct Entry {
  Element element;
  int depth;
};

enum class Next { children, skipSubtree, stop };

// Big enough to aim at and inside `within`. A frame whose centre is not
// finite (some position or size infinite or not a number) is left out too: a
// single one would make the whole reply unwritable as JSON.
bool aimable(const Rect& frame, const Rect& within) {
  if (!(frame.width >= 2 && frame.height >= 2)) return false;
  if (!std::isfinite(frame.midX()) || !std::isfinite(frame.midY())) return false;
  return intersects(frame, within);
}

// The first `n` characters of `text`. No text has more characters than
// bytes, so most are left alone without breaking them into characters.
std::string cut(std::string text, std::size_t n) {
  return text.size() <= n ? text : cutToCharacters(text, n);
}

// The element's record, or absent when nothing tells it apart: no name, no
// value, and not a text field or area (which may well be empty).
std::optional<Json> record(const Element& element, std::string_view role, std::string_view word, const Rect& frame) {
  std::string name = elementName(element);
  const bool named = !name.empty();
  Json made(Json::value_t::object);
  made["role"] = word;
  made["name"] = cut(std::move(name), nameCharacters);
  made["x"] = frame.midX();
  made["y"] = frame.midY();
  made["width"] = frame.width;
  made["height"] = frame.height;
  if (isValueRole(role)) {
    if (std::optional<std::string> value = axString(element, "AXValue")) {
      made["value"] = cut(std::move(*value), valueCharacters);
    }
  }
  if (std::optional<AXValue> enabled = axAttribute(element, "AXEnabled"); enabled == AXValue(false)) {
    made["disabled"] = true;
  }
  if (std::optional<AXValue> focused = axAttribute(element, "AXFocused"); focused == AXValue(true)) {
    made["focused"] = true;
  }
  if (!named && !made.contains("value") && role != "AXTextField" && role != "AXTextArea") return std::nullopt;
  return made;
}

Next examine(const Element& element, const Rect& within, std::size_t limit, Json& records, const RecordHook& onRecord) {
  const std::string role = axString(element, "AXRole").value_or("");
  const std::string subrole = axString(element, "AXSubrole").value_or("");
  const std::optional<std::string_view> word = roleWord(role, subrole);
  if (!word) return Next::children;
  const std::optional<Rect> frame = axFrame(element);
  if (!frame || !aimable(*frame, within)) return Next::children;
  // Before the name is read: a full list ends the walk even at an element
  // that would not have been reported.
  if (records.size() >= limit) return Next::stop;
  std::optional<Json> made = record(element, role, *word, *frame);
  if (!made) return Next::skipSubtree;
  if (onRecord) onRecord(element, *made);
  records.push_back(std::move(*made));
  return Next::children;
}

}  // namespace

std::optional<ControlIdentity> controlIdentity(const Element& element) {
  const std::optional<std::string_view> word =
      roleWord(axString(element, "AXRole").value_or(""), axString(element, "AXSubrole").value_or(""));
  if (!word) return std::nullopt;
  return ControlIdentity{std::string(*word), cut(elementName(element), nameCharacters)};
}

CollectedElements collectElements(std::int32_t pid, const Rect& within, std::size_t limit, double budget,
                                  const RecordHook& onRecord) {
  CollectedElements collected;
  Accessibility& ax = *platform().accessibility;
  if (!ax.isProcessTrusted()) return collected;
  const Element application = ax.applicationElement(pid);
  ax.setMessagingTimeout(application, 0.5f);
  Clock& clock = *platform().clock;
  const WallTime deadline = clock.now() + budget;

  // An app whose windows cannot be read offers no accessibility or did not
  // answer in time: its controls are not known, which an empty list that is
  // not truncated would deny.
  std::optional<AXValue> windows = axAttribute(application, "AXWindows");
  auto* windowList = windows ? std::get_if<std::vector<Element>>(&*windows) : nullptr;
  if (windowList == nullptr) {
    collected.truncated = true;
    return collected;
  }
  std::deque<Entry> queue;
  for (Element& window : *windowList) queue.push_back({std::move(window), 0});
  std::size_t taken = 0;
  while (!queue.empty()) {
    if (clock.now() > deadline || taken == maxTaken) {
      collected.truncated = true;
      break;
    }
    const Entry entry = std::move(queue.front());
    queue.pop_front();
    ++taken;
    const Next next = examine(entry.element, within, limit, collected.elements, onRecord);
    if (next == Next::stop) {
      collected.truncated = true;
      break;
    }
    if (next == Next::children && entry.depth < maxDepth) {
      for (Element& child : axChildren(entry.element)) queue.push_back({std::move(child), entry.depth + 1});
    }
  }
  if (ax.readsCutShort(application)) collected.truncated = true;
  return collected;
}

}  // namespace tavrin
