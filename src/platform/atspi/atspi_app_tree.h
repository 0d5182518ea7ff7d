// One application's accessible objects as read over AT-SPI, for the life of
// one request (shared by its application elements): read in bulk when the app offers
// its cache (org.a11y.atspi.Cache.GetItems, one round trip for the whole
// tree), else object by object; the frames and values of every known control
// the core may list are read at once the first time one of them is asked
// for. Nothing here outlives the tree, so no answer is older than the request.
//
// The tree's parts: atspi_app_tree.cpp (children, roles, windows, menu bar),
// atspi_object_reads.cpp (the bulk read and the object-by-object one),
// atspi_shown_children.cpp (long lists), atspi_frames_values.cpp,
// atspi_labels.cpp and atspi_window_match.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/accessibility.h"
#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/atspi_roles.h"
#include "platform/atspi/atspi_window_placement.h"

namespace tavrin::atspi {

enum class MenuKey;  // atspi_press.h

inline constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
inline constexpr const char* componentInterface = "org.a11y.atspi.Component";
inline constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
// A container that makes its children on demand and has more than this many
// is asked only for those it shows.
inline constexpr int wholeManagedChildren = 64;

// NOTE: X11 positions are 16-bit, and GTK's extents of what lies more than
// 32,767 pixels down a scrolled list come back wrapped into that range
// (plus 65,536, or worse); nothing on a screen lies outside it, so a
// coordinate beyond it is wrapped back.
inline int sixteenBitPosition(int coordinate) {
  if (coordinate >= -32768 && coordinate <= 32767) return coordinate;
  return int(std::int16_t(std::uint16_t(std::uint32_t(coordinate) & 0xffffU)));
}

// What the tree needs of the window system.
struct WindowSystem {
  // Where the global space's origin lies in the coordinates AT-SPI uses
  // for the screen.
  std::function<Point()> originInScreen;
  // The app's windows on screen.
  std::function<std::vector<ClientFrame>(std::int32_t pid)> clientFrames;
  // Whether every toolkit gives extents relative to its own window, as on
  // Wayland, where clients do not know where their windows lie.
  bool extentsInWindows = false;
};

struct Node {
  std::string path;
  std::optional<std::string> parent;
  int index = -1;
  int childCount = -1;  // -1: unknown
  std::uint32_t role = 0;
  std::uint32_t interfaces = 0;
  States states = 0;
  std::string name;
  std::string description;
  // Qt's bridge is asked for it only where no name stands before it.
  bool descriptionRead = true;
  std::optional<std::vector<std::string>> children;
  // It counts children but gave none when asked: they exist only once the
  // app turns more of its accessibility on (Chromium's web content).
  bool childrenWithheld = false;
  bool extentsRead = false;
  std::optional<Rect> extents;  // as the toolkit gives them
  std::optional<Rect> frame;  // global space
  std::optional<std::uint64_t> clientWindow;  // for windows: the window system's
  bool valueRead = false;
  std::optional<AXValue> value;
  bool namingRead = false;
  std::optional<std::string> placeholder;
  std::optional<std::string> label;  // the object a labelled-by relation names
};

// The calls one request made to read an app (its cache aside), kept for the
// app's next request.
using AppReads = std::vector<MethodCall>;

class AppTree {
 public:
  // `activateCaches` asks the apps to turn their caches on; it answers
  // whether it did so now (a later bulk read may then succeed). `lastReads`
  // are the calls the app's last request made; this tree asks them again
  // while the app's cache is read, and leaves its own there when it goes.
  // `reported` says which controls the core may list, whose details are
  // read ahead with the asked ones.
  AppTree(Connection bus, std::string busName, std::int32_t pid, const WindowSystem& windows, ReportedRoles reported,
          std::function<bool()> activateCaches, std::shared_ptr<AppReads> lastReads);
  ~AppTree();
  AppTree(const AppTree&) = delete;
  AppTree& operator=(const AppTree&) = delete;

  std::int32_t pid() const { return pid_; }
  void setTimeout(int milliseconds) { timeoutMs_ = milliseconds; }
  // The app already let a call time out: every read gives nothing at once.
  void stopAsking() { silent_ = true; }
  // Whether a call has timed out, so reads since then gave nothing.
  bool stoppedAnswering() const { return silent_; }
  int timeout() const { return timeoutMs_; }
  // Whether some of what the app was asked went unread: a call timed out,
  // a long list showed more children than are taken from one, or an object
  // whose children were asked for withheld them.
  bool cutShort() const { return silent_ || cutShort_ || withheld_; }
  const Connection& bus() const { return bus_; }
  const std::string& busName() const { return busName_; }

