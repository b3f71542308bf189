// Interrupt source and edge through the public header, against the simulated
// KD2700.
#include "instrument_fixture.h"

namespace instrument_test {
namespace {

using InterruptTest = InstrumentTest;

// Both transitions travel in one message, the wanted one switched on and the other off, so an edge
// left by an earlier call cannot stay enabled beside the new one.
constexpr const char *kPositiveEdge = "STAT:INT:PTR ON;:STAT:INT:NTR OFF";
constexpr const char *kNegativeEdge = "STAT:INT:NTR ON;:STAT:INT:PTR OFF";

TEST_F(InterruptTest, ConfigInterruptSendsSourceThenEdge) {
  struct Case {
    ViInt16 source;
    ViBoolean edge;
    Messages expected;
  };
  // Source 7 succeeds even with edge 5, so NONE skips the check of the edge as well as its
  // command.
  const Case cases[] = {
      {7, 5, checked({"STAT:INT:ENAB NONE"})},  // no edge with NONE
      {6, 0, checked({"STAT:INT:ENAB GLOB", kPositiveEdge})},
      {3, 1, checked({"STAT:INT:ENAB EXT 3", kNegativeEdge})},
      {0, 0, checked({"STAT:INT:ENAB EXT 0", kPositiveEdge})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected.front());
    forget();
    EXPECT_EQ(morvek_configInterrupt(vi, c.source, c.edge), VI_SUCCESS);
    EXPECT_EQ(received(), c.expected);
  }
}

TEST_F(InterruptTest, ConfigInterruptRefusals) {
  EXPECT_EQ(morvek_configInterrupt(vi, 8, 0), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_configInterrupt(vi, -1, 0), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_configInterrupt(VI_NULL, 0, 0), VI_ERROR_INV_SESSION);
  EXPECT_EQ(received(), Messages{});

  // The source is applied before the edge is refused.
  EXPECT_EQ(morvek_configInterrupt(vi, 6, 2), VI_ERROR_PARAMETER3);
  // The three refused calls above sent nothing, so this list needs no forget() before it.
  EXPECT_EQ(received(), checked({"STAT:INT:ENAB GLOB"}));
  EXPECT_EQ(state().interrupt.source, MORVEK_INTERRUPT_GLOB);
}

TEST_F(InterruptTest, EverySourceAndEdgeRoundTrips) {
  // Alternate edges so that each setting must undo the one before.
  for (ViBoolean edge : {ViBoolean{1}, ViBoolean{0}, ViBoolean{1}})
    for (ViInt16 source = 0; source <= 6; ++source) {
      SCOPED_TRACE(testing::Message() << "source " << source << " edge " << edge);
      ASSERT_EQ(morvek_configInterrupt(vi, source, edge), VI_SUCCESS);
      EXPECT_EQ(state().interrupt.source, source);
      // Both transitions are compared, so a call that switched one on without switching the other
      // off would fail here.
      EXPECT_EQ(state().interrupt.positiveTransition, edge == MORVEK_EDGE_POSITIVE);
      EXPECT_EQ(state().interrupt.negativeTransition, edge == MORVEK_EDGE_NEGATIVE);

      // 99 is neither a source nor an edge used in the loop, so a match below proves that the call
      // wrote the output.
      ViInt16 gotSource = 99;
      ViBoolean gotEdge = 99;
      forget();
      ASSERT_EQ(morvek_getInterruptStatus(vi, &gotSource, &gotEdge), VI_SUCCESS);
      EXPECT_EQ(gotSource, source);
      EXPECT_EQ(gotEdge, edge);
      // The edge is worked out from the positive transition alone; the negative one is not
      // queried.
      EXPECT_EQ(received(), checked({"STAT:INT:ENAB?", "STAT:INT:PTR?"}));
    }

  ASSERT_EQ(morvek_configInterrupt(vi, MORVEK_INTERRUPT_NONE, 0), VI_SUCCESS);
  ViInt16 source = 99;
  ViBoolean edge = 99;
  ASSERT_EQ(morvek_getInterruptStatus(vi, &source, &edge), VI_SUCCESS);
  EXPECT_EQ(source, MORVEK_INTERRUPT_NONE);
  EXPECT_EQ(edge, 99);
}

TEST_F(InterruptTest, GetInterruptStatusPointersAndOddAnswers) {
  ViInt16 source = 99;
  ViBoolean edge = 99;
  EXPECT_EQ(morvek_getInterruptStatus(vi, nullptr, &edge), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_getInterruptStatus(VI_NULL, &source, &edge), VI_ERROR_INV_SESSION);
  EXPECT_EQ(received(), Messages{});

  // After a reset the source is NONE: no edge pointer needed.
  EXPECT_EQ(morvek_getInterruptStatus(vi, &source, nullptr), VI_SUCCESS);
  EXPECT_EQ(source, MORVEK_INTERRUPT_NONE);

  ASSERT_EQ(morvek_configInterrupt(vi, 2, 0), VI_SUCCESS);
  forget();
  // Whether the edge pointer is needed depends on the source read from the module, so a null one
  // is refused only after the source has been written.
  EXPECT_EQ(morvek_getInterruptStatus(vi, &source, nullptr), VI_ERROR_PARAMETER3);
  EXPECT_EQ(source, 2);
  EXPECT_EQ(received(), checked({"STAT:INT:ENAB?"}));

  struct EdgeCase {
    const char *answer;
    ViBoolean edge;
  };
  // The answer is the inverse of the edge value: PTR 0 means negative, edge 1, and PTR 1 means
  // positive, edge 0.
  const EdgeCase edges[] = {{"0\n", 1}, {"1\n", 0}};
  for (const EdgeCase &c : edges) {
    SCOPED_TRACE(c.answer);
    overrideAnswer("STAT:INT:PTR?", c.answer);
    edge = 99;
    ASSERT_EQ(morvek_getInterruptStatus(vi, &source, &edge), VI_SUCCESS);
    EXPECT_EQ(edge, c.edge);
  }

  // An unmatched source is refused and leaves the caller's value; the edge
  // is not asked for.
  overrideAnswer("STAT:INT:ENAB?", "EXT 6\n");
  // With a null edge pointer the two starting values tell the paths apart. If the caller's value
  // were used after the failed match, NONE would give success and 4 would give
  // VI_ERROR_PARAMETER3.
  for (ViInt16 callers : {ViInt16{MORVEK_INTERRUPT_NONE}, ViInt16{4}}) {
    source = callers;
    forget();
    EXPECT_EQ(morvek_getInterruptStatus(vi, &source, nullptr), MORVEK_ERROR_INVALID_RESPONSE);
    EXPECT_EQ(source, callers);
    EXPECT_EQ(received(), checked({"STAT:INT:ENAB?"}));
  }
}

}  // namespace
}  // namespace instrument_test
