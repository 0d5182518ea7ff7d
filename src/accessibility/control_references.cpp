#include "accessibility/control_references.h"

#include <deque>
#include <map>
#include <vector>

#include "base/helper_error.h"
#include "capture/capture_geometry.h"
#include "platform/platform.h"

namespace tavrin {

namespace {

struct Remembered {
  std::map<std::string, ListedControl> byRef;
  // A gone control's ref, and that of the control taken for it.
  std::map<std::string, std::string> reboundTo;
  std::deque<std::string> oldestFirst;
};

Remembered& remembered() {
  static Remembered controls;
  return controls;
}

// Controls of the app listed like `control` now and never listed under a
// ref of their own, each with its element: one that was is another control
// the parent knows, never the one it took for this.
std::vector<std::pair<Element, std::string>> newControlsLike(const ListedControl& control) {
  Accessibility& ax = *platform().accessibility;
  std::vector<std::pair<Element, std::string>> found;
  const CaptureRegion region = captureRectFor(control.pid);
  collectElements(control.pid, region.rect, 400, 1.2, [&](const Element& element, Json& record) {
    if (record["role"] != control.identity.role || record["name"] != control.identity.name) return;
    std::optional<std::string> ref = ax.elementReference(element);
    if (ref && !remembered().byRef.contains(*ref)) found.emplace_back(element, *ref);
  });
  return found;
}

// The element `ref` names while it is still the control listed as `listed`.
Element stillThere(const Element& application, const std::string& ref, const ListedControl& listed) {
  Element element = platform().accessibility->elementForReference(application, ref);
  return element && controlIdentity(element) == listed.identity ? element : nullptr;
}

}  // namespace

void rememberControl(const std::string& ref, ListedControl control) {
  Remembered& all = remembered();
  auto [entry, added] = all.byRef.insert_or_assign(ref, std::move(control));
  if (!added) return;
  all.oldestFirst.push_back(ref);
  if (all.oldestFirst.size() > maxRememberedControls) {
    all.byRef.erase(all.oldestFirst.front());
    all.reboundTo.erase(all.oldestFirst.front());
    all.oldestFirst.pop_front();
  }
}

std::optional<ListedControl> rememberedControl(const std::string& ref) {
  const Remembered& all = remembered();
  auto found = all.byRef.find(ref);
  if (found == all.byRef.end()) return std::nullopt;
  return found->second;
}

Element controlAfresh(std::int32_t pid, const std::string& ref) {
  Accessibility& ax = *platform().accessibility;
  ax.readAfresh();
  const Element application = ax.applicationElement(pid);
  ax.setMessagingTimeout(application, 0.5f);
  return ax.elementForReference(application, ref);
}

BoundControl boundControl(std::int32_t pid, const std::string& ref) {
  const std::optional<ListedControl> listed = rememberedControl(ref);
  if (!listed || listed->pid != pid) {
    throw HelperError("No control of this app has that ref: take it from an observe of the app.");
  }
  Accessibility& ax = *platform().accessibility;
  const Element application = ax.applicationElement(pid);
  ax.setMessagingTimeout(application, 0.5f);
  if (Element element = stillThere(application, ref, *listed)) return {std::move(element), ref, Binding::same};
  // Taken for it before: the same again, while it lives.
  if (auto earlier = remembered().reboundTo.find(ref); earlier != remembered().reboundTo.end()) {
    if (Element element = stillThere(application, earlier->second, *listed)) {
      return {std::move(element), earlier->second, Binding::rebound};
    }
  }
  std::vector<std::pair<Element, std::string>> like = newControlsLike(*listed);
  if (like.size() == 1) {
    rememberControl(like.front().second, *listed);
    remembered().reboundTo.insert_or_assign(ref, like.front().second);
    return {std::move(like.front().first), std::move(like.front().second), Binding::rebound};
  }
  if (like.empty()) {
    throw HelperError("That control is gone, and no control like it is there now: observe the app again.");
  }
  throw HelperError("That control is gone, and several controls like it are there now: observe the app again.");
}

}  // namespace tavrin
