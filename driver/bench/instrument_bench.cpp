// Port configuration and query against the simulated KD2700 with the real
// clock, reported against their poll floor: every readiness wait sleeps 1 ms
// before its first Response register read, so an exchange can be no faster
// than one poll per send and per read, the error check's included.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Morvek.h"
#include "kdsim/chassis.h"
#include "kdsim/control.h"
#include "kdsim/module.h"
#include "visa.h"

namespace {

constexpr double kPollSeconds = 0.001;

// A command is send + the error check's send and read: 3 polls; a query adds
// the read of its answer: 4 polls.
constexpr int kCommandPolls = 3;
constexpr int kQueryPolls = 4;

class Session {
 public:
  Session() {
    kdsim::control::installChassis(kdsim::defaultChassis());
    char resource[] = "VXI0::55::INSTR";
    status_ = morvek_init(resource, VI_TRUE, VI_TRUE, &vi_);
  }
  ~Session() {
    if (vi_ != VI_NULL) morvek_close(vi_);
  }
  bool ok() const { return status_ == VI_SUCCESS; }
  ViSession vi() const { return vi_; }

 private:
  ViSession vi_ = VI_NULL;
  ViStatus status_ = VI_SUCCESS;
};

// Runs call once per iteration and reports the time per call against the
// floor of floorPolls, and the Response register polls it really took.
template <typename Call>
void runAgainstFloor(benchmark::State &state, const Session &session, int floorPolls, Call call) {
  kdsim::Module &module = kdsim::control::module(55);
  const std::uint64_t pollsBefore = module.responsePolls();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (call(session.vi()) != VI_SUCCESS) {
      state.SkipWithError("call failed");
      return;
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double calls = static_cast<double>(state.iterations());
  state.counters["floor_ratio"] = elapsed.count() / calls / (floorPolls * kPollSeconds);
  state.counters["polls_per_call"] =
      static_cast<double>(module.responsePolls() - pollsBefore) / calls;
}

ViStatus configureTtltClock(ViSession vi) {
  return morvek_configPort(vi, 2, MORVEK_OUTPUT, MORVEK_ON, MORVEK_CLOCK_TTLT,
                           MORVEK_POLARITY_INV);
}

// Direction command, then the clock command with its polarity fragment.
void BM_ConfigPort(benchmark::State &state) {
  Session session;
  if (!session.ok()) return state.SkipWithError("morvek_init failed");
  runAgainstFloor(state, session, 2 * kCommandPolls, configureTtltClock);
}
BENCHMARK(BM_ConfigPort)->Unit(benchmark::kMillisecond)->UseRealTime();

// All four queries: a TTLT clock makes the polarity query needed.
void BM_GetPortParameters(benchmark::State &state) {
  Session session;
  if (!session.ok() || configureTtltClock(session.vi()) != VI_SUCCESS)
    return state.SkipWithError("set-up failed");
  runAgainstFloor(state, session, 4 * kQueryPolls, [](ViSession vi) {
    ViBoolean direction, clockEnable, clockPolarity;
    ViInt16 clockSource;
    return morvek_getPortParameters(vi, 2, &direction, &clockEnable, &clockSource,
                                    &clockPolarity);
  });
}
BENCHMARK(BM_GetPortParameters)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
