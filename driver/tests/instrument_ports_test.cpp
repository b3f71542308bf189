// Port settings and port data through the public header, against the
// simulated KD2700.
#include <cstdint>

#include "instrument_fixture.h"

namespace instrument_test {
namespace {

using PortTest = InstrumentTest;

// One accepted call and the two messages it must produce. The clock enable, source and polarity
// share the second message, so the module gets them together.
struct ConfigPortCase {
  ViInt16 port;
  ViBoolean direction, clockEnable;
  ViInt16 clockSource;
  ViBoolean clockPolarity;
  const char *directionCommand;
  const char *clockCommand;
};

TEST_F(PortTest, ConfigPortSendsDirectionThenOneClockCommand) {
  // In the first row direction 1 becomes ON, source 1 becomes TTLT and polarity 1 becomes INV,
  // each after port number 2. The third row ends at the source because NONE has no polarity part.
  const ConfigPortCase cases[] = {
      {2, 1, 1, 1, 1, "SOUR:DATA:ENAB 2 ON", "OUT:CLOC:ENAB 2 ON;:OUT:CLOC:SOUR 2 TTLT;:OUT:CLOC:POL 2 INV"},
      {5, 1, 0, 2, 0, "SOUR:DATA:ENAB 5 ON", "OUT:CLOC:ENAB 5 OFF;:OUT:CLOC:SOUR 5 GLOB;:OUT:CLOC:POL 5 NORM"},
      {0, 0, 0, 3, 0, "SOUR:DATA:ENAB 0 OFF", "OUT:CLOC:ENAB 0 OFF;:OUT:CLOC:SOUR 0 NONE"},
      // Polarity is neither checked nor sent for IMM and NONE.
      {3, 0, 1, 0, 7, "SOUR:DATA:ENAB 3 OFF", "OUT:CLOC:ENAB 3 ON;:OUT:CLOC:SOUR 3 IMM"},
      {4, 1, 1, 3, 0xFFFF, "SOUR:DATA:ENAB 4 ON", "OUT:CLOC:ENAB 4 ON;:OUT:CLOC:SOUR 4 NONE"},
  };
  for (const ConfigPortCase &c : cases) {
    SCOPED_TRACE(c.clockCommand);
    forget();
    EXPECT_EQ(morvek_configPort(vi, c.port, c.direction, c.clockEnable, c.clockSource, c.clockPolarity), VI_SUCCESS);
    EXPECT_EQ(received(), checked({c.directionCommand, c.clockCommand}));
  }
}

// One refused call. The status number counts the session as parameter 1, so a bad port gives
// VI_ERROR_PARAMETER2 and a bad clock polarity VI_ERROR_PARAMETER6.
struct RefusedConfigPortCase {
  ViInt16 port;
  ViBoolean direction, clockEnable;
  ViInt16 clockSource;
  ViBoolean clockPolarity;
  ViStatus status;
  bool directionApplied;  // the direction command goes out before the clock checks
};

TEST_F(PortTest, ConfigPortRefusesBadArgumentsInOrder) {
  // The rows with 0x8000 and 0xFFFF show that a ViBoolean other than 0 and 1 is refused rather
  // than taken as true. Polarity is tested with sources 1 and 2, since the other two sources
  // ignore it.
  const RefusedConfigPortCase cases[] = {
      {6, 1, 0, 0, 0, VI_ERROR_PARAMETER2, false},      {-1, 1, 0, 0, 0, VI_ERROR_PARAMETER2, false}, {1, 2, 0, 0, 0, VI_ERROR_PARAMETER3, false},
      {1, 0x8000, 0, 0, 0, VI_ERROR_PARAMETER3, false}, {1, 1, 2, 0, 0, VI_ERROR_PARAMETER4, true},   {1, 1, 0, 4, 0, VI_ERROR_PARAMETER5, true},
      {1, 1, 0, -1, 0, VI_ERROR_PARAMETER5, true},      {1, 1, 0, 1, 2, VI_ERROR_PARAMETER6, true},   {1, 1, 0, 2, 0xFFFF, VI_ERROR_PARAMETER6, true},
  };
  for (const RefusedConfigPortCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " status " << std::hex << c.status);
    // Port 1 goes back to input before each row. Without this, the output state left by an earlier
    // row would hide whether the current call applied the direction.
    setDirection(1, false);
    forget();
    EXPECT_EQ(morvek_configPort(vi, c.port, c.direction, c.clockEnable, c.clockSource, c.clockPolarity), c.status);
    EXPECT_EQ(received(), c.directionApplied ? checked({"SOUR:DATA:ENAB 1 ON"}) : Messages{});
    // Rows with a bad port also look at port 1, which must still be an input.
    EXPECT_EQ(portState(1).output, c.directionApplied);
  }
  EXPECT_EQ(morvek_configPort(VI_NULL, 0, 0, 0, 0, 0), VI_ERROR_INV_SESSION);
}

TEST_F(PortTest, EverySettingRoundTripsThroughTheModule) {
  // The loops make 4 * 2 * 2 * 2 = 32 combinations, spread over the six ports by the remainder.
  // Port 0 gets combinations 0, 6, 12 and so on, so later settings must replace those an earlier
  // combination left on the same port.
  int combination = 0;
  for (ViInt16 clockSource = 0; clockSource <= 3; ++clockSource)
    for (ViBoolean clockPolarity = 0; clockPolarity <= 1; ++clockPolarity)
      for (ViBoolean direction = 0; direction <= 1; ++direction)
        for (ViBoolean clockEnable = 0; clockEnable <= 1; ++clockEnable) {
          const ViInt16 port = static_cast<ViInt16>(combination++ % 6);
          SCOPED_TRACE(testing::Message() << "port " << port << " source " << clockSource << " polarity " << clockPolarity << " direction " << direction << " enable "
                                          << clockEnable);
          // Sources 1 and 2, TTLT and GLOB, are the ones that take a polarity.
          const bool hasPolarity = clockSource == 1 || clockSource == 2;
          ASSERT_EQ(morvek_configPort(vi, port, direction, clockEnable, clockSource, clockPolarity), VI_SUCCESS);
          const kdsim::PortState &s = portState(port);
          EXPECT_EQ(s.output, direction == 1);
          EXPECT_EQ(s.clockEnabled, clockEnable == 1);
          EXPECT_EQ(s.clockSource, clockSource);
          // For IMM and NONE no polarity is sent, so the module's value may come from an earlier
          // combination and is not compared.
          if (hasPolarity) {
            EXPECT_EQ(s.clockPolarity, clockPolarity);
          }

          // Preset to values no table produces, to see what is written.
          ViBoolean gotDirection = 77, gotEnable = 77, gotPolarity = 77;
          ViInt16 gotSource = 77;
          ASSERT_EQ(morvek_getPortParameters(vi, port, &gotDirection, &gotEnable, &gotSource, &gotPolarity), VI_SUCCESS);
          EXPECT_EQ(gotDirection, direction);
          EXPECT_EQ(gotEnable, clockEnable);
          EXPECT_EQ(gotSource, clockSource);
          // Without a polarity the output must stay at its preset 77, because the function neither
          // queries nor writes it.
          EXPECT_EQ(gotPolarity, hasPolarity ? clockPolarity : 77);
        }
}

TEST_F(PortTest, GetPortParametersSendsQueriesInOrder) {
  ViBoolean direction, enable, polarity;
  ViInt16 source;
  // Source 2 takes a polarity; with IMM or NONE the fourth query below would not be sent.
  ASSERT_EQ(morvek_configPort(vi, 4, 1, 1, 2, 1), VI_SUCCESS);
  forget();
  EXPECT_EQ(morvek_getPortParameters(vi, 4, &direction, &enable, &source, &polarity), VI_SUCCESS);
  EXPECT_EQ(received(), checked({"SOUR:DATA:ENAB? 4", "OUT:CLOC:ENAB? 4", "OUT:CLOC:SOUR? 4", "OUT:CLOC:POL? 4"}));
}

TEST_F(PortTest, GetPortParametersChecksPointersWhenTheyAreNeeded) {
  ViBoolean direction = 9, enable = 9;
  ViInt16 source = 9;
  // The polarity pointer is null in all five calls, yet none reports it: whether it is needed is
  // not known until the module has answered with the clock source.
  EXPECT_EQ(morvek_getPortParameters(vi, 6, &direction, &enable, &source, nullptr), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_getPortParameters(vi, 0, nullptr, &enable, &source, nullptr), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_getPortParameters(vi, 0, &direction, nullptr, &source, nullptr), VI_ERROR_PARAMETER4);
  EXPECT_EQ(morvek_getPortParameters(vi, 0, &direction, &enable, nullptr, nullptr), VI_ERROR_PARAMETER5);
  EXPECT_EQ(morvek_getPortParameters(VI_NULL, 0, &direction, &enable, &source, nullptr), VI_ERROR_INV_SESSION);
  EXPECT_EQ(received(), Messages{});

  // IMM and NONE need no polarity pointer.
  for (ViInt16 clockSource : {ViInt16{0}, ViInt16{3}}) {
    ASSERT_EQ(morvek_configPort(vi, 2, 1, 0, clockSource, 0), VI_SUCCESS);
    EXPECT_EQ(morvek_getPortParameters(vi, 2, &direction, &enable, &source, nullptr), VI_SUCCESS);
    EXPECT_EQ(source, clockSource);
  }

  // TTLT and GLOB do: the first three outputs are written before the refusal.
  for (ViInt16 clockSource : {ViInt16{1}, ViInt16{2}}) {
    ASSERT_EQ(morvek_configPort(vi, 2, 1, 1, clockSource, 0), VI_SUCCESS);
    // 9 differs from every value expected below, so the comparisons show that these outputs were
    // written before the refusal.
    direction = enable = 9;
    source = 9;
    forget();
    EXPECT_EQ(morvek_getPortParameters(vi, 2, &direction, &enable, &source, nullptr), VI_ERROR_PARAMETER6);
    EXPECT_EQ(direction, 1);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(source, clockSource);
    EXPECT_EQ(received(), checked({"SOUR:DATA:ENAB? 2", "OUT:CLOC:ENAB? 2", "OUT:CLOC:SOUR? 2"}));
  }
}

TEST_F(PortTest, OddAnswersFollowTheParsingRules) {
  ViBoolean direction = 9, enable = 9, polarity = 9;
  ViInt16 source = 9;

  // Numeric answers: leading integer (instrument_answers_test has the refusals).
  struct NumericCase {
    const char *answer;
    ViBoolean expected;
  };
  // In the second answer the leading blanks and the plus sign are accepted and reading stops at
  // the j, which gives 1.
  const NumericCase numeric[] = {{"1\n", 1}, {"  +1junk\n", 1}, {"0\n", 0}};
  for (const NumericCase &c : numeric) {
    SCOPED_TRACE(c.answer);
    overrideAnswer("SOUR:DATA:ENAB? 0", c.answer);
    ASSERT_EQ(morvek_getPortParameters(vi, 0, &direction, &enable, &source, &polarity), VI_SUCCESS);
    EXPECT_EQ(direction, c.expected);
  }

  // Keyword answers: cut at the line feed, compared exactly.
  overrideAnswer("OUT:CLOC:SOUR? 0", "GLOB\nIMM\n");
  ASSERT_EQ(morvek_getPortParameters(vi, 0, &direction, &enable, &source, &polarity), VI_SUCCESS);
  EXPECT_EQ(source, MORVEK_CLOCK_GLOB);

  // An unmatched keyword is refused and leaves the caller's value; whatever
  // that value is, the polarity is not asked for.
  for (const char *unmatched : {"glob\n", "GLOBAL\n", "\n", "TTLT \n"}) {
    SCOPED_TRACE(unmatched);
    overrideAnswer("OUT:CLOC:SOUR? 0", unmatched);
    // The null polarity pointer makes a wrong path visible: if the caller's TTLT were taken as the
    // module's answer, the status would be VI_ERROR_PARAMETER6.
    for (ViInt16 callers : {ViInt16{MORVEK_CLOCK_NONE}, ViInt16{MORVEK_CLOCK_TTLT}}) {
      source = callers;
      forget();
      EXPECT_EQ(morvek_getPortParameters(vi, 0, &direction, &enable, &source, nullptr), MORVEK_ERROR_INVALID_RESPONSE);
      EXPECT_EQ(source, callers);
      // Three queries, each followed by its error check, make six messages; a polarity query would
      // add more.
      EXPECT_EQ(received().size(), 6u);
    }
  }
  overrideAnswer("OUT:CLOC:SOUR? 0", "TTLT\n");
  // The polarity keyword is also compared whole, so an answer that merely begins with INV is
  // refused and the output keeps its 5.
  overrideAnswer("OUT:CLOC:POL? 0", "INVERTED\n");
  polarity = 5;
  EXPECT_EQ(morvek_getPortParameters(vi, 0, &direction, &enable, &source, &polarity), MORVEK_ERROR_INVALID_RESPONSE);
  EXPECT_EQ(polarity, 5);
}

TEST_F(PortTest, ModuleErrorStopsTheExchangesAndKeepsWhatWasApplied) {
  // Only the answer to the error check is replaced. The simulated module still carries out the
  // command, so the direction is applied although the driver reports an error and sends no clock
  // command.
  overrideAnswer(kEsr, "32\n");  // command error
  EXPECT_EQ(morvek_configPort(vi, 1, 1, 1, 0, 0), MORVEK_ERROR_INSTR_ERROR);
  EXPECT_EQ(received(), checked({"SOUR:DATA:ENAB 1 ON"}));
  EXPECT_TRUE(portState(1).output);

  ViBoolean direction = 9, enable = 9;
  ViInt16 source = 9;
  forget();
  EXPECT_EQ(morvek_getPortParameters(vi, 1, &direction, &enable, &source, nullptr), MORVEK_ERROR_INSTR_ERROR);
  EXPECT_EQ(received(), checked({"SOUR:DATA:ENAB? 1"}));
  // The error check comes before the output is written, so a failed query leaves the caller's
  // value.
  EXPECT_EQ(direction, 9);
}

// ---- port data ---------------------------------------------------------------

// The call made exactly one access to the register block, this one.
void expectOnlyAccess(kdsim::Module &module, const kdsim::RegisterAccess &expected) {
  // The assertion also guards the index below. Being in a helper, it returns from this function
  // only, and the calling test goes on.
  ASSERT_EQ(module.registerAccesses().size(), 1u);
  const kdsim::RegisterAccess &access = module.registerAccesses()[0];
  EXPECT_EQ(access.write, expected.write);
  EXPECT_EQ(access.width, expected.width);
  EXPECT_EQ(access.offset, expected.offset);
  EXPECT_EQ(access.value, expected.value);
}

// One byte write: the port, the value and the offset at which that single byte must arrive.
struct ByteLaneCase {
  ViInt16 port;
  ViInt16 data;
  std::uint16_t byteOffset;
};

TEST_F(PortTest, SourceDataWritesTheOneByteOfThePort) {
  // The two ports of a 16-bit register sit in swapped byte order, with the even port at the odd
  // offset. The offset is 0x20 + (port ^ 1): port 0 gives 0x21, port 1 gives 0x20 and port 4 gives
  // 0x25.
  const ByteLaneCase cases[] = {{0, 0xA5, 0x21}, {1, 0x5A, 0x20}, {2, 0x01, 0x23}, {3, 0xA5, 0x22}, {4, 0x00, 0x25}, {5, 0xFF, 0x24}};
  for (const ByteLaneCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port);
    setDirection(c.port, true);
    // This drops the recorded register accesses as well as the messages; expectOnlyAccess would
    // otherwise count those of earlier rows.
    forget();
    EXPECT_EQ(morvek_sourceData(vi, c.port, c.data), VI_SUCCESS);
    expectOnlyAccess(module(), {true, 8, c.byteOffset, static_cast<std::uint16_t>(c.data)});
    EXPECT_EQ(portState(c.port).latch, c.data);

    // The data itself goes through the register block and leaves no message. What remains is the
    // direction query with its error check, then the error check that follows the write.
    Messages expected = checked({"SOUR:DATA:ENAB? " + std::to_string(c.port)});
    expected.push_back(kEsr);
    EXPECT_EQ(received(), expected);
  }
}