  // The object at `path`, read when not known yet; null when it cannot be read.
  Node* node(const std::string& path);
  // The path of the object's parent, read where the walk did not give it
  // (an object found by its ref); the parent is described too.
  std::optional<std::string> parentOf(const std::string& path);
  std::vector<std::string> children(const std::string& path);
  // As `children`, for a walk over what is on screen: where the toolkit
  // shows nothing inside an object not shown, its children are not asked for.
  std::vector<std::string> shownObjectChildren(const std::string& path);
  std::string_view axRole(const Node& node);
  // The application's windows, in the app's order.
  std::vector<std::string> windows();
  static bool isWindow(const Node& node) { return node.parent == rootPath; }
  // Whether the object is on screen: AT-SPI's SHOWING, or where the toolkit
  // marks no control so (GTK 4), VISIBLE.
  bool shown(const Node& node);
  // The first menu bar, nearest the application first.
  std::optional<std::string> menuBar();
  std::optional<Rect> frame(const std::string& path);
  std::optional<AXValue> value(const std::string& path);
  // The object was just written to: its value is read afresh when next
  // asked for, and no answer about it asked before now is taken.
  void forgetValue(const std::string& path);
  const std::string& description(const std::string& path);
  // What may name an unnamed control: its placeholder text, its label.
  std::optional<std::string> placeholder(const std::string& path);
  std::optional<std::string> label(const std::string& path);
  // The children of an object of a menu, for the walk down a menu path: as
  // `children`, except that a menu bar title whose items exist only while its
  // menu is open is opened first: through its own action where it offers
  // one (Firefox's), else through `click` (GTK 4's, whose items are then
  // inside a popover); so is a submenu's item among the items of the menu
  // opened last, through its own action.
  std::vector<std::string> menuChildren(const std::string& path, const std::function<bool(Point)>& click);
  // Waits, within the timeout, until the menus menuChildren opened have
  // closed, as choosing an item closes them; false when one is still open.
  bool awaitOpenedMenusClosed();
  // Closes with Escape, innermost first, the menus menuChildren opened that
  // are still open; a hidden menu bar they showed is hidden again.
  void closeOpenedMenus(const std::function<void(MenuKey)>& pressKey);

 private:
  void load();
  CallsInFlight askForItems();
  bool readBulk(CallsInFlight cache);
  void askLastReadsAgain();
  void takeEarlyAnswers();
  void describe(const std::vector<std::string>& paths);
  void readChildren(const std::string& asked);
  bool readParent(const std::string& path);
  void readAncestors(const std::string& path);
  std::optional<std::vector<std::string>> shownChildren(const std::string& container);
  enum class Detail { frame, value };
  void readDetails(const std::vector<std::string>& asked, Detail detail);
  std::optional<AXValue> composedText(const std::string& path);
  struct Toolkit {
    std::string name;
    int majorVersion = 0;
  };
  const Toolkit& toolkit();
  bool isGtk4();
  ExtentsSpace extentsSpace();
  // Whether the toolkit's objects that are not shown hold none that is.
  bool hiddenHoldsNothingShown();
  // Whether the toolkit's texts carry U+FEFF after each character beyond
  // the Basic Multilingual Plane.
  bool padsWideCharacters();
  void placeWindows();
  std::optional<ExtentsMapping> mappingOf(const Node& node);
  void readNaming(const std::string& asked);
  void readDescriptions(const std::string& asked);
  std::vector<Answer> call(std::vector<MethodCall> calls);

  Connection bus_;
  std::string busName_;
  std::int32_t pid_;
  const WindowSystem& windowSystem_;
  const ReportedRoles reported_;
  std::function<bool()> activateCaches_;
  int timeoutMs_ = 500;
  bool loaded_ = false;
  bool bulk_ = false;  // every object was read from the app's cache
  bool silent_ = false;  // the app let a call time out: ask it nothing more
  bool cutShort_ = false;  // a long list's shown children were cut
  bool withheld_ = false;  // an object walked through withheld its children
  std::optional<Toolkit> toolkit_;  // read once
  std::optional<std::vector<ClientFrame>> clients_;
  // A menu menuChildren opened: the item that opens it, and whether the app
  // says it is open through the item's EXPANDED state (else through the
  // popover under the item).
  struct OpenedMenu {
    std::string opener;
    bool expands = false;
  };
  std::vector<OpenedMenu> openedMenus_;  // outermost first
  std::optional<std::string> hiddenBarShown_;  // a hidden menu bar one of them showed
  void hideMenuBarShown(const std::function<void(MenuKey)>& pressKey);
  std::vector<std::string> menuReadLast_;  // the items menuChildren gave last
  std::vector<std::string> freshChildren(const std::string& path);
  std::optional<std::string> popoverOf(const std::string& item);
  std::vector<std::string> openedItems(const Node& asked, bool inMenuBar, const std::function<bool(Point)>& click);
  bool opensSubmenu(const std::string& item);
  bool isOpen(const OpenedMenu& menu);
  std::vector<std::string> itemsIn(const std::string& popover);
  std::vector<std::string> popoverItems(const std::string& title, const std::function<bool(Point)>& click);
  std::vector<std::string> submenuPopoverItems(const std::string& item);
  std::vector<std::string> awaitPopoverItems(const std::string& item);
  std::vector<std::string> itemsOpenedThroughAction(const std::string& title);
  void refreshStates(const std::vector<std::string>& items);
  std::map<std::string, ExtentsMapping> placements_;  // by window
  std::map<std::string, Node> nodes_;
  std::shared_ptr<AppReads> lastReads_;
  AppReads reads_;  // this request's
  CallsInFlight early_;  // the last request's reads, asked again
  std::unordered_map<std::string, std::size_t> earlyCalls_;  // their places in it, until answered
  std::vector<Answer> earlyAnswers_;  // once in
};

}  // namespace tavrin::atspi
