// floor_bench.h - what the driver's real-time benchmarks share: a session to
// the simulated KD2700 (in-process, or served by kdsim-server), the
// measurement of a call against its poll floor, and the process's CPU clock.
//
// Every readiness wait sleeps 1 ms before it reads the Response register, so
// a call can be no faster than 1 ms per poll: its poll floor.
#pragma once

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "Morvek.h"
#include "kdsim/chassis.h"
#include "kdsim/module.h"
#include "simvisa/control.h"
#include "visa.h"

namespace kd_bench {

inline constexpr double kPollSeconds = 0.001;
inline constexpr std::int16_t kModuleAddress = 55;

// A session to the KD2700 at LA 55, opened with identity check and reset;
// closed when the benchmark ends. Without $KDSIM_SERVER it is the default
// chassis in-process. With it, the chassis that kdsim-server serves, and
// only that: a served figure must go through the server, so the session is
// not opened (ok() false, problem() says why) when the chassis does not come
// from a server that answers.
class ModuleSession {
 public:
  ModuleSession() {
    const char *server = std::getenv("KDSIM_SERVER");
    served_ = server != nullptr && server[0] != '\0';
    if (!served_) simvisa::control::installChassis(kdsim::defaultChassis());
    open();
  }
  ~ModuleSession() { close(); }
  ModuleSession(const ModuleSession &) = delete;
  ModuleSession &operator=(const ModuleSession &) = delete;

  bool ok() const { return status_ == VI_SUCCESS; }
  bool served() const { return served_; }
  const std::string &problem() const { return problem_; }
  ViSession vi() const { return vi_; }

  // Response polls per call of `call`, after `setUp`, on the in-process
  // module, which counts them (a served module is counted by its server, out
  // of reach here). A served session is closed meanwhile and opened again.
  template <typename Call, typename SetUp>
  double inProcessPollsPerCall(Call call, SetUp setUp) {
    constexpr int kCalls = 20;
    close();
    simvisa::control::installChassis(kdsim::defaultChassis());
    status_ = morvek_init("VXI0::55::INSTR", VI_TRUE, VI_TRUE, &vi_);
    if (ok() && setUp() != VI_SUCCESS) status_ = VI_ERROR_SYSTEM_ERROR;
    kdsim::Module &module = simvisa::control::module(kModuleAddress);
    const std::uint64_t before = module.responsePolls();
    for (int i = 0; i < kCalls && ok(); ++i) {
      if (call() != VI_SUCCESS) status_ = VI_ERROR_SYSTEM_ERROR;
    }
    const double polls = static_cast<double>(module.responsePolls() - before) / kCalls;
    const bool counted = ok();
    close();
    if (served_) simvisa::control::restoreDefaultChassis();
    open();
    if (!counted) problem_ = "the call failed in-process";
    return counted ? polls : 0;
  }

 private:
  void open() {
    if (served_) {
      const std::string source = simvisa::control::chassisSource();
      if (source.rfind("kdsim-server ", 0) != 0 || source.find("not reachable") != std::string::npos) {
        status_ = VI_ERROR_INV_SETUP;
        problem_ = "KDSIM_SERVER is set, but the chassis is " + source;
        return;
      }
    }
    status_ = morvek_init("VXI0::55::INSTR", VI_TRUE, VI_TRUE, &vi_);
    if (status_ != VI_SUCCESS) problem_ = "morvek_init failed";
  }
  void close() {
    if (vi_ != VI_NULL) morvek_close(vi_);
    vi_ = VI_NULL;
  }

  ViSession vi_ = VI_NULL;
  ViStatus status_ = VI_SUCCESS;
  bool served_ = false;
  std::string problem_;
};

// Microseconds of one viLock / viUnlock pair on the session: what the
// driver's lock adds to each exchange (two RPCs on a served module).
inline double lockPairMicroseconds(ViSession vi) {
  constexpr int kPairs = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPairs; ++i) {
    if (viLock(vi, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL) < VI_SUCCESS) return -1;
    viUnlock(vi);
  }
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / kPairs;
}

// Data segments this process has sent on its TCP sockets. A served run has
// no TCP peer but kdsim-server (its network namespace holds nothing else),
// and the VXI-11 client sends each RPC call as one record in one segment: the
// RPCs the server received.
inline std::uint64_t rpcsSentToServer() {
  std::uint64_t segments = 0;
  DIR *fds = opendir("/proc/self/fd");
  if (fds == nullptr) return 0;
  while (const dirent *entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    if (fd == dirfd(fds) || entry->d_name[0] == '.') continue;
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) continue;
    tcp_info info{};
    length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0) segments += info.tcpi_data_segs_out;
  }
  closedir(fds);
  return segments;
}

inline ViStatus noSetUp() { return VI_SUCCESS; }

// Runs setUp() once and then call() once per iteration on the session. Reports polls_per_call (the
// Response polls the module counted; for a served session, counted on the
// same call in-process first), floor_ratio (time per call over the floor of
// those polls), beyond_floor_us, lock_pair_us (lockPairMicroseconds) and
// served (1 when the calls went through kdsim-server), rpcs_per_call
// (rpcsSentToServer; 0 in-process). With callersLock the
// caller holds the session's lock through the run: the driver's lock of each exchange only nests, and the difference
// to 0 is what those locks cost. An in-process module's records are dropped
// afterwards, so long runs do not measure their growth.
template <typename Call, typename SetUp = ViStatus (*)()>
void runAgainstFloor(benchmark::State &state, ModuleSession &session, Call call, SetUp setUp = &noSetUp, bool callersLock = false) {
  const double servedPolls = session.served() ? session.inProcessPollsPerCall(call, setUp) : 0;
  if (!session.ok()) {
    state.SkipWithError(session.problem().c_str());
    return;
  }
  if (setUp() != VI_SUCCESS) {
    state.SkipWithError("set-up failed");
    return;
  }
  const double lockPair = lockPairMicroseconds(session.vi());
  if (callersLock) viLock(session.vi(), VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL);
  kdsim::Module *module = session.served() ? nullptr : &simvisa::control::module(kModuleAddress);
  const std::uint64_t pollsBefore = module != nullptr ? module->responsePolls() : 0;
  const std::uint64_t rpcsBefore = rpcsSentToServer();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (call() != VI_SUCCESS) {
      state.SkipWithError("call failed");
      return;
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (callersLock) viUnlock(session.vi());
  const double calls = static_cast<double>(state.iterations());
  const double rpcs = static_cast<double>(rpcsSentToServer() - rpcsBefore) / calls;
  // A served call makes at least one RPC per poll; fewer, and it did not go
  // through the server.
  if (session.served() && rpcs < servedPolls) {
    state.SkipWithError("the calls did not reach kdsim-server");
    return;
  }
  const double polls = module != nullptr ? static_cast<double>(module->responsePolls() - pollsBefore) / calls : servedPolls;
  state.counters["polls_per_call"] = polls;
  state.counters["floor_ratio"] = elapsed.count() / calls / (polls * kPollSeconds);
  state.counters["beyond_floor_us"] = (elapsed.count() / calls - polls * kPollSeconds) * 1e6;
  state.counters["lock_pair_us"] = lockPair;
  state.counters["served"] = session.served() ? 1 : 0;
  state.counters["rpcs_per_call"] = rpcs;
  if (module != nullptr) {
    module->clearReceived();
    module->clearRegisterAccesses();
  }
}

inline double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace kd_bench