TEST_F(PortTest, SourceDataRefusesBeforeTouchingTheBus) {
  // The port is made an output first, so the refusals below cannot be due to its direction.
  setDirection(2, true);
  EXPECT_EQ(morvek_sourceData(vi, 2, 256), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_sourceData(vi, 2, -1), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_sourceData(vi, 6, 1), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_sourceData(VI_NULL, 2, 1), VI_ERROR_INV_SESSION);
  EXPECT_EQ(received(), Messages{});

  // An input port is asked for its direction and then left alone.
  setDirection(2, false);
  // The value is valid here, so the direction answer alone causes the refusal, and the register
  // must stay untouched.
  EXPECT_EQ(morvek_sourceData(vi, 2, 0x42), MORVEK_ERROR_WRITE_INPUT_PORT);
  EXPECT_EQ(received(), checked({"SOUR:DATA:ENAB? 2"}));
  EXPECT_TRUE(module().registerAccesses().empty());
}

TEST_F(PortTest, ReadInstrumentTakesThePortsByteOfTheRegister) {
  // Two ports share each register, the even one in the low byte and the odd one in the high byte:
  // 0xAB on port 0 and 0x12 on port 1 read as 0x12AB.
  module().setInputPins(0, 0xAB);
  module().setInputPins(1, 0x12);
  module().setInputPins(2, 0x34);
  module().setInputPins(3, 0xCD);
  module().setInputPins(4, 0x00);
  module().setInputPins(5, 0xFF);
  struct Case {
    ViInt16 port;
    std::uint16_t registerOffset, registerValue;
    ViInt16 expected;
  };
  // The register offset is 0x20 + 2 * (port / 2). Port 3 reads 0x22, gets 0xCD34 and takes the
  // high byte 0xCD; port 2 reads the same register and takes 0x34.
  const Case cases[] = {{0, 0x20, 0x12AB, 0xAB}, {1, 0x20, 0x12AB, 0x12}, {2, 0x22, 0xCD34, 0x34}, {3, 0x22, 0xCD34, 0xCD}, {4, 0x24, 0xFF00, 0x00}, {5, 0x24, 0xFF00, 0xFF}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port);
    forget();
    // No byte can equal -7, so even the expected 0x00 of port 4 shows that the output was written.
    ViInt16 data = -7;
    EXPECT_EQ(morvek_readInstrument(vi, c.port, &data), VI_SUCCESS);
    EXPECT_EQ(data, c.expected);
    // Reading takes the whole 16-bit register, unlike the 8-bit write, which must not disturb the
    // neighbouring port.
    expectOnlyAccess(module(), {false, 16, c.registerOffset, c.registerValue});
    // The direction is not asked: only the error check goes out.
    EXPECT_EQ(received(), Messages{kEsr});
  }
}

