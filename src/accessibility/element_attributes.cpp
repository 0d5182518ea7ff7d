// Attribute readers over the accessibility seam, and the text form of values.
#include "accessibility/element_attributes.h"

#include <array>
#include <charconv>
#include <cmath>
#include <variant>

#include "platform/platform.h"

namespace tavrin {

namespace {

// Tried in this order for a name.
const std::array<std::string, 4> nameAttributes{"AXTitle", "AXDescription", "AXHelp", "AXPlaceholderValue"};

// Visitor that axString runs on whatever kind the value holds. For text, a double or a bool the
// plain overload wins over the template on an exact match; the template turns the remaining kinds
// into an absent text.
struct TextOf {
  std::optional<std::string> operator()(const std::string& text) const {
    if (text.empty()) return std::nullopt;
    return text;
  }
  std::optional<std::string> operator()(double number) const { return numberText(number); }
  std::optional<std::string> operator()(bool flag) const { return flag ? "1" : "0"; }
  template <class Other>
  std::optional<std::string> operator()(const Other&) const {
    return std::nullopt;
  }
};

}  // namespace

std::optional<AXValue> axAttribute(const Element& element, const std::string& attribute) {
  return platform().accessibility->copyAttributeValue(element, attribute);
}

std::optional<std::string> axString(const Element& element, const std::string& attribute) {
  std::optional<AXValue> value = axAttribute(element, attribute);
  if (!value) return std::nullopt;
  return std::visit(TextOf{}, *value);
}

std::optional<Element> axElement(const Element& element, const std::string& attribute) {
  std::optional<AXValue> value = axAttribute(element, attribute);
  // The null test must come before std::get_if looks inside the optional. Moving out is fine
  // because the value is a local copy about to go.
  if (Element* found = value ? std::get_if<Element>(&*value) : nullptr) return std::move(*found);
  return std::nullopt;
}

std::vector<Element> axElements(const Element& element, const std::string& attribute) {
  std::optional<AXValue> value = axAttribute(element, attribute);
  if (auto* list = value ? std::get_if<std::vector<Element>>(&*value) : nullptr) return std::move(*list);
  return {};
}

std::vector<Element> axChildren(const Element& element) { return axElements(element, "AXChildren"); }

std::optional<Rect> axFrame(const Element& element) {
  std::optional<AXValue> position = axAttribute(element, "AXPosition");
  if (!position) return std::nullopt;
  std::optional<AXValue> size = axAttribute(element, "AXSize");
  if (!size) return std::nullopt;
  // The kinds are checked only after both reads, so a position of the wrong kind still costs the
  // read of the size.
  const Point* origin = std::get_if<Point>(&*position);
  const Size* extent = std::get_if<Size>(&*size);
  if (origin == nullptr || extent == nullptr) return std::nullopt;
  return Rect{origin->x, origin->y, extent->width, extent->height};
}

std::string elementName(const Element& element) {
  for (const std::string& attribute : nameAttributes) {
    // An empty text counts as absent here, so an AXTitle of "" falls through to AXDescription. A
    // text of spaces alone is kept as the name.
    if (std::optional<std::string> name = axString(element, attribute)) return std::move(*name);
  }
  if (std::optional<Element> label = axElement(element, "AXTitleUIElement")) {
    // Only the label's AXValue is asked for, not its own title, so the search goes one step and
    // cannot loop between elements.
    return axString(*label, "AXValue").value_or("");
  }
  return "";
}

std::string numberText(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
  // Negative zero compares equal to 0 and so gives "0", where std::to_chars would write "-0".
  if (number == 0) return "0";
  const double magnitude = std::fabs(number);
  // For example 1e20 is written out as 21 digits, while 1e21 becomes "1e+21" and 5e-8 becomes
  // "5e-08".
  const auto format = magnitude >= 1e-7 && magnitude < 1e21 ? std::chars_format::fixed : std::chars_format::scientific;
  // Within these bounds a fixed text holds at most 21 digits before the point
  // or 6 zeros and 17 digits after it.
  char digits[64];
  auto written = std::to_chars(digits, digits + sizeof digits, number, format);
  // std::to_chars writes no terminating null, so the end of the text has to come from the returned
  // pointer.
  return std::string(digits, written.ptr);
}

}  // namespace tavrin
