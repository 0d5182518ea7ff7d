/*
 * Builds a Scene from parsed JSON: sceneFromJson writes the plain fields over the Scene's
 * defaults, then hands each app's nested "ui" object to one shared TreeReader, which appends its
 * elements to scene.nodes and gives back the root's index. Links between elements are indices, not
 * pointers, so the table may grow and the Scene may be moved without breaking them. References by
 * label wait in a list until resolveReferences runs, after the last app. Errors found by the
 * checks here and those thrown by the JSON library both leave as std::invalid_argument.
 */
#include "platform/sim/sim_scene.h"

#include <stdexcept>

namespace tavrin::sim {

namespace {

[[noreturn]] void malformed(const std::string& what) { throw std::invalid_argument("scene: " + what); }

// T follows the fallback's type, so a caller passes 0.0 and not 0 for a field that may hold
// fractions. Null counts as absent; a value of the wrong type throws a Json::exception, which
// sceneFromJson turns into its own error.
template <class T>
T valueOr(const Json& object, const char* key, T fallback) {
  auto found = object.find(key);
  return found == object.end() || found->is_null() ? fallback : found->get<T>();
}

std::optional<std::string> optionalText(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return found->get<std::string>();
}

Rect rectFrom(const Json& json) {
  return {json.at("x").get<double>(), json.at("y").get<double>(), json.at("width").get<double>(),
          json.at("height").get<double>()};
}

ActivationPolicy policyFrom(const std::string& name) {
  if (name == "regular") return ActivationPolicy::regular;
  if (name == "accessory") return ActivationPolicy::accessory;
  if (name == "prohibited") return ActivationPolicy::prohibited;
  malformed("unknown activation policy " + name);
}

// Flattens nested nodes into the scene's node table; references by label are
// resolved once every node is known.
class TreeReader {
 public:
  explicit TreeReader(std::vector<Node>& nodes) : nodes_(nodes) {}

  // Claims a place in the table before reading the attributes, so a parent comes before its
  // children: a root at 0 whose child has one child of its own gives them 1 and 2. That recursion
  // can reallocate nodes_, so the node is looked up by index each time and no reference to it may
  // be kept.
  int node(const Json& json) {
    if (!json.is_object()) malformed("an element must be an object");
    int index = static_cast<int>(nodes_.size());
    nodes_.emplace_back();
    nodes_[index].label = valueOr<std::string>(json, "$id", "#" + std::to_string(index));
    // One map serves all apps. When two elements carry the same label, the one read later wins.
    labels_[nodes_[index].label] = index;
    for (const auto& [key, value] : json.items()) {
      if (key == "$actions") {
        for (const auto& [action, result] : value.items()) nodes_[index].actionResults[action] = result.get<AXError>();
      } else if (key.starts_with("AX")) {
        Attribute attribute = this->attribute(value, index, key);
        nodes_[index].attributes[key] = std::move(attribute);
      } else if (key != "$id") {
        malformed("unknown element key " + key);
      }
    }
    return index;
  }

  void resolveReferences() {
    for (auto& [node, attribute, label] : pending_) {
      auto found = labels_.find(label);
      if (found == labels_.end()) malformed("no element labelled " + label);
      nodes_[node].attributes[attribute] = NodeRef{found->second};
    }
  }

 private:
  Attribute attribute(const Json& value, int owner, const std::string& name) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>();
    if (value.is_array()) {
      NodeList list;
      // Entries are read as elements in place, so a {"$ref": label} inside an array is refused by
      // node as an unknown key.
      for (const Json& element : value) list.nodes.push_back(node(element));
      return list;
    }
    if (value.is_object()) {
      if (value.contains("$fail")) return Failure{value["$fail"].get<AXError>()};
      if (value.contains("$timeout")) return Timeout{};
      if (value.contains("$ref")) {
        pending_.push_back({owner, name, value["$ref"].get<std::string>()});
        // Holds the place until resolveReferences overwrites it, as the label may belong to an
        // element not read yet.
        return Failure{axErrorCannotComplete};
      }
      // The size check keeps {"x":1,"y":2} a Point, while {"x":1,"y":2,"z":3} falls through to
      // node and is refused for its key x.
      if (value.size() == 2 && value.contains("x") && value.contains("y")) {
        return Point{value["x"].get<double>(), value["y"].get<double>()};
      }
      if (value.size() == 2 && value.contains("width") && value.contains("height")) {
        return Size{value["width"].get<double>(), value["height"].get<double>()};
      }
      return NodeRef{node(value)};
    }
    malformed("attribute " + name + " has no simulated form");
  }