TEST_F(PortTest, ReadInstrumentRefusesBeforeTouchingTheBus) {
  ViInt16 data = 0;
  EXPECT_EQ(morvek_readInstrument(vi, 0, nullptr), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_readInstrument(vi, -1, &data), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_readInstrument(VI_NULL, 0, &data), VI_ERROR_INV_SESSION);
  EXPECT_TRUE(module().registerAccesses().empty());
  EXPECT_EQ(received(), Messages{});
}

TEST_F(PortTest, ByteWrittenToAnOutputIsReadBackThroughALoopback) {
  // An even port drives an odd one, so the byte leaves by the low half of one register and returns
  // by the high half of another.
  module().connectLoopback(0, 3);
  ASSERT_EQ(morvek_configPort(vi, 0, MORVEK_OUTPUT, 0, 0, 0), VI_SUCCESS);
  ASSERT_EQ(morvek_configPort(vi, 3, MORVEK_INPUT, 0, 0, 0), VI_SUCCESS);
  // Each value differs from the one before it, so a stale latch or pin state cannot pass.
  for (ViInt16 value : {0x3C, 0x00, 0xFF, 0x81}) {
    ASSERT_EQ(morvek_sourceData(vi, 0, value), VI_SUCCESS);
    ViInt16 readBack = -1;
    ASSERT_EQ(morvek_readInstrument(vi, 3, &readBack), VI_SUCCESS);
    EXPECT_EQ(readBack, value);
  }
}

TEST_F(PortTest, RegisterAccessFailuresComeBackUnchanged) {
  // An input port would be refused before viOut8 is reached, and the injected fault would not be
  // used.
  setDirection(1, true);
  simvisa::control::visaFaults().failOperations.push_back({"viOut8", VI_ERROR_BERR, 0});
  EXPECT_EQ(morvek_sourceData(vi, 1, 0x11), VI_ERROR_BERR);
  // The error check after the write is not reached.
  EXPECT_EQ(received(), checked({"SOUR:DATA:ENAB? 1"}));
  // The faults are kept outside the driver session and would also act on the calls that follow.
  simvisa::control::clearFaults();

  // Only the first viIn16 from now on fails: the data register read, which
  // comes before any Response register poll.
  simvisa::control::visaFaults().failOperations.push_back({"viIn16", VI_ERROR_BERR, 1});
  ViInt16 data = 42;
  forget();
  EXPECT_EQ(morvek_readInstrument(vi, 1, &data), VI_ERROR_BERR);
  // A failed register read leaves the caller's value, and the error check is not sent either.
  EXPECT_EQ(data, 42);
  EXPECT_EQ(received(), Messages{});
  simvisa::control::clearFaults();
}

}  // namespace
}  // namespace instrument_test
