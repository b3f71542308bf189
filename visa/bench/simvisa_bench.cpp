// Cost of the VISA layer's calls and of resource searches. Not part of
// ctest: run build-dir/visa/simvisa_bench.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "simvisa/control.h"
#include "resource_expression.h"
#include "visa.h"
#include "vxi11/client.h"

namespace {

// A session to the default chassis's KD2700; `recorded`: the chassis
// recorded ($KDSIM_VCD) to /dev/null, with no size limit that would stop
// the recording: the writer's own cost, not a disk's.
struct Kd2700Session {
  explicit Kd2700Session(bool recorded = false) : recorded(recorded) {
    if (recorded) {
      setenv("KDSIM_VCD", "/dev/null", 1);
      setenv("KDSIM_VCD_LIMIT", "1099511627776", 1);
    }
    simvisa::control::restoreDefaultChassis();
    viOpenDefaultRM(&rm);
    viOpen(rm, "VXI0::55::INSTR", VI_NO_LOCK, 0, &vi);
    if (recorded) {
      unsetenv("KDSIM_VCD");
      unsetenv("KDSIM_VCD_LIMIT");
    }
  }
  ~Kd2700Session() {
    viClose(rm);
    if (recorded) simvisa::control::restoreDefaultChassis();  // ends the recording
  }
  bool recorded;
  ViSession rm = VI_NULL;
  ViSession vi = VI_NULL;
};

// A TCPIP INSTR session to a kdsim-server on this host (run under
// tests/served/with-server.sh); without one the benchmark is skipped and
// `vi` stays VI_NULL.
struct TcpipSession {
  explicit TcpipSession(benchmark::State& state) {
    viOpenDefaultRM(&rm);
    if (viOpen(rm, "TCPIP0::127.0.0.1::inst0::INSTR", VI_NO_LOCK, 0, &vi) != VI_SUCCESS) {
      vi = VI_NULL;
      state.SkipWithError("no kdsim-server on 127.0.0.1");
    }
  }
  ~TcpipSession() { viClose(rm); }
  TcpipSession(const TcpipSession&) = delete;
  TcpipSession& operator=(const TcpipSession&) = delete;
  ViSession rm = VI_NULL;
  ViSession vi = VI_NULL;
};

// `query` written and its answer read, each iteration.
void queryLoop(benchmark::State& state, ViSession vi, std::string_view query) {
  ViByte answer[256];
  ViUInt32 count = 0;
  for (auto _ : state) {
    viWrite(vi, reinterpret_cast<ViConstBuf>(query.data()), static_cast<ViUInt32>(query.size()), &count);
    viRead(vi, answer, sizeof answer, &count);
    benchmark::DoNotOptimize(answer);
  }
}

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

// The same poll after the session rested range(0) microseconds, as the
// driver's polls 1 ms apart do. Served, a round trip after a rest of 1 ms
// costs more than one right after another: both ends' processors have gone
// idle meanwhile and must be woken.
void BM_ResponseRegisterPollAfterRest(benchmark::State& state) {
  Kd2700Session session;
  ViUInt16 value = 0;
  const std::chrono::microseconds rest(state.range(0));
  for (auto _ : state) {
    std::this_thread::sleep_for(rest);
    const auto start = std::chrono::steady_clock::now();
    viIn16(session.vi, VI_A16_SPACE, 0x0A, &value);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ResponseRegisterPollAfterRest)->Arg(100)->Arg(1000)->UseManualTime();

// "*ESR?" written and its answer read: the driver's error check.
void BM_QueryRoundTrip(benchmark::State& state) {
  Kd2700Session session;
  queryLoop(state, session.vi, "*ESR?\n");
}
BENCHMARK(BM_QueryRoundTrip);

// "*IDN?" and its answer by plain I/O, and the same by formatted I/O: the
// format layer's cost on top of the transfer.
void BM_IdnWriteRead(benchmark::State& state) {
  Kd2700Session session;
  queryLoop(state, session.vi, "*IDN?\n");
}
BENCHMARK(BM_IdnWriteRead);

// The chassis recorded ($KDSIM_VCD, arg 1) or not (arg 0): a query
// exchange, and a port exchange whose write changes all eight pins (eight
// recorded changes).
void BM_QueryRecorded(benchmark::State& state) {
  Kd2700Session session(state.range(0) != 0);
  queryLoop(state, session.vi, "*ESR?\n");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryRecorded)->Arg(0)->Arg(1);

void BM_PortWriteReadRecorded(benchmark::State& state) {
  Kd2700Session session(state.range(0) != 0);
  static const char output[] = "SOUR:DATA:ENAB 0,ON\n";
  ViUInt32 count = 0;
  viWrite(session.vi, reinterpret_cast<ViConstBuf>(output), sizeof output - 1, &count);
  ViUInt8 value = 0;
  ViUInt8 byte = 0x00;
  for (auto _ : state) {
    byte = static_cast<ViUInt8>(~byte);
    viOut8(session.vi, VI_A16_SPACE, 0x21, byte);
    viIn8(session.vi, VI_A16_SPACE, 0x21, &value);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortWriteReadRecorded)->Arg(0)->Arg(1);

void BM_IdnQueryf(benchmark::State& state) {
  Kd2700Session session;
  char answer[256];
  for (auto _ : state) {
    viQueryf(session.vi, "*IDN?\n", "%t", answer);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_IdnQueryf);

// The same pair through a TCPIP INSTR session to a kdsim-server on this
// host (run under tests/served/with-server.sh); skipped without one.
void BM_IdnOverTcpip(benchmark::State& state) {
  const TcpipSession session(state);
  if (session.vi != VI_NULL) queryLoop(state, session.vi, "*IDN?\n");
}
BENCHMARK(BM_IdnOverTcpip);

// Sends a command to the module.
void send(ViSession vi, std::string_view command) {
  ViUInt32 count = 0;
  viWrite(vi, reinterpret_cast<ViConstBuf>(command.data()), static_cast<ViUInt32>(command.size()), &count);
}

// The times of an iteration each, reported as the benchmark's p50_us and
// p90_us beside its mean: a few iterations the machine's other work delays
// move the mean, not the median.
class Samples {
 public:
  void add(benchmark::State& state, std::chrono::steady_clock::duration time) {
    const double seconds = std::chrono::duration<double>(time).count();
    state.SetIterationTime(seconds);
    seconds_.push_back(seconds);
  }
  void report(benchmark::State& state) {
    if (seconds_.empty()) return;
    std::sort(seconds_.begin(), seconds_.end());
    state.counters["p50_us"] = seconds_[seconds_.size() / 2] * 1e6;
    state.counters["p90_us"] = seconds_[seconds_.size() * 9 / 10] * 1e6;
  }

 private:
  std::vector<double> seconds_;
};

// Whether thread `tid` of this process is blocked in one of `calls` now.
bool blockedIn(long tid, std::initializer_list<long> calls) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return (in >> number) && std::find(calls.begin(), calls.end(), number) != calls.end();
}

// From the viWrite on `writing` whose "*IDN?" answer sets MAV (enabled in
// *SRE) to viWaitOnEvent returning VI_EVENT_SERVICE_REQ on `waiting`, in a
// thread already blocked in the wait (in one of `waitCalls`); reading the
// answer lets MAV fall, so that the next answer requests again. The waiting
// thread lives across iterations: starting a thread is no part of the figure.
void timeServiceRequests(benchmark::State& state, ViSession writing, ViSession waiting, std::initializer_list<long> waitCalls) {
  viEnableEvent(waiting, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL);
  send(writing, "*SRE 16");
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::condition_variable changed;
  long started = 0;   // waits asked of the waiter
  long finished = 0;  // and returned
  bool requested = false;
  bool stopping = false;
  Clock::time_point woken;
  std::atomic<long> waiterId{0};
  std::atomic<bool> inWait{false};
  std::thread waiter([&] {
    waiterId = static_cast<long>(::syscall(SYS_gettid));
    std::unique_lock<std::mutex> guard(mutex);
    for (;;) {
      changed.wait(guard, [&] { return stopping || started > finished; });
      if (stopping) return;
      guard.unlock();
      inWait = true;
      const ViStatus status = viWaitOnEvent(waiting, VI_EVENT_SERVICE_REQ, 5000, nullptr, nullptr);
      const Clock::time_point now = Clock::now();
      inWait = false;
      guard.lock();
      woken = now;
      requested = status >= VI_SUCCESS;
      ++finished;
      changed.notify_all();
    }
  });
  ViByte answer[128];
  ViUInt32 count = 0;
  Samples samples;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      ++started;
    }
    changed.notify_all();
    // The request is raised once the waiter blocks in the wait itself.
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
    while (!(inWait && blockedIn(waiterId, waitCalls)) && Clock::now() < limit) std::this_thread::yield();
    const Clock::time_point raised = Clock::now();
    send(writing, "*IDN?");
    std::unique_lock<std::mutex> guard(mutex);
    if (!changed.wait_for(guard, std::chrono::seconds(10), [&] { return finished == started; }) || !requested) {
      state.SkipWithError("no service request");
      break;
    }
    samples.add(state, woken - raised);
    guard.unlock();
    viRead(writing, answer, sizeof answer, &count);
  }
  samples.report(state);
  {
    std::lock_guard<std::mutex> guard(mutex);
    stopping = true;
  }
  changed.notify_all();
  waiter.join();
}

// A service request over a TCPIP INSTR session to a kdsim-server on this
// host (run under tests/served/with-server.sh); skipped without one.
void BM_ServiceRequestOverTcpip(benchmark::State& state) {
  const TcpipSession session(state);
  if (session.vi != VI_NULL) timeServiceRequests(state, session.vi, session.vi, {SYS_poll, SYS_ppoll});
}
BENCHMARK(BM_ServiceRequestOverTcpip)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The server's own part of the figure above: the same write on a bare
// vxi11::Link, timed to the device_intr_srq call's arrival at an interrupt
// listener that does nothing else.
void BM_ServiceRequestServerDelivery(benchmark::State& state) {
  std::string error;
  auto host = vxi11::resolveHost("127.0.0.1", &error);
  vxi11::Outcome outcome;
  auto link = host ? vxi11::Link::open(*host, vxi11::Link::Options{}, &outcome, &error) : nullptr;
  if (!link) {
    state.SkipWithError("no kdsim-server on 127.0.0.1");
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::condition_variable arrived;
  bool requested = false;
  Clock::time_point at;
  auto listener = vxi11::InterruptListener::start(
      link->localAddress(),
      [&](const vxi11::Bytes&) {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> guard(mutex);
        at = now;
        requested = true;
        arrived.notify_all();
      },
      &error);
  const vxi11::Bytes handle{1, 2, 3, 4};
  if (!listener || !link->createInterruptChannel(listener->address()).ok() || !link->enableServiceRequests(true, handle).ok()) {
    state.SkipWithError("no interrupt channel");
    return;
  }
  const vxi11::Link::Timing timing;
  std::size_t count = 0;
  long reason = 0;
  static const std::uint8_t enable[] = "*SRE 16";
  static const std::uint8_t query[] = "*IDN?";
  link->write(enable, sizeof enable - 1, true, timing, &count);
  std::uint8_t answer[128];
  Samples samples;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      requested = false;
    }
    const Clock::time_point raised = Clock::now();
    link->write(query, sizeof query - 1, true, timing, &count);
    std::unique_lock<std::mutex> guard(mutex);
    if (!arrived.wait_for(guard, std::chrono::seconds(5), [&] { return requested; })) {
      state.SkipWithError("no service request");
      break;
    }
    samples.add(state, at - raised);
    guard.unlock();
    link->read(answer, sizeof answer, std::nullopt, timing, &count, &reason);
  }
  samples.report(state);
  link->destroyInterruptChannel();
}
BENCHMARK(BM_ServiceRequestServerDelivery)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The format engine's element table on a whole array: 64 floats formatted
// by viSPrintf and parsed back by viSScanf.
void BM_FloatArrayRoundTrip(benchmark::State& state) {
  Kd2700Session session;
  float values[64];
  for (int i = 0; i < 64; ++i) values[i] = static_cast<float>(i) + 0.5f;
  static char text[64 * 16];
  for (auto _ : state) {
    viSPrintf(session.vi, reinterpret_cast<ViPBuf>(text), "%,64f", values);
    viSScanf(session.vi, reinterpret_cast<ViConstBuf>(text), "%,64f", values);
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_FloatArrayRoundTrip);

// viWriteFromFile of a 60,000-byte message: the file is read outside the
// library's lock, the piece sent under it.
void BM_WriteFromFile(benchmark::State& state) {
  Kd2700Session session;
  const std::string path = "/tmp/simvisa_bench_write_from_file";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const std::string message = "*ESE 4;" + std::string(60'000 - 8, ' ') + "\n";
    std::fwrite(message.data(), 1, message.size(), file);
    std::fclose(file);
  }
  ViUInt32 count = 0;
  for (auto _ : state) {
    viWriteFromFile(session.vi, path.c_str(), 60'000, &count);
    benchmark::DoNotOptimize(count);
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteFromFile);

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

// A service request of VXI0::55 on one session, raised by a write on
// another: in-process, or through the server under $KDSIM_SERVER.
void BM_ServiceRequestLatency(benchmark::State& state) {
  Kd2700Session session;
  ViSession waiterSession = VI_NULL;
  viOpen(session.rm, "VXI0::55::INSTR", VI_NO_LOCK, 0, &waiterSession);
  // A served module's requests come over the network; an in-process one's
  // through the library's condition variable.
  const bool served = std::getenv("KDSIM_SERVER") != nullptr && *std::getenv("KDSIM_SERVER") != '\0';
  timeServiceRequests(state, session.vi, waiterSession, served ? std::initializer_list<long>{SYS_poll, SYS_ppoll} : std::initializer_list<long>{SYS_futex});
  viClose(waiterSession);
}
BENCHMARK(BM_ServiceRequestLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The platform's part of the figure above: the same handover through a bare
// mutex and condition variable, with nothing of VISA in it.
void BM_BareConditionWake(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::condition_variable changed;
  for (auto _ : state) {
    std::atomic<bool> waiting{false};
    bool raised = false;
    Clock::time_point woken;
    std::thread waiter([&] {
      std::unique_lock<std::mutex> guard(mutex);
      waiting = true;
      changed.wait(guard, [&] { return raised; });
      woken = Clock::now();
    });
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const Clock::time_point start = Clock::now();
    {
      std::lock_guard<std::mutex> guard(mutex);
      raised = true;
      changed.notify_all();
    }
    waiter.join();
    state.SetIterationTime(std::chrono::duration<double>(woken - start).count());
  }
}
BENCHMARK(BM_BareConditionWake)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Queues `type` on the session without a length limit, after sending `setup`.
void queueUnbounded(ViSession vi, ViEventType type, std::string_view setup) {
  viSetAttribute(vi, VI_ATTR_MAX_QUEUE_LENGTH, 0xFFFFFFFF);
  viEnableEvent(vi, type, VI_QUEUE, VI_NULL);
  send(vi, setup);
}

// An "*IDN?" exchange that raises a service request (MAV enabled in *SRE,
// queued on the session), with 0, 99 or 999 other sessions open to another
// module: a module signal visits only its own module's sessions, so the
// cost must not grow with the others.
void BM_ServiceRequestExchangeWithSessionsOpen(benchmark::State& state) {
  Kd2700Session session;
  std::vector<ViSession> others(static_cast<std::size_t>(state.range(0)) - 1);
  for (ViSession& other : others) viOpen(session.rm, "VXI0::24::INSTR", VI_NO_LOCK, 0, &other);
  queueUnbounded(session.vi, VI_EVENT_SERVICE_REQ, "*SRE 16");
  ViByte answer[128];
  ViUInt32 count = 0;
  for (auto _ : state) {
    send(session.vi, "*IDN?");
    viRead(session.vi, answer, sizeof answer, &count);
    viWaitOnEvent(session.vi, VI_EVENT_SERVICE_REQ, VI_TMO_IMMEDIATE, nullptr, nullptr);
  }
}
BENCHMARK(BM_ServiceRequestExchangeWithSessionsOpen)->Arg(1)->Arg(100)->Arg(1000);

// Closing n sessions one by one (the opening is not timed): linear in n.
void BM_CloseSessionsOneByOne(benchmark::State& state) {
  Kd2700Session session;
  std::vector<ViSession> sessions(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    for (ViSession& vi : sessions) viOpen(session.rm, "VXI0::24::INSTR", VI_NO_LOCK, 0, &vi);
    state.ResumeTiming();
    for (ViSession vi : sessions) viClose(vi);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CloseSessionsOneByOne)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Queuing n VXI signals (GLOB interrupts on *TRG) with an unbounded queue,
// then taking them all: linear in n.
void BM_QueueManyEvents(benchmark::State& state) {
  Kd2700Session session;
  queueUnbounded(session.vi, VI_EVENT_VXI_SIGP, "STAT:INT:ENAB GLOB");
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) send(session.vi, "*TRG");
    while (viWaitOnEvent(session.vi, VI_EVENT_VXI_SIGP, VI_TMO_IMMEDIATE, nullptr, nullptr) >= VI_SUCCESS) {
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_QueueManyEvents)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// A register poll on one session while another thread runs a move of 2^62
// elements (both increments 0) on a MEMACC session: the move gives the lock
// up between its pieces, so the poll waits at most for one piece.
void BM_RegisterPollDuringLongMove(benchmark::State& state) {
  Kd2700Session session;
  ViSession memacc = VI_NULL;
  viOpen(session.rm, "VXI0::MEMACC", VI_NO_LOCK, 0, &memacc);
  viSetAttribute(memacc, VI_ATTR_SRC_INCREMENT, 0);
  viSetAttribute(memacc, VI_ATTR_DEST_INCREMENT, 0);
  std::thread mover([&] { viMoveEx(memacc, VI_A24_SPACE, 0x200000, VI_WIDTH_8, VI_A24_SPACE, 0x200001, VI_WIDTH_8, ViBusSize{1} << 62); });
  ViUInt16 value = 0;
  for (auto _ : state) {
    viIn16(session.vi, VI_A16_SPACE, 0x0A, &value);
    benchmark::DoNotOptimize(value);
  }
  viClose(memacc);  // ends the move
  mover.join();
}
BENCHMARK(BM_RegisterPollDuringLongMove)->Unit(benchmark::kMicrosecond);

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
