// floor_bench.h - what the driver's real-time benchmarks share: a session to
// the simulated KD2700, the measurement of a call against its poll floor, and
// the process's CPU clock.
//
// Every readiness wait sleeps 1 ms before it reads the Response register, so
// a call can be no faster than 1 ms per poll: its poll floor.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>

#include "Morvek.h"
#include "kdsim/chassis.h"
#include "kdsim/module.h"
#include "simvisa/control.h"
#include "visa.h"

namespace kd_bench {

inline constexpr double kPollSeconds = 0.001;
inline constexpr std::int16_t kModuleAddress = 55;

// The default chassis, and a session to its KD2700 at LA 55 opened with
// identity check and reset; closed when the benchmark ends.
class ModuleSession {
 public:
  ModuleSession() {
    kdsim::control::installChassis(kdsim::defaultChassis());
    status_ = morvek_init("VXI0::55::INSTR", VI_TRUE, VI_TRUE, &vi_);
  }
  ~ModuleSession() {
    if (vi_ != VI_NULL) morvek_close(vi_);
  }
  ModuleSession(const ModuleSession &) = delete;
  ModuleSession &operator=(const ModuleSession &) = delete;

  bool ok() const { return status_ == VI_SUCCESS; }
  ViSession vi() const { return vi_; }

 private:
  ViSession vi_ = VI_NULL;
  ViStatus status_ = VI_SUCCESS;
};

// Runs call() once per iteration. Reports polls_per_call (the Response polls
// the module counted), floor_ratio (time per call over the floor of those
// polls) and beyond_floor_us. The module's records are dropped afterwards, so
// long runs do not measure their growth.
template <typename Call>
void runAgainstFloor(benchmark::State &state, Call call) {
  kdsim::Module &module = kdsim::control::module(kModuleAddress);
  const std::uint64_t pollsBefore = module.responsePolls();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (call() != VI_SUCCESS) {
      state.SkipWithError("call failed");
      return;
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double calls = static_cast<double>(state.iterations());
  const double polls = static_cast<double>(module.responsePolls() - pollsBefore) / calls;
  state.counters["polls_per_call"] = polls;
  state.counters["floor_ratio"] = elapsed.count() / calls / (polls * kPollSeconds);
  state.counters["beyond_floor_us"] = (elapsed.count() / calls - polls * kPollSeconds) * 1e6;
  module.clearReceived();
  module.clearRegisterAccesses();
}

inline double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace kd_bench
