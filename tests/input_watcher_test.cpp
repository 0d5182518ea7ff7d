// The input watcher on the simulated desktop: what it sets up on the main run
// loop, which of the user's input it reports through the tap or the poll, and
// the `watch` command that turns it on and off.
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "input/event_posting.h"
#include "input/mouse_actions.h"
#include "platform/platform.h"
#include "platform/poll_run_loop.h"
#include "support/output_capture.h"
#include "support/sim_session.h"
#include "watch/input_watcher.h"
#include "watch/input_watcher_testing.h"

namespace tavrin {
namespace {

using testing::exchange;
using testing::SimSession;
using testing::takeOutputLines;

const Json tapRefused = {{"tapAllowed", false}};

// A desktop of its own with a watcher never set up on it and no line left
// unread; the watcher is left never set up for the tests after it.
struct WatchSession {
  explicit WatchSession(const Json& scene = Json::object()) : session(scene) {
    resetInputWatcher();
    takeOutputLines();
  }
  ~WatchSession() { resetInputWatcher(); }

  sim::SimDesktop& desktop() { return session.desktop; }

  SimSession session;
};

EventType inputType(const std::string& name) {
  static const std::map<std::string, EventType> types = {
      {"left", EventType::leftMouseDown}, {"right", EventType::rightMouseDown},
      {"other", EventType::otherMouseDown}, {"scroll", EventType::scrollWheel},
      {"key", EventType::keyDown},         {"move", EventType::mouseMoved},
  };
  auto type = types.find(name);
  if (type == types.end()) throw std::invalid_argument("no input named " + name);
  return type->second;
}

// Plays a script of what happens on the desktop, words apart, left to right:
//   0.3         that many seconds pass on the main run loop, its timers firing
//   -3600       the wall clock is set back that far
//   ours        we post an event of our own (a pointer move)
//   left        the user's input: left, right, other (button), scroll, key, move
//   ours:left   that input, carrying our marker
void play(sim::SimDesktop& desktop, const std::string& script) {
  std::istringstream words(script);
  for (std::string word; words >> word;) {
    char* end = nullptr;
    double seconds = std::strtod(word.c_str(), &end);
    if (*end == '\0') {
      if (seconds < 0) desktop.clock().advance(seconds);
      else desktop.runLoop().runFor(seconds);
    } else if (word == "ours") {
      moveMouse({1, 1}, 0);
    } else if (word.starts_with("ours:")) {
      desktop.userInput(inputType(word.substr(5)), injectedMarker);
    } else {
      desktop.userInput(inputType(word));
    }
  }
}

// The kinds of the lines written since the last take, each checked to be a
// userInput event line and nothing more.
std::vector<std::string> reportedKinds() {
  std::vector<std::string> kinds;
  for (const std::string& line : takeOutputLines()) {
    Json event = Json::parse(line);
    EXPECT_EQ(event["event"], "userInput") << line;
    EXPECT_EQ(event.size(), 3u) << line;
    kinds.push_back(event.value("kind", ""));
  }
  return kinds;
}

using Kinds = std::vector<std::string>;

TEST(InputWatcher, SetsUpOnceAndTurningItOffAndOnReusesTheTapOrTimer) {
  struct {
    const char* name;
    Json scene;
    const char* story;
    std::size_t timers;
  } rows[] = {
      {"tap", Json::object(), "tap created mask 0x240040a\ntap added to main run loop\ntap enabled\n", 0},
      {"poll", tapRefused, "tap refused\ntimer every 0.15\n", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WatchSession session(row.scene);
    startWatching();
    stopWatching();
    startWatching();
    startWatching();
    EXPECT_EQ(session.desktop().story().text(), row.story);
    EXPECT_EQ(session.desktop().runLoop().timerCount(), row.timers);
  }
}

TEST(InputWatcher, ReportsTheUsersPressesScrollsAndKeysAtMostOnceInFourTenths) {
  struct {
    const char* name;
    Json scene;
    const char* script;
    Kinds kinds;
  } rows[] = {
      {"tap: every watched type", Json::object(), "left 1 right 1 other 1 scroll 1 key",
       {"mouse", "mouse", "mouse", "mouse", "key"}},
      {"tap: pointer moves", Json::object(), "move 1 move", {}},
      {"tap: our own events", Json::object(), "ours:left 1 ours:right 1 ours:other 1 ours:scroll 1 ours:key", {}},
      {"tap: right after our own event", Json::object(), "ours left", {"mouse"}},
      {"tap: 0.3 s apart", Json::object(), "left 0.3 key", {"mouse"}},
      {"tap: 0.5 s apart", Json::object(), "left 0.5 key", {"mouse", "key"}},
      {"tap: a dropped press does not restart the window", Json::object(), "left 0.3 left 0.2 left",
       {"mouse", "mouse"}},
      {"tap: the wall clock set back", Json::object(), "left -3600 key 0.1 left", {"mouse", "key"}},
      {"poll: every polled type", tapRefused, "ours 0.6 left 0.5 right 0.5 scroll 0.5 key 0.5",
       {"mouse", "mouse", "mouse", "key"}},
      {"poll: one press seen by two ticks", tapRefused, "ours 0.6 left 1", {"mouse"}},
      {"poll: other-button presses", tapRefused, "ours 0.6 other 1", {}},
      {"poll: in the half second after our event", tapRefused, "ours 0.1 left 1", {}},
      {"poll: just before our event", tapRefused, "left 0.05 ours 1", {}},
      {"poll: a press and a key in one tick", tapRefused, "ours 0.6 left key 0.5", {"mouse"}},
      {"poll: the key again after the window", tapRefused, "ours 0.6 left key 0.5 key 0.5", {"mouse", "key"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WatchSession session(row.scene);
    startWatching();
    play(session.desktop(), row.script);
    EXPECT_EQ(reportedKinds(), row.kinds);
  }
}

TEST(InputWatcher, TheLineNamesTheFrontmostAppOrZero) {
  struct {
    const char* name;
    Json scene;
    const char* script;
    const char* line;
  } rows[] = {
      {"frontmost app", {{"frontmost", 42}}, "left", R"({"event":"userInput","frontmostPid":42,"kind":"mouse"})"},
      {"no frontmost app", Json::object(), "key", R"({"event":"userInput","frontmostPid":0,"kind":"key"})"},
      {"poll, no frontmost app", tapRefused, "ours 0.6 scroll 0.2",
       R"({"event":"userInput","frontmostPid":0,"kind":"mouse"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WatchSession session(row.scene);
    startWatching();
    play(session.desktop(), row.script);
    EXPECT_EQ(takeOutputLines(), std::vector<std::string>{row.line});
  }
}

TEST(InputWatcher, NothingIsReportedWhilePausedAndReportingResumesWhenTurnedBackOn) {
  for (const Json& scene : {Json::object(), tapRefused}) {
    SCOPED_TRACE(scene.dump());
    WatchSession session(scene);
    startWatching();
    stopWatching();
    play(session.desktop(), "ours 1 left 1 right 1 other 1 scroll 1 key 1 move 1 left key 1");
    EXPECT_EQ(reportedKinds(), Kinds{});
    startWatching();
    play(session.desktop(), "key 0.3");
    EXPECT_EQ(reportedKinds(), Kinds{"key"});
  }
}

TEST(InputWatcher, ATapTheSystemTurnedOffIsTurnedBackOnSilentlyWatchingOrNot) {
  struct {
    const char* name;
    EventType reason;
    bool watching;
  } rows[] = {
      {"timeout, watching", EventType::tapDisabledByTimeout, true},
      {"user input, watching", EventType::tapDisabledByUserInput, true},
      {"timeout, paused", EventType::tapDisabledByTimeout, false},
      {"user input, paused", EventType::tapDisabledByUserInput, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WatchSession session;
    startWatching();
    if (!row.watching) stopWatching();
    session.desktop().story().clear();
    session.desktop().disableTap(row.reason);
    EXPECT_EQ(session.desktop().story().text(), "tap enabled\n");
    EXPECT_EQ(reportedKinds(), Kinds{});
    // The simulated tap delivers only while enabled, so this tells that it works again.
    startWatching();
    play(session.desktop(), "left");
    EXPECT_EQ(reportedKinds(), Kinds{"mouse"});
  }
}

TEST(InputWatcher, WatchStartsOnlyForATrueFlagAndStopsOtherwise) {
  struct {
    const char* name;
    const char* request;
    bool starts;
  } rows[] = {
      {"1", R"({"cmd":"watch","id":1,"enabled":1})", true},
      {"true", R"({"cmd":"watch","id":1,"enabled":true})", true},
      {"1.0", R"({"cmd":"watch","id":1,"enabled":1.0})", true},
      {"omitted", R"({"cmd":"watch","id":1})", false},
      {"null", R"({"cmd":"watch","id":1,"enabled":null})", false},
      {"false", R"({"cmd":"watch","id":1,"enabled":false})", false},
      {"0", R"({"cmd":"watch","id":1,"enabled":0})", false},
      {"2", R"({"cmd":"watch","id":1,"enabled":2})", false},
      {"text true", R"({"cmd":"watch","id":1,"enabled":"true"})", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WatchSession session;
    // From the opposite state, so that the request has to change it.
    if (!row.starts) startWatching();
    EXPECT_EQ(exchange({row.request}), std::vector<Json>{Json::parse(R"({"id":1,"ok":true})")});
    play(session.desktop(), "left");
    EXPECT_EQ(reportedKinds(), row.starts ? Kinds{"mouse"} : Kinds{});
  }
}

// The simulated events, noting the thread of each call that sets up the tap.
// Making the tap takes a little real time, so that a reply that did not wait
// for it would be written first.
class ThreadNotingEvents final : public EventServices {
 public:
  explicit ThreadNotingEvents(EventServices& events) : events_(events) {}

  std::vector<std::thread::id> tapThreads;

  EventSource createEventSource() override { return events_.createEventSource(); }
  std::optional<InputEvent> createMouseEvent(const EventSource& source, EventType type, Point location,
                                             MouseButton button) override {
    return events_.createMouseEvent(source, type, location, button);
  }
  std::optional<InputEvent> createKeyboardEvent(const EventSource& source, std::uint16_t virtualKey,
                                                bool keyDown) override {
    return events_.createKeyboardEvent(source, virtualKey, keyDown);
  }
  std::optional<InputEvent> createScrollWheelEvent(const EventSource& source, std::int32_t verticalWheel,
                                                   std::int32_t horizontalWheel) override {
    return events_.createScrollWheelEvent(source, verticalWheel, horizontalWheel);
  }
  void post(const InputEvent& event) override { events_.post(event); }
  EventTap createListenOnlyTap(std::uint64_t mask, TapCallback callback) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tapThreads.push_back(std::this_thread::get_id());
    return events_.createListenOnlyTap(mask, callback);
  }
  void addTapToMainRunLoop(const EventTap& tap) override {
    tapThreads.push_back(std::this_thread::get_id());
    events_.addTapToMainRunLoop(tap);
  }
  void enableTap(const EventTap& tap) override {
    tapThreads.push_back(std::this_thread::get_id());
    events_.enableTap(tap);
  }
  double secondsSinceLastEventType(EventType type) override { return events_.secondsSinceLastEventType(type); }

 private:
  EventServices& events_;
};

TEST(InputWatcher, TheWatchReplyIsWrittenOnceTheMainThreadHasSetUpTheTap) {
  // A real main run loop on a thread of its own. Like the real one it runs
  // for the life of the program, so it is never destroyed under its thread.
  static PollRunLoop& mainLoop = *new PollRunLoop;
  static std::thread::id mainThread = [] {
    std::thread thread([] { mainLoop.run(); });
    std::thread::id id = thread.get_id();
    thread.detach();
    return id;
  }();

  WatchSession session;
  ThreadNotingEvents events(*platform().events);
  Platform services = session.desktop().services();
  services.events = &events;
  services.runLoop = &mainLoop;
  installPlatform(services);

  EXPECT_EQ(exchange({R"({"cmd":"watch","id":7,"enabled":true})"}),
            std::vector<Json>{Json::parse(R"({"id":7,"ok":true})")});
  EXPECT_EQ(session.desktop().story().text(),
            "tap created mask 0x240040a\ntap added to main run loop\ntap enabled\n");
  EXPECT_EQ(events.tapThreads, std::vector<std::thread::id>(3, mainThread));

  mainLoop.performAndWait([&] { session.desktop().userInput(EventType::keyDown); });
  EXPECT_EQ(reportedKinds(), Kinds{"key"});
}

}  // namespace
}  // namespace tavrin
