#include "platform/x11/x11_capture_content.h"

#include "platform/x11/x11_screen.h"

namespace tavrin::x11 {

ShareableContent shareableContent() {
  ShareableContent content;
  content.displays = monitorsInGlobalSpace();
  // The list holds only windows that are shown: mapped and not iconified.
  std::optional<Json> descriptions = windowListOfThisRequest();
  if (!descriptions) return content;
  for (const Json& description : *descriptions) {
    const Json& bounds = description[windowKey::bounds];
    ShareableWindow window;
    window.windowId = description.value(windowKey::number, 0u);
    if (description.contains(windowKey::ownerPid)) window.owningPid = description[windowKey::ownerPid].get<std::int32_t>();
    window.onScreen = true;
    window.frame = {bounds["x"].get<double>(), bounds["y"].get<double>(), bounds["width"].get<double>(),
                    bounds["height"].get<double>()};
    content.windows.push_back(window);
  }
  return content;
}

}  // namespace tavrin::x11
