// Interrupt panel: source and edge from the module, the edge dimmed while
// interrupts are off, applies that reach the module or report their failure.
#include "config_fixture.h"

namespace ardwin_test {
namespace {

class InterruptPanelTest : public ConfigPanelTest {
 protected:
  static void open() { openSubPanel(CONFIG_INTERRUPT_BUTTON, interruptHndl); }
  static kdsim::InterruptState interrupt(int source, bool positive, bool negative) {
    kdsim::InterruptState state;
    state.source = source, state.positiveTransition = positive, state.negativeTransition = negative;
    return state;
  }
};

TEST_F(InterruptPanelTest, OpeningShowsSourceAndEdge) {
  struct Case {
    const char *name;
    kdsim::InterruptState module;
    int source, edge;
    bool edgeDimmed;
  };
  const Case cases[] = {
      // Disabled: the edge is not asked and shows 0, dimmed.
      {"none", interrupt(7, false, true), 7, 0, true},
      {"global, negative", interrupt(6, false, true), 6, 1, false},
      {"EXT 2, positive", interrupt(2, true, false), 2, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    moduleState().interrupt = c.module;
    open();
    EXPECT_EQ(value(interruptHndl, INTERRUPT_SOURCE), c.source);
    EXPECT_EQ(value(interruptHndl, INTERRUPT_EDGE), c.edge);
    EXPECT_EQ(ui::isDimmed(interruptHndl, INTERRUPT_EDGE), c.edgeDimmed);
    ui::click(interruptHndl, INTERRUPT_CLOSE_BUTTON);
  }
  EXPECT_TRUE(shownMessages().empty());
}

TEST_F(InterruptPanelTest, ApplyReachesTheModuleAndUpdatesTheEdgeDimming) {
  open();  // interrupts off after the reset: edge dimmed until a source is applied
  ui::chooseRingItem(interruptHndl, INTERRUPT_SOURCE, 6);
  ui::click(interruptHndl, INTERRUPT_APPLY_BUTTON);
  EXPECT_FALSE(ui::isDimmed(interruptHndl, INTERRUPT_EDGE));
  ui::chooseRingItem(interruptHndl, INTERRUPT_EDGE, 1);
  ui::click(interruptHndl, INTERRUPT_APPLY_BUTTON);
  EXPECT_EQ(kd2700().state().interrupt.source, 6);
  EXPECT_TRUE(kd2700().state().interrupt.negativeTransition);

  ui::chooseRingItem(interruptHndl, INTERRUPT_SOURCE, 7);
  ui::click(interruptHndl, INTERRUPT_APPLY_BUTTON);
  EXPECT_TRUE(ui::isDimmed(interruptHndl, INTERRUPT_EDGE));
  EXPECT_EQ(value(interruptHndl, INTERRUPT_EDGE), 1);
  EXPECT_EQ(kd2700().state().interrupt.source, 7);
  EXPECT_TRUE(shownMessages().empty());

  popups->clear();
  failWrite();
  ui::chooseRingItem(interruptHndl, INTERRUPT_SOURCE, 3);
  ui::click(interruptHndl, INTERRUPT_APPLY_BUTTON);
  EXPECT_EQ(shownMessages(), std::vector<std::string>{"Error configuring the Interrupt Parameters"});
  EXPECT_TRUE(errorLedOn());
  EXPECT_EQ(value(interruptHndl, INTERRUPT_SOURCE), 3);
  EXPECT_FALSE(ui::isDimmed(interruptHndl, INTERRUPT_EDGE));
  EXPECT_EQ(kd2700().state().interrupt.source, 7);

  // A refusal by the module: setError shows the module's entry first.
  simvisa::control::clearFaults();
  popups->clear();
  refuseNextCommand();
  ui::click(interruptHndl, INTERRUPT_APPLY_BUTTON);
  const std::vector<std::string> shown = shownMessages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0].starts_with("Instrument Error : -222, ")) << shown[0];
  EXPECT_EQ(shown[1], "Error configuring the Interrupt Parameters");
  EXPECT_TRUE(allPopupsTitledError());
  EXPECT_TRUE(errorLedOn());
}

}  // namespace
}  // namespace ardwin_test
