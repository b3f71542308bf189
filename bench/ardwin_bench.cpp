// ardwin_bench startup | status-poll <seconds> | poll-ratio <seconds> | silent <action>
//
// startup: starts the front panel as Ardwin's main() does, offscreen on the
// default simulated chassis, and prints the wall-clock time (CLOCK_REALTIME,
// ns) at which it is connected; the caller subtracts the time it started the
// process.
// status-poll: once connected, opens the status panel, switches continuous
// polling on for the given seconds (the toggle is switched off again by a
// timer that fires inside the polling loop) and prints the CPU share taken.
// poll-ratio: the same polling (which also follows the ports), set against a
// bare 1 ms sleep loop at the driver's timer slack on a thread of its own,
// each for the given seconds, in three interleaved rounds; prints both CPU
// shares of each round and the ratio of their medians. With KDSIM_SERVER
// set the chassis is the served one.
// silent: once connected, makes module 55 stop answering (it never offers
// data) and runs one user action on it (port-update: Update on the port
// panel; interrupt-open: opening the interrupt panel; read: the main panel's
// Read), real time, and prints how long the action took, the CPU share, and
// the longest time the user-interface thread left a repaint request waiting
// meanwhile (a helper thread posts one every 20 ms).
// Output is one JSON object on stdout.
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <cstdlib>
#include <ctime>
#include <sys/prctl.h>
#include <vector>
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
  kdsim::Module &module = simvisa::control::module(55);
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

// Bare 1 ms sleeps on a thread of their own at the driver's poll timer slack
// (1 us): what 1000 wake-ups a second cost here before any work. The CPU
// share of the process meanwhile.
double sleepLinePercent(double seconds) {
  const double wallStart = clockSeconds(CLOCK_MONOTONIC);
  const double cpuStart = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
  std::thread sleeper([seconds, wallStart] {
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    while (clockSeconds(CLOCK_MONOTONIC) - wallStart < seconds) {
      timespec oneMillisecond{0, 1000000L};
      clock_nanosleep(CLOCK_MONOTONIC, 0, &oneMillisecond, nullptr);
    }
  });
  sleeper.join();
  return 100.0 * (clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / (clockSeconds(CLOCK_MONOTONIC) - wallStart);
}

// Continuous polling for `seconds`: the CPU share of the process.
double pollingPercent(double seconds) {
  namespace ui = kdui::testing;
  if (statusHndl <= 0) ui::click(handle, MAIN_STATUS_BUTTON);
  if (statusHndl <= 0) return -1;
  const int panel = statusHndl;
  QTimer::singleShot(static_cast<int>(seconds * 1000), [panel] { SetCtrlVal(panel, STATUS_POLL_TOGGLE, 0); });
  const double wallStart = clockSeconds(CLOCK_MONOTONIC);
  const double cpuStart = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
  ui::click(panel, STATUS_POLL_TOGGLE);  // returns when the loop has ended
  const double wall = clockSeconds(CLOCK_MONOTONIC) - wallStart;
  if (wall < seconds * 0.9) return -1;  // polling ended by itself
  return 100.0 * (clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / wall;
}

int pollRatio(double seconds) {
  std::vector<double> polling, line;
  for (int round = 0; round < 3; ++round) {
    line.push_back(sleepLinePercent(seconds));
    polling.push_back(pollingPercent(seconds));
    if (polling.back() < 0) {
      std::fprintf(stderr, "ardwin_bench: polling did not run\n");
      return 1;
    }
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const auto list = [](const std::vector<double> &v) {
    std::string text;
    for (double x : v) text += (text.empty() ? "" : ", ") + std::to_string(x);
    return "[" + text + "]";
  };
  const char *servers = std::getenv("KDSIM_SERVER");
  std::printf("{\"served\": %s, \"polling_percent\": %s, \"sleep_line_percent\": %s, \"ratio\": %.2f}\n", servers != nullptr && *servers != '\0' ? "true" : "false",
              list(polling).c_str(), list(line).c_str(), median(polling) / median(line));
  return 0;
}

struct SilentAction {
  const char *name;
  std::function<void()> prepare;  // while the module still answers
  std::function<void()> act;
};

int silentAction(const char *name) {
  namespace ui = kdui::testing;
  const SilentAction actions[] = {
      {"port-update",
       [] {
         ui::click(handle, MAIN_CONFIGURE_BUTTON);
         ui::click(configHndl, CONFIG_PORT_BUTTON);
       },
       [] { ui::click(configPortHndl, PORTCONFIG_UPDATE_BUTTON); }},
      {"interrupt-open", [] { ui::click(handle, MAIN_CONFIGURE_BUTTON); }, [] { ui::click(configHndl, CONFIG_INTERRUPT_BUTTON); }},
      {"read", [] {}, [] { ui::click(handle, MAIN_READ_BUTTON); }},
  };
  const SilentAction *action = std::find_if(std::begin(actions), std::end(actions), [name](const SilentAction &a) { return std::strcmp(a.name, name) == 0; });
  if (action == std::end(actions)) {
    std::fprintf(stderr, "ardwin_bench: no action '%s' (port-update, interrupt-open, read)\n", name);
    return 2;
  }
  action->prepare();
  simvisa::control::module(55).faults().neverAnswerReady = true;

  // Repaint requests as the window system would send them: how long each
  // waits for the user-interface thread.
  std::atomic<bool> stop = false;
  std::atomic<long long> worstWaitNs = 0;
  std::thread pinger([&] {
    while (!stop) {
      const long long posted = realtimeNanoseconds();
      QMetaObject::invokeMethod(
          qApp,
          [&worstWaitNs, posted] {
            const long long waited = realtimeNanoseconds() - posted;
            if (waited > worstWaitNs) worstWaitNs = waited;
          },
          Qt::QueuedConnection);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const double wallStart = clockSeconds(CLOCK_MONOTONIC);
  const double cpuStart = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
  action->act();
  const double wall = clockSeconds(CLOCK_MONOTONIC) - wallStart;
  const double cpu = clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
  stop = true;
  pinger.join();
  QCoreApplication::processEvents();
  std::printf("{\"action\": \"%s\", \"wall_s\": %.3f, \"cpu_percent\": %.2f, \"worst_repaint_wait_ms\": %.1f}\n", name, wall, 100.0 * cpu / wall,
              static_cast<double>(worstWaitNs) / 1e6);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "startup" && !((mode == "status-poll" || mode == "poll-ratio" || mode == "silent") && argc == 3)) {
    std::fprintf(stderr, "usage: ardwin_bench startup | status-poll <seconds> | poll-ratio <seconds> | silent <action>\n");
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
  if (mode == "silent") return silentAction(argv[2]);
  if (mode == "poll-ratio") return pollRatio(std::atof(argv[2]));
  return statusPolling(std::atof(argv[2]));
}
