// The driver's exchanges against their poll floor in the Windows build, run
// under Wine (or on Windows): each readiness wait sleeps 1 ms before it reads
// the Response register, so a call can be no faster than 1 ms per poll. A
// plain Sleep(1) at the system's default timer resolution lasts a whole tick
// (15.6 ms); the figures show what the driver's poll makes of it.
//   windows_poll_bench [seconds per figure, default 2]
// Prints Markdown table rows for BENCHMARKS.md.
#include <windows.h>
#include <timeapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "Morvek.h"
#include "clock.h"
#include "kdsim/chassis.h"
#include "kdsim/module.h"
#include "simvisa/control.h"

namespace {

constexpr double kPollSeconds = 0.001;
double secondsPerFigure = 2.0;

double secondsSince(std::chrono::steady_clock::time_point start) { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }

// One bare sleep of 1 ms, repeated: the platform's own bound.
void bareSleep(const char *what, const std::function<void()> &sleep) {
  int count = 0;
  const auto start = std::chrono::steady_clock::now();
  while (secondsSince(start) < secondsPerFigure) {
    sleep();
    ++count;
  }
  const double each = secondsSince(start) / count;
  std::printf("| %s | %.3f ms | 1 | 1 ms | %.3f |\n", what, each * 1e3, each / kPollSeconds);
}

// Calls call() for the figure's time; the module counts the polls.
bool againstFloor(const char *what, ViSession vi, const std::function<ViStatus(ViSession)> &call) {
  kdsim::Module &module = simvisa::control::module(55);
  const std::uint64_t pollsBefore = module.responsePolls();
  int calls = 0;
  const auto start = std::chrono::steady_clock::now();
  while (secondsSince(start) < secondsPerFigure) {
    if (const ViStatus status = call(vi); status != VI_SUCCESS) {
      std::fprintf(stderr, "%s: status 0x%08X\n", what, static_cast<unsigned>(status));
      return false;
    }
    ++calls;
  }
  const double each = secondsSince(start) / calls;
  const double polls = static_cast<double>(module.responsePolls() - pollsBefore) / calls;
  std::printf("| %s | %.3f ms | %.0f | %.0f ms | %.3f |\n", what, each * 1e3, polls, polls, each / (polls * kPollSeconds));
  module.clearReceived();
  module.clearRegisterAccesses();
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) secondsPerFigure = std::atof(argv[1]);
  simvisa::control::installChassis(kdsim::defaultChassis());
  ViSession vi = VI_NULL;
  if (morvek_init("VXI0::55::INSTR", VI_TRUE, VI_TRUE, &vi) != VI_SUCCESS) {
    std::fprintf(stderr, "morvek_init failed\n");
    return 1;
  }
  std::printf("| Figure | Time per call | Polls | Floor | Ratio |\n|---|---|---|---|---|\n");
  bareSleep("Bare `Sleep(1)` at the default timer resolution", [] { Sleep(1); });
  bareSleep("Bare `Sleep(1)` with `timeBeginPeriod(1)` around it", [] {
    timeBeginPeriod(1);
    Sleep(1);
    timeEndPeriod(1);
  });
  bareSleep("The driver's poll sleep (`realClock().sleepMilliseconds(1)`)", [] { morvek::realClock().sleepMilliseconds(1); });
  ViChar response[MORVEK_RESPONSE_BUFFER_SIZE];
  // Port 2 an output, clocked by a TTL trigger line: written and read back.
  if (morvek_configPort(vi, 2, MORVEK_OUTPUT, MORVEK_ON, MORVEK_CLOCK_TTLT, MORVEK_POLARITY_INV) != VI_SUCCESS) return 1;
  const bool ok = againstFloor("Query `morvek_directIO` \"*IDN?\"", vi, [&](ViSession s) { return morvek_directIO(s, "*IDN?", response); }) &&
                  againstFloor("Set command `morvek_setOperComplete`", vi, [](ViSession s) { return morvek_setOperComplete(s); }) &&
                  againstFloor("Port write `morvek_sourceData`", vi, [](ViSession s) { return morvek_sourceData(s, 2, 0x5A); }) &&
                  againstFloor("Port read `morvek_readInstrument`", vi, [](ViSession s) {
                    ViInt16 data = 0;
                    return morvek_readInstrument(s, 2, &data);
                  });
  morvek_close(vi);
  return ok ? 0 : 1;
}
