// ardwin_bench startup | status-poll <seconds>
//
// startup: starts the front panel as Ardwin's main() does, offscreen on the
// default simulated chassis, and prints the wall-clock time (CLOCK_REALTIME,
// ns) at which it is connected; the caller subtracts the time it started the
// process.
// status-poll: once connected, opens the status panel, switches continuous
// polling on for the given seconds (the toggle is switched off again by a
// timer that fires inside the polling loop) and prints the CPU share taken.
// Output is one JSON object on stdout.
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "ardwin.h"
#include "simvisa/control.h"
#include "kdsim/module.h"
#include "kdui/testing.h"
#include "kdui/toolkit.h"

namespace {

double clockSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

long long realtimeNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int statusPolling(double seconds) {
  namespace ui = kdui::testing;
  ui::click(handle, MAIN_STATUS_BUTTON);
  if (statusHndl <= 0) {
    std::fprintf(stderr, "ardwin_bench: the status panel did not open\n");
    return 1;
  }
  const int panel = statusHndl;
  QTimer::singleShot(static_cast<int>(seconds * 1000), [panel] { SetCtrlVal(panel, STATUS_POLL_TOGGLE, 0); });
  kdsim::Module &module = kdsim::control::module(55);
  const std::uint64_t pollsBefore = module.responsePolls();
  const double wallStart = clockSeconds(CLOCK_MONOTONIC);
  const double cpuStart = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
  ui::click(panel, STATUS_POLL_TOGGLE);  // returns when the loop has ended
  const double wall = clockSeconds(CLOCK_MONOTONIC) - wallStart;
  const double cpu = clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
  const double polls = static_cast<double>(module.responsePolls() - pollsBefore);
  std::printf("{\"wall_s\": %.3f, \"cpu_s\": %.3f, \"cpu_percent\": %.2f, \"response_polls_per_s\": %.0f}\n", wall, cpu, 100.0 * cpu / wall, polls / wall);
  return wall < seconds * 0.9 ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "startup" && !(mode == "status-poll" && argc == 3)) {
    std::fprintf(stderr, "usage: ardwin_bench startup | status-poll <seconds>\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int uiArgc = 1;
  char *uiArgv[] = {argv[0], nullptr};
  InitUserInterface(&uiArgc, uiArgv);
  kdui::testing::PopupWatcher popups;
  if (!ardwinStartUp() || instrOpen != 1) {
    std::fprintf(stderr, "ardwin_bench: the front panel did not connect\n");
    return 1;
  }
  const long long connected = realtimeNanoseconds();
  if (mode == "startup") {
    std::printf("{\"connected_realtime_ns\": %lld}\n", connected);
    return 0;
  }
  return statusPolling(std::atof(argv[2]));
}
