// The word-serial transport: readiness waits in virtual time, writes, reads
// and the "*ESR?" error check, against the simulated KD2700.
#include <algorithm>
#include <cstring>
#include <string>

#include "session_fixture.h"

namespace driver_test {
namespace {

constexpr std::uint64_t kLimitMs = 10'000;

using TransportTest = SessionFixture;

TEST_F(TransportTest, ArgumentsAreRefusedBeforeTheModuleIsTouched) {
  morvek::Response buffer{};
  EXPECT_EQ(morvek_sendWSCmd(vi, "", 0), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_sendWSCmd(vi, nullptr, 4), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_sendWSCmd(vi, "*RST", 0), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_sendWSCmd(VI_NULL, "*RST", 4), VI_ERROR_INV_SESSION);
  EXPECT_EQ(morvek_readInstrBuff(VI_NULL, buffer.data(), kResponseCount), VI_ERROR_INV_SESSION);
  EXPECT_EQ(morvek_checkInstrError(VI_NULL), VI_ERROR_INV_SESSION);
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(module().responsePolls(), 0u);
  EXPECT_EQ(elapsedMs(), 0u);
}

TEST_F(TransportTest, ReadinessWaitWithoutSessionEndsAtOnceWithVisasRefusal) {
  // No session check of its own: VISA refuses the register read of session 0.
  ViInt16 ready = 7;
  EXPECT_EQ(morvek_isWSReady(VI_NULL, kWriteReadyMask, &ready), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(ready, 0);
  EXPECT_EQ(elapsedMs(), 1u);
}

TEST_F(TransportTest, RegisterReadFailureEndsTheWaitOnlyWhenWaitingCannotHelp) {
  const struct {
    ViStatus registerRead;
    ViStatus transfer;  // of the send and of the read
    std::uint64_t waitedMs;
  } cases[] = {
      // A session VISA does not know, no VISA library, memory that ran out,
      // an interface without the access: no wait mends that.
      {VI_ERROR_INV_OBJECT, VI_ERROR_INV_OBJECT, 1},
      {VI_ERROR_LIBRARY_NFOUND, VI_ERROR_LIBRARY_NFOUND, 1},
      {VI_ERROR_ALLOC, VI_ERROR_ALLOC, 1},
      {VI_ERROR_SYSTEM_ERROR, VI_ERROR_SYSTEM_ERROR, 1},
      {VI_ERROR_NSUP_OPER, VI_ERROR_NSUP_OPER, 1},
      {VI_ERROR_CONN_LOST, VI_ERROR_CONN_LOST, 1},
      // A bus error, an I/O error or time-out, a busy or locked interface
      // may pass: the module is not ready until the limit.
      {VI_ERROR_BERR, MORVEK_ERROR_NOT_READY, kLimitMs},
      {VI_ERROR_IO, MORVEK_ERROR_NOT_READY, kLimitMs},
      {VI_ERROR_TMO, MORVEK_ERROR_NOT_READY, kLimitMs},
      {VI_ERROR_RSRC_BUSY, MORVEK_ERROR_NOT_READY, kLimitMs},
      {VI_ERROR_RSRC_LOCKED, MORVEK_ERROR_NOT_READY, kLimitMs},
  };
  auto &faults = simvisa::control::visaFaults().failOperations;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.registerRead);
    faults = {{"viIn16", c.registerRead, 0}};
    VirtualTime::milliseconds = 0;
    EXPECT_EQ(morvek_sendWSCmd(vi, "*IDN?", 5), c.transfer);
    EXPECT_EQ(elapsedMs(), c.waitedMs);
    EXPECT_TRUE(received().empty());

    faults.clear();
    ASSERT_EQ(morvek_sendWSCmd(vi, "*IDN?", 5), VI_SUCCESS);
    faults = {{"viIn16", c.registerRead, 0}};
    VirtualTime::milliseconds = 0;
    morvek::Response answer{};
    EXPECT_EQ(morvek_readInstrBuff(vi, answer.data(), kResponseCount), c.transfer);
    EXPECT_EQ(elapsedMs(), c.waitedMs);
    faults.clear();
    module().deviceClear();
    module().clearReceived();
  }
}

// Memory that runs out while a register is read ends the call at once with
// VISA's status, not ten seconds later as "not ready".
TEST_F(TransportTest, OutOfMemoryInARegisterReadEndsTheCallAtOnce) {
  simvisa::control::visaFaults().failOperations = {{"viIn16", VI_ERROR_ALLOC, 0}};
  ViChar response[MORVEK_RESPONSE_BUFFER_SIZE];
  EXPECT_EQ(morvek_directIO(vi, "STAT:OPER:ENAB?", response), VI_ERROR_ALLOC);
  EXPECT_EQ(elapsedMs(), 1u);
  ViSession other = VI_NULL;
  EXPECT_EQ(morvek_init("VXI0::10::INSTR", VI_TRUE, VI_TRUE, &other), VI_ERROR_ALLOC);
  EXPECT_EQ(other, VI_NULL);
  EXPECT_EQ(elapsedMs(), 2u);
  EXPECT_TRUE(received().empty());
}

TEST_F(TransportTest, SendGivesUpAfterTenSecondsWithoutWriting) {
  module().faults().neverAcceptReady = true;
  EXPECT_EQ(morvek_reset(vi), MORVEK_ERROR_NOT_READY);
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(elapsedMs(), kLimitMs);
  // One poll per millisecond, the one at the limit is not made.
  EXPECT_EQ(module().responsePolls(), kLimitMs - 1);

  // The session stays usable.
  module().faults().neverAcceptReady = false;
  EXPECT_EQ(morvek_reset(vi), VI_SUCCESS);
  EXPECT_EQ(received(), (Messages{"*RST", "*ESR?"}));
}

TEST_F(TransportTest, LimitCountsWholeSecondsOfTheClock) {
  // Started part-way into a second, the wait ends when the tenth whole
  // second begins: between 9 and 10 seconds.
  module().faults().neverAcceptReady = true;
  for (std::uint64_t phase : {0u, 600u, 999u}) {
    SCOPED_TRACE(phase);
    VirtualTime::milliseconds = phase;
    EXPECT_EQ(morvek_reset(vi), MORVEK_ERROR_NOT_READY);
    EXPECT_EQ(elapsedMs() - phase, kLimitMs - phase);
  }
}

TEST_F(TransportTest, ModuleThatBecomesReadyAfterSomePollsIsWaitedFor) {
  for (unsigned notReady : {1u, 25u, 9000u}) {
    SCOPED_TRACE(notReady);
    module().clearReceived();
    VirtualTime::milliseconds = 0;
    const std::uint64_t pollsBefore = module().responsePolls();
    module().faults().notReadyPolls = notReady;
    EXPECT_EQ(morvek_reset(vi), VI_SUCCESS);
    EXPECT_EQ(received(), (Messages{"*RST", "*ESR?"}));
    // The not-ready polls, then one each for "*RST", "*ESR?" and its answer.
    EXPECT_EQ(module().responsePolls() - pollsBefore, notReady + 3);
    EXPECT_EQ(elapsedMs(), notReady + 3);
  }
}

TEST_F(TransportTest, ErrLowMeansNotReadyInBothDirections) {
  module().faults().errLow = true;
  EXPECT_EQ(morvek_reset(vi), MORVEK_ERROR_NOT_READY);
  EXPECT_TRUE(received().empty());

  ViInt16 ready = 1;
  EXPECT_EQ(morvek_isWSReady(vi, kReadReadyMask, &ready), VI_SUCCESS);
  EXPECT_EQ(ready, 0);
}

TEST_F(TransportTest, IdlePatternEndsEachReadinessWaitAfterOnePoll) {
  // Nothing to send: the register shows the idle pattern.
  ViInt16 ready = 1;
  EXPECT_EQ(morvek_isWSReady(vi, kReadReadyMask, &ready), VI_SUCCESS);
  EXPECT_EQ(ready, 0);
  EXPECT_EQ(elapsedMs(), 1u);
  // The same pattern means ready to accept a command.
  EXPECT_EQ(morvek_isWSReady(vi, kWriteReadyMask, &ready), VI_SUCCESS);
  EXPECT_EQ(ready, 1);
}

TEST_F(TransportTest, ReadOfAnAnswerThatNeverComesEndsAfterTenSeconds) {
  module().faults().neverAnswerReady = true;
  ViChar response[MORVEK_RESPONSE_BUFFER_SIZE] = "stale";
  EXPECT_EQ(morvek_directIO(vi, "*IDN?", response), MORVEK_ERROR_NOT_READY);
  EXPECT_EQ(received(), Messages{"*IDN?"});
  EXPECT_STREQ(response, "");
  // The idle pattern returns every wait at once; the outer loop ends it.
  EXPECT_GE(elapsedMs(), kLimitMs - 1000);
  EXPECT_LE(elapsedMs(), kLimitMs + 1);
}

TEST_F(TransportTest, ReadCanLastUpToTwoLimitsWhenTheIdlePatternEndsLate) {
  module().faults().neverAnswerReady = true;
  // Shortly before the outer limit the module leaves the idle pattern
  // without raising DOR; the last readiness wait then runs its own limit.
  VirtualTime::onSleep = [](std::uint64_t now) {
    if (now == 9'500) module().faults().errLow = true;
  };
  morvek::Response buffer{};
  ASSERT_EQ(morvek_sendWSCmd(vi, "*IDN?", 5), VI_SUCCESS);
  const std::uint64_t start = elapsedMs();
  EXPECT_EQ(morvek_readInstrBuff(vi, buffer.data(), kResponseCount), MORVEK_ERROR_NOT_READY);
  EXPECT_GT(elapsedMs() - start, 18'000u);
  EXPECT_LE(elapsedMs() - start, 20'000u);
}

TEST_F(TransportTest, EventStatusErrorBitsBecomeInstrumentError) {
  const struct {
    const char *answer;
    ViStatus status;
  } cases[] = {
      {"4\n", MORVEK_ERROR_INSTR_ERROR},
      {"16\n", MORVEK_ERROR_INSTR_ERROR},
      {"32\n", MORVEK_ERROR_INSTR_ERROR},
      {"+36\n", MORVEK_ERROR_INSTR_ERROR},
      {"300\n", MORVEK_ERROR_INSTR_ERROR},  // low 8 bits 0x2C
      {"0\n", VI_SUCCESS},
      {"1\n", VI_SUCCESS},
      {"8\n", VI_SUCCESS},
      {"128\n", VI_SUCCESS},
      {"OK\n", VI_SUCCESS},
      {"256\n", VI_SUCCESS},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer);
    module().clearReceived();
    module().faults().answerOverrides["*ESR?"] = c.answer;
    EXPECT_EQ(morvek_checkInstrError(vi), c.status);
    EXPECT_EQ(received(), Messages{"*ESR?"});
  }
}

TEST_F(TransportTest, RealModuleErrorIsReportedByTheCheck) {
  EXPECT_EQ(morvek_directIO(vi, "BOGUS:HEADER", nullptr), VI_ERROR_PARAMETER3);
  ViChar response[MORVEK_RESPONSE_BUFFER_SIZE];
  EXPECT_EQ(morvek_directIO(vi, "BOGUS:HEADER", response), MORVEK_ERROR_INSTR_ERROR);
  EXPECT_EQ(received(), (Messages{"BOGUS:HEADER", "*ESR?"}));
  // Reading the register cleared it.
  EXPECT_EQ(morvek_checkInstrError(vi), VI_SUCCESS);
}

TEST_F(TransportTest, AnswerIsTerminatedAfterTheBytesReceived) {
  for (std::size_t length : {std::size_t{1024}, std::size_t{1500}, std::size_t{3}}) {
    SCOPED_TRACE(length);
    module().faults().answerOverrides["*IDN?"] = std::string(length, 'A');
    ASSERT_EQ(morvek_sendWSCmd(vi, "*IDN?", 5), VI_SUCCESS);
    ViChar buffer[MORVEK_RESPONSE_BUFFER_SIZE + 8];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(morvek_readInstrBuff(vi, buffer, kResponseCount), VI_SUCCESS);
    const std::size_t stored = std::min<std::size_t>(length, kResponseCount);
    EXPECT_EQ(std::strlen(buffer), stored);
    EXPECT_EQ(buffer[kResponseCount + 1], '#');  // nothing past the terminator's place
    module().clearReceived();
    module().deviceClear();  // drops what the longest answer left unread
  }
}

TEST_F(TransportTest, ShortWriteIsAnErrorAndIsNotLogged) {
  const auto log = tempDir() / "log.txt";
  ASSERT_EQ(morvek_enableDisableSCPILog(0, log.string().c_str()), VI_SUCCESS);
  simvisa::control::visaFaults().shortWriteBytes = 2;
  EXPECT_EQ(morvek_reset(vi), MORVEK_ERROR_UNSUCCESSFUL_WRITE);
  EXPECT_EQ(fileText(log), "");
}

TEST_F(TransportTest, VisaFailuresArePassedOnOrCountAsNotReady) {
  const auto log = tempDir() / "log.txt";
  ASSERT_EQ(morvek_enableDisableSCPILog(0, log.string().c_str()), VI_SUCCESS);
  auto &faults = simvisa::control::visaFaults().failOperations;

  faults = {{"viWrite", VI_ERROR_IO, 0}};
  EXPECT_EQ(morvek_reset(vi), VI_ERROR_IO);
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(fileText(log), "");

  faults = {{"viRead", VI_ERROR_CONN_LOST, 0}};
  ViChar response[MORVEK_RESPONSE_BUFFER_SIZE];
  EXPECT_EQ(morvek_directIO(vi, "*IDN?", response), VI_ERROR_CONN_LOST);
  EXPECT_EQ(received(), Messages{"*IDN?"});

  // Register reads that fail are polls that found the module not ready.
  module().deviceClear();
  module().clearReceived();
  VirtualTime::milliseconds = 0;
  faults = {{"viIn16", VI_ERROR_BERR, 0}};
  EXPECT_EQ(morvek_reset(vi), MORVEK_ERROR_NOT_READY);
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(elapsedMs(), kLimitMs);
}

TEST_F(TransportTest, OnePollInRealTime) {
  morvek::setClock(morvek::realClock());
  ViInt16 ready = 0;
  EXPECT_EQ(morvek_isWSReady(vi, kWriteReadyMask, &ready), VI_SUCCESS);
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(morvek_directIO(vi, "*RST", std::array<ViChar, 1025>{}.data()), VI_SUCCESS);
  EXPECT_EQ(received(), (Messages{"*RST", "*ESR?"}));
}

}  // namespace
}  // namespace driver_test
