// A module that stops answering: the panel keeps its messages, and beside
// them the status line says which module does not answer and why, the busy
// cursor stays up for the whole wait, and what the user does during the wait
// is dropped.
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "config_fixture.h"

namespace ardwin_test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char *kNotAnswering = "The module at VXI0::55::INSTR does not answer: ";
constexpr const char *kConnected = "Connected to VXI0::55::INSTR (logical address 55, slot 6), serial number KD27-000055, firmware A.02.04";

std::string statusLine() {
  char line[512] = "";
  GetCtrlVal(handle, MAIN_STATUS_LINE, line, sizeof line);
  return line;
}

// Counts, on every sleep of the driver, whether the busy cursor is shown.
class SilentModuleTest : public ConfigPanelTest {
 protected:
  void SetUp() override {
    ConfigPanelTest::SetUp();
    ui::setBusyCursorDelay(0);
    VirtualTime::onSleep = [this](std::uint64_t) { (ui::busyCursorShown() ? busySleeps : idleSleeps)++; };
  }
  void TearDown() override {
    ui::setBusyCursorDelay(200);
    ConfigPanelTest::TearDown();
  }
  std::atomic<long> busySleeps = 0;
  std::atomic<long> idleSleeps = 0;
};

TEST_F(SilentModuleTest, EachActionKeepsItsMessagesAndTheStatusLineSaysTheModuleDoesNotAnswer) {
  struct Case {
    const char *name;
    std::function<void()> act;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"port panel Update",
       [] {
         ui::click(configHndl, CONFIG_PORT_BUTTON);
         kd2700().faults().neverAnswerReady = true;
         ui::click(configPortHndl, PORTCONFIG_UPDATE_BUTTON);
       },
       {"Error querying the System Error Queue", "Error configuring the Port Parameters"}},
      {"opening the interrupt panel",
       [] {
         kd2700().faults().neverAnswerReady = true;
         ui::click(configHndl, CONFIG_INTERRUPT_BUTTON);
       },
       {"Error querying the System Error Queue", "Error querying the Interrupt Parameters"}},
      {"Write",
       [] {
         ui::click(configHndl, CONFIG_CLOSE_BUTTON);
         kd2700().faults().neverAnswerReady = true;
         ui::click(handle, MAIN_WRITE_BUTTON);
       },
       {"Error querying the port type"}},
      {"Read",
       [] {
         ui::click(configHndl, CONFIG_CLOSE_BUTTON);
         kd2700().faults().neverAnswerReady = true;
         ui::click(handle, MAIN_READ_BUTTON);
       },
       {"Error querying the port type"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    popups->clear();
    busySleeps = idleSleeps = 0;
    c.act();
    EXPECT_EQ(shownMessages(), c.messages) << "the panel's own messages stay as they are";
    EXPECT_THAT(statusLine(), StartsWith(kNotAnswering));
    ViChar driverText[256] = "";
    morvek_errorMessage(VI_NULL, MORVEK_ERROR_NOT_READY, driverText);
    EXPECT_THAT(statusLine(), HasSubstr(driverText));
    EXPECT_GT(busySleeps, 0);
    EXPECT_EQ(idleSleeps, 0) << "the busy cursor went away during the wait";
    EXPECT_FALSE(ui::busyCursorShown());

    // The module answers again (cleared of the queries it never answered):
    // the first call that succeeds says so.
    kd2700().faults().neverAnswerReady = false;
    kd2700().deviceClear();
    moduleState().status.eventStatus = 0;
    moduleState().status.errorQueue.clear();
    if (configPortHndl > 0) ui::click(configPortHndl, PORTCONFIG_CLOSE_BUTTON);
    ui::click(configHndl, CONFIG_CLOSE_BUTTON);
    ui::click(handle, MAIN_READ_BUTTON);
    EXPECT_EQ(statusLine(), kConnected);
    ui::click(handle, MAIN_CONFIGURE_BUTTON);
  }
}

TEST_F(SilentModuleTest, PollingShowsTheBusyCursorWhileAQueryWaitsAndStopsWithTheToggleOff) {
  ui::click(configHndl, CONFIG_CLOSE_BUTTON);
  ui::click(handle, MAIN_STATUS_BUTTON);
  const int status = statusHndl;
  ASSERT_GT(status, 0);
  // The module stops answering once polling has made a few passes.
  VirtualTime::onSleep = [this](std::uint64_t) { (ui::busyCursorShown() ? busySleeps : idleSleeps)++; };
  int ticks = 0;
  QTimer stopper;
  stopper.setInterval(0);
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    if (++ticks == 3) kd2700().faults().neverAnswerReady = true;
    if (ticks > 20000) ui::click(status, STATUS_POLL_TOGGLE);  // never reached when polling ends by itself
  });
  stopper.start();
  ui::click(status, STATUS_POLL_TOGGLE);
  stopper.stop();

  EXPECT_LT(ticks, 20000);
  EXPECT_GT(busySleeps, 0);
  EXPECT_EQ(idleSleeps, 0) << "a pass waited with the normal cursor";
  int toggle = -1;
  GetCtrlVal(status, STATUS_POLL_TOGGLE, &toggle);
  EXPECT_EQ(toggle, 0) << "polling ended; the toggle says so";
  EXPECT_TRUE(ui::isDimmed(status, STATUS_STB_VALUE));
  EXPECT_TRUE(ui::isDimmed(status, STATUS_ESR_BIT_0));
  EXPECT_THAT(statusLine(), StartsWith(kNotAnswering));
}

