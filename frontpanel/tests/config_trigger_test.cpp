// Trigger panel: filled from the module, selectors dimmed while they mean
// nothing, applies that reach the module or report their failure.
#include "config_fixture.h"

namespace ardwin_test {
namespace {

// Drives the trigger sub-panel through its own selectors and buttons and compares what it shows
// with the simulated module behind it. Module state is put in place before open(), because the
// panel is filled on opening; later choices change only the panel until one of its two Apply
// buttons is clicked. The tests then look at three things: value and dimming of the selectors, the
// module's trigger state, and the messages received or popups shown. Input and output have
// separate Apply buttons, so the two halves are sent independently.
class TriggerPanelTest : public ConfigPanelTest {
 protected:
  static void open() { openSubPanel(CONFIG_TRIGGER_BUTTON, trigHndl); }

 public:
  // Value and dimming are compared as a pair, so a selector with the right value but the wrong
  // dimming still fails. The type is public because the stream operator outside the class has to
  // name it.
  struct Selector {
    int value;
    bool dimmed;
    bool operator==(const Selector &) const = default;
  };

 protected:
  // Reads the live controls through trigHndl, so it is meaningful only between open() and the
  // click on Done.
  Selector selector(int control) const { return {value(trigHndl, control), ui::isDimmed(trigHndl, control)}; }
};

// GoogleTest picks this up to print a mismatch as, for example, "3 dimmed" against "3 operable"
// instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const TriggerPanelTest::Selector &s) { return out << s.value << (s.dimmed ? " dimmed" : " operable"); }

TEST_F(TriggerPanelTest, OpeningShowsTheModuleAndWhatTheDriverLeavesUnwritten) {
  struct Case {
    const char *name;
    kdsim::TriggerState module;
    Selector inState, inLine, outState, outLine, outSource, outPolarity;
  };
  // The arguments follow the order of the panel: input state and line, then output state, line,
  // source and polarity.
  const auto trigger = [](bool inOn, int inLine, bool outOn, int outLine, int source, int polarity) {
    kdsim::TriggerState t;
    t.inputOn = inOn, t.inputLine = inLine, t.outputOn = outOn, t.outputLine = outLine;
    t.outputSource = source, t.outputPolarity = polarity;
    return t;
  };
  const Case cases[] = {
      // Output off: its line selector shows the input's line, source and
      // polarity stay 0, all three dimmed.
      {"input on line 3, output off", trigger(true, 3, false, 6, 2, 1), {1, false}, {3, false}, {0, false}, {3, true}, {0, true}, {0, true}},
      {"both off", trigger(false, 4, false, 6, 2, 1), {0, false}, {0, true}, {0, false}, {0, true}, {0, true}, {0, true}},
      // Immediate source: no polarity is read.
      {"output on, immediate", trigger(false, 0, true, 5, 6, 1), {0, false}, {0, true}, {1, false}, {5, false}, {6, false}, {0, true}},
      {"output on, EXT 4 inverted", trigger(false, 0, true, 7, 4, 1), {0, false}, {0, true}, {1, false}, {7, false}, {4, false}, {1, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // This has to precede open(), which is when the panel takes its values from the module.
    moduleState().trigger = c.module;
    open();
    EXPECT_EQ(selector(TRIGGER_TRIGIN_STATE), c.inState);
    EXPECT_EQ(selector(TRIGGER_TRIGIN_LINE), c.inLine);
    EXPECT_EQ(selector(TRIGGER_TRIGOUT_STATE), c.outState);
    EXPECT_EQ(selector(TRIGGER_TRIGOUT_LINE), c.outLine);
    EXPECT_EQ(selector(TRIGGER_TRIGOUT_SOURCE), c.outSource);
    EXPECT_EQ(selector(TRIGGER_TRIGOUT_POLARITY), c.outPolarity);
    EXPECT_TRUE(ui::isDimmed(configHndl, CONFIG_CLOSE_BUTTON));
    // Closing the panel lets the next case open it again and fill it from the next module state.
    ui::click(trigHndl, TRIGGER_DONE_BUTTON);
  }
  EXPECT_TRUE(shownMessages().empty());
}

TEST_F(TriggerPanelTest, AppliesReachTheModuleAndUpdateTheDimming) {
  open();
  ui::chooseRingItem(trigHndl, TRIGGER_TRIGIN_STATE, 1);
  ui::chooseRingItem(trigHndl, TRIGGER_TRIGIN_LINE, 6);
  // This Apply covers only state and line of the input; the output half is sent by its own button
  // below.
  ui::click(trigHndl, TRIGGER_TRIGIN_APPLY);
  EXPECT_TRUE(kd2700().state().trigger.inputOn);
  EXPECT_EQ(kd2700().state().trigger.inputLine, 6);

  ui::chooseRingItem(trigHndl, TRIGGER_TRIGOUT_STATE, 1);

  ui::chooseRingItem(trigHndl, TRIGGER_TRIGOUT_LINE, 2);
  ui::chooseRingItem(trigHndl, TRIGGER_TRIGOUT_SOURCE, 5);
  ui::chooseRingItem(trigHndl, TRIGGER_TRIGOUT_POLARITY, 1);
  ui::click(trigHndl, TRIGGER_TRIGOUT_APPLY);
  const kdsim::TriggerState &out = kd2700().state().trigger;
  EXPECT_TRUE(out.outputOn);
  EXPECT_EQ(out.outputLine, 2);
  EXPECT_EQ(out.outputSource, 5);
  EXPECT_EQ(out.outputPolarity, 1);

  // Only the polarity loses its meaning with this source, so after Apply it is dimmed while the
  // source selector stays operable for another choice.
  ui::chooseRingItem(trigHndl, TRIGGER_TRIGOUT_SOURCE, 7);  // None: no polarity
  ui::click(trigHndl, TRIGGER_TRIGOUT_APPLY);
  EXPECT_TRUE(ui::isDimmed(trigHndl, TRIGGER_TRIGOUT_POLARITY));
  EXPECT_FALSE(ui::isDimmed(trigHndl, TRIGGER_TRIGOUT_SOURCE));
  EXPECT_EQ(kd2700().state().trigger.outputSource, 7);

  // Switching off dims line, source and polarity; their values still go to
  // the driver, which sends only the state.
  kd2700().clearReceived();
  ui::chooseRingItem(trigHndl, TRIGGER_TRIGOUT_STATE, 0);
  ui::click(trigHndl, TRIGGER_TRIGOUT_APPLY);
  EXPECT_TRUE(ui::isDimmed(trigHndl, TRIGGER_TRIGOUT_LINE));
  EXPECT_TRUE(ui::isDimmed(trigHndl, TRIGGER_TRIGOUT_SOURCE));
  EXPECT_TRUE(ui::isDimmed(trigHndl, TRIGGER_TRIGOUT_POLARITY));
  EXPECT_FALSE(kd2700().state().trigger.outputOn);
  // Only the first message is pinned down: the state command must lead, with no line, source or
  // polarity command ahead of it.
  EXPECT_EQ(received().front(), "OUT:TTLT:STATE OFF");
  EXPECT_FALSE(errorLedOn());
  EXPECT_TRUE(shownMessages().empty());
}

// The dependent selectors follow the state and source as they are chosen, so
// the first Apply sends exactly what the panel shows, and nothing goes before.
TEST_F(TriggerPanelTest, SelectorsFollowTheirStateLiveAndOneApplySendsWhatIsShown) {
  open();
  // Opening the panel queries the module, so those messages are dropped; what arrives from here on
  // was caused by the selectors.
  kd2700().clearReceived();
  ui::chooseRingItem(trigHndl, TRIGGER_TRIGIN_STATE, 1);
  EXPECT_FALSE(ui::isDimmed(trigHndl, TRIGGER_TRIGIN_LINE));
  ui::chooseRingItem(trigHndl, TRIGGER_TRIGIN_LINE, 3);
  ui::chooseRingItem(trigHndl, TRIGGER_TRIGOUT_STATE, 1);
  for (int control : {TRIGGER_TRIGOUT_LINE, TRIGGER_TRIGOUT_SOURCE, TRIGGER_TRIGOUT_POLARITY}) EXPECT_FALSE(ui::isDimmed(trigHndl, control)) << control;
  ui::chooseRingItem(trigHndl, TRIGGER_TRIGOUT_SOURCE, 6);  // immediate: no polarity
  EXPECT_TRUE(ui::isDimmed(trigHndl, TRIGGER_TRIGOUT_POLARITY));
  // Going from source 6 back to 2 shows that the polarity selector is released again, not just
  // dimmed once.
  ui::chooseRingItem(trigHndl, TRIGGER_TRIGOUT_SOURCE, 2);
  EXPECT_FALSE(ui::isDimmed(trigHndl, TRIGGER_TRIGOUT_POLARITY));
  ui::chooseRingItem(trigHndl, TRIGGER_TRIGOUT_LINE, 5);
  ui::chooseRingItem(trigHndl, TRIGGER_TRIGOUT_POLARITY, 1);
  EXPECT_TRUE(received().empty()) << "nothing reaches the module before Apply";

  ui::click(trigHndl, TRIGGER_TRIGIN_APPLY);
  ui::click(trigHndl, TRIGGER_TRIGOUT_APPLY);
  const kdsim::TriggerState &t = kd2700().state().trigger;
  EXPECT_TRUE(t.inputOn);
  EXPECT_EQ(t.inputLine, 3);
  EXPECT_TRUE(t.outputOn);
  EXPECT_EQ(t.outputLine, 5);
  EXPECT_EQ(t.outputSource, 2);
  EXPECT_EQ(t.outputPolarity, 1);

  // Switching the output off again dims what it no longer uses, still unsent.
  kd2700().clearReceived();
  ui::chooseRingItem(trigHndl, TRIGGER_TRIGOUT_STATE, 0);
  for (int control : {TRIGGER_TRIGOUT_LINE, TRIGGER_TRIGOUT_SOURCE, TRIGGER_TRIGOUT_POLARITY}) EXPECT_TRUE(ui::isDimmed(trigHndl, control)) << control;
  EXPECT_TRUE(received().empty());
  EXPECT_TRUE(shownMessages().empty());
}

TEST_F(TriggerPanelTest, FailedApplyKeepsTheUsersChoiceAndSaysWhichLine) {
  struct Case {
    int stateSelector, lineSelector, applyButton;
    const char *message;
  };
  const Case cases[] = {
      {TRIGGER_TRIGIN_STATE, TRIGGER_TRIGIN_LINE, TRIGGER_TRIGIN_APPLY, "Error configuring TRIGIN parameters"},
      {TRIGGER_TRIGOUT_STATE, TRIGGER_TRIGOUT_LINE, TRIGGER_TRIGOUT_APPLY, "Error configuring TRIGOUT parameters"},
  };
  // Both halves start switched on, so their line selectors are operable and the state selectors
  // already read 1, the value expected after the failure.
  moduleState().trigger.inputOn = moduleState().trigger.outputOn = true;
  open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    popups->clear();
    // Removes the fault of the previous pass before a new one is set, so that one refused write
    // belongs to one Apply.
    simvisa::control::clearFaults();
    failWrite();
    ui::chooseRingItem(trigHndl, c.lineSelector, 4);
    ui::click(trigHndl, c.applyButton);
    EXPECT_EQ(shownMessages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(errorLedOn());
    // The panel keeps the choice instead of falling back to the module's values, so the user can
    // press Apply again without entering it anew.
    EXPECT_EQ(value(trigHndl, c.stateSelector), 1);
    EXPECT_EQ(value(trigHndl, c.lineSelector), 4);
    EXPECT_FALSE(ui::isDimmed(trigHndl, c.lineSelector));
  }
  // The counterpart to the panel's 4: the refused writes left both module lines as they were, so
  // panel and module differ after a failure.
  EXPECT_NE(kd2700().state().trigger.inputLine, 4);
  EXPECT_NE(kd2700().state().trigger.outputLine, 4);
}

}  // namespace
}  // namespace ardwin_test
