// Cost of the simulated module's side of one driver exchange: the readiness
// polls, the message, the answer and the event status check that follows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kdsim/chassis.h"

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

// The same with an observer of the module's signals and the port's strobe
// on: each write reports the pins and a strobe pulse (rise and fall).
void BM_ObservedPortRegisterWriteRead(benchmark::State& state) {
  struct Counter : kdsim::SignalObserver {
    void signalChanged(const kdsim::SignalChange& change) override { value += change.value; }
    unsigned value = 0;
  } counter;
  kdsim::ChassisClock clock;
  auto module = kdsim::makeModule(kdsim::ModuleConfig{});
  module->receive("SOUR:DATA:ENAB 3 ON;:OUT:CLOC:ENAB 3 ON", true);
  module->setSignalObserver(&counter, clock);
  std::uint16_t value = 0;
  std::uint8_t byte = 0;
  for (auto _ : state) {
    module->writeRegister8(kdsim::kRegPortData23, ++byte);
    module->readRegister16(kdsim::kRegPortData23, &value);
    benchmark::DoNotOptimize(value);
    module->clearRegisterAccesses();
  }
  benchmark::DoNotOptimize(counter.value);
  module->setSignalObserver(nullptr);
}
BENCHMARK(BM_ObservedPortRegisterWriteRead);

// Loading the largest chassis file of the kind a system has: 64 VXI
// interfaces of 256 modules each, 16,384 modules in about 0.8 MB (the size
// limit is 1 MiB), written to a temporary file first. The checks for
// duplicate interfaces and addresses must keep this linear.
void BM_LoadLargeChassisFile(benchmark::State& state) {
  constexpr int kInterfaces = 64;
  constexpr int kModulesPerInterface = 256;
  char directory[] = "/tmp/kdsim-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) {
    state.SkipWithError("cannot create a temporary directory");
    return;
  }
  const std::string path = std::string(directory) + "/large.toml";
  {
    std::ofstream out(path);
    for (int i = 0; i < kInterfaces; ++i) out << "[[interface]]\nkind = \"VXI\"\nnumber = " << i << "\n";
    for (int i = 0; i < kInterfaces; ++i) {
      for (int la = 0; la < kModulesPerInterface; ++la) {
        out << "[[module]]\ninterface = \"VXI" << i << "\"\nla = " << la << "\nslot = " << la % 13 << "\n";
      }
    }
  }
  const auto bytes = static_cast<double>(std::filesystem::file_size(path));
  std::size_t modules = 0;
  for (auto _ : state) modules = kdsim::loadChassisFile(path).modules.size();
  std::filesystem::remove_all(directory);
  state.counters["modules"] = static_cast<double>(modules);
  state.counters["megabytes"] = bytes / 1e6;
}
BENCHMARK(BM_LoadLargeChassisFile)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
