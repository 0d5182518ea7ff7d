// Readers that turn accessibility attributes of another application's
// elements into plain values. None of them fails: a read that fails, times out,
// has no value or a value of the wrong kind gives an absent value, an empty
// list or an empty text. None sets a messaging timeout; the caller sets one on
// the application first.
//
// Threading: the request queue, as every accessibility call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "platform/accessibility.h"

namespace tavrin {

// One attribute read.
std::optional<AXValue> axAttribute(const Element& element, const std::string& attribute);

// The attribute as text: a non-empty string as it is (not trimmed), a number
// or boolean as `numberText`; anything else, the empty string included, is absent.
std::optional<std::string> axString(const Element& element, const std::string& attribute);

// The attribute when it holds one element.
std::optional<Element> axElement(const Element& element, const std::string& attribute);
// The attribute when it holds a list of elements, in the application's order;
// otherwise empty.
std::vector<Element> axElements(const Element& element, const std::string& attribute);
std::vector<Element> axChildren(const Element& element);

// AXPosition and AXSize as one rectangle, passed on as read (a negative or
// zero size included). AXSize is not read when AXPosition is absent.
std::optional<Rect> axFrame(const Element& element);

// What a person would call the element: the first present text of AXTitle,
// AXDescription, AXHelp and AXPlaceholderValue, else the AXValue of its
// AXTitleUIElement label, else empty. Not shortened.
std::string elementName(const Element& element);

// A number as decimal text: whole numbers without a fraction ("3", never
// "3.0" or "-0"), others as the shortest text that reads back as the same
// number. Magnitudes from 1e21 up and below 1e-7 take an exponent ("1e+21"),
// so no text runs to hundreds of digits; not-a-number and the infinities
// are "NaN", "Infinity" and "-Infinity".
std::string numberText(double number);

}  // namespace tavrin
