// Reading the menu bar through the accessibility seam and walking a path of
// titles down it.
#include "accessibility/menus.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include <unicode/uchar.h>

#include "accessibility/element_attributes.h"
#include "base/helper_error.h"
#include "base/text_units.h"
#include "platform/platform.h"

namespace tavrin {

namespace {

// How many titles a failure names at most.
constexpr std::size_t listedTitles = 30;

struct Candidate {
  Element element;
  std::string title;  // normalised, as the failure message lists it
  std::string key;    // the title in NFC, for comparisons
};

// Whether `text` starts with `prefix` and the prefix ends between two
// characters of it: "x" does not begin "x\u0301".
bool beginsWithWholeCharacters(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  if (prefix.empty() || prefix.size() == text.size()) return true;
  const std::size_t boundary = utf16FromUtf8(prefix).size();
  const std::u16string units = utf16FromUtf8(text);
  std::size_t end = 0;
  for (std::u16string_view character : characters(units)) {
    end += character.size();
    if (end >= boundary) return end == boundary;
  }
  return false;
}

// The items a step of the path chooses from under `parent`. Menu bar items
// and menu items hold their entries in an AXMenu, which stands aside for them.
std::vector<Element> menuEntries(const Element& parent, bool isMenuBar) {
  std::vector<Element> children = axChildren(parent);
  if (isMenuBar) return children;
  std::vector<Element> entries;
  for (Element& child : children) {
    if (axString(child, "AXRole") == "AXMenu") {
      std::vector<Element> items = axChildren(child);
      std::move(items.begin(), items.end(), std::back_inserter(entries));
    } else {
      entries.push_back(std::move(child));
    }
  }
  return entries;
}

std::vector<Candidate> candidatesOf(std::vector<Element> entries) {
  std::vector<Candidate> candidates;
  candidates.reserve(entries.size());
  for (Element& entry : entries) {
    std::string title = normalizeMenuTitle(axString(entry, "AXTitle").value_or(""));
    std::string key = normalizedNfc(title);
    candidates.push_back({std::move(entry), std::move(title), std::move(key)});
  }
  return candidates;
}

std::string noMatchMessage(const std::string& entry, const std::vector<Candidate>& candidates) {
  std::string message = "No menu item named \"" + entry + "\". Items here: ";
  std::size_t listed = 0;
  for (const Candidate& candidate : candidates) {
    if (candidate.title.empty()) continue;
    if (listed == listedTitles) break;
    if (listed++ > 0) message += ", ";
    message += candidate.title;
  }
  return message;
}

// The first candidate whose title equals the entry's, else the first whose
// title begins with it. An untitled candidate begins only with an empty
// entry, which the first pass has matched already when there is one.
const Candidate& match(const std::string& entry, const std::vector<Candidate>& candidates) {
  const std::string target = normalizedNfc(normalizeMenuTitle(entry));
  auto found = std::find_if(candidates.begin(), candidates.end(),
                            [&](const Candidate& candidate) { return candidate.key == target; });
  if (found == candidates.end()) {
    found = std::find_if(candidates.begin(), candidates.end(),
                         [&](const Candidate& candidate) { return beginsWithWholeCharacters(candidate.key, target); });
  }
  if (found == candidates.end()) throw HelperError(noMatchMessage(entry, candidates));
  return *found;
}

}  // namespace

std::vector<std::string> menuTitles(std::int32_t pid) {
  std::vector<std::string> titles;
  Accessibility& ax = *platform().accessibility;
  if (!ax.isProcessTrusted()) return titles;
  const Element application = ax.applicationElement(pid);
  ax.setMessagingTimeout(application, 0.5f);
  const std::optional<Element> menuBar = axElement(application, "AXMenuBar");
  if (!menuBar) return titles;
  for (const Element& item : axChildren(*menuBar)) {
    std::optional<std::string> title = axString(item, "AXTitle");
    if (title && !canonicallyEqual(*title, "Apple")) titles.push_back(std::move(*title));
  }
  return titles;
}

std::string normalizeMenuTitle(std::string_view title) {
  std::u16string lower = lowercased(utf16FromUtf8(title));
  std::erase(lower, u'\u2026');
  std::u16string kept;
  kept.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size();) {
    if (std::u16string_view(lower).substr(i, 3) == u"...") {
      i += 3;
    } else {
      kept.push_back(lower[i++]);
    }
  }
  // Every white space and line break is in the Basic Multilingual Plane, so
  // no surrogate half is ever taken for one.
  auto blank = [](char16_t unit) { return u_isUWhiteSpace(unit) != 0; };
  std::size_t begin = 0;
  std::size_t end = kept.size();
  while (begin < end && blank(kept[begin])) ++begin;
  while (end > begin && blank(kept[end - 1])) --end;
  return utf8FromUtf16(std::u16string_view(kept).substr(begin, end - begin));
}

void pickMenu(std::int32_t pid, const std::vector<std::string>& path) {
  Accessibility& ax = *platform().accessibility;
  if (!ax.isProcessTrusted()) throw HelperError("Tavrin needs the Accessibility permission to use menus.");
  const Element application = ax.applicationElement(pid);
  ax.setMessagingTimeout(application, 1.0f);
  const std::optional<Element> menuBar = axElement(application, "AXMenuBar");
  if (!menuBar) throw HelperError("This app has no menu bar Tavrin can read.");
  if (path.empty()) return;

  Element current = *menuBar;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const std::vector<Candidate> candidates = candidatesOf(menuEntries(current, i == 0));
    current = match(path[i], candidates).element;
  }
  if (axAttribute(current, "AXEnabled") == AXValue(false)) {
    throw HelperError("\"" + path.back() + "\" is turned off in this app right now.");
  }
  if (AXError result = ax.performAction(current, "AXPress"); result != axSuccess) {
    throw HelperError("The menu item could not be chosen (" + std::to_string(result) + ").");
  }
}

}  // namespace tavrin
