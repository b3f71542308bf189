// TRIGIN, TRIGOUT and the immediate trigger through the public header,
// against the simulated KD2700.
#include "instrument_fixture.h"

namespace instrument_test {
namespace {

using TriggerTest = InstrumentTest;

// Drives the call through a table and compares the whole list of messages the module got, so an
// extra, missing or split message fails as well as a wrong one. Switching on and choosing the line
// travel as one message joined by ";:".
TEST_F(TriggerTest, ConfigTriginSendsOneCommand) {
  struct Case {
    ViBoolean state;
    ViInt16 line;
    const char *command;
  };
  const Case cases[] = {{0, 99, "INP:TTLT:STATE OFF"},  // the line is ignored while off
                        {1, 0, "INP:TTLT:STATE ON;:INP:TTLT 0"},
                        {1, 7, "INP:TTLT:STATE ON;:INP:TTLT 7"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    // Drops what earlier cases sent, so that received() holds this case's messages alone.
    forget();
    EXPECT_EQ(morvek_configTRIGIN(vi, c.state, c.line), VI_SUCCESS);
    EXPECT_EQ(received(), checked({c.command}));
  }
}

TEST_F(TriggerTest, ConfigTrigoutSendsOneCommand) {
  struct Case {
    ViBoolean state, polarity;
    ViInt16 line, source;
    const char *command;
  };
  const Case cases[] = {
      {1, 1, 3, 2, "OUT:TTLT:STATE ON;:OUT:TTLT 3;:OUT:TTLT:SOUR EXT 2;:OUT:TTLT:POL INV"},
      {1, 0, 0, 5, "OUT:TTLT:STATE ON;:OUT:TTLT 0;:OUT:TTLT:SOUR EXT 5;:OUT:TTLT:POL NORM"},
      // IMM and NONE take no polarity, so none is checked or sent.
      {1, 5, 7, 6, "OUT:TTLT:STATE ON;:OUT:TTLT 7;:OUT:TTLT:SOUR IMM"},
      {1, 5, 1, 7, "OUT:TTLT:STATE ON;:OUT:TTLT 1;:OUT:TTLT:SOUR NONE"},
      // Off: everything else is ignored.
      {0, 9, 99, -4, "OUT:TTLT:STATE OFF"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    forget();
    EXPECT_EQ(morvek_configTRIGOUT(vi, c.state, c.polarity, c.line, c.source), VI_SUCCESS);
    EXPECT_EQ(received(), checked({c.command}));
  }
}

// The expected code names the position of the refused argument, counting the session as the first.
// The other arguments of a row are mostly valid, so the code can come from one check.
TEST_F(TriggerTest, SetFunctionsRefuseBadArgumentsBeforeSending) {
  struct Case {
    const char *call;
    ViStatus actual, expected;
  };
  // The driver calls run while this array is being filled, in the order written, so all of them
  // are over before the first comparison below.
  const Case cases[] = {
      {"TRIGIN state 2", morvek_configTRIGIN(vi, 2, 0), VI_ERROR_PARAMETER2},
      {"TRIGIN line 8", morvek_configTRIGIN(vi, 1, 8), VI_ERROR_PARAMETER3},
      {"TRIGIN line -1", morvek_configTRIGIN(vi, 1, -1), VI_ERROR_PARAMETER3},
      {"TRIGIN session", morvek_configTRIGIN(VI_NULL, 0, 0), VI_ERROR_INV_SESSION},
      {"TRIGOUT state", morvek_configTRIGOUT(vi, 0xFFFF, 0, 0, 0), VI_ERROR_PARAMETER2},
      {"TRIGOUT polarity", morvek_configTRIGOUT(vi, 1, 2, 0, 0), VI_ERROR_PARAMETER3},
      {"TRIGOUT line", morvek_configTRIGOUT(vi, 1, 0, 8, 0), VI_ERROR_PARAMETER4},
      {"TRIGOUT source", morvek_configTRIGOUT(vi, 1, 0, 0, 8), VI_ERROR_PARAMETER5},
      // Line and source are checked before the polarity they decide on.
      {"TRIGOUT line before polarity", morvek_configTRIGOUT(vi, 1, 2, 8, 0), VI_ERROR_PARAMETER4},
      {"TRIGOUT session", morvek_configTRIGOUT(VI_NULL, 0, 0, 0, 0), VI_ERROR_INV_SESSION},
      {"edge 2", morvek_triggerEdge(vi, 2), VI_ERROR_PARAMETER2},
      {"edge session", morvek_triggerEdge(VI_NULL, 0), VI_ERROR_INV_SESSION},
      {"immediate session", morvek_triggerSeqImmediate(VI_NULL), VI_ERROR_INV_SESSION},
  };
  for (const Case &c : cases) EXPECT_EQ(c.actual, c.expected) << c.call;
  // One look after all the calls is enough: a message sent by any refused call would still be in
  // the list.
  EXPECT_EQ(received(), Messages{});
}

// Checks both directions: the simulator's state shows that the command was understood, and the
// query shows that the same setting is read back.
TEST_F(TriggerTest, TriginRoundTripsThroughTheModule) {
  for (ViInt16 line = 0; line <= 7; ++line) {
    SCOPED_TRACE(line);
    ASSERT_EQ(morvek_configTRIGIN(vi, 1, line), VI_SUCCESS);
    EXPECT_TRUE(state().trigger.inputOn);
    EXPECT_EQ(state().trigger.inputLine, line);
    // 9 and 99 are values no correct answer can give, so a variable the driver failed to write is
    // noticed.
    ViBoolean on = 9;
    ViInt16 gotLine = 99;
    forget();
    ASSERT_EQ(morvek_getTRIGINStatus(vi, &on, &gotLine), VI_SUCCESS);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(gotLine, line);
    EXPECT_EQ(received(), checked({"INP:TTLT:STATE?", "INP:TTLT?"}));
  }

  ASSERT_EQ(morvek_configTRIGIN(vi, 0, 3), VI_SUCCESS);
  EXPECT_FALSE(state().trigger.inputOn);
  ViBoolean on = 9;
  ViInt16 line = 99;
  ASSERT_EQ(morvek_getTRIGINStatus(vi, &on, &line), VI_SUCCESS);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(line, 99);
}

// Runs the 16 pairs of source and polarity on one session, so each configuration also has to
// replace the one left by the pair before.
TEST_F(TriggerTest, TrigoutRoundTripsThroughTheModule) {
  for (ViInt16 source = 0; source <= 7; ++source)
    for (ViBoolean polarity = 0; polarity <= 1; ++polarity) {
      // Ties the line to the pair so that it changes along the way and takes each value from 0 to
      // 7. Source 7 with polarity 1 wraps round: (7 + 1) % 8 = 0.
      const ViInt16 line = static_cast<ViInt16>((source + polarity) % 8);
      const bool hasPolarity = source <= 5;
      SCOPED_TRACE(testing::Message() << "source " << source << " polarity " << polarity);
      ASSERT_EQ(morvek_configTRIGOUT(vi, 1, polarity, line, source), VI_SUCCESS);
      const kdsim::TriggerState &t = state().trigger;
      EXPECT_TRUE(t.outputOn);
      EXPECT_EQ(t.outputLine, line);
      EXPECT_EQ(t.outputSource, source);
      // For IMM and NONE the command carries no polarity, so the module's value is not this pair's
      // and cannot be compared.
      if (hasPolarity) {
        EXPECT_EQ(t.outputPolarity, polarity);
      }

      ViBoolean on = 9, gotPolarity = 9;
      ViInt16 gotLine = 99, gotSource = 99;
      forget();
      ASSERT_EQ(morvek_getTRIGOUTStatus(vi, &on, &gotPolarity, &gotLine, &gotSource), VI_SUCCESS);
      EXPECT_EQ(on, 1);
      EXPECT_EQ(gotLine, line);
      EXPECT_EQ(gotSource, source);
      // Without an EXT source the polarity is neither asked for nor written, and the caller's 9
      // has to stay.
      EXPECT_EQ(gotPolarity, hasPolarity ? polarity : 9);
      EXPECT_EQ(received(),
                hasPolarity ? checked({"OUT:TTLT:STATE?", "OUT:TTLT?", "OUT:TTLT:SOUR?", "OUT:TTLT:POL?"}) : checked({"OUT:TTLT:STATE?", "OUT:TTLT?", "OUT:TTLT:SOUR?"}));
    }
}

// Starts from source NONE, for which the configuration sends no polarity. A source that changed
// along with the edge would show in the last check.
TEST_F(TriggerTest, TriggerEdgeSetsOnlyThePolarity) {
  ASSERT_EQ(morvek_configTRIGOUT(vi, 1, 0, 2, MORVEK_TRIGOUT_NONE), VI_SUCCESS);
  // Whichever polarity the module starts with, going to 1 and then to 0 makes at least the second
  // step a real change.
  for (ViBoolean edge : {ViBoolean{1}, ViBoolean{0}}) {
    forget();
    EXPECT_EQ(morvek_triggerEdge(vi, edge), VI_SUCCESS);
    EXPECT_EQ(received(), checked({edge ? "OUT:TTLT:POL INV" : "OUT:TTLT:POL NORM"}));
    EXPECT_EQ(state().trigger.outputPolarity, edge);
    EXPECT_EQ(state().trigger.outputSource, MORVEK_TRIGOUT_NONE);
  }
}

TEST_F(TriggerTest, TriggerSeqImmediateFiresTheTrigger) {
  // The count is compared with its earlier value, so the test does not rely on the module starting
  // at zero.
  const unsigned before = state().trigger.immediateTriggers;
  EXPECT_EQ(morvek_triggerSeqImmediate(vi), VI_SUCCESS);
  EXPECT_EQ(received(), checked({"TRIG:SEQ:IMM"}));
  EXPECT_EQ(state().trigger.immediateTriggers, before + 1);
}

TEST_F(TriggerTest, QueriesLookAtPointersOnlyWhenTheAnswersNeedThem) {
  ViBoolean on = 9, polarity = 9;
  ViInt16 line = 99, source = 99;
  // The state pointer is needed whatever the module answers, so a null one is refused before
  // anything is sent.
  EXPECT_EQ(morvek_getTRIGINStatus(vi, nullptr, &line), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_getTRIGOUTStatus(vi, nullptr, &polarity, &line, &source), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_getTRIGINStatus(VI_NULL, &on, &line), VI_ERROR_INV_SESSION);
  EXPECT_EQ(morvek_getTRIGOUTStatus(VI_NULL, &on, &polarity, &line, &source), VI_ERROR_INV_SESSION);
  EXPECT_EQ(received(), Messages{});

  // Both off: only the state is read, null pointers are accepted.
  EXPECT_EQ(morvek_getTRIGINStatus(vi, &on, nullptr), VI_SUCCESS);
  EXPECT_EQ(on, 0);
  on = 9;
  EXPECT_EQ(morvek_getTRIGOUTStatus(vi, &on, nullptr, nullptr, nullptr), VI_SUCCESS);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(received(), checked({"INP:TTLT:STATE?", "OUT:TTLT:STATE?"}));

  // With the input on, the same null line pointer that was accepted above is an error, found once
  // the state has been answered.
  ASSERT_EQ(morvek_configTRIGIN(vi, 1, 4), VI_SUCCESS);
  forget();
  EXPECT_EQ(morvek_getTRIGINStatus(vi, &on, nullptr), VI_ERROR_PARAMETER3);
  EXPECT_EQ(received(), checked({"INP:TTLT:STATE?"}));

  // TRIGOUT on: line and source are needed before anything more is asked.
  ASSERT_EQ(morvek_configTRIGOUT(vi, 1, 1, 5, 3), VI_SUCCESS);
  forget();
  EXPECT_EQ(morvek_getTRIGOUTStatus(vi, &on, &polarity, nullptr, &source), VI_ERROR_PARAMETER4);
  EXPECT_EQ(morvek_getTRIGOUTStatus(vi, &on, &polarity, &line, nullptr), VI_ERROR_PARAMETER5);
  // Two identical entries, one per call: both stop after the state, before the line is asked for.
  EXPECT_EQ(received(), checked({"OUT:TTLT:STATE?", "OUT:TTLT:STATE?"}));

  // An EXT source needs the polarity pointer; line and source are written first.
  forget();
  EXPECT_EQ(morvek_getTRIGOUTStatus(vi, &on, nullptr, &line, &source), VI_ERROR_PARAMETER3);
  EXPECT_EQ(line, 5);
  EXPECT_EQ(source, 3);
  EXPECT_EQ(received(), checked({"OUT:TTLT:STATE?", "OUT:TTLT?", "OUT:TTLT:SOUR?"}));

  // NONE does not.
  ASSERT_EQ(morvek_configTRIGOUT(vi, 1, 0, 6, MORVEK_TRIGOUT_NONE), VI_SUCCESS);
  EXPECT_EQ(morvek_getTRIGOUTStatus(vi, &on, nullptr, &line, &source), VI_SUCCESS);
  EXPECT_EQ(source, MORVEK_TRIGOUT_NONE);
}

// The source variable is only an output. If the driver judged by its old content, IMM would make
// it skip the polarity and report success, while 2 would make it go on to ask for one; both
// starting values must end in the same refusal.
TEST_F(TriggerTest, UnmatchedSourceIsRefusedWhateverTheCallerLeft) {
  ASSERT_EQ(morvek_configTRIGOUT(vi, 1, 1, 2, 4), VI_SUCCESS);
  overrideAnswer("OUT:TTLT:SOUR?", "EXT 9\n");
  ViBoolean on = 9, polarity = 9;
  ViInt16 line = 99;
  for (ViInt16 callers : {ViInt16{MORVEK_TRIGOUT_IMM}, ViInt16{2}}) {
    ViInt16 source = callers;
    forget();
    EXPECT_EQ(morvek_getTRIGOUTStatus(vi, &on, &polarity, &line, &source), MORVEK_ERROR_INVALID_RESPONSE);
    EXPECT_EQ(source, callers);
    EXPECT_EQ(polarity, 9);
    // Three queries (state, line, source), each with its error check. A polarity query would make
    // it eight.
    EXPECT_EQ(received().size(), 6u);
  }

  // A state that is neither 0 nor 1 is refused before the line is asked for.
  overrideAnswer("OUT:TTLT:STATE?", "ON\n");
  on = 9;
  line = 99;
  forget();
  // The null source pointer would be an error if the state counted as on, so this code shows that
  // the answer is judged before the pointers.
  EXPECT_EQ(morvek_getTRIGOUTStatus(vi, &on, nullptr, &line, nullptr), MORVEK_ERROR_INVALID_RESPONSE);
  EXPECT_EQ(on, 9);
  EXPECT_EQ(line, 99);
  // The state query and its error check.
  EXPECT_EQ(received().size(), 2u);
}

}  // namespace
}  // namespace instrument_test
