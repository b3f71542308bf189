// The schedule of the readiness polls, in virtual time where every Response
// poll and every command written costs time, as a round trip to a served
// module does: polls keep 1 ms apart from start to start, and a command
// gives the module 1 ms before the next poll.
#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "clock.h"
#include "session_fixture.h"
#include "visa_binding.h"

namespace driver_test {
namespace {

// Time passes by the driver's sleeps and by `costUs` for each poll and each
// command the module sees; that cost is charged at the driver's next look
// at the clock, the first moment the driver could notice it.
kdsim::Module &theModule() { return simvisa::control::module(kd_test::kModuleAddress); }

struct CostlyClock {
  static inline std::uint64_t nowUs = 0;
  static inline std::uint64_t costUs = 0;
  static inline std::uint64_t polls = 0;
  static inline std::size_t commands = 0;
  static inline std::vector<std::uint64_t> pollTimes;
  static inline std::vector<std::uint64_t> commandTimes;
  // With a second session to the module, every lock the driver takes costs
  // `costUs` as well; lockTimes holds when each began.
  static inline ViSession lockProbe = VI_NULL;
  static inline bool locked = false;
  static inline std::vector<std::uint64_t> lockTimes;

  static void settle() {
    for (; polls < theModule().responsePolls(); ++polls) {
      pollTimes.push_back(nowUs);
      nowUs += costUs;
    }
    for (; commands < theModule().received().size(); ++commands) {
      commandTimes.push_back(nowUs);
      nowUs += costUs;
    }
    if (lockProbe == VI_NULL) return;
    // Through the driver's own binding: a Windows test program reaches the
    // VISA library only through it.
    const ViStatus probed = morvek::visa().viLock(lockProbe, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL);
    if (probed >= VI_SUCCESS) morvek::visa().viUnlock(lockProbe);
    const bool lockedNow = probed == VI_ERROR_RSRC_LOCKED;
    if (lockedNow && !locked) {
      lockTimes.push_back(nowUs);
      nowUs += costUs;
    }
    locked = lockedNow;
  }
  static std::uint64_t nowSeconds() {
    settle();
    return 1'700'000'000ULL + nowUs / 1'000'000;
  }
  static void sleepMilliseconds(std::uint32_t ms) {
    settle();
    nowUs += ms * 1000ULL;
  }
  static std::uint64_t monotonicMicroseconds() {
    settle();
    return nowUs;
  }
  static void sleepUntil(std::uint64_t deadline) {
    settle();
    nowUs = std::max(nowUs, deadline);
  }

