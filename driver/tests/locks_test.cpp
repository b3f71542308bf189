// The session lock of every exchange: held from the command to the error
// check (so no other program's exchange can come between), nested with a
// lock the caller holds, and given up on every path out of the call.
#include <functional>
#include <string>
#include <vector>

#include "session_fixture.h"

namespace driver_test {
namespace {

// One driver call in a form the tests can repeat under different conditions; the name marks a
// failure's trace. The session is passed in at run time because the list outlives the fixture of a
// single test.
struct Call {
  const char *name;
  std::function<ViStatus(ViSession)> run;
};

// At namespace scope so that the lambdas can use it without capturing anything. The tests look at
// the calls' status, not at this text.
ViChar response[MORVEK_RESPONSE_BUFFER_SIZE];

// Built on first use and then shared by the tests. An entry has to succeed on a freshly opened
// module and also after the entries before it, since the tests run the list in order on one
// session.
const std::vector<Call> &calls() {
  static const std::vector<Call> all = {
      {"directIO query", [](ViSession vi) { return morvek_directIO(vi, "*IDN?", response); }},
      {"command", [](ViSession vi) { return morvek_setOperComplete(vi); }},
      {"reset", [](ViSession vi) { return morvek_reset(vi); }},
      {"port parameters",
       [](ViSession vi) {
         ViBoolean direction, enable, polarity;
         ViInt16 source;
         return morvek_getPortParameters(vi, 0, &direction, &enable, &source, &polarity);
       }},
      {"port write",
       [](ViSession vi) {
         // The port is made an output first, so that the write has a port it may drive. EXPECT is
         // used because ASSERT cannot stand in a lambda that returns a value.
         EXPECT_EQ(morvek_configPort(vi, 1, MORVEK_OUTPUT, 0, MORVEK_CLOCK_IMM, 0), VI_SUCCESS);
         return morvek_sourceData(vi, 1, 0x3C);
       }},
      {"port read",
       [](ViSession vi) {
         ViInt16 data;
         return morvek_readInstrument(vi, 2, &data);
       }},
      {"error query",
       [](ViSession vi) {
         ViInt32 code;
         return morvek_error_query(vi, &code, response);
       }},
      {"self-test",
       [](ViSession vi) {
         ViInt16 result;
         ViChar message[8];
         return morvek_self_test(vi, &result, message);
       }},
  };
  return all;
}

// Adds a second session to the same module, playing the other program. VISA locks belong to
// sessions, so one thread can hold the lock through vi and be refused through this one.
class LockTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    other = openModule();
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT leaves its hook behind, with references to local
    // variables that are gone. It goes first, before closing the sessions could sleep and call it;
    // the faults go next so that they do not hit the closing calls.
    VirtualTime::onSleep = nullptr;
    simvisa::control::clearFaults();
    morvek_close(other);
    SessionFixture::TearDown();
  }
  // Whether another session of the module could take its lock now (and let
  // it go again).
  ViStatus otherLocks() {
    // Does not wait: a lock held elsewhere comes back at once as VI_ERROR_RSRC_LOCKED. This
    // matters because the probe runs inside the driver's own call, and waiting there would hold up
    // the call that has to release the lock.
    const ViStatus status = viLock(other, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL);
    if (status >= VI_SUCCESS) viUnlock(other);
    return status;
  }
  ViSession other = VI_NULL;
};

