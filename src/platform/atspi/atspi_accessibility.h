// The accessibility seam on AT-SPI, spoken over D-Bus with GDBus: the
// application element of a pid is the AT-SPI application whose connection
// belongs to that process, and its elements are read through an AppTree
// made for that application once per request, over the app's own socket
// where it offers one.
//
// The permission is held when the accessibility bus answers; asking for it
// turns on the desktop's accessibility switch. Without a bus every read is
// absent and every action fails; nothing waits longer than its timeout.
//
// Threading: the request queue, as the seam says.
#pragma once

#include <functional>
#include <map>

#include "platform/accessibility.h"
#include "platform/atspi/atspi_app_tree.h"
#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/atspi_press.h"

namespace tavrin::atspi {

// What acting on windows needs of the window system.
struct WindowActions {
  // Makes this window the active one, raised.
  std::function<void(std::uint64_t window)> activate;
  // Drives an open menu of an app: see atspi_press.h.
  MenuKeyPresser pressMenuKey;
  // Clicks at a point of the global space when the window on top there is
  // one of the app's; false, with nothing sent, otherwise.
  std::function<bool(std::int32_t pid, Point)> clickFor;
  // Asks the app to close this window of its own, as its close button does.
  std::function<void(std::uint64_t window)> close;
};

class AtspiAccessibility final : public Accessibility {
 public:
  AtspiAccessibility(WindowSystem windows, WindowActions actions, ReportedRoles reported);

  bool isProcessTrusted() override;
  bool isProcessTrustedWithPrompt() override;
  Element applicationElement(std::int32_t pid) override;
  void setMessagingTimeout(const Element& application, float seconds) override;
  bool readsCutShort(const Element& application) override;
  std::optional<AXValue> copyAttributeValue(const Element& element, const std::string& attribute) override;
  // AXSelected through the container's Selection, AXExpanded through the
  // element's own action, each read back.
  AXError setFlag(const Element& element, const std::string& attribute, bool value) override;
  AXError performAction(const Element& element, const std::string& action) override;
  // A text through EditableText, a number through Value's CurrentValue.
  AXError setValueText(const Element& element, const std::string& value) override;
  // The app's unique bus name and the object's path: neither is reused
  // while the app runs.
  std::optional<std::string> elementReference(const Element& element) override;
  Element elementForReference(const Element& application, const std::string& reference) override;
  // The application read so far is let go, as when a request begins.
  void readAfresh() override { requestTree_.reset(); }
  // The app's object and window events, sent to the bus and to its own
  // socket; every app is told of the listener, as of any other.
  bool listenForEvents(const Element& application) override;
  std::uint64_t eventsHeard() override;
  void stopListening() override;

  // A new request begins: the application read for the last one, and the
  // permission found then, are let go.
  void requestStarting();
  // The request was handled: a menu it opened to read and left open is closed.
  void requestEnded();

 private:
  Connection sessionBus();
  Connection accessibilityBus();
  std::optional<std::string> busNameOf(std::int32_t pid);
  // An app's connection, and whether the app answered while it was made.
  struct AppConnection {
    Connection connection;
    bool answered = true;
  };
  AppConnection connectionTo(const std::string& busName, std::int32_t pid);
  bool activateCaches();
  // Runs `act` on an element of `tree`; when it held the app up, closes the
  // windows the app opened meanwhile and waits until it answers again.
  AXError actFreeingApp(AppTree& tree, const std::function<AXError()>& act);

  WindowSystem windows_;
  ReportedRoles reported_;
  WindowActions actions_;
  Connection session_;
  Connection bus_;
  bool cachesActivated_ = false;
  std::optional<bool> trusted_;  // this request's answer
  std::map<std::string, std::int32_t> pidsByName_;  // unique names are never reused
  // Each app's own socket, by bus name; null where the app offers none.
  std::map<std::string, Connection> direct_;
  // What each app's last request read of it, by bus name.
  std::map<std::string, std::shared_ptr<AppReads>> lastReads_;
  // The application read last, shared by every element of its pid until the
  // request ends: a capture's controls and its menu titles come from one
  // read of the app, and an app that stopped answering costs one timeout.
  std::shared_ptr<AppTree> requestTree_;
  // Whose events are counted, and on which connections.
  struct Listening {
    std::string busName;
    Connection own;  // the app's socket, or the bus
  };
  std::optional<Listening> listening_;
};

}  // namespace tavrin::atspi
