// The helper against a bare C line echo, over the same pipes in the same run:
// one request's round trip, pipelined throughput and the peak memory it
// takes, spawn to the first line, and resident memory at idle. With
// TAVRIN_BENCH_AGAINST set to the folder of another build's `tavrin-screen`
// (and its module), that build runs beside it as "against".
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/child_process.h"

namespace {

using tavrin::testing::builtProgram;
using tavrin::testing::ChildProcess;

// Peers: 0 the echo child, 1 this build, 2 the build to compare against.
const char* againstFolder() { return std::getenv("TAVRIN_BENCH_AGAINST"); }

std::string programFor(int peer) {
  if (peer == 2) return std::string(againstFolder()) + "/tavrin-screen";
  return builtProgram(peer == 0 ? "bench-echo-child" : "tavrin-screen");
}
const char* nameOf(int peer) { return peer == 0 ? "echo" : peer == 1 ? "helper" : "against"; }

constexpr const char* helloLine = R"({"cmd":"hello","id":1})";

std::unique_ptr<ChildProcess> startedAndReady(int peer) {
  auto process = std::make_unique<ChildProcess>(std::vector<std::string>{programFor(peer)});
  if (!process->readLine()) throw std::runtime_error("no ready line");
  return process;
}

// "VmRSS" (resident now) or "VmHWM" (the peak of resident) in kilobytes.
double kilobytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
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
  const auto requests = static_cast<int>(state.range(1));
  double peak = 0;
  std::string batch;
  for (int i = 0; i < requests; ++i) batch += std::string(helloLine) + "\n";
  for (auto _ : state) {
    state.PauseTiming();
    auto process = startedAndReady(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    // One thread: `write` keeps the replies that come while it writes, for
    // `readLine`, so the two pipes never block each other.
    process->write(batch);
    for (int i = 0; i < requests; ++i) {
      if (!process->readLine()) {
        state.SkipWithError("a reply went missing");
        break;
      }
    }
    state.PauseTiming();
    peak = std::max(peak, kilobytes(process->pid(), "VmHWM"));
    state.ResumeTiming();
  }
  state.counters["peak_rss_kB"] = peak;
  state.SetItemsProcessed(state.iterations() * requests);
  state.SetLabel(nameOf(static_cast<int>(state.range(0))));
}

void spawnToReady(benchmark::State& state) {
  double idle = 0;
  double served = 0;
  for (auto _ : state) {
    ChildProcess process({programFor(static_cast<int>(state.range(0)))});
    if (!process.readLine()) state.SkipWithError("no ready line");
    state.PauseTiming();
    // Resident once settled: before any request, and after one, when
    // whatever the first request sets up counts too.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    idle = kilobytes(process.pid(), "VmRSS");
    process.writeLine(helloLine);
    if (!process.readLine()) state.SkipWithError("no reply");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    served = kilobytes(process.pid(), "VmRSS");
    process.closeInput();
    process.waitForExit();
    state.ResumeTiming();
  }
  state.counters["idle_rss_kB"] = idle;
  state.counters["served_rss_kB"] = served;
  state.SetLabel(nameOf(static_cast<int>(state.range(0))));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<int> peers = {0, 1};
  if (againstFolder() != nullptr) peers.push_back(2);
  // Each measure for every peer before the next measure, so that the peers
  // share the machine's mood.
  for (int peer : peers) {
    benchmark::RegisterBenchmark("roundTrip", roundTrip)->Arg(peer)->Unit(benchmark::kMicrosecond)->UseRealTime();
  }
  for (int peer : peers) {
    auto* flood = benchmark::RegisterBenchmark("pipelined", pipelined)->Args({peer, 100'000});
    if (peer != 0) flood->Args({peer, 30'000})->Args({peer, 300'000});
    flood->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  }
  for (int peer : peers) {
    benchmark::RegisterBenchmark("spawnToReady", spawnToReady)
        ->Arg(peer)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(30);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