// Keys typed while Send waits on a module that does not answer go nowhere:
// a "*RST" typed then must not reset the module once the wait is over.
TEST_F(SilentModuleTest, KeysTypedDuringADirectIoWaitAreDropped) {
  ui::click(configHndl, CONFIG_CLOSE_BUTTON);
  ui::click(handle, MAIN_DIRECTIO_BUTTON);
  const int panel = directIOHndl;
  ASSERT_GT(panel, 0);
  QWidget *entry = ui::controlWidget(panel, DIRECTIO_COMMAND);
  ui::typeText(panel, DIRECTIO_COMMAND, "SOUR:DATA:ENAB? 0");
  kd2700().faults().neverAnswerReady = true;
  bool typed = false;
  // The user types while the driver waits (the window system queues the keys).
  VirtualTime::onSleep = [&](std::uint64_t) {
    if (typed) return;
    typed = true;
    const auto key = [entry](Qt::Key code, const QString &text) {
      for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) QCoreApplication::postEvent(entry, new QKeyEvent(type, code, Qt::NoModifier, text));
    };
    for (QChar ch : QStringLiteral("*RST")) key(Qt::Key_unknown, QString(ch));
    key(Qt::Key_Return, QStringLiteral("\r"));
  };
  ui::click(panel, DIRECTIO_SEND_BUTTON);
  ASSERT_TRUE(typed);
  kd2700().faults().neverAnswerReady = false;
  QCoreApplication::processEvents();
  EXPECT_THAT(received(), Each(::testing::Not(HasSubstr("RST"))));
  EXPECT_EQ(text(panel, DIRECTIO_COMMAND), "SOUR:DATA:ENAB? 0");
}

// A module that passes the identity check but answers no KD2700 command:
// the loop still shows every port as an input, and the status line says the
// module does not answer.
TEST_F(SilentModuleTest, FailedDirectionQueriesMarkTheConnectionAsNotAnswering) {
  ui::click(configHndl, CONFIG_CLOSE_BUTTON);
  ui::click(handle, MAIN_CONNECT_BUTTON);
  ASSERT_GT(initHndl, 0);
  SetCtrlVal(initHndl, CONNECT_RESET, 0);  // the identity check reads registers only
  kd2700().faults().neverAnswerReady = true;
  ui::click(initHndl, CONNECT_CONNECT_BUTTON);
  EXPECT_EQ(shownMessages(), std::vector<std::string>(kPortCount, "Error querying the port type"));
  for (int port = 0; port < kPortCount; ++port) EXPECT_EQ(directionText(port), "INPUT") << port;
  EXPECT_EQ(mainValue(MAIN_CONNECTED_LED), 1);
  EXPECT_THAT(statusLine(), StartsWith(kNotAnswering));
  EXPECT_EQ(idleSleeps, 0);
}

// Every failure names its cause beside the panel's own box.
TEST_F(ConnectedArdwinTest, TheStatusLineNamesTheCauseOfAFailedConnection) {
  EXPECT_EQ(statusLine(), kConnected);
  ui::click(handle, MAIN_CONNECT_BUTTON);
  ASSERT_GT(initHndl, 0);
  laArray[0] = 77;  // a module that has gone since the scan
  ui::click(initHndl, CONNECT_CONNECT_BUTTON);
  EXPECT_THAT(shownMessages(), ElementsAre("Error initializing the instrument"));
  ViChar driverText[256] = "";
  morvek_errorMessage(VI_NULL, VI_ERROR_RSRC_NFOUND, driverText);
  EXPECT_EQ(statusLine(), std::string("VXI0::77::INSTR: ") + driverText + " (0xBFFF0011)");
}