  static void install(std::uint64_t cost) {
    // Part-way into a second, as a real clock would be.
    nowUs = 5'300'000;
    costUs = cost;
    polls = theModule().responsePolls();
    commands = theModule().received().size();
    pollTimes.clear();
    commandTimes.clear();
    lockProbe = VI_NULL;
    locked = false;
    lockTimes.clear();
    morvek::setClock({&nowSeconds, &sleepMilliseconds, &monotonicMicroseconds, &sleepUntil});
  }
};

// Every poll after the first comes one interval after the poll before it or
// after the latest command written between the two, whichever is later.
void expectOnSchedule(const std::vector<std::uint64_t> &polls, const std::vector<std::uint64_t> &commands) {
  for (std::size_t i = 1; i < polls.size(); ++i) {
    SCOPED_TRACE(i);
    std::uint64_t after = polls[i - 1];
    for (const std::uint64_t command : commands) {
      if (command > polls[i - 1] && command < polls[i]) after = std::max(after, command);
    }
    EXPECT_EQ(polls[i], after + 1000);
  }
}

class PollScheduleTest : public SessionFixture {
 protected:
  void TearDown() override {
    CostlyClock::lockProbe = VI_NULL;
    SessionFixture::TearDown();
  }
};

// Costs from none (in-process) to most of an interval (a slow network).
constexpr std::uint64_t kCostsUs[] = {0, 120, 450, 900};

TEST_F(PollScheduleTest, PollsComeOneIntervalAfterThePreviousPollOrTheCommand) {
  for (const std::uint64_t cost : kCostsUs) {
    SCOPED_TRACE(cost);
    CostlyClock::install(cost);
    ViChar answer[MORVEK_RESPONSE_BUFFER_SIZE];
    // Back to back, as a program calls the driver: two queries, a command.
    ASSERT_EQ(morvek_directIO(vi, "*IDN?", answer), VI_SUCCESS);
    ASSERT_EQ(morvek_directIO(vi, "*IDN?", answer), VI_SUCCESS);
    ASSERT_EQ(morvek_setOperComplete(vi), VI_SUCCESS);
    CostlyClock::settle();
    const auto &polls = CostlyClock::pollTimes;
    const auto &commands = CostlyClock::commandTimes;
    ASSERT_EQ(polls.size(), 11u);
    ASSERT_EQ(commands.size(), 6u);
    // The first of the thread waits a whole interval from its start.
    EXPECT_EQ(polls[0], 5'301'000u);
    expectOnSchedule(polls, commands);
    for (const std::uint64_t command : commands) {
      const auto next = std::upper_bound(polls.begin(), polls.end(), command);
      if (next != polls.end()) {
        EXPECT_GE(*next, command + 1000);
      }
    }
    module().clearReceived();
  }
}

TEST_F(PollScheduleTest, TheLimitLastsTenSecondsOfPollsWhateverEachPollCosts) {
  module().faults().neverAcceptReady = true;
  for (const std::uint64_t cost : kCostsUs) {
    SCOPED_TRACE(cost);
    // On a whole second, so that the limit is exactly 10 s.
    CostlyClock::install(cost);
    CostlyClock::nowUs = 6'000'000;
    const std::uint64_t pollsBefore = module().responsePolls();
    // On a thread with no poll before, which a virtual clock set back would
    // make due at once.
    std::thread([&] { EXPECT_EQ(morvek_reset(vi), MORVEK_ERROR_NOT_READY); }).join();
    // One poll per millisecond, the one at the limit is not made.
    EXPECT_EQ(module().responsePolls() - pollsBefore, 9'999u);
    EXPECT_EQ(CostlyClock::nowUs, 16'000'000u);
    EXPECT_TRUE(received().empty());
  }
}

// A lock that is a round trip of its own is taken shortly before the
// exchange's first poll, not a whole interval before it: the module is free
// for other programs meanwhile. It is held before that poll, and the polls
// keep their schedule.
TEST_F(PollScheduleTest, ACostlyLockIsTakenShortlyBeforeTheFirstPoll) {
  // What the driver adds to a lock's last cost.
  constexpr std::uint64_t kLockMarginUs = 100;
  const ViSession probe = openModule();
  for (const std::uint64_t cost : {120, 300}) {
    SCOPED_TRACE(cost);
    // A thread of its own starts with no lock cost known and no poll due.
    std::thread caller([&] {
      CostlyClock::install(cost);
      CostlyClock::lockProbe = probe;
      ViChar answer[MORVEK_RESPONSE_BUFFER_SIZE];
      ViInt16 port = 0;
      // The first lock is taken at once, and its cost is learnt.
      ASSERT_EQ(morvek_setOperComplete(vi), VI_SUCCESS);
      CostlyClock::settle();
      CostlyClock::pollTimes.clear();
      CostlyClock::commandTimes.clear();
      CostlyClock::lockTimes.clear();
      ASSERT_EQ(morvek_directIO(vi, "*IDN?", answer), VI_SUCCESS);
      ASSERT_EQ(morvek_setOperComplete(vi), VI_SUCCESS);
      ASSERT_EQ(morvek_readInstrument(vi, 0, &port), VI_SUCCESS);
      CostlyClock::settle();
    });
    caller.join();
    const auto &polls = CostlyClock::pollTimes;
    const auto &locks = CostlyClock::lockTimes;
    EXPECT_EQ(locks.size(), 3u);
    ASSERT_EQ(polls.size(), 9u);
    for (const std::uint64_t lock : locks) {
      const auto firstPoll = std::upper_bound(polls.begin(), polls.end(), lock);
      ASSERT_NE(firstPoll, polls.end());
      EXPECT_GE(*firstPoll, lock + cost);
      EXPECT_LE(*firstPoll, lock + cost + kLockMarginUs);
    }
    expectOnSchedule(polls, CostlyClock::commandTimes);
    module().clearReceived();
  }
  morvek_close(probe);
}

// A slow module (its accept and answer times, on the chassis clock, here the
// driver's virtual time): the driver waits for it by its polls and succeeds;
// each wait for an answer takes one poll per millisecond of latency more.
TEST(SlowModuleTest, TheDriverSucceedsAndPollsOncePerMillisecondOfLatency) {
  struct Case {
    std::uint32_t acceptUs, answerUs;
  };
  const Case cases[] = {{0, 0}, {3000, 0}, {0, 5000}, {2500, 4000}};
  std::uint64_t fastPolls = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.acceptUs << "/" << c.answerUs);
    kdsim::ChassisConfig chassis = kdsim::defaultChassis();
    for (kdsim::ModuleConfig &m : chassis.modules) {
      if (m.logicalAddress != kd_test::kModuleAddress) continue;
      m.acceptTimeUs = c.acceptUs;
      m.answerTimeUs = c.answerUs;
    }
    simvisa::control::installChassis(chassis);
    VirtualTime::install();
    simvisa::control::setChassisClock([] { return VirtualTime::monotonicMicroseconds(); });
    ViSession vi = VI_NULL;
    ASSERT_EQ(morvek_init("VXI0::55::INSTR", VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
    const std::uint64_t before = theModule().responsePolls();
    ViChar answer[MORVEK_RESPONSE_BUFFER_SIZE];
    // A query and its *ESR? check: two answers waited for, and a command
    // written while the module may still run the one before.
    ASSERT_EQ(morvek_directIO(vi, "*IDN?", answer), VI_SUCCESS);
    EXPECT_STREQ(answer, "Morvek Instruments,KD2700,KD27-000055,A.02.04");
    ASSERT_EQ(morvek_setOperComplete(vi), VI_SUCCESS);
    const std::uint64_t polls = theModule().responsePolls() - before;
    morvek_close(vi);
    simvisa::control::setChassisClock({});
    VirtualTime::restore();
    if (c.acceptUs == 0 && c.answerUs == 0) {
      fastPolls = polls;
      continue;
    }
    // Polls come 1 ms apart, the first 1 ms after a command. Each of the
    // three answers (*IDN?, two *ESR?) is ready (accept + answer) after its
    // command, and the *ESR? written right after *OPC waits out *OPC's accept
    // time: one poll per millisecond of each wait but the first.
    const auto ms = [](std::uint32_t us) -> std::uint64_t { return (us + 999) / 1000; };
    const std::uint64_t extra = 3 * (ms(c.acceptUs + c.answerUs) - 1) + (c.acceptUs > 0 ? ms(c.acceptUs) - 1 : 0);
    EXPECT_EQ(polls, fastPolls + extra);
  }
  simvisa::control::restoreDefaultChassis();
}

}  // namespace
}  // namespace driver_test