// Uses the driver's sleeps between polls as windows into a running call: the hook tries the lock
// from the other session at each one and collects the results.
TEST_F(LockTest, EveryPollOfEveryCallRunsUnderTheSessionsLock) {
  for (const Call &call : calls()) {
    SCOPED_TRACE(call.name);
    std::vector<ViStatus> seen;
    VirtualTime::onSleep = [&](std::uint64_t) { seen.push_back(otherLocks()); };
    EXPECT_EQ(call.run(vi), VI_SUCCESS);
    // The hook refers to this round's vector, so it must be gone before the round ends.
    VirtualTime::onSleep = nullptr;
    // Without a single sleep the comparison below would match two empty lists and prove nothing.
    ASSERT_FALSE(seen.empty());
    // Every probe must have been refused; one moment without the lock in the middle of a call is
    // enough to fail.
    EXPECT_EQ(seen, std::vector<ViStatus>(seen.size(), VI_ERROR_RSRC_LOCKED));
    EXPECT_EQ(otherLocks(), VI_SUCCESS);
  }
}

// The session being opened is not known to the caller until init returns, so init has to take and
// release the lock itself.
TEST_F(LockTest, InitClearsTheModuleUnderTheLock) {
  std::vector<ViStatus> seen;
  VirtualTime::onSleep = [&](std::uint64_t) { seen.push_back(otherLocks()); };
  ViSession reset = VI_NULL;
  ASSERT_EQ(morvek_init("VXI0::55::INSTR", VI_TRUE, VI_TRUE, &reset), VI_SUCCESS);
  VirtualTime::onSleep = nullptr;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen, std::vector<ViStatus>(seen.size(), VI_ERROR_RSRC_LOCKED));
  EXPECT_EQ(otherLocks(), VI_SUCCESS);
  morvek_close(reset);
}

// VISA counts the exclusive locks of a session, so a call's own lock and unlock must bring the
// count back to the caller's one. A surplus unlock would let the other session in during the loop;
// a missing one would show after the final unlock.
TEST_F(LockTest, NestsWithTheCallersLockAndLeavesItHeld) {
  ASSERT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL), VI_SUCCESS);
  for (const Call &call : calls()) {
    SCOPED_TRACE(call.name);
    EXPECT_EQ(call.run(vi), VI_SUCCESS);
    EXPECT_EQ(otherLocks(), VI_ERROR_RSRC_LOCKED);
  }
  // One hold is left, the caller's: the unlock gives the lock up entirely.
  EXPECT_EQ(viUnlock(vi), VI_SUCCESS);
  EXPECT_EQ(otherLocks(), VI_SUCCESS);
}

// A way to make a call fail: inject prepares the fault, run makes the call, and expected is the
// status that shows the intended path was taken.
struct Failure {
  const char *name;
  std::function<void()> inject;
  std::function<ViStatus(ViSession)> run;
  ViStatus expected;
};

