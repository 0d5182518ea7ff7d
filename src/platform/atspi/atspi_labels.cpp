// What names an unnamed control: the placeholder text GTK gives as an object
// attribute, and the label that a labelled-by relation points at.
#include "platform/atspi/atspi_app_tree.h"

namespace tavrin::atspi {

namespace {

constexpr guint32 labelledBy = 2;  // AtspiRelationType

std::optional<std::string> placeholderIn(GVariant* reply) {
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{ss})"))) return std::nullopt;
  Variant attributes(g_variant_get_child_value(reply, 0));
  Variant text(g_variant_lookup_value(attributes.get(), "placeholder-text", G_VARIANT_TYPE_STRING));
  if (!text) return std::nullopt;
  return g_variant_get_string(text.get(), nullptr);
}

std::optional<std::string> labelIn(GVariant* reply, const std::string& busName) {
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a(ua(so)))"))) return std::nullopt;
  Variant relations(g_variant_get_child_value(reply, 0));
  const gsize count = g_variant_n_children(relations.get());
  for (gsize i = 0; i < count; ++i) {
    Variant relation(g_variant_get_child_value(relations.get(), i));
    if (uint32At(relation.get(), 0) != labelledBy) continue;
    Variant targets(g_variant_get_child_value(relation.get(), 1));
    std::vector<std::string> paths = pathsOn(targets.get(), busName);
    if (!paths.empty()) return paths.front();
  }
  return std::nullopt;
}

// Controls that GTK names through a separate label or a placeholder: those
// with a value, and spin buttons. Buttons, check boxes, tabs, links and cells
// carry their own text.
bool takesOutsideName(std::string_view ax, const ReportedRoles& reported) {
  return reported.carriesValue(ax) || ax == "AXIncrementor";
}

// Only entries have a placeholder.
bool takesPlaceholder(std::string_view ax) { return ax == "AXTextField" || ax == "AXTextArea" || ax == "AXComboBox"; }

}  // namespace

std::optional<std::string> AppTree::placeholder(const std::string& path) {
  if (node(path) == nullptr) return std::nullopt;
  if (!nodes_[path].namingRead) readNaming(path);
  return nodes_[path].placeholder;
}

std::optional<std::string> AppTree::label(const std::string& path) {
  if (node(path) == nullptr) return std::nullopt;
  if (!nodes_[path].namingRead) readNaming(path);
  return nodes_[path].label;
}

// The core looks for these only when a control has no name or description,
// for each such control it reaches; they are read for all the shown ones at
// once, then the texts of the labels found (with the values still unread).
void AppTree::readNaming(const std::string& asked) {
  std::vector<Node*> unnamed;
  for (auto& [path, node] : nodes_) {
    if (!node.namingRead && node.name.empty() && node.description.empty() && shown(node) &&
        takesOutsideName(axRole(node), reported_)) {
      unnamed.push_back(&node);
    }
  }
  nodes_[asked].namingRead = true;
  std::vector<MethodCall> calls;
  std::vector<std::pair<Node*, bool>> reads;  // the node; its placeholder, or else its label
  for (Node* node : unnamed) {
    node->namingRead = true;
    if (takesPlaceholder(axRole(*node))) {
      calls.push_back({busName_, node->path, accessibleInterface, "GetAttributes", nullptr});
      reads.emplace_back(node, true);
    }
    calls.push_back({busName_, node->path, accessibleInterface, "GetRelationSet", nullptr});
    reads.emplace_back(node, false);
  }
  std::vector<Answer> answers = call(std::move(calls));
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    auto [node, placeholder] = reads[i];
    if (placeholder) {
      node->placeholder = placeholderIn(answers[i].reply.get());
    } else if ((node->label = labelIn(answers[i].reply.get(), busName_))) {
      labels.push_back(*node->label);
    }
  }
  if (labels.empty()) return;
  // A label's text is its value.
  describe(labels);
  readDetails(labels, Detail::value);
}

}  // namespace tavrin::atspi
