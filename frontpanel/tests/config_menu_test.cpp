// The configuration stack: main panel, configuration panel, one sub-panel;
// only the top one can be operated, and no handle outlives its panel.
#include <QApplication>
#include <QWidget>

#include "config_fixture.h"

namespace ardwin_test {
namespace {

struct SubPanel {
  const char *name;  // objectName of its top-level widget
  int openButton;    // on the configuration panel
  int *handle;
  int closeButton;
};

const SubPanel kSubPanels[] = {
    {"TRIGGER", CONFIG_TRIGGER_BUTTON, &trigHndl, TRIGGER_DONE_BUTTON},
    {"INTERRUPT", CONFIG_INTERRUPT_BUTTON, &interruptHndl, INTERRUPT_CLOSE_BUTTON},
    {"REGCONFIG", CONFIG_REGISTER_BUTTON, &configRegHndl, REGCONFIG_CLOSE_BUTTON},
    {"PORTCONFIG", CONFIG_PORT_BUTTON, &configPortHndl, PORTCONFIG_CLOSE_BUTTON},
};

// Widgets of panels that were discarded but not yet deleted count as gone.
int livePanelWidgets(const char *name) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  int count = 0;
  for (QWidget *widget : QApplication::allWidgets()) count += widget->objectName() == name;
  return count;
}

using ConfigStackTest = ConnectedArdwinTest;

TEST_F(ConfigStackTest, OnlyTheTopPanelCanBeOperated) {
  ui::click(handle, MAIN_CONFIGURE_BUTTON);
  ASSERT_GT(configHndl, 0);
  EXPECT_TRUE(ui::isPanelVisible(configHndl));
  EXPECT_TRUE(ui::isDimmed(handle, MAIN_WRITE_BUTTON));
  EXPECT_FALSE(ui::isDimmed(configHndl, CONFIG_TRIGGER_BUTTON));
  EXPECT_TRUE(received().empty()) << "opening the menu asks the module nothing";

  bool byTitleBar = false;
  for (const SubPanel &sub : kSubPanels) {
    SCOPED_TRACE(sub.name);
    ui::click(configHndl, sub.openButton);
    const int opened = *sub.handle;
    ASSERT_GT(opened, 0);
    EXPECT_TRUE(ui::isPanelVisible(opened));
    EXPECT_FALSE(ui::isDimmed(opened, sub.closeButton));
    EXPECT_TRUE(ui::isDimmed(configHndl, CONFIG_CLOSE_BUTTON));
    EXPECT_TRUE(ui::isDimmed(handle, MAIN_WRITE_BUTTON));

    // The title bar's close does what the panel's own close button does.
    if (byTitleBar) {
      ui::closeFromTitleBar(opened);
    } else {
      ui::click(opened, sub.closeButton);
    }
    byTitleBar = !byTitleBar;
    EXPECT_EQ(*sub.handle, 0);
    EXPECT_EQ(ui::panelWidget(opened), nullptr);
    EXPECT_FALSE(ui::isDimmed(configHndl, CONFIG_TRIGGER_BUTTON));
    EXPECT_TRUE(ui::isDimmed(handle, MAIN_WRITE_BUTTON));
  }

  const int config = configHndl;
  ui::click(config, CONFIG_CLOSE_BUTTON);
  EXPECT_EQ(configHndl, 0);
  EXPECT_EQ(ui::panelWidget(config), nullptr);
  EXPECT_FALSE(ui::isDimmed(handle, MAIN_WRITE_BUTTON));
  EXPECT_TRUE(shownMessages().empty());
}

// A sub-panel whose filling fails is never shown; it is discarded at once
// rather than left hidden under a global handle.
TEST_F(ConfigPanelTest, FailedFillShowsItsMessageAndLeavesNoPanel) {
  struct Case {
    const SubPanel &sub;
    // 0: every write; the first query and its error check take two writes.
    unsigned failingWrite;
    const char *message;
  };
  const Case cases[] = {
      {kSubPanels[0], 0, "Error querying TRIGIN parameters"},        {kSubPanels[0], 3, "Error querying TRIGOUT parameters"},
      {kSubPanels[1], 0, "Error querying the Interrupt Parameters"}, {kSubPanels[2], 0, "Error querying the Register Parameters"},
      {kSubPanels[3], 0, "Error querying the Port Parameters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    simvisa::control::clearFaults();
    failWrite(c.failingWrite);
    popups->clear();
    ui::click(configHndl, c.sub.openButton);
    EXPECT_EQ(shownMessages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(allPopupsTitledError());
    EXPECT_TRUE(errorLedOn());
    EXPECT_EQ(*c.sub.handle, 0);
    EXPECT_EQ(livePanelWidgets(c.sub.name), 0);
    EXPECT_FALSE(ui::isDimmed(configHndl, CONFIG_CLOSE_BUTTON));
  }
  const std::vector<std::string> sent = received();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "OUT:TTLT:STATE?"), 0) << "no trigger-output query after a failed trigger-input query";
}

// However the configuration panel goes, its sub-panels go with it and no
// global handle is left naming one of them.
TEST_F(ConfigPanelTest, DiscardingTheConfigurationPanelTakesItsSubPanels) {
  ui::click(configHndl, CONFIG_TRIGGER_BUTTON);
  const int trigger = trigHndl;
  ASSERT_GT(trigger, 0);
  ConfigCancel(configHndl, CONFIG_CLOSE_BUTTON, EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_EQ(configHndl, 0);
  EXPECT_EQ(trigHndl, 0);
  EXPECT_EQ(ui::panelWidget(trigger), nullptr);
  EXPECT_EQ(livePanelWidgets("TRIGGER"), 0);
  EXPECT_FALSE(ui::isDimmed(handle, MAIN_WRITE_BUTTON));
}

}  // namespace
}  // namespace ardwin_test
