// Cost of the transport against the simulated KD2700, in real time.
//
// floor_ratio: measured time of one call over the floor that its 1 ms polls
// set (a query with its error check polls four times, a set command three).
// cpu_percent: CPU time over wall time while a send waits the full 10 s for
// a module that never becomes ready.
// BM_BareSleep is the platform's own bound: a 1 ms sleep and nothing else,
// reported the same way, so the driver's share can be told from the kernel's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "Morvek.h"
#include "kdsim/chassis.h"
#include "kdsim/control.h"
#include "visa.h"

namespace {

constexpr double kPollSeconds = 0.001;

ViSession openModule() {
  kdsim::control::installChassis(kdsim::defaultChassis());
  ViSession vi = VI_NULL;
  char resource[] = "VXI0::55::INSTR";
  morvek_init(resource, VI_FALSE, VI_FALSE, &vi);
  return vi;
}

template <typename Call>
void measureAgainstFloor(benchmark::State &state, int polls, Call call) {
  const ViSession vi = openModule();
  if (vi == VI_NULL) {
    state.SkipWithError("morvek_init failed");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (call(vi) != VI_SUCCESS) {
      state.SkipWithError("call failed");
      break;
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["floor_ratio"] =
      elapsed.count() / (static_cast<double>(state.iterations()) * polls * kPollSeconds);
  morvek_close(vi);
}

void BM_QueryExchange(benchmark::State &state) {
  measureAgainstFloor(state, 4, [](ViSession vi) {
    ViChar response[MORVEK_RESPONSE_BUFFER_SIZE];
    char command[] = "*IDN?";
    return morvek_directIO(vi, command, response);
  });
}
BENCHMARK(BM_QueryExchange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SetCommand(benchmark::State &state) {
  measureAgainstFloor(state, 3, [](ViSession vi) { return morvek_setOperComplete(vi); });
}
BENCHMARK(BM_SetCommand)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareSleep(benchmark::State &state) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    timespec oneMillisecond{0, 1000000L};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &oneMillisecond, nullptr);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["floor_ratio"] =
      elapsed.count() / (static_cast<double>(state.iterations()) * kPollSeconds);
}
BENCHMARK(BM_BareSleep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_NeverReadyWait(benchmark::State &state) {
  const ViSession vi = openModule();
  kdsim::control::module(55).faults().neverAcceptReady = true;
  for (auto _ : state) {
    const double cpuStart = processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    if (morvek_reset(vi) != MORVEK_ERROR_NOT_READY) state.SkipWithError("module became ready");
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    state.counters["cpu_percent"] = 100.0 * (processCpuSeconds() - cpuStart) / wall.count();
    state.counters["wait_seconds"] = wall.count();
  }
  morvek_close(vi);
}
BENCHMARK(BM_NeverReadyWait)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