TEST_F(LockTest, EveryErrorPathGivesTheLockUp) {
  auto &faults = simvisa::control::visaFaults();
  const Failure failures[] = {
      {"never ready to take a command", [] { kd_test::DriverFixture::module().faults().neverAcceptReady = true; }, [](ViSession vi) { return morvek_reset(vi); },
       MORVEK_ERROR_NOT_READY},
      {"a query never answered", [] {}, [](ViSession vi) { return morvek_directIO(vi, "FOO?", response); }, MORVEK_ERROR_NOT_READY},
      {"an instrument error", [] { kd_test::DriverFixture::module().faults().answerOverrides["*ESR?"] = "32\n"; }, [](ViSession vi) { return morvek_setOperComplete(vi); },
       MORVEK_ERROR_INSTR_ERROR},
      {"an answer out of range", [] { kd_test::DriverFixture::module().faults().answerOverrides["SOUR:DATA:ENAB? 1"] = "7\n"; },
       [](ViSession vi) { return morvek_sourceData(vi, 1, 0x3C); }, MORVEK_ERROR_INVALID_RESPONSE},
      {"a failed write",
       [&] {
         faults.failOperations.push_back({"viWrite", VI_ERROR_IO, 0});
       },
       [](ViSession vi) { return morvek_directIO(vi, "*IDN?", response); }, VI_ERROR_IO},
      {"a short write", [&] { faults.shortWriteBytes = 2; }, [](ViSession vi) { return morvek_setOperComplete(vi); }, MORVEK_ERROR_UNSUCCESSFUL_WRITE},
      {"a failed read",
       [&] {
         faults.failOperations.push_back({"viRead", VI_ERROR_IO, 0});
       },
       [](ViSession vi) { return morvek_directIO(vi, "*IDN?", response); }, VI_ERROR_IO},
      {"a failed data register write",
       [&] {
         // Set directly in the simulator, so that the call gets as far as the register write
         // without a configuration exchange first.
         kd_test::DriverFixture::module().mutableState().ports.at(1).output = true;
         faults.failOperations.push_back({"viOut8", VI_ERROR_BERR, 0});
       },
       [](ViSession vi) { return morvek_sourceData(vi, 1, 0x3C); }, VI_ERROR_BERR},
      {"a failed data register read",
       [&] {
         faults.failOperations.push_back({"viIn16", VI_ERROR_BERR, 1});
       },
       [](ViSession vi) {
         ViInt16 data;
         return morvek_readInstrument(vi, 2, &data);
       },
       VI_ERROR_BERR},
      {"an error query never answered", [] { kd_test::DriverFixture::module().faults().neverAnswerReady = true; },
       [](ViSession vi) {
         ViInt32 code;
         return morvek_error_query(vi, &code, response);
       },
       MORVEK_ERROR_NOT_READY},
  };
  for (const bool callerHoldsALock : {false, true}) {
    for (const Failure &failure : failures) {
      SCOPED_TRACE(std::string(failure.name) + (callerHoldsALock ? ", under the caller's lock" : ""));
      if (callerHoldsALock) {
        ASSERT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL), VI_SUCCESS);
      }
      // Comes after the caller's viLock, so the fault meets the driver's call and not the test's
      // own preparation.
      failure.inject();
      EXPECT_EQ(failure.run(vi), failure.expected);
      // The probe and the exchanges below use the same simulated VISA and module, and would fail
      // on a leftover fault.
      simvisa::control::clearFaults();
      if (callerHoldsALock) {
        EXPECT_EQ(otherLocks(), VI_ERROR_RSRC_LOCKED);
        EXPECT_EQ(viUnlock(vi), VI_SUCCESS);
      }
      EXPECT_EQ(otherLocks(), VI_SUCCESS);
      // The module is left between two exchanges: once its error queue is
      // read, the next exchange works.
      ViInt32 code = 0;
      // Each query takes one entry and code 0 means the queue is empty. A failing query ends the
      // loop too, and the exchange after it then shows the trouble.
      while (morvek_error_query(vi, &code, response) == VI_SUCCESS && code != 0) {
      }
      EXPECT_EQ(morvek_directIO(vi, "*IDN?", response), VI_SUCCESS);
    }
  }
}

// The fault stays in place for three calls, covering a query, a command and a register read.
TEST_F(LockTest, ALockThatCannotBeHadSendsNothing) {
  // Another holder kept it beyond the wait: VISA's time-out, and the module
  // never sees the command.
  simvisa::control::visaFaults().failOperations.push_back({"viLock", VI_ERROR_TMO, 0});
  EXPECT_EQ(morvek_directIO(vi, "*IDN?", response), VI_ERROR_TMO);
  EXPECT_EQ(morvek_setOperComplete(vi), VI_ERROR_TMO);
  ViInt16 data = -1;
  EXPECT_EQ(morvek_readInstrument(vi, 2, &data), VI_ERROR_TMO);
  EXPECT_EQ(data, -1);
  EXPECT_EQ(received(), Messages{});
  // Register reads do not appear among the received messages, so they need a check of their own.
  EXPECT_TRUE(module().registerAccesses().empty());
  // Must come before the probe, whose own viLock would otherwise meet the same fault.
  simvisa::control::clearFaults();
  EXPECT_EQ(otherLocks(), VI_SUCCESS);
}

}  // namespace
}  // namespace driver_test
