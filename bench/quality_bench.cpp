// The driver's port data exchanges and its chassis scan on the simulated
// chassis in real time, and the simulated VISA layer's own cost per
// exchange without the driver's polls.
//
// floor_ratio: time per call over the floor its 1 ms polls set; polls_per_call
// is counted on the module, so the floor is what the call really polled.
#include <benchmark/benchmark.h>

#include <sys/prctl.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include "floor_bench.h"
#include "visa.h"

namespace {

using kd_bench::ModuleSession;
using kd_bench::runAgainstFloor;

// Direction query, the one-byte register write and the error check.
void BM_PortWrite(benchmark::State &state) {
  ModuleSession session;
  ViInt16 data = 0;
  runAgainstFloor(
      state, session,
      [&] {
        data = static_cast<ViInt16>((data + 1) & 0xFF);
        return morvek_sourceData(session.vi(), 2, data);
      },
      [&] { return morvek_configPort(session.vi(), 2, MORVEK_OUTPUT, MORVEK_OFF, MORVEK_CLOCK_IMM, MORVEK_POLARITY_NORM); });
}
BENCHMARK(BM_PortWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The 16-bit register read and the error check.
void BM_PortRead(benchmark::State &state) {
  ModuleSession session;
  ViInt16 data = 0;
  runAgainstFloor(state, session, [&] { return morvek_readInstrument(session.vi(), 3, &data); });
}
BENCHMARK(BM_PortRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A chassis of KD2700 modules at logical addresses 0..count-1 (count 0: an
// interface with nothing behind it).
void BM_ScanChassis(benchmark::State &state) {
  kdsim::ChassisConfig chassis;
  chassis.interfaces = {{kdsim::InterfaceKind::Vxi, 0}};
  for (int la = 0; la < state.range(0); ++la) {
    kdsim::ModuleConfig module;
    module.logicalAddress = static_cast<std::int16_t>(la);
    module.slot = static_cast<std::int16_t>(la % 13);
    chassis.modules.push_back(module);
  }
  simvisa::control::installChassis(chassis);
  ViInt16 addresses[MORVEK_MAX_MODULES], slots[MORVEK_MAX_MODULES];
  ViUInt16 interfaces[MORVEK_MAX_MODULES];
  ViInt16 count = 0, interfaceType = 0;
  // A search without matches is VISA's "resource not found".
  const ViStatus expected = state.range(0) == 0 ? VI_ERROR_RSRC_NFOUND : VI_SUCCESS;
  for (auto _ : state) {
    if (morvek_scanChassis(addresses, slots, interfaces, &count, &interfaceType) != expected || count != state.range(0)) {
      return state.SkipWithError("scan failed");
    }
  }
  state.counters["modules"] = count;
}
BENCHMARK(BM_ScanChassis)->Arg(256)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The simulated VISA layer and module alone: "*IDN?" written and its answer
// read straight through VISA, as a peer that does not poll would.
void BM_SimulatedVisaExchange(benchmark::State &state) {
  simvisa::control::installChassis(kdsim::defaultChassis());
  ViSession rm = VI_NULL, vi = VI_NULL;
  if (viOpenDefaultRM(&rm) != VI_SUCCESS || viOpen(rm, "VXI0::55::INSTR", VI_NULL, 0, &vi) != VI_SUCCESS) {
    return state.SkipWithError("viOpen failed");
  }
  unsigned char answer[1024];
  for (auto _ : state) {
    ViUInt32 count = 0;
    viWrite(vi, reinterpret_cast<ViConstBuf>("*IDN?"), 5, &count);
    if (viRead(vi, answer, sizeof answer, &count) < VI_SUCCESS) {
      return state.SkipWithError("viRead failed");
    }
  }
  viClose(rm);
}
BENCHMARK(BM_SimulatedVisaExchange)->Unit(benchmark::kMicrosecond);

// The platform's bound under the driver's own sleep: 1 ms relative monotonic
// sleeps with the 1 us timer slack the driver's poll loop asks for, and
// nothing else. overshoot_us is what each wake-up costs beyond 1 ms;
// cpu_percent what the sleeping alone takes of one core.
void BM_PollSleep(benchmark::State &state) {
  const int callerSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
  const double cpuStart = kd_bench::processCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    timespec oneMillisecond{0, 1000000L};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &oneMillisecond, nullptr);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double sleeps = static_cast<double>(state.iterations());
  state.counters["overshoot_us"] = (elapsed.count() / sleeps - 0.001) * 1e6;
  state.counters["cpu_percent"] = 100.0 * (kd_bench::processCpuSeconds() - cpuStart) / elapsed.count();
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(callerSlack), 0, 0, 0);
}
BENCHMARK(BM_PollSleep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
