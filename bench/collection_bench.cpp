// collectElements over a simulated window of 4001 elements, every one inside
// the rectangle: as a capture calls it (400 records), and over the whole tree.
// `bareWalk` is the peer: the same breadth-first walk reading only each
// element's children, which is what the simulated desktop costs by itself.
//
// The simulated desktop logs every attribute read and keeps the log, so each
// iteration gets a fresh desktop, built while the timer is paused.
#include <deque>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "accessibility/element_attributes.h"
#include "accessibility/element_collection.h"
#include "platform/platform.h"
#include "support/sim_session.h"

namespace {

using tavrin::Json;
using tavrin::testing::SimSession;

const tavrin::Rect within{0, 0, 1600, 1000};

// A window holding 40 groups of 99 controls of mixed kinds: 4001 elements.
Json sceneOf4001() {
  const char* roles[] = {"AXButton", "AXTextField", "AXCheckBox", "AXStaticText", "AXLink", "AXPopUpButton"};
  Json groups = Json::array();
  for (int g = 0; g < 40; ++g) {
    Json controls = Json::array();
    for (int c = 0; c < 99; ++c) {
      const int n = g * 99 + c;
      Json control = {{"AXRole", roles[n % 6]},
                      {"AXPosition", {{"x", 10 + (n % 60) * 25}, {"y", 10 + (n / 60) * 14}}},
                      {"AXSize", {{"width", 24}, {"height", 12}}},
                      {"AXEnabled", n % 7 != 0},
                      {"AXValue", n % 6 == 2 ? Json(n % 2) : Json("Value " + std::to_string(n))}};
      if (n % 5 != 0) control["AXTitle"] = "Control " + std::to_string(n);
      controls.push_back(std::move(control));
    }
    groups.push_back({{"AXRole", "AXGroup"}, {"AXChildren", std::move(controls)}});
  }
  Json window = {{"AXRole", "AXWindow"},
                 {"AXPosition", {{"x", 0}, {"y", 0}}},
                 {"AXSize", {{"width", 1600}, {"height", 1000}}},
                 {"AXChildren", std::move(groups)}};
  return {{"apps", {{{"pid", 42}, {"ui", {{"AXWindows", Json::array({std::move(window)})}}}}}}};
}

std::size_t bareWalk() {
  tavrin::Accessibility& ax = *tavrin::platform().accessibility;
  tavrin::Element application = ax.applicationElement(42);
  ax.setMessagingTimeout(application, 0.5f);
  std::deque<tavrin::Element> queue;
  for (auto& window : tavrin::axElements(application, "AXWindows")) queue.push_back(std::move(window));
  std::size_t seen = 0;
  while (!queue.empty()) {
    for (auto& child : tavrin::axChildren(queue.front())) queue.push_back(std::move(child));
    queue.pop_front();
    ++seen;
  }
  return seen;
}

template <class Walk>
void onFreshDesktops(benchmark::State& state, Walk walk) {
  const Json scene = sceneOf4001();
  std::optional<SimSession> session;
  for (auto _ : state) {
    state.PauseTiming();
    session.reset();
    session.emplace(scene);
    state.ResumeTiming();
    walk(state);
  }
  session.reset();
}

void collect(benchmark::State& state) {
  const auto limit = static_cast<std::size_t>(state.range(0));
  onFreshDesktops(state, [limit](benchmark::State& s) {
    tavrin::CollectedElements collected = tavrin::collectElements(42, within, limit);
    s.counters["records"] = static_cast<double>(collected.elements.size());
    s.counters["truncated"] = collected.truncated ? 1 : 0;
  });
}

void bare(benchmark::State& state) {
  onFreshDesktops(state, [](benchmark::State& s) { s.counters["elements"] = static_cast<double>(bareWalk()); });
}

}  // namespace

BENCHMARK(collect)->Name("collectElements")->Arg(400)->Arg(4001)->Unit(benchmark::kMillisecond);
BENCHMARK(bare)->Name("bareWalk")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
