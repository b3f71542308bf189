// What the user sees around the callbacks: the busy cursor during every
// driver call, child panels that close from the title bar and with Escape,
// where the focus and the status panel start, and the main window's size.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <functional>

#include "config_fixture.h"

namespace ardwin_test {
namespace {

// Records, on every sleep of the driver, whether the busy cursor is shown.
class BusyCursorTest : public ConfigPanelTest {
 protected:
  void SetUp() override {
    ConfigPanelTest::SetUp();
    ui::click(configHndl, CONFIG_CLOSE_BUTTON);
    VirtualTime::onSleep = [this](std::uint64_t) { (ui::busyCursorShown() ? busySleeps : idleSleeps)++; };
  }
  long busySleeps = 0;
  long idleSleeps = 0;
};

TEST_F(BusyCursorTest, ShownDuringEveryDriverCallOfACallbackAndGoneAfterItAlsoWhenTheCallFails) {
  struct Case {
    const char *name;
    std::function<void()> act;
    bool fails;
  };
  const Case cases[] = {
      {"read", [] { ui::click(handle, MAIN_READ_BUTTON); }, false},
      {"reset", [] { ui::click(handle, MAIN_RESET_BUTTON); }, false},
      {"about",
       [] {
         ui::click(handle, MAIN_ABOUT_BUTTON);
         ui::clickPanelBackground(aboutHndl);
       },
       false},
      // A module that stops answering: the call waits out its limit and fails;
      // the messages that follow are shown with the normal cursor.
      {"read from a module that stopped answering",
       [] {
         kd2700().faults().neverAnswerReady = true;
         ui::click(handle, MAIN_READ_BUTTON);
       },
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    busySleeps = idleSleeps = 0;
    popups->clear();
    c.act();
    EXPECT_GT(busySleeps, 0) << "the case made no driver call that waited";
    EXPECT_EQ(idleSleeps, 0);
    EXPECT_FALSE(ui::busyCursorShown());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(shownMessages().empty(), !c.fails);
  }
}

TEST_F(ArdwinTest, StartUpShowsTheBusyCursorWhileItConnects) {
  long busySleeps = 0, idleSleeps = 0;
  VirtualTime::onSleep = [&](std::uint64_t) { (ui::busyCursorShown() ? busySleeps : idleSleeps)++; };
  ASSERT_TRUE(startUp());
  EXPECT_GT(busySleeps, 0);
  EXPECT_EQ(idleSleeps, 0);
  EXPECT_FALSE(ui::busyCursorShown());
}

// Every child panel closes from its title bar (also what Alt+F4 sends) and
// with Escape, as its Cancel / Close / Done button (the About panel as a click).
TEST_F(ConfigPanelTest, EveryChildPanelClosesFromItsTitleBarAndWithEscape) {
  ui::click(configHndl, CONFIG_CLOSE_BUTTON);
  struct Case {
    const char *name;
    std::function<void()> open;
    const int &panel;
    const int &parent;
  };
  const auto openConfig = [] { ui::click(handle, MAIN_CONFIGURE_BUTTON); };
  const auto openSub = [openConfig](int button) {
    return [openConfig, button] {
      openConfig();
      ui::click(configHndl, button);
    };
  };
  const Case cases[] = {
      {"connection", [] { ui::click(handle, MAIN_CONNECT_BUTTON); }, initHndl, handle},
      {"about", [] { ui::click(handle, MAIN_ABOUT_BUTTON); }, aboutHndl, handle},
      {"direct I/O", [] { ui::click(handle, MAIN_DIRECTIO_BUTTON); }, directIOHndl, handle},
      {"status", [] { ui::click(handle, MAIN_STATUS_BUTTON); }, statusHndl, handle},
      {"configuration", openConfig, configHndl, handle},
      {"trigger", openSub(CONFIG_TRIGGER_BUTTON), trigHndl, configHndl},
      {"interrupt", openSub(CONFIG_INTERRUPT_BUTTON), interruptHndl, configHndl},
      {"register", openSub(CONFIG_REGISTER_BUTTON), configRegHndl, configHndl},
      {"port", openSub(CONFIG_PORT_BUTTON), configPortHndl, configHndl},
  };
  const std::pair<const char *, void (*)(int)> closings[] = {{"title bar", ui::closeFromTitleBar}, {"Escape", ui::pressEscape}};
  for (const Case &c : cases) {
    for (const auto &[how, close] : closings) {
      SCOPED_TRACE(std::string(c.name) + " by " + how);
      c.open();
      const int panel = c.panel;
      ASSERT_GT(panel, 0);
      ASSERT_TRUE(ui::isPanelVisible(panel));
      close(panel);
      EXPECT_EQ(c.panel, 0);
      EXPECT_FALSE(ui::isPanelVisible(panel));
      EXPECT_FALSE(ui::isDimmed(c.parent, 0)) << "its parent is operable again";
      if (configHndl > 0) ui::click(configHndl, CONFIG_CLOSE_BUTTON);
      EXPECT_FALSE(ui::isDimmed(handle, 0));
    }
  }
  EXPECT_TRUE(shownMessages().empty());
}

TEST_F(ConnectedArdwinTest, FocusStartsOnAControlTheUserOperates) {
  struct Case {
    const char *name;
    int panel;
    int indicator;  // where the focus must not start
  };
  ui::click(handle, MAIN_STATUS_BUTTON);
  const Case cases[] = {
      {"main panel", handle, MAIN_SLOT},
      {"status panel", statusHndl, STATUS_STB_VALUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int focused = ui::focusedControl(c.panel);
    EXPECT_NE(focused, c.indicator);
    int mode = -1;
    ASSERT_GT(focused, 0) << "nothing has the focus";
    GetCtrlAttribute(c.panel, focused, ATTR_CTRL_MODE, &mode);
    EXPECT_EQ(mode, VAL_HOT);
    EXPECT_FALSE(ui::isDimmed(c.panel, focused));
  }
}

TEST_F(ConnectedArdwinTest, StatusPanelOpensCentredOverTheMainPanel) {
  QWidget *main = ui::panelWidget(handle);
  ui::click(handle, MAIN_STATUS_BUTTON);
  const QRect mainFrame = main->frameGeometry();
  const QRect statusFrame = ui::panelWidget(statusHndl)->frameGeometry();
  EXPECT_LE((statusFrame.center() - mainFrame.center()).manhattanLength(), 2);
}

TEST_F(ConnectedArdwinTest, MainWindowHasAFixedSizeAndNoMaximize) {
  QWidget *main = ui::panelWidget(handle);
  EXPECT_EQ(main->minimumSize(), main->maximumSize());
  EXPECT_FALSE(main->windowFlags() & Qt::WindowMaximizeButtonHint);
}

}  // namespace
}  // namespace ardwin_test
