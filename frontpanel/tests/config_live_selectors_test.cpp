// The configuration panels' dependent selectors (edge, register polarity,
// clock polarity) follow the selector they depend on as the user picks it, so
// that one Apply or Update sends exactly what the panel shows, and nothing
// reaches the module before it.
#include <functional>

#include "config_fixture.h"

namespace ardwin_test {
namespace {

using LiveSelectorTest = ConfigPanelTest;

TEST_F(LiveSelectorTest, DependentSelectorFollowsAtOnceAndOneSendCarriesTheShownSettings) {
  struct Case {
    const char *name;
    int openButton;
    const int &panel;
    int selector, itemWithout, itemWith;  // items of `selector` without / with the dependent setting
    int dependent, dependentItem;
    int sendButton;
    std::function<void()> expectModule;
  };
  const Case cases[] = {
      {"interrupt source and edge", CONFIG_INTERRUPT_BUTTON, interruptHndl, INTERRUPT_SOURCE, 7, 2, INTERRUPT_EDGE, 1, INTERRUPT_APPLY_BUTTON,
       [] {
         EXPECT_EQ(kd2700().state().interrupt.source, 2);
         EXPECT_TRUE(kd2700().state().interrupt.negativeTransition);
       }},
      {"register source and polarity", CONFIG_REGISTER_BUTTON, configRegHndl, REGCONFIG_SOURCE, 3, 1, REGCONFIG_POLARITY, 1, REGCONFIG_UPDATE_BUTTON,
       [] {
         EXPECT_EQ(kd2700().state().ports[0].inputRegisterSource, 1);
         EXPECT_EQ(kd2700().state().ports[0].inputRegisterPolarity, 1);
       }},
      {"clock source and polarity", CONFIG_PORT_BUTTON, configPortHndl, PORTCONFIG_CLOCK_SOURCE, 0, 2, PORTCONFIG_CLOCK_POLARITY, 1, PORTCONFIG_UPDATE_BUTTON,
       [] {
         EXPECT_EQ(kd2700().state().ports[0].clockSource, 2);
         EXPECT_EQ(kd2700().state().ports[0].clockPolarity, 1);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    openSubPanel(c.openButton, c.panel);
    const int panel = c.panel;
    // After the reset none of these settings applies: the dependent one is dimmed.
    ASSERT_TRUE(ui::isDimmed(panel, c.dependent));
    kd2700().clearReceived();
    ui::chooseRingItem(panel, c.selector, c.itemWith);
    EXPECT_FALSE(ui::isDimmed(panel, c.dependent));
    ui::chooseRingItem(panel, c.selector, c.itemWithout);
    EXPECT_TRUE(ui::isDimmed(panel, c.dependent));
    ui::chooseRingItem(panel, c.selector, c.itemWith);
    ui::chooseRingItem(panel, c.dependent, c.dependentItem);
    EXPECT_EQ(value(panel, c.dependent), c.dependentItem);
    EXPECT_TRUE(received().empty()) << "nothing is sent before the button";

    ui::click(panel, c.sendButton);
    c.expectModule();
    EXPECT_TRUE(shownMessages().empty());
    ui::closeFromTitleBar(panel);
    EXPECT_EQ(c.panel, 0);
  }
}

}  // namespace
}  // namespace ardwin_test
