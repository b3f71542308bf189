// Cost of the transport against the simulated KD2700, in real time.
//
// floor_ratio: measured time of one call over the floor that its 1 ms polls
// set (a query with its error check polls four times, a set command three;
// polls_per_call counts them on the module).
// cpu_percent: CPU time over wall time while a send waits the full 10 s for
// a module that never becomes ready.
// BM_BareSleep is the platform's own bound: a 1 ms sleep and nothing else,
// reported the same way, so the driver's share can be told from the kernel's.
// syscalls_per_exchange: system calls the process makes per "*IDN?" exchange
// (four polls), counted with ptrace; prctl_per_exchange, those of them that
// touch the timer slack.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>

#include "floor_bench.h"

namespace {

using kd_bench::ModuleSession;
using kd_bench::runAgainstFloor;

// callers_lock:0 is the driver as callers meet it, with the lock of each
// exchange; callers_lock:1 the same under a lock the caller holds, which
// each exchange's lock only nests: the difference is the lock's cost.
void BM_QueryExchange(benchmark::State &state) {
  ModuleSession session;
  ViChar response[MORVEK_RESPONSE_BUFFER_SIZE];
  char command[] = "*IDN?";
  runAgainstFloor(
      state, session, [&] { return morvek_directIO(session.vi(), command, response); }, &kd_bench::noSetUp, state.range(0) == 1);
}
BENCHMARK(BM_QueryExchange)->ArgName("callers_lock")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SetCommand(benchmark::State &state) {
  ModuleSession session;
  runAgainstFloor(
      state, session, [&] { return morvek_setOperComplete(session.vi()); }, &kd_bench::noSetUp, state.range(0) == 1);
}
BENCHMARK(BM_SetCommand)->ArgName("callers_lock")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareSleep(benchmark::State &state) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    timespec oneMillisecond{0, 1000000L};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &oneMillisecond, nullptr);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["floor_ratio"] = elapsed.count() / (static_cast<double>(state.iterations()) * kd_bench::kPollSeconds);
}
BENCHMARK(BM_BareSleep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Runs exchanges in a child that stops for its tracer first; the session is
// opened, and one exchange made, before counting starts.
[[noreturn]] void runTracedExchanges(int exchanges) {
  ModuleSession session;
  ViChar response[MORVEK_RESPONSE_BUFFER_SIZE];
  char command[] = "*IDN?";
  morvek_directIO(session.vi(), command, response);
  ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
  raise(SIGSTOP);
  for (int i = 0; i < exchanges; ++i) morvek_directIO(session.vi(), command, response);
  _exit(0);
}

void BM_SystemCallsPerExchange(benchmark::State &state) {
  constexpr int kExchanges = 200;
  for (auto _ : state) {
    const pid_t child = fork();
    if (child == 0) runTracedExchanges(kExchanges);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFSTOPPED(status)) return state.SkipWithError("the child did not stop for tracing");
    ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    long stops = 0, prctls = 0;
    for (;;) {
      ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
      if (waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) break;
      if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
      // Entry and exit stops alternate; the entries are the even ones.
      if (stops++ % 2 != 0) continue;
#if defined(__x86_64__)
      user_regs_struct registers{};
      if (ptrace(PTRACE_GETREGS, child, nullptr, &registers) == 0 && registers.orig_rax == SYS_prctl) ++prctls;
#endif
    }
    // Less the final exit_group, which has no exit stop.
    const double calls = static_cast<double>((stops + 1) / 2 - 1);
    state.counters["syscalls_per_exchange"] = calls / kExchanges;
    state.counters["prctl_per_exchange"] = static_cast<double>(prctls) / kExchanges;
  }
}
BENCHMARK(BM_SystemCallsPerExchange)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NeverReadyWait(benchmark::State &state) {
  ModuleSession session;
  if (!session.ok()) return state.SkipWithError("morvek_init failed");
  const ViSession vi = session.vi();
  simvisa::control::module(kd_bench::kModuleAddress).faults().neverAcceptReady = true;
  for (auto _ : state) {
    const double cpuStart = kd_bench::processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    if (morvek_reset(vi) != MORVEK_ERROR_NOT_READY) state.SkipWithError("module became ready");
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    state.counters["cpu_percent"] = 100.0 * (kd_bench::processCpuSeconds() - cpuStart) / wall.count();
    state.counters["wait_seconds"] = wall.count();
  }
}
BENCHMARK(BM_NeverReadyWait)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
