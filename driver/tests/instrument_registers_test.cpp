// Register source and polarity through the public header, against the
// simulated KD2700. The register addressed follows the port's direction.
#include "instrument_fixture.h"

namespace instrument_test {
namespace {

using RegisterTest = InstrumentTest;

TEST_F(RegisterTest, ConfigRegisterAsksTheDirectionThenSendsOneCommand) {
  struct Case {
    ViInt16 port;
    bool output;
    ViInt16 source;
    ViBoolean polarity;
    const char *command;
  };
  // Source numbers 0 to 4 stand for IMM, TTLT, GLOB, NONE and EXT. The output flag picks the OUT
  // or INP node, and the values 9 and 0xFFFF pass because the polarity is ignored with IMM and
  // NONE.
  const Case cases[] = {
      {4, true, 4, 1, "OUT:REG:SOUR 4 EXT;:OUT:REG:POL 4 INV"},
      {1, false, 0, 9, "INP:REG:SOUR 1 IMM"},  // IMM and NONE take no polarity
      {0, true, 3, 0xFFFF, "OUT:REG:SOUR 0 NONE"},
      {2, false, 1, 0, "INP:REG:SOUR 2 TTLT;:INP:REG:POL 2 NORM"},
      {5, false, 2, 1, "INP:REG:SOUR 5 GLOB;:INP:REG:POL 5 INV"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    // The direction is set before forget(), so the messages compared below are those of the driver
    // call alone.
    setDirection(c.port, c.output);
    forget();
    EXPECT_EQ(morvek_configRegister(vi, c.port, c.source, c.polarity), VI_SUCCESS);
    EXPECT_EQ(received(), checked({"SOUR:DATA:ENAB? " + std::to_string(c.port), c.command}));
  }
}

TEST_F(RegisterTest, SameCallFollowsADirectionChange) {
  // The port is still an input here, so the input register changes and the output register keeps
  // IMM.
  ASSERT_EQ(morvek_configRegister(vi, 3, MORVEK_REG_GLOB, 1), VI_SUCCESS);
  EXPECT_EQ(portState(3).inputRegisterSource, MORVEK_REG_GLOB);
  EXPECT_EQ(portState(3).outputRegisterSource, MORVEK_REG_IMM);

  ASSERT_EQ(morvek_configPort(vi, 3, MORVEK_OUTPUT, 0, 0, 0), VI_SUCCESS);
  forget();
  ASSERT_EQ(morvek_configRegister(vi, 3, MORVEK_REG_GLOB, 1), VI_SUCCESS);
  // The direction is queried again on the second call. A driver that remembered the earlier answer
  // would address the input register.
  EXPECT_EQ(received(), checked({"SOUR:DATA:ENAB? 3", "OUT:REG:SOUR 3 GLOB;:OUT:REG:POL 3 INV"}));
  EXPECT_EQ(portState(3).outputRegisterSource, MORVEK_REG_GLOB);
  EXPECT_EQ(portState(3).outputRegisterPolarity, 1);
}

TEST_F(RegisterTest, ConfigRegisterRefusesBadArguments) {
  EXPECT_EQ(morvek_configRegister(vi, 0, 5, 0), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_configRegister(vi, 0, -1, 0), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_configRegister(vi, 6, 0, 0), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_configRegister(VI_NULL, 0, 0, 0), VI_ERROR_INV_SESSION);
  // A bad source, port or session is refused before the direction query, so not one message goes
  // out.
  EXPECT_EQ(received(), Messages{});

  // The polarity is checked after the direction query, before anything is set.
  EXPECT_EQ(morvek_configRegister(vi, 0, MORVEK_REG_GLOB, 2), VI_ERROR_PARAMETER4);
  EXPECT_EQ(received(), checked({"SOUR:DATA:ENAB? 0"}));
  // Source and polarity share one message, so refusing the polarity leaves the source unchanged
  // too.
  EXPECT_EQ(portState(0).inputRegisterSource, MORVEK_REG_IMM);
}

TEST_F(RegisterTest, EverySourceAndPolarityRoundTripsOnBothRegisters) {
  for (bool output : {false, true})
    for (ViInt16 source = 0; source <= 4; ++source)
      for (ViBoolean polarity = 0; polarity <= 1; ++polarity) {
        // The sum runs from 0 to 6 and the remainder brings it back to a valid port: source 4 with
        // polarity 1 gives 6, hence port 0.
        const ViInt16 port = static_cast<ViInt16>((source + 2 * polarity) % 6);
        // NONE is 3 and lies between sources that take a polarity, so this cannot be a simple
        // range test.
        const bool hasPolarity = source == 1 || source == 2 || source == 4;
        SCOPED_TRACE(testing::Message() << (output ? "output" : "input") << " port " << port << " source " << source << " polarity " << polarity);
        setDirection(port, output);
        ASSERT_EQ(morvek_configRegister(vi, port, source, polarity), VI_SUCCESS);
        const kdsim::PortState &s = portState(port);
        EXPECT_EQ(output ? s.outputRegisterSource : s.inputRegisterSource, source);
        // IMM and NONE send no polarity, so the module may still hold one from an earlier
        // combination.
        if (hasPolarity) {
          EXPECT_EQ(output ? s.outputRegisterPolarity : s.inputRegisterPolarity, polarity);
        }

        ViInt16 gotSource = 99;
        ViBoolean gotPolarity = 99;
        forget();
        ASSERT_EQ(morvek_getRegisterStatus(vi, port, &gotSource, &gotPolarity), VI_SUCCESS);
        EXPECT_EQ(gotSource, source);
        // The preset 99 must survive when the source has no polarity.
        EXPECT_EQ(gotPolarity, hasPolarity ? polarity : 99);
        const std::string node = output ? "OUT" : "INP";
        const std::string word = std::to_string(port);
        // The register query names the node chosen by the direction answer. The polarity query is
        // appended only for sources that have one, so an unneeded query would fail the comparison.
        Messages expected = checked({"SOUR:DATA:ENAB? " + word, node + ":REG:SOUR? " + word});
        if (hasPolarity) {
          Messages polarityQuery = checked({node + ":REG:POL? " + word});
          expected.insert(expected.end(), polarityQuery.begin(), polarityQuery.end());
        }
        EXPECT_EQ(received(), expected);
      }
}

TEST_F(RegisterTest, GetRegisterStatusChecksPointersWhenTheyAreNeeded) {
  ViInt16 source = 99;
  ViBoolean polarity = 99;
  EXPECT_EQ(morvek_getRegisterStatus(vi, 0, nullptr, &polarity), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_getRegisterStatus(vi, 6, &source, &polarity), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_getRegisterStatus(VI_NULL, 0, &source, &polarity), VI_ERROR_INV_SESSION);
  EXPECT_EQ(received(), Messages{});

  // With these two sources a null polarity pointer is accepted, because no polarity is read.
  for (ViInt16 noPolarity : {ViInt16{MORVEK_REG_IMM}, ViInt16{MORVEK_REG_NONE}}) {
    ASSERT_EQ(morvek_configRegister(vi, 1, noPolarity, 0), VI_SUCCESS);
    EXPECT_EQ(morvek_getRegisterStatus(vi, 1, &source, nullptr), VI_SUCCESS);
    EXPECT_EQ(source, noPolarity);
  }
  ASSERT_EQ(morvek_configRegister(vi, 1, MORVEK_REG_EXT, 1), VI_SUCCESS);
  // The loop left NONE in this variable; the preset makes it visible that EXT is written before
  // the null pointer is refused.
  source = 99;
  EXPECT_EQ(morvek_getRegisterStatus(vi, 1, &source, nullptr), VI_ERROR_PARAMETER4);
  EXPECT_EQ(source, MORVEK_REG_EXT);
}

TEST_F(RegisterTest, UnmatchedSourceIsRefusedWhateverTheCallerLeft) {
  // Port 0 is an input, so the INP query is the one to override. The answer begins with EXT but is
  // not equal to it, and only an exact match counts.
  overrideAnswer("INP:REG:SOUR? 0", "EXTERNAL\n");
  // No value the caller left makes the polarity be asked for.
  for (ViInt16 callers : {ViInt16{MORVEK_REG_IMM}, ViInt16{MORVEK_REG_NONE}, ViInt16{MORVEK_REG_EXT}, ViInt16{MORVEK_REG_TTLT}, ViInt16{42}}) {
    SCOPED_TRACE(callers);
    ViInt16 source = callers;
    ViBoolean polarity = 99;
    forget();
    EXPECT_EQ(morvek_getRegisterStatus(vi, 0, &source, &polarity), MORVEK_ERROR_INVALID_RESPONSE);
    EXPECT_EQ(source, callers);
    EXPECT_EQ(polarity, 99);
    // The direction query and the source query, each with its error check, make four messages.
    EXPECT_EQ(received().size(), 4u);
  }
}

TEST_F(RegisterTest, DirectionAnswerSelectsTheRegisterOnlyWhenItIsZeroOrOne) {
  // Only the answer is replaced, not the port's real state, so the driver's choice of register is
  // seen to rest on the answer alone.
  overrideAnswer("SOUR:DATA:ENAB? 2", "1\n");
  EXPECT_EQ(morvek_configRegister(vi, 2, MORVEK_REG_NONE, 0), VI_SUCCESS);
  EXPECT_EQ(received(), checked({"SOUR:DATA:ENAB? 2", "OUT:REG:SOUR 2 NONE"}));
  overrideAnswer("SOUR:DATA:ENAB? 2", "0\n");
  forget();
  EXPECT_EQ(morvek_configRegister(vi, 2, MORVEK_REG_NONE, 0), VI_SUCCESS);
  EXPECT_EQ(received(), checked({"SOUR:DATA:ENAB? 2", "INP:REG:SOUR 2 NONE"}));
  // Any other answer addresses neither register.
  for (const char *faulty : {"7\n", "OFF\n"}) {
    SCOPED_TRACE(faulty);
    overrideAnswer("SOUR:DATA:ENAB? 2", faulty);
    forget();
    EXPECT_EQ(morvek_configRegister(vi, 2, MORVEK_REG_NONE, 0), MORVEK_ERROR_INVALID_RESPONSE);
    EXPECT_EQ(received(), checked({"SOUR:DATA:ENAB? 2"}));
  }
}

}  // namespace
}  // namespace instrument_test