// VISA lost the connection (on a served chassis: the server went away, which
// a served register access reports as an invalid offset): the status line
// says so and how to reconnect, and Connect connects again once the way is
// back.
TEST_F(ConnectedArdwinTest, ALostConnectionSaysHowToReconnectAndConnectWorksAfterwards) {
  struct Case {
    const char *name;
    const char *servers;  // $KDSIM_SERVER while the call fails
    ViStatus status;
    std::string start, end;
  };
  const Case cases[] = {
      {"in-process", nullptr, VI_ERROR_CONN_LOST, "Lost the connection to VXI0::55::INSTR: ", "(0xBFFF00A6). Press Connect to connect again."},
      {"served", "10.1.2.3", VI_ERROR_CONN_LOST, "Lost the connection to kdsim-server 10.1.2.3: ", "(0xBFFF00A6). Start the server again, then press Connect."},
      {"served, register access", "10.1.2.3", VI_ERROR_INV_OFFSET, "Lost the connection to kdsim-server 10.1.2.3: ", "(0xBFFF0051). Start the server again, then press Connect."},
      {"in-process, invalid offset", nullptr, VI_ERROR_INV_OFFSET, "VXI0::55::INSTR: ", "(0xBFFF0051)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    popups->clear();
    visaFaults().failOperations.push_back({"viWrite", c.status, 0});
    if (c.servers) setenv("KDSIM_SERVER", c.servers, 1);
    ui::click(handle, MAIN_READ_BUTTON);
    unsetenv("KDSIM_SERVER");
    visaFaults().failOperations.clear();
    EXPECT_THAT(shownMessages(), ElementsAre("Error querying the port type"));
    EXPECT_THAT(statusLine(), StartsWith(c.start));
    EXPECT_THAT(statusLine(), ::testing::EndsWith(c.end));

    ui::click(handle, MAIN_CONNECT_BUTTON);
    ASSERT_GT(initHndl, 0);
    ui::click(initHndl, CONNECT_CONNECT_BUTTON);
    EXPECT_EQ(initHndl, 0) << "the connection failed";
    EXPECT_EQ(instrOpen, 1);
    EXPECT_EQ(statusLine(), kConnected);
    ui::click(handle, MAIN_READ_BUTTON);
    EXPECT_EQ(statusLine(), kConnected);
    EXPECT_THAT(shownMessages(), ElementsAre("Error querying the port type"));
  }
}

// Start-up: the main window is painted before the first driver call, and
// repainted when the window system asks while the connection waits.
TEST_F(ArdwinTest, TheMainWindowIsPaintedBeforeAndWhileStartUpConnects) {
  struct PaintCounter : QObject {
    std::atomic<int> paints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override {
      auto *widget = qobject_cast<QWidget *>(watched);
      if (event->type() == QEvent::Paint && widget && handle > 0 && widget->window() == ui::panelWidget(handle)) ++paints;
      return false;
    }
  } counter;
  qApp->installEventFilter(&counter);
  int paintsAtFirstSleep = -1;
  bool repaintedDuringTheWait = false;
  VirtualTime::onSleep = [&](std::uint64_t) {
    if (paintsAtFirstSleep >= 0) return;
    paintsAtFirstSleep = counter.paints;
    // An exposure while the call runs, as after another window moved away.
    QMetaObject::invokeMethod(
        qApp,
        [] {
          if (QWidget *main = ui::panelWidget(handle)) main->repaint();
        },
        Qt::QueuedConnection);
    // Bounded, in case the window is not served: the check below then fails.
    for (int i = 0; i < 2000 && counter.paints == paintsAtFirstSleep; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    repaintedDuringTheWait = counter.paints > paintsAtFirstSleep;
  };
  ASSERT_TRUE(startUp());
  VirtualTime::onSleep = nullptr;
  qApp->removeEventFilter(&counter);
  EXPECT_GT(paintsAtFirstSleep, 0) << "the window was still blank when connecting began";
  EXPECT_TRUE(repaintedDuringTheWait);
}

TEST_F(ArdwinTest, TheStatusLineShowsTheConnectionAndNotConnectedAfterClose) {
  ASSERT_TRUE(startUp());
  EXPECT_EQ(statusLine(), kConnected);
  ui::click(handle, MAIN_CLOSE_BUTTON);
  EXPECT_EQ(statusLine(), "Not connected");
}

// The serial number and firmware are the third and fourth fields of the
// module's identity answer; without them the line names the connection only.
TEST_F(ArdwinTest, TheStatusLineNamesTheSerialNumberAndFirmwareOfTheIdentityAnswer) {
  struct Case {
    const char *answer;
    const char *line;
  };
  const Case cases[] = {
      {"Morvek Instruments,KD2700,SN-42,B.01.00\n", "Connected to VXI0::55::INSTR (logical address 55, slot 6), serial number SN-42, firmware B.01.00"},
      {"Morvek Instruments,KD2700,SN-42\n", "Connected to VXI0::55::INSTR (logical address 55, slot 6)"},
      {"Morvek Instruments,KD2700,,B.01.00\n", "Connected to VXI0::55::INSTR (logical address 55, slot 6)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    resetFrontPanelGlobals();
    kd2700().faults().answerOverrides["*IDN?"] = c.answer;
    ASSERT_TRUE(startUp());
    EXPECT_EQ(statusLine(), c.line);
  }
  // A failed identity query leaves the identity out and the connection up.
  resetFrontPanelGlobals();
  kd2700().faults().answerOverrides.clear();
  visaFaults().failOperations.push_back({"viWrite", VI_ERROR_IO, 3});
  ASSERT_TRUE(startUp());
  EXPECT_EQ(instrOpen, 1);
  EXPECT_EQ(statusLine(), "Connected to VXI0::55::INSTR (logical address 55, slot 6)");
}

}  // namespace
}  // namespace ardwin_test
