// Sessions: init with identity check and reset, reset and close, against
// the simulated chassis.
#include <string>

#include "session_fixture.h"
#include "visa_binding.h"

namespace driver_test {
namespace {

// Neither VI_NULL nor a session a test opened, so a test can tell an output left alone from one
// that init set to VI_NULL.
constexpr ViSession kUntouched = 0xABCD;

// Builds on DriverFixture and not on SessionFixture, because these tests open and close sessions
// themselves and count VISA objects around that.
class SessionTest : public DriverFixture {
 protected:
  // A chassis with one module at LA 55 of the given identity.
  static void installModule(std::uint16_t manufacturer, std::uint16_t model) {
    kdsim::ModuleConfig config;
    config.logicalAddress = 55;
    config.slot = 6;
    config.manufacturerId = manufacturer;
    config.modelCode = model;
    kdsim::ChassisConfig chassis;
    chassis.interfaces = {{kdsim::InterfaceKind::Vxi, 0}};
    chassis.modules = {config};
    simvisa::control::installChassis(chassis);
  }
  // Adds no check of its own, so bad arguments reach the driver unchanged.
  static ViStatus init(const char *resource, ViBoolean idQuery, ViBoolean reset, ViSession *vi) { return morvek_init(resource, idQuery, reset, vi); }
};

// Rows with several bad arguments fix the order of the checks: {"", 2, 2} reports parameter 1, and
// {resource, 2, 5} parameter 2. A flag must be exactly 0 or 1; 0xFFFF is refused although it is
// non-zero.
TEST_F(SessionTest, BadArgumentsAreRefusedInOrderBeforeVisa) {
  const struct {
    const char *resource;
    ViBoolean idQuery, reset;
    ViStatus status;
  } cases[] = {
      {"", 1, 1, VI_ERROR_PARAMETER1},
      {nullptr, 1, 1, VI_ERROR_PARAMETER1},
      {"", 2, 2, VI_ERROR_PARAMETER1},
      {"VXI0::55::INSTR", 2, 1, VI_ERROR_PARAMETER2},
      {"VXI0::55::INSTR", 2, 5, VI_ERROR_PARAMETER2},
      {"VXI0::55::INSTR", 0xFFFF, 0, VI_ERROR_PARAMETER2},
      {"VXI0::55::INSTR", 1, 2, VI_ERROR_PARAMETER3},
  };
  const std::size_t objects = simvisa::control::openObjectCount();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.resource == nullptr ? "null" : c.resource);
    ViSession vi = kUntouched;
    EXPECT_EQ(init(c.resource, c.idQuery, c.reset, &vi), c.status);
    // A refused argument leaves the caller's session alone, while a failure after the resource
    // manager is open sets it to VI_NULL.
    EXPECT_EQ(vi, kUntouched);
  }
  // The other three arguments are valid here, so the null session pointer is the only reason for
  // the refusal.
  EXPECT_EQ(init("VXI0::55::INSTR", 1, 1, nullptr), VI_ERROR_PARAMETER4);
  EXPECT_EQ(simvisa::control::openObjectCount(), objects);
  EXPECT_TRUE(received().empty());
}

