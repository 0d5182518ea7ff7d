// The frames and values of an application's controls, read for all of them
// at once.
#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/atspi/atspi_app_tree.h"

namespace tavrin::atspi {

namespace {

std::optional<Rect> extentsIn(GVariant* reply) {
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("((iiii))"))) return std::nullopt;
  gint32 x = 0, y = 0, width = 0, height = 0;
  g_variant_get(reply, "((iiii))", &x, &y, &width, &height);
  // NOTE: GTK answers G_MININT for objects that are not on screen (items of
  // closed menus); they have no place to aim at.
  if (x == G_MININT32 || y == G_MININT32) return std::nullopt;
  return Rect{double(sixteenBitPosition(x)), double(sixteenBitPosition(y)), double(width), double(height)};
}

std::optional<AXValue> valueIn(GVariant* reply) {
  if (reply == nullptr) return std::nullopt;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    return std::string(text);
  }
  if (Variant number = propertyIn(reply, G_VARIANT_TYPE_DOUBLE)) return g_variant_get_double(number.get());
  return std::nullopt;
}

constexpr std::string_view offsetPadding = "\xEF\xBB\xBF";  // U+FEFF

// The text without the U+FEFF that follows each character beyond the Basic
// Multilingual Plane.
std::string withoutOffsetPadding(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = static_cast<unsigned char>(text[i]) >= 0xF0 ? 4 : 1;
    plain.append(text, i, length);
    i += length;
    if (length == 4 && text.compare(i, offsetPadding.size(), offsetPadding) == 0) i += offsetPadding.size();
  }
  return plain;
}

}  // namespace

std::optional<Rect> AppTree::frame(const std::string& path) {
  Node* asked = node(path);
  if (asked == nullptr) return std::nullopt;
  if (!asked->extentsRead) readDetails({path}, Detail::frame);
  return nodes_[path].frame;
}

void AppTree::forgetValue(const std::string& path) {
  if (Node* written = node(path)) {
    written->valueRead = false;
    written->value.reset();
  }
  // The last request's questions, asked again at the start of this one,
  // were answered before the write (atspi_repeated_reads.cpp).
  const std::string about = path + '\n';
  std::erase_if(earlyCalls_, [&](const auto& early) { return early.first.starts_with(about); });
}

std::optional<AXValue> AppTree::value(const std::string& path) {
  Node* asked = node(path);
  if (asked == nullptr) return std::nullopt;
  if (!asked->valueRead) readDetails({path}, Detail::value);
  return nodes_[path].value;
}

