#include "platform/x11/x11_capture_content.h"

#include "platform/x11/x11_screen.h"

namespace tavrin::x11 {

ShareableContent shareableContent() {
  ShareableContent content;
  content.displays = monitorsInGlobalSpace();
  // The list holds only windows that are shown: mapped and not iconified.
  std::optional<WindowList> listed = windowListOfThisRequest();
  if (!listed) return content;
  for (const ListedWindow& listedWindow : *listed) {
    ShareableWindow window;
    window.windowId = listedWindow.number;
    window.owningPid = listedWindow.ownerPid;
    window.onScreen = true;
    window.frame = listedWindow.frame;
    content.windows.push_back(window);
  }
  return content;
}

}  // namespace tavrin::x11
