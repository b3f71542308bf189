// Cost of the VISA layer's calls and of resource searches. Not part of
// ctest: run build-dir/visa/simvisa_bench.
#include <string>

#include <benchmark/benchmark.h>

#include "kdsim/control.h"
#include "resource_expression.h"
#include "visa.h"

namespace {

struct Kd2700Session {
  Kd2700Session() {
    kdsim::control::restoreDefaultChassis();
    viOpenDefaultRM(&rm);
    viOpen(rm, "VXI0::55::INSTR", VI_NO_LOCK, 0, &vi);
  }
  ~Kd2700Session() { viClose(rm); }
  ViSession rm = VI_NULL;
  ViSession vi = VI_NULL;
};

// One poll of the Response register, as the driver's readiness wait does.
void BM_ResponseRegisterPoll(benchmark::State& state) {
  Kd2700Session session;
  ViUInt16 value = 0;
  for (auto _ : state) {
    viIn16(session.vi, VI_A16_SPACE, 0x0A, &value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ResponseRegisterPoll);

// "*ESR?" written and its answer read: the driver's error check.
void BM_QueryRoundTrip(benchmark::State& state) {
  Kd2700Session session;
  static const char query[] = "*ESR?\n";
  ViByte answer[64];
  ViUInt32 count = 0;
  for (auto _ : state) {
    viWrite(session.vi, reinterpret_cast<ViConstBuf>(query), sizeof query - 1, &count);
    viRead(session.vi, answer, sizeof answer, &count);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_QueryRoundTrip);

// "*IDN?" and its answer by plain I/O, and the same by formatted I/O: the
// format layer's cost on top of the transfer.
void BM_IdnWriteRead(benchmark::State& state) {
  Kd2700Session session;
  static const char query[] = "*IDN?\n";
  ViByte answer[256];
  ViUInt32 count = 0;
  for (auto _ : state) {
    viWrite(session.vi, reinterpret_cast<ViConstBuf>(query), sizeof query - 1, &count);
    viRead(session.vi, answer, sizeof answer, &count);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_IdnWriteRead);

void BM_IdnQueryf(benchmark::State& state) {
  Kd2700Session session;
  char answer[256];
  for (auto _ : state) {
    viQueryf(session.vi, "*IDN?\n", "%t", answer);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_IdnQueryf);

// The driver's chassis search over the default chassis.
void BM_FindAllInstruments(benchmark::State& state) {
  Kd2700Session session;
  for (auto _ : state) {
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    ViChar name[VI_FIND_BUFLEN];
    viFindRsrc(session.rm, "?*VXI[0-9]*::?*INSTR", &list, &count, name);
    viClose(list);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_FindAllInstruments);

// Nested repetitions against a name that almost matches: time must grow
// linearly with the name, not exponentially.
void BM_PathologicalExpression(benchmark::State& state) {
  auto expression = simvisa::ResourceExpression::compile("(a*)*(a*)*(a*)*b");
  std::string name(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(expression->matches(name));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PathologicalExpression)->RangeMultiplier(4)->Range(16, 4096)->Complexity();

}  // namespace

BENCHMARK_MAIN();
