// Escape with a drop-down list open, closing the status panel while it
// polls, the main panel's rows after Direct I/O, and the polling toggle's
// label when it is on.
#include <QFontMetrics>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "config_fixture.h"

namespace ardwin_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One Escape closes the open list only, keeping the choices not yet applied;
// the next Escape closes the panel as before.
TEST_F(ConfigPanelTest, EscapeWithADropDownListOpenClosesOnlyTheList) {
  struct Case {
    const char *name;
    int button;
    const int &panel;
    int ring;
  };
  const Case cases[] = {
      {"trigger", CONFIG_TRIGGER_BUTTON, trigHndl, TRIGGER_TRIGIN_LINE},
      {"port", CONFIG_PORT_BUTTON, configPortHndl, PORTCONFIG_CLOCK_SOURCE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    openSubPanel(c.button, c.panel);
    const int panel = c.panel;
    ui::chooseRingItem(panel, c.ring, 2);
    const int chosen = value(panel, c.ring);
    ui::openRingList(panel, c.ring);
    ASSERT_TRUE(ui::isRingListOpen(panel, c.ring));

    ui::pressEscape(panel);
    EXPECT_FALSE(ui::isRingListOpen(panel, c.ring));
    EXPECT_EQ(c.panel, panel) << "the panel was closed";
    EXPECT_TRUE(ui::isPanelVisible(panel));
    EXPECT_EQ(value(panel, c.ring), chosen) << "the unapplied choice was lost";

    ui::pressEscape(panel);
    EXPECT_EQ(c.panel, 0);
    EXPECT_FALSE(ui::isDimmed(configHndl, 0));
  }
  EXPECT_THAT(shownMessages(), IsEmpty());
}

// While polling runs, Done is dimmed; the title-bar close and Escape still
// close the panel, and polling ends with it.
TEST_F(ConnectedArdwinTest, TheStatusPanelClosesWhilePolling) {
  const std::pair<const char *, void (*)(int)> closings[] = {{"title bar", ui::closeFromTitleBar}, {"Escape", ui::pressEscape}};
  for (const auto &[how, close] : closings) {
    SCOPED_TRACE(how);
    ui::click(handle, MAIN_STATUS_BUTTON);
    const int panel = statusHndl;
    ASSERT_GT(panel, 0);
    int ticks = 0;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&, close = close] {
      ++ticks;
      if (ticks == 3) close(panel);
      if (ticks == 2000) ui::click(panel, STATUS_POLL_TOGGLE);  // not closed: end the loop anyway
    });
    closer.start();
    ui::click(panel, STATUS_POLL_TOGGLE);  // returns when polling has ended
    closer.stop();
    EXPECT_LT(ticks, 2000);
    EXPECT_EQ(statusHndl, 0);
    EXPECT_FALSE(ui::isDimmed(handle, MAIN_ERROR_LED));
  }
  EXPECT_THAT(shownMessages(), IsEmpty());
}

// "*RST" on the Direct I/O panel makes every port an input with its outputs
// off: closing the panel shows that on the main panel.
TEST_F(ConnectedArdwinTest, ClosingDirectIoShowsThePortsAsTheModuleHasThemNow) {
  // Ports 0 and 2 drive their lines; a connection without reset shows them.
  for (int port : {0, 2}) kd2700().mutableState().ports[port].output = true;
  ui::click(handle, MAIN_CONNECT_BUTTON);
  SetCtrlVal(initHndl, CONNECT_RESET, 0);
  ui::click(initHndl, CONNECT_CONNECT_BUTTON);
  ASSERT_EQ(directionText(0), "OUTPUT");
  ASSERT_EQ(directionText(2), "OUTPUT");
  ui::click(handle, ledControl(0, 3));
  ASSERT_EQ(ledValue(0, 3), 1);

  ui::click(handle, MAIN_DIRECTIO_BUTTON);
  ui::typeText(directIOHndl, DIRECTIO_COMMAND, "*RST");
  ui::click(directIOHndl, DIRECTIO_SEND_BUTTON);
  ui::click(directIOHndl, DIRECTIO_CLOSE_BUTTON);

  for (int port = 0; port < kPortCount; ++port) {
    SCOPED_TRACE(port);
    EXPECT_EQ(directionText(port), "INPUT");
    EXPECT_EQ(ledMode(port, 3), VAL_INDICATOR);
    EXPECT_EQ(ledValue(port, 3), 0);
  }
  EXPECT_FALSE(ui::isDimmed(handle, 0));
  popups->clear();
  ui::click(handle, MAIN_WRITE_BUTTON);
  EXPECT_THAT(shownMessages(), ElementsAre("No output ports have been defined"));
}

TEST_F(ConnectedArdwinTest, ThePollingToggleShowsItsWholeLabelWhenOn) {
  ui::click(handle, MAIN_STATUS_BUTTON);
  ASSERT_GT(statusHndl, 0);
  SetCtrlVal(statusHndl, STATUS_POLL_TOGGLE, 1);  // the look of "on", without a loop
  auto *toggle = qobject_cast<QPushButton *>(ui::controlWidget(statusHndl, STATUS_POLL_TOGGLE));
  ASSERT_NE(toggle, nullptr);
  QFont bold = toggle->font();
  bold.setBold(true);
  // The "on" style: bold text, 10 px padding and a 1 px border on each side.
  const int needed = QFontMetrics(bold).horizontalAdvance(toggle->text().remove('&')) + 2 * 10 + 2 * 1;
  EXPECT_GE(toggle->width(), needed);
  SetCtrlVal(statusHndl, STATUS_POLL_TOGGLE, 0);
}

}  // namespace
}  // namespace ardwin_test
