// typeText of 10,000 characters of mixed text on the simulated desktop, set
// against the pauses the same call sleeps for on a real desktop.
//
// The simulated clock lets pauses pass at once, so the measured time is our
// own work plus the simulated desktop's recording of each event and pause.
// `typeText/refused` runs on a desktop that makes no events, which leaves out
// the events' recording (and the posting behind it) but keeps every pause.
#include <string>

#include <benchmark/benchmark.h>

#include "base/text_units.h"
#include "input/keyboard_actions.h"
#include "support/sim_session.h"

namespace {

using tavrin::testing::SimSession;

std::string mixedText(std::size_t characters) {
  const std::string line =
      "The quick brown fox, caf\u00e9 cr\u00e8me br\u00fbl\u00e9e; \u6f22\u5b57\u304b\u306a "
      "\U0001F600 na\u0131\u0308ve\tcolumn two\n"
      "Stra\u00dfe, \u0130stanbul, \u00c5ngstr\u00f6m: 42% of ~ \"quoted\" {braces}\r\n";
  std::string text;
  while (tavrin::characterCount(text) < characters) text += line;
  return tavrin::cutToCharacters(text, characters);
}

// Microseconds the story says were slept.
std::uint64_t sleptMicroseconds(const tavrin::sim::Story& story) {
  std::uint64_t total = 0;
  for (const std::string& line : story.lines()) {
    if (line.rfind("sleep ", 0) == 0) total += std::stoull(line.substr(6));
  }
  return total;
}

void typeText(benchmark::State& state, bool eventsCanBeMade) {
  const std::string text = mixedText(10'000);
  SimSession session(tavrin::Json{{"eventsCanBeMade", eventsCanBeMade}});
  std::uint64_t slept = 0;
  std::size_t storyLines = 0;
  for (auto _ : state) {
    tavrin::typeText(text);
    state.PauseTiming();
    slept = sleptMicroseconds(session.desktop.story());
    storyLines = session.desktop.story().lines().size();
    session.desktop.story().clear();
    state.ResumeTiming();
  }
  state.counters["characters"] = static_cast<double>(tavrin::characterCount(text));
  state.counters["story_lines"] = static_cast<double>(storyLines);
  state.counters["paused_ms"] = static_cast<double>(slept) / 1000.0;
}

void typeTextRecorded(benchmark::State& state) { typeText(state, true); }
void typeTextRefused(benchmark::State& state) { typeText(state, false); }

// The Unicode work alone: conversion and grapheme breaking of the same text.
void characterBreaks(benchmark::State& state) {
  const std::string text = mixedText(10'000);
  for (auto _ : state) {
    std::u16string units = tavrin::utf16FromUtf8(text);
    benchmark::DoNotOptimize(tavrin::characters(units).size());
  }
}

}  // namespace

BENCHMARK(typeTextRecorded)->Name("typeText/recorded")->Unit(benchmark::kMillisecond);
BENCHMARK(typeTextRefused)->Name("typeText/refused")->Unit(benchmark::kMillisecond);
BENCHMARK(characterBreaks)->Name("characters")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
