// What the command log adds to every send, in real time: the step of the
// send that decides whether to log and, when the log is on, appends the line
// under the log's lock. Threads(4) is four sessions sending at once.
//
// With the log off that step is the whole cost the log puts on a send; with
// it on, the cost is an open, a write and a close of the file per line.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "Morvek.h"
#include "transport.h"

namespace {

void BM_LogStepWhileOff(benchmark::State &state) {
  if (state.thread_index() == 0) morvek_enableDisableSCPILog(1, nullptr);
  for (auto _ : state) {
    if (morvek_logCmd("*IDN?") != VI_SUCCESS) state.SkipWithError("log step failed");
  }
}
BENCHMARK(BM_LogStepWhileOff)->Threads(1)->Threads(4)->UseRealTime();

void BM_LogStepWhileOn(benchmark::State &state) {
  const std::string file = (std::filesystem::temp_directory_path() / ("morvek-log-bench-" + std::to_string(getpid()) + ".log")).string();
  if (state.thread_index() == 0) {
    morvek_enableDisableSCPILog(0, file.c_str());
  }
  for (auto _ : state) {
    if (morvek_logCmd("*IDN?") != VI_SUCCESS) state.SkipWithError("log step failed");
  }
  if (state.thread_index() == 0) {
    morvek_enableDisableSCPILog(1, nullptr);
    std::filesystem::remove(file);
  }
}
BENCHMARK(BM_LogStepWhileOn)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
