// One-call port write and read through the public header, against the
// simulated KD2700: the chain of exchanges, the status translations and the
// settings a failure leaves behind.
#include "instrument_fixture.h"

namespace instrument_test {
namespace {

using SequenceTest = InstrumentTest;

// Makes the Nth viWrite from now fail, to stop a sequence at a chosen step.
void failNthWrite(unsigned nth) { simvisa::control::visaFaults().failOperations.push_back({"viWrite", VI_ERROR_IO, nth}); }

TEST_F(SequenceTest, WriteSequenceConfiguresWritesAndTriggers) {
  module().mutableState().ports[2].outputRegisterSource = MORVEK_REG_EXT;
  const unsigned triggersBefore = state().trigger.immediateTriggers;

  EXPECT_EQ(morvek_setupAndWriteData(vi, 2, MORVEK_CLOCK_GLOB, MORVEK_POLARITY_INV, 0x96), VI_SUCCESS);
  Messages expected =
      checked({"SOUR:DATA:ENAB 2 ON", "OUT:CLOC:ENAB 2 ON;:OUT:CLOC:SOUR 2 GLOB;:OUT:CLOC:POL 2 INV", "SOUR:DATA:ENAB? 2", "OUT:REG:SOUR 2 IMM", "SOUR:DATA:ENAB? 2"});
  // The data write's own error check, then the trigger after the write.
  for (const char *message : {kEsr, "TRIG:SEQ:IMM", kEsr}) expected.push_back(message);
  EXPECT_EQ(received(), expected);

  const kdsim::PortState &port = portState(2);
  EXPECT_TRUE(port.output);
  EXPECT_TRUE(port.clockEnabled);
  EXPECT_EQ(port.clockSource, MORVEK_CLOCK_GLOB);
  EXPECT_EQ(port.clockPolarity, MORVEK_POLARITY_INV);
  EXPECT_EQ(port.outputRegisterSource, MORVEK_REG_IMM);
  EXPECT_EQ(port.latch, 0x96);
  EXPECT_EQ(state().trigger.immediateTriggers, triggersBefore + 1);
}

TEST_F(SequenceTest, ReadSequenceConfiguresTriggersThenReads) {
  module().setInputPins(5, 0x3E);
  module().mutableState().ports[5].output = true;
  module().mutableState().ports[5].inputRegisterSource = MORVEK_REG_TTLT;
  ViInt16 data = -1;

  EXPECT_EQ(morvek_setupAndReadData(vi, 5, MORVEK_CLOCK_NONE, 7, &data), VI_SUCCESS);
  EXPECT_EQ(data, 0x3E);
  Messages expected = checked({"SOUR:DATA:ENAB 5 OFF", "OUT:CLOC:ENAB 5 OFF;:OUT:CLOC:SOUR 5 NONE", "SOUR:DATA:ENAB? 5", "INP:REG:SOUR 5 IMM", "TRIG:SEQ:IMM"});
  expected.push_back(kEsr);  // the read's error check
  EXPECT_EQ(received(), expected);
  EXPECT_FALSE(portState(5).output);
  EXPECT_EQ(portState(5).inputRegisterSource, MORVEK_REG_IMM);
}

TEST_F(SequenceTest, WriteSequenceTranslatesEachStepsFailure) {
  struct Case {
    const char *what;
    ViInt16 port, clockSource;
    ViBoolean clockPolarity;
    ViInt16 data;
    unsigned failingWrite;  // 0: no VISA fault
    ViStatus expected;
    std::size_t messagesSent;
  };
  const Case cases[] = {
      {"port 7", 7, 0, 0, 1, 0, MORVEK_ERROR_SET_PORT, 0},
      {"clock source 4", 1, 4, 0, 1, 0, MORVEK_ERROR_SET_PORT, 2},
      {"clock polarity 2", 1, 1, 2, 1, 0, MORVEK_ERROR_SET_PORT, 2},
      {"register step fails", 1, 0, 0, 1, 5, MORVEK_ERROR_SET_REGISTER, 4},
      {"data 300", 1, 0, 0, 300, 0, MORVEK_ERROR_OUT_OF_RANGE, 8},
      {"data step transport fails", 1, 0, 0, 1, 9, MORVEK_ERROR_OUT_OF_RANGE, 8},
      // The trigger's own status comes back as it is.
      {"trigger fails", 1, 0, 0, 1, 12, VI_ERROR_IO, 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    simvisa::control::clearFaults();
    if (c.failingWrite != 0) failNthWrite(c.failingWrite);
    forget();
    EXPECT_EQ(morvek_setupAndWriteData(vi, c.port, c.clockSource, c.clockPolarity, c.data), c.expected);
    EXPECT_EQ(received().size(), c.messagesSent);
  }
  simvisa::control::clearFaults();
  EXPECT_EQ(morvek_setupAndWriteData(VI_NULL, 0, 0, 0, 0), MORVEK_ERROR_SET_PORT);
}

TEST_F(SequenceTest, FailedWriteLeavesTheEarlierSettings) {
  module().mutableState().ports[4].outputRegisterSource = MORVEK_REG_GLOB;
  EXPECT_EQ(morvek_setupAndWriteData(vi, 4, MORVEK_CLOCK_TTLT, 1, 300), MORVEK_ERROR_OUT_OF_RANGE);
  EXPECT_TRUE(portState(4).output);
  EXPECT_TRUE(portState(4).clockEnabled);
  EXPECT_EQ(portState(4).clockSource, MORVEK_CLOCK_TTLT);
  EXPECT_EQ(portState(4).outputRegisterSource, MORVEK_REG_IMM);
  EXPECT_TRUE(module().registerAccesses().empty());

  // A refused clock leaves the direction that was sent before it.
  setDirection(3, false);
  EXPECT_EQ(morvek_setupAndWriteData(vi, 3, 9, 0, 1), MORVEK_ERROR_SET_PORT);
  EXPECT_TRUE(portState(3).output);
}

TEST_F(SequenceTest, ReadSequenceTranslatesOnlyTheSetUpSteps) {
  ViInt16 data = -1;
  EXPECT_EQ(morvek_setupAndReadData(vi, 9, 0, 0, &data), MORVEK_ERROR_SET_PORT);
  EXPECT_EQ(morvek_setupAndReadData(vi, 0, 1, 5, &data), MORVEK_ERROR_SET_PORT);
  failNthWrite(5);
  EXPECT_EQ(morvek_setupAndReadData(vi, 0, 0, 0, &data), MORVEK_ERROR_SET_REGISTER);
  simvisa::control::clearFaults();
  EXPECT_EQ(data, -1);

  // A null data pointer is found by the read step, after the set-up and the
  // trigger, and its status comes back unchanged.
  const unsigned triggersBefore = state().trigger.immediateTriggers;
  module().mutableState().ports[1].inputRegisterSource = MORVEK_REG_EXT;
  setDirection(1, true);
  forget();
  EXPECT_EQ(morvek_setupAndReadData(vi, 1, 0, 0, nullptr), VI_ERROR_PARAMETER3);
  EXPECT_FALSE(portState(1).output);
  EXPECT_EQ(portState(1).inputRegisterSource, MORVEK_REG_IMM);
  EXPECT_EQ(state().trigger.immediateTriggers, triggersBefore + 1);
  EXPECT_TRUE(module().registerAccesses().empty());
}

}  // namespace
}  // namespace instrument_test
