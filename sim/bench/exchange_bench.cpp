// Cost of the simulated module's side of one driver exchange: the readiness
// polls, the message, the answer and the event status check that follows.
#include <benchmark/benchmark.h>

#include "kdsim/module.h"

namespace {

void readAnswer(kdsim::Module& module) {
  bool end = false;
  while (!end) benchmark::DoNotOptimize(module.takeAnswer(1024, &end));
}

void pollOnce(kdsim::Module& module) {
  std::uint16_t response = 0;
  module.readRegister16(kdsim::kRegResponse, &response);
  benchmark::DoNotOptimize(response);
}

void BM_QueryWithErrorCheck(benchmark::State& state) {
  auto module = kdsim::makeModule(kdsim::ModuleConfig{});
  for (auto _ : state) {
    pollOnce(*module);
    module->receive("SOUR:DATA:ENAB? 2", true);
    pollOnce(*module);
    readAnswer(*module);
    pollOnce(*module);
    module->receive("*ESR?", true);
    pollOnce(*module);
    readAnswer(*module);
    module->clearReceived();
  }
}
BENCHMARK(BM_QueryWithErrorCheck);

void BM_CompoundCommand(benchmark::State& state) {
  auto module = kdsim::makeModule(kdsim::ModuleConfig{});
  for (auto _ : state) {
    module->receive("OUT:TTLT:STATE ON;:OUT:TTLT 3;:OUT:TTLT:SOUR EXT 2;:OUT:TTLT:POL INV", true);
    module->clearReceived();
  }
}
BENCHMARK(BM_CompoundCommand);

void BM_PortRegisterWriteRead(benchmark::State& state) {
  auto module = kdsim::makeModule(kdsim::ModuleConfig{});
  module->mutableState().ports[3].output = true;
  std::uint16_t value = 0;
  for (auto _ : state) {
    module->writeRegister8(kdsim::kRegPortData23, 0xA5);
    module->readRegister16(kdsim::kRegPortData23, &value);
    benchmark::DoNotOptimize(value);
    module->clearRegisterAccesses();
  }
}
BENCHMARK(BM_PortRegisterWriteRead);

}  // namespace

BENCHMARK_MAIN();
