// The helper against a bare C line echo, over the same pipes in the same run:
// one request's round trip, pipelined throughput, spawn to the first line,
// and resident memory at idle.
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "support/child_process.h"

namespace {

using tavrin::testing::builtProgram;
using tavrin::testing::ChildProcess;

std::string programFor(int peer) { return builtProgram(peer == 0 ? "bench-echo-child" : "tavrin-screen"); }
const char* nameOf(int peer) { return peer == 0 ? "echo" : "helper"; }

constexpr const char* helloLine = R"({"cmd":"hello","id":1})";

std::unique_ptr<ChildProcess> startedAndReady(int peer) {
  auto process = std::make_unique<ChildProcess>(std::vector<std::string>{programFor(peer)});
  if (!process->readLine()) throw std::runtime_error("no ready line");
  return process;
}

double residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
  }
  return 0;
}

void roundTrip(benchmark::State& state) {
  auto process = startedAndReady(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    process->writeLine(helloLine);
    if (!process->readLine()) state.SkipWithError("no reply");
  }
  state.SetLabel(nameOf(static_cast<int>(state.range(0))));
}

void pipelined(benchmark::State& state) {
  constexpr int requests = 100'000;
  std::string batch;
  for (int i = 0; i < requests; ++i) batch += std::string(helloLine) + "\n";
  for (auto _ : state) {
    state.PauseTiming();
    auto process = startedAndReady(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    std::thread writer([&] { process->write(batch); });
    for (int i = 0; i < requests; ++i) {
      if (!process->readLine()) {
        state.SkipWithError("a reply went missing");
        break;
      }
    }
    writer.join();
  }
  state.SetItemsProcessed(state.iterations() * requests);
  state.SetLabel(nameOf(static_cast<int>(state.range(0))));
}

void spawnToReady(benchmark::State& state) {
  double resident = 0;
  for (auto _ : state) {
    ChildProcess process({programFor(static_cast<int>(state.range(0)))});
    if (!process.readLine()) state.SkipWithError("no ready line");
    state.PauseTiming();
    resident = residentKilobytes(process.pid());
    process.closeInput();
    process.waitForExit();
    state.ResumeTiming();
  }
  state.counters["idle_rss_kB"] = resident;
  state.SetLabel(nameOf(static_cast<int>(state.range(0))));
}

BENCHMARK(roundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(pipelined)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(spawnToReady)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
