// Service requests that come over the network, on a TCPIP INSTR session and
// on a module of a served chassis ($KDSIM_SERVER), against a real
// kdsim-server in a network namespace of its own (tests/netns).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <ostream>
#include <string>

#include "served_session_fixture.h"
#include "simvisa/control.h"
#include "visa.h"
#include "waiting_thread.h"

namespace {

struct Route {
  const char* name;
  const char* resource;
  bool servedChassis;  // the resource is a module of the chassis $KDSIM_SERVER serves
};

void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

constexpr Route kRoutes[] = {
    {"TcpipInstr", "TCPIP0::127.0.0.1::inst0::INSTR", false},
    {"ServedModule", "VXI0::55::INSTR", true},
};

// Long enough never to end a wait that should succeed; a wait that fails
// ends with it, so the test fails rather than hangs.
constexpr ViUInt32 kWaitMs = 20000;
constexpr auto kDeadline = std::chrono::seconds(10);

class NetworkServiceRequest : public ServedSessionTest, public ::testing::WithParamInterface<Route> {
 public:
  void SetUp() override {
    ServedSessionTest::SetUp();
    if (HasFatalFailure()) return;
    if (GetParam().servedChassis) {
      ::setenv("KDSIM_SERVER", ("127.0.0.1:" + std::to_string(server_->port())).c_str(), 1);
      simvisa::control::restoreDefaultChassis();  // closes every object, rm_ too
      ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS) << simvisa::control::chassisSource();
    }
    vi_ = open(GetParam().resource);
    ASSERT_EQ(write(vi_, "*CLS;*SRE 16\n"), VI_SUCCESS);
  }
  void TearDown() override {
    ServedSessionTest::TearDown();
    if (GetParam().servedChassis) {
      ::unsetenv("KDSIM_SERVER");
      simvisa::control::restoreDefaultChassis();
    }
  }

  // An answer sets MAV, which *SRE 16 makes a request for service; reading
  // the answer lets MAV fall, so that the next answer requests again.
  static void raise(ViSession vi) { ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS); }
  static void endRequest(ViSession vi) { EXPECT_EQ(read(vi).substr(0, 18), "Morvek Instruments"); }

  ViSession vi_ = VI_NULL;
};

// A handler that holds its first call until released (or its deadline).
struct HeldHandler {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  bool released = false;
};

ViStatus _VI_FUNCH holdFirstCall(ViSession, ViEventType, ViEvent, ViAddr handle) {
  auto* held = static_cast<HeldHandler*>(handle);
  std::unique_lock<std::mutex> guard(held->mutex);
  ++held->calls;
  held->changed.notify_all();
  held->changed.wait_for(guard, std::chrono::seconds(30), [&] { return held->released; });
  return VI_SUCCESS;
}

TEST_P(NetworkServiceRequest, AHandlerStillRunningHoldsUpNoQueuedRequest) {
  // Outlives the test: the handler's last call may still be returning.
  static HeldHandler held;
  {
    std::lock_guard<std::mutex> guard(held.mutex);
    held.calls = 0;
    held.released = false;
  }
  ASSERT_EQ(viInstallHandler(vi_, VI_EVENT_SERVICE_REQ, holdFirstCall, &held), VI_SUCCESS);
  ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_QUEUE | VI_HNDLR, VI_NULL), VI_SUCCESS);
  raise(vi_);
  {
    std::unique_lock<std::mutex> guard(held.mutex);
    ASSERT_TRUE(held.changed.wait_for(guard, kDeadline, [] { return held.calls == 1; })) << "no handler call";
  }
  EXPECT_EQ(viWaitOnEvent(vi_, VI_EVENT_SERVICE_REQ, kWaitMs, nullptr, nullptr), VI_SUCCESS);
  endRequest(vi_);
  // The handler still holds its call: the next request reaches the queue all the same.
  raise(vi_);
  auto waited = std::async(std::launch::async, [&] { return viWaitOnEvent(vi_, VI_EVENT_SERVICE_REQ, kWaitMs, nullptr, nullptr); });
  const bool returned = waited.wait_for(kDeadline) == std::future_status::ready;
  {
    std::lock_guard<std::mutex> guard(held.mutex);
    held.released = true;
  }
  held.changed.notify_all();
  EXPECT_TRUE(returned) << "the request waited for the handler";
  EXPECT_EQ(waited.get(), VI_SUCCESS);
  // The handlers still get every request, one call after the other.
  std::unique_lock<std::mutex> guard(held.mutex);
  EXPECT_TRUE(held.changed.wait_for(guard, kDeadline, [] { return held.calls == 2; })) << held.calls << " handler calls";
  guard.unlock();
  viClose(vi_);
}

TEST_P(NetworkServiceRequest, EveryWaiterGetsItsRequestAndAClosedSessionEndsTheWait) {
  ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
  // Two threads wait on one session: one takes the channel's requests, the
  // other hears of them from it. Two requests reach both.
  auto wait = [&] { return viWaitOnEvent(vi_, VI_EVENT_SERVICE_REQ, kWaitMs, nullptr, nullptr); };
  auto first = std::async(std::launch::async, wait);
  auto second = std::async(std::launch::async, wait);
  raise(vi_);
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (first.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready && second.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < until) {
  }
  endRequest(vi_);
  raise(vi_);
  ASSERT_EQ(first.wait_for(kDeadline), std::future_status::ready);
  ASSERT_EQ(second.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(first.get(), VI_SUCCESS);
  EXPECT_EQ(second.get(), VI_SUCCESS);
  endRequest(vi_);

  // A wait on another session blocks on that session's interrupt channel
  // itself, and its session's close ends it.
  ViSession other = open(GetParam().resource);
  ASSERT_EQ(viEnableEvent(other, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
  std::atomic<long> waiter{0};
  auto waiting = std::async(std::launch::async, [&] {
    waiter = simvisa_testing::currentThreadId();
    return viWaitOnEvent(other, VI_EVENT_SERVICE_REQ, kWaitMs, nullptr, nullptr);
  });
  EXPECT_TRUE(simvisa_testing::blockedInPoll(waiter)) << "the wait does not take the requests off the channel itself";
  EXPECT_EQ(viClose(other), VI_SUCCESS);
  ASSERT_EQ(waiting.wait_for(kDeadline), std::future_status::ready) << "the close did not end the wait";
  EXPECT_EQ(waiting.get(), VI_ERROR_INV_OBJECT);
}

INSTANTIATE_TEST_SUITE_P(Routes, NetworkServiceRequest, ::testing::ValuesIn(kRoutes), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