TEST_F(SessionTest, InitWithResetSendsResetAndCheck) {
  ViSession vi = VI_NULL;
  ASSERT_EQ(init("VXI0::55::INSTR", 1, 1, &vi), VI_SUCCESS);
  EXPECT_NE(vi, VI_NULL);
  // The identity query is on as well but leaves no message: identity is read through VISA
  // attributes. The traffic is just the reset and its error check.
  EXPECT_EQ(received(), (Messages{"*RST", "*ESR?"}));
  // VISA must never end a transfer on its own.
  ViUInt32 timeout = 0;
  // The driver's session number is passed straight to VISA, so it is the VISA session itself.
  EXPECT_EQ(morvek::visa().viGetAttribute(vi, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
  EXPECT_EQ(timeout, VI_TMO_INFINITE);
  EXPECT_EQ(morvek_close(vi), VI_SUCCESS);
}

TEST_F(SessionTest, InitWithoutFlagsSendsNothingButClearsTheDevice) {
  // A pending answer shows whether the device clear happened.
  simvisa::control::module(55).receive("*IDN?", true);
  // Makes sure the answer is pending before init, or the later check that it is gone would prove
  // nothing.
  ASSERT_TRUE(module().pollAnswer());
  // Drops the *IDN? planted above, so that anything left in the list comes from init.
  module().clearReceived();
  ViSession vi = VI_NULL;
  ASSERT_EQ(init("VXI0::55::INSTR", 0, 0, &vi), VI_SUCCESS);
  EXPECT_TRUE(received().empty());
  EXPECT_FALSE(module().pollAnswer());
  morvek_close(vi);
}

// 0x1102 & 0x0FFF = 0x0102 = 258, so a model code with high bits set passes, and so does a
// manufacturer ID with 0xF000 added. 0x0103 differs within the 12 bits and fails. With the query
// off, no identity is refused.
TEST_F(SessionTest, IdentityCheckComparesTheLow12Bits) {
  const struct {
    std::uint16_t manufacturer, model;
    ViBoolean idQuery;
    ViStatus status;
  } cases[] = {
      {MORVEK_MANF_ID, 0x1102, 1, VI_SUCCESS},
      {0xF000 | MORVEK_MANF_ID, 258, 1, VI_SUCCESS},
      {MORVEK_MANF_ID, 0x0103, 1, MORVEK_ERROR_INVALID_MODEL_CODE},
      {0x0FFF, 258, 1, MORVEK_ERROR_INVALID_MANF_ID},
      {0x0FFF, 0x0103, 1, MORVEK_ERROR_INVALID_MANF_ID},  // maker is checked first
      {0x0FFF, 0x0103, 0, VI_SUCCESS},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.manufacturer << "/" << c.model);
    installModule(c.manufacturer, c.model);
    const std::size_t objects = simvisa::control::openObjectCount();
    ViSession vi = kUntouched;
    EXPECT_EQ(init("VXI0::55::INSTR", c.idQuery, 0, &vi), c.status);
    if (c.status == VI_SUCCESS) {
      EXPECT_NE(vi, VI_NULL);
      EXPECT_EQ(morvek_close(vi), VI_SUCCESS);
    } else {
      // By the time the identity is checked the module is already open, so a mismatch has to close
      // it and hand back VI_NULL.
      EXPECT_EQ(vi, VI_NULL);
    }
    // Holds for both outcomes: after success the test closed the session, after a mismatch init
    // did.
    EXPECT_EQ(simvisa::control::openObjectCount(), objects);
  }
}

TEST_F(SessionTest, FailuresAfterOpeningCloseEverything) {
  const std::size_t objects = simvisa::control::openObjectCount();
  // Runs init with the identity query on, so the viGetAttribute failure below can be reached.
  // Clearing the faults at the end keeps one case's fault out of the next.
  const auto expectClosedAndCleared = [&](ViStatus expected, bool reset) {
    ViSession vi = kUntouched;
    EXPECT_EQ(init("VXI0::55::INSTR", 1, reset ? 1 : 0, &vi), expected);
    EXPECT_EQ(vi, VI_NULL);
    EXPECT_EQ(simvisa::control::openObjectCount(), objects);
    simvisa::control::clearFaults();
  };
  {
    SCOPED_TRACE("unknown resource");
    ViSession vi = kUntouched;
    // Only asks for some error, so the exact code VISA gives for an unknown address is not fixed
    // here.
    EXPECT_LT(init("VXI0::77::INSTR", 1, 1, &vi), VI_SUCCESS);
    EXPECT_EQ(vi, VI_NULL);
    EXPECT_EQ(simvisa::control::openObjectCount(), objects);
  }
  {
    SCOPED_TRACE("reset not accepted");
    // The wait for readiness comes before the write, so when it runs out *RST is never sent, as
    // the empty list below shows.
    module().faults().neverAcceptReady = true;
    expectClosedAndCleared(MORVEK_ERROR_NOT_READY, true);
    EXPECT_TRUE(received().empty());
  }
  {
    SCOPED_TRACE("reset reports an error");
    // 32 is 0x20, the command error bit of the standard event status register in IEEE 488.2. The
    // reset itself went through; its *ESR? check is what makes init fail.
    module().faults().answerOverrides["*ESR?"] = "32\n";
    expectClosedAndCleared(MORVEK_ERROR_INSTR_ERROR, true);
    module().faults().answerOverrides.clear();
  }
  const struct {
    const char *operation;
    ViStatus status;
  } visaFailures[] = {{"viSetAttribute", VI_ERROR_NSUP_ATTR}, {"viClear", VI_ERROR_IO}, {"viGetAttribute", VI_ERROR_NSUP_ATTR}};
  for (const auto &failure : visaFailures) {
    SCOPED_TRACE(failure.operation);
    // The 1 makes the first call of that operation fail. Reset is off, so the failure comes from
    // the opening steps and not from an exchange with the module.
    simvisa::control::visaFaults().failOperations = {{failure.operation, failure.status, 1}};
    expectClosedAndCleared(failure.status, false);
  }
  {
    // The resource manager is closed even when the session's close fails,
    // and ends the session with it.
    SCOPED_TRACE("the session's close fails too");
    // Two faults at once show which status wins: the caller gets the viClear error that ended
    // init, and the later viClose error is not reported.
    simvisa::control::visaFaults().failOperations = {{"viClear", VI_ERROR_IO, 1}, {"viClose", VI_ERROR_SYSTEM_ERROR, 1}};
    expectClosedAndCleared(VI_ERROR_IO, false);
  }
  {
    SCOPED_TRACE("resource manager");
    // Fails before anything is open, so the session keeps kUntouched, unlike the unknown resource
    // above, which ends with VI_NULL.
    simvisa::control::visaFaults().failOperations = {{"viOpenDefaultRM", VI_ERROR_SYSTEM_ERROR, 0}};
    ViSession vi = kUntouched;
    EXPECT_EQ(init("VXI0::55::INSTR", 1, 1, &vi), VI_ERROR_SYSTEM_ERROR);
    EXPECT_EQ(vi, kUntouched);
  }
}

TEST_F(SessionTest, LogFailureDuringInitResetClosesTheSession) {
  const auto log = tempDir() / "missing" / "scpi.log";
  // The missing folder makes the log impossible to open, but the request stays in force: the init
  // below fails with the same status when it has traffic to log.
  ASSERT_EQ(morvek_enableDisableSCPILog(0, log.string().c_str()), MORVEK_ERROR_LOG_OPEN);
  const std::size_t objects = simvisa::control::openObjectCount();
  ViSession vi = kUntouched;
  EXPECT_EQ(init("VXI0::55::INSTR", 1, 1, &vi), MORVEK_ERROR_LOG_OPEN);
  EXPECT_EQ(vi, VI_NULL);
  // The reset's exchange is completed before the log's failure ends init.
  EXPECT_EQ(received(), (Messages{"*RST", "*ESR?"}));
  EXPECT_EQ(simvisa::control::openObjectCount(), objects);
}

TEST_F(SessionTest, ResetSendsResetThenCheck) {
  const ViSession vi = open();
  EXPECT_EQ(morvek_reset(vi), VI_SUCCESS);
  EXPECT_EQ(received(), (Messages{"*RST", "*ESR?"}));
  // A zero session is refused before any traffic, so the message count stays at 2.
  EXPECT_EQ(morvek_reset(VI_NULL), VI_ERROR_INV_SESSION);
  EXPECT_EQ(received().size(), 2u);
  morvek_close(vi);
}

TEST_F(SessionTest, CloseRefusesZeroAndASecondClose) {
  EXPECT_EQ(morvek_close(VI_NULL), VI_ERROR_INV_SESSION);
  const ViSession vi = open();
  EXPECT_EQ(morvek_close(vi), VI_SUCCESS);
  // The second close passes a number that is no longer zero but already closed. Only zero gives
  // VI_ERROR_INV_SESSION; a refusal by VISA becomes VI_ERROR_CLOSING_FAILED.
  EXPECT_EQ(morvek_close(vi), VI_ERROR_CLOSING_FAILED);
}

TEST_F(SessionTest, CloseReportsVisaFailureAsClosingFailed) {
  const ViSession vi = open();
  // The caller does not see VISA's own status here: every viClose failure in these tests is
  // reported as VI_ERROR_CLOSING_FAILED.
  simvisa::control::visaFaults().failOperations = {{"viClose", VI_ERROR_SYSTEM_ERROR, 1}};
  EXPECT_EQ(morvek_close(vi), VI_ERROR_CLOSING_FAILED);
  simvisa::control::clearFaults();
  // A failed close leaves the session open and usable, so the caller can close it again.
  EXPECT_EQ(morvek_close(vi), VI_SUCCESS);
}

TEST_F(SessionTest, SessionsKeepNothingOpenOnceClosed) {
  const std::size_t objects = simvisa::control::openObjectCount();
  ViSession first = VI_NULL;
  ViSession second = VI_NULL;
  ASSERT_EQ(init("VXI0::55::INSTR", 1, 0, &first), VI_SUCCESS);
  ASSERT_EQ(init("VXI0::10::INSTR", 1, 0, &second), VI_SUCCESS);
  // Closing one session leaves the other working.
  EXPECT_EQ(morvek_close(first), VI_SUCCESS);
  EXPECT_EQ(morvek_reset(second), VI_SUCCESS);
  EXPECT_EQ(morvek_close(second), VI_SUCCESS);
  EXPECT_EQ(simvisa::control::openObjectCount(), objects);

  // Repeats the full path with identity query and reset, so that even one object lost per cycle
  // would show as 200 in the count below.
  for (int cycle = 0; cycle < 200; ++cycle) {
    ViSession vi = VI_NULL;
    ASSERT_EQ(init("VXI0::55::INSTR", 1, 1, &vi), VI_SUCCESS);
    ASSERT_EQ(morvek_close(vi), VI_SUCCESS);
  }
  EXPECT_EQ(simvisa::control::openObjectCount(), objects);
}

TEST_F(SessionTest, ClosingSessionKeepsTheLog) {
  const auto log = tempDir() / "scpi.log";
  // Logging is switched on while no session exists and outlives the one closed below: it belongs
  // to the driver as a whole, not to a session.
  ASSERT_EQ(morvek_enableDisableSCPILog(0, log.string().c_str()), VI_SUCCESS);
  morvek_close(open());
  EXPECT_TRUE(morvek_logIsOn());
}

}  // namespace
}  // namespace driver_test