  struct Reference {
    int node;
    std::string attribute;
    std::string label;
  };
  std::vector<Node>& nodes_;
  std::map<std::string, int> labels_;
  std::vector<Reference> pending_;
};

}  // namespace

Scene sceneFromJson(const Json& json) {
  try {
    Scene scene;
    if (auto os = json.find("os"); os != json.end()) {
      scene.os = {os->at("platform").get<std::string>(), os->at("major").get<int>(), os->at("minor").get<int>()};
    }
    if (json.contains("captureSupported")) scene.captureSupported = json["captureSupported"].get<bool>();
    scene.accessibilityTrusted = valueOr(json, "accessibility", true);
    scene.screenAccess = valueOr(json, "screen", true);
    scene.selfPid = valueOr(json, "selfPid", scene.selfPid);
    scene.parentPid = valueOr(json, "parentPid", scene.parentPid);
    if (json.contains("frontmost") && !json["frontmost"].is_null()) scene.frontmost = json["frontmost"].get<std::int32_t>();
    if (json.contains("windows")) {
      // Null and absent differ: null leaves no window list at all, which SimScreen passes on as
      // nullopt, while an absent key keeps the default empty array.
      scene.windows = json["windows"].is_null() ? std::nullopt : std::optional<Json>(json["windows"]);
    }
    scene.mainMenuLevel = valueOr(json, "mainMenuLevel", scene.mainMenuLevel);
    if (json.contains("displays")) {
      scene.displays.clear();
      for (const Json& display : json["displays"]) {
        scene.displays.push_back({display.at("id").get<DisplayId>(), rectFrom(display.at("bounds")),
                                  valueOr(display, "scale", 1.0)});
      }
    }
    // Must follow the reading of the displays, since it defaults to the first one's id: 1 for the
    // built-in display, 0 when the scene gives an empty list.
    scene.mainDisplay = valueOr(json, "mainDisplay", scene.displays.empty() ? 0 : scene.displays.front().id);
    scene.displayQueryFails = valueOr(json, "displayQueryFails", false);
    scene.contentError = optionalText(json, "contentError");
    scene.captureError = optionalText(json, "captureError");
    scene.capturesArriveLate = valueOr(json, "capturesArriveLate", false);
    scene.repaintsUntil = valueOr(json, "repaintsUntil", 0.0);
    scene.accessibilityEventsUntil = valueOr(json, "accessibilityEventsUntil", 0.0);
    scene.eventsCanBeMade = valueOr(json, "eventsCanBeMade", true);
    scene.tapAllowed = valueOr(json, "tapAllowed", true);
    scene.serviceStallSeconds = valueOr(json, "serviceStallSeconds", 0.0);

    TreeReader tree(scene.nodes);
    for (const Json& entry : json.value("apps", Json::array())) {
      App app;
      app.running.processIdentifier = entry.at("pid").get<std::int32_t>();
      app.running.activationPolicy = policyFrom(valueOr<std::string>(entry, "policy", "regular"));
      app.running.bundleIdentifier = optionalText(entry, "bundleId");
      app.running.executablePath = optionalText(entry, "executable");
      app.running.localizedName = optionalText(entry, "name");
      app.running.hidden = valueOr(entry, "hidden", false);
      if (entry.contains("comesToFrontAfter")) {
        const Json& after = entry["comesToFrontAfter"];
        // Null means the app never comes to the front; leaving the key out keeps the default of 0
        // seconds.
        app.comesToFrontAfter = after.is_null() ? std::nullopt : std::optional<double>(after.get<double>());
      }
      if (entry.contains("ui")) app.uiRoot = tree.node(entry["ui"]);
      scene.apps.push_back(std::move(app));
    }
    // Has to wait for the whole loop, because an element of one app may refer to one in a later
    // app.
    tree.resolveReferences();
    return scene;
  } catch (const Json::exception& error) {
    malformed(error.what());
  }
}

}  // namespace tavrin::sim