// The asked detail of the `asked` objects, and the frames and values of every
// shown control the core may list, and of the windows they lie in, in one
// batch: the core asks for them all in turn, and the app answers a batch one
// call after the other, so every batch saved is a round trip saved. Objects
// not shown (AT-SPI's SHOWING: on screen, in a mapped window, inside any
// scrolled view's visible part) have no frame: they cannot be aimed at, and
// GTK 3 gives no place for them anyway.
void AppTree::readDetails(const std::vector<std::string>& asked, Detail detail) {
  // Every frame read here is placed by its window's: an object found by
  // its ref has its ancestors read first.
  for (const std::string& path : asked) readAncestors(path);
  enum class Read { extents, number, text };
  std::vector<std::pair<Node*, Read>> reads;
  std::vector<Node*> composed;  // text areas whose text is their children's
  for (auto& [path, node] : nodes_) {
    const bool isAsked = std::find(asked.begin(), asked.end(), path) != asked.end();
    const bool shown = this->shown(node);
    const std::string_view ax = axRole(node);
    if (!node.extentsRead &&
        (!shown || isWindow(node) || node.role == role::documentWeb || node.role == role::rootPane ||
         (isAsked && detail == Detail::frame) || reported_.isReported(ax))) {
      node.extentsRead = true;
      if (shown && (node.interfaces & interface::component)) reads.emplace_back(&node, Read::extents);
      // A root pane's place is told by its parent's (rootPaneShift).
      if (node.role == role::rootPane && node.parent) {
        Node* parent = this->node(*node.parent);
        if (parent != nullptr && !parent->extentsRead && (parent->interfaces & interface::component)) {
          parent->extentsRead = true;
          reads.emplace_back(parent, Read::extents);
        }
      }
    }
    if (!node.valueRead && ((isAsked && detail == Detail::value) || (shown && reported_.carriesValue(ax)))) {
      node.valueRead = true;
      if (ax == "AXCheckBox" || ax == "AXRadioButton") {
        node.value = has(node.states, state::indeterminate)                                  ? 2.0
                     : has(node.states, state::checked) || has(node.states, state::pressed) ? 1.0
                                                                                             : 0.0;
      } else if ((node.interfaces & interface::value) && ax != "AXTextField") {
        reads.emplace_back(&node, Read::number);
      } else if (node.interfaces & interface::text) {
        // A spin button's text is its number as the user reads it ("2.50").
        reads.emplace_back(&node, Read::text);
      } else if (node.interfaces & interface::value) {
        reads.emplace_back(&node, Read::number);
      } else if (ax == "AXPopUpButton" || ax == "AXComboBox") {
        node.value = node.name;
      } else if (ax == "AXTextArea") {
        composed.push_back(&node);
      }
    }
  }
  // NOTE: GTK 4 (4.8) answers an empty text for the end offset -1, which
  // every other bridge takes for the end of the text; it takes a far end
  // for the end instead.
  const gint32 textEnd = reads.empty() || !isGtk4() ? -1 : G_MAXINT32;
  std::vector<MethodCall> calls;
  for (const auto& [node, read] : reads) {
    if (read == Read::extents) {
      calls.push_back({busName_, node->path, componentInterface, "GetExtents", tuple(g_variant_new("(u)", 0U))});
    } else if (read == Read::number) {
      calls.push_back({busName_, node->path, propertiesInterface, "Get",
                       tuple(g_variant_new("(ss)", "org.a11y.atspi.Value", "CurrentValue"))});
    } else {
      calls.push_back({busName_, node->path, "org.a11y.atspi.Text", "GetText", tuple(g_variant_new("(ii)", 0, textEnd))});
    }
  }
  std::vector<Answer> answers = call(std::move(calls));
  for (std::size_t i = 0; i < reads.size(); ++i) {
    auto [node, read] = reads[i];
    if (read == Read::extents) {
      node->extents = extentsIn(answers[i].reply.get());
    } else {
      node->value = valueIn(answers[i].reply.get());
      const std::string* text = node->value ? std::get_if<std::string>(&*node->value) : nullptr;
      if (text != nullptr && text->find(offsetPadding) != std::string::npos && padsWideCharacters()) {
        node->value = withoutOffsetPadding(*text);
      }
    }
  }
  placeWindows();
  for (const auto& [node, read] : reads) {
    if (read != Read::extents || !node->extents || isWindow(*node)) continue;
    if (std::optional<ExtentsMapping> mapping = mappingOf(*node)) node->frame = mapped(*node->extents, *mapping);
  }
  for (Node* area : composed) area->value = composedText(area->path);
}

// The text of the first paragraphs of a text area that holds its text in
// them, one line each: enough for the value the core lists, which is short.
std::optional<AXValue> AppTree::composedText(const std::string& path) {
  constexpr std::size_t paragraphsRead = 8;
  std::vector<MethodCall> calls;
  for (const std::string& child : children(path)) {
    const Node* paragraph = node(child);
    if (paragraph == nullptr || (paragraph->interfaces & interface::text) == 0) continue;
    calls.push_back({busName_, child, "org.a11y.atspi.Text", "GetText", tuple(g_variant_new("(ii)", 0, -1))});
    if (calls.size() == paragraphsRead) break;
  }
  if (calls.empty()) return std::nullopt;
  std::string text;
  for (const Answer& answer : call(std::move(calls))) {
    std::optional<AXValue> line = valueIn(answer.reply.get());
    if (!line || !std::holds_alternative<std::string>(*line)) continue;
    if (!text.empty()) text += '\n';
    text += std::get<std::string>(*line);
  }
  return text;
}

}  // namespace tavrin::atspi
