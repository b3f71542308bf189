// Port configuration and query against the simulated KD2700 with the real
// clock, reported against their poll floor: one poll per send and per read,
// the error checks' included (2 commands: 6 polls; 4 queries: 16).
#include <benchmark/benchmark.h>

#include "floor_bench.h"

namespace {

using kd_bench::ModuleSession;
using kd_bench::runAgainstFloor;

ViStatus configureTtltClock(ViSession vi) { return morvek_configPort(vi, 2, MORVEK_OUTPUT, MORVEK_ON, MORVEK_CLOCK_TTLT, MORVEK_POLARITY_INV); }

// Direction command, then the clock command with its polarity fragment.
void BM_ConfigPort(benchmark::State &state) {
  ModuleSession session;
  runAgainstFloor(state, session, [&] { return configureTtltClock(session.vi()); });
}
BENCHMARK(BM_ConfigPort)->Unit(benchmark::kMillisecond)->UseRealTime();

// All four queries: a TTLT clock makes the polarity query needed.
void BM_GetPortParameters(benchmark::State &state) {
  ModuleSession session;
  ViBoolean direction, clockEnable, clockPolarity;
  ViInt16 clockSource;
  runAgainstFloor(
      state, session, [&] { return morvek_getPortParameters(session.vi(), 2, &direction, &clockEnable, &clockSource, &clockPolarity); },
      [&] { return configureTtltClock(session.vi()); });
}
BENCHMARK(BM_GetPortParameters)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
