// Start-up and the automatic connection, setError, the session controls,
// Close and Exit.
#include <QWidget>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ardwin_fixture.h"

namespace ardwin_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every control that needs an open module, and those that never do.
constexpr int kSessionControls[] = {MAIN_SLOT,           MAIN_CONNECTED_LED,    MAIN_RESET_BUTTON,   MAIN_CLOSE_BUTTON,  MAIN_ABOUT_BUTTON,   MAIN_DIRECTIO_BUTTON,
                                    MAIN_STATUS_BUTTON,  MAIN_CONFIGURE_BUTTON, MAIN_WRITE_BUTTON,   MAIN_READ_BUTTON,   MAIN_PORT_CAPTION_0, MAIN_PORT_CAPTION_1,
                                    MAIN_PORT_CAPTION_2, MAIN_PORT_CAPTION_3,   MAIN_PORT_CAPTION_4, MAIN_PORT_CAPTION_5};
constexpr int kAlwaysOperable[] = {MAIN_CONNECT_BUTTON, MAIN_EXIT_BUTTON, MAIN_ERROR_LED};

// The argument applies to the session controls alone; the second loop demands operable controls
// either way. EXPECT lets both loops run to the end, and the streamed id tells which control
// failed, since all iterations report the same source line.
void expectSessionControlsDimmed(bool dimmed) {
  for (int control : kSessionControls) EXPECT_EQ(ui::isDimmed(handle, control), dimmed) << "control " << control;
  for (int control : kAlwaysOperable) EXPECT_FALSE(ui::isDimmed(handle, control)) << "control " << control;
}

// What start-up sends to the first module: the reset of morvek_init, then
// one direction query per port, each followed by the driver's error check.
std::vector<std::string> startUpExchange() {
  // The reset of morvek_init, the identity for the status line, the ports.
  std::vector<std::string> expected{"*RST", "*ESR?", "*IDN?", "*ESR?"};
  // Four messages are in the list already and each port adds two, so six ports make 16. The order
  // matters because the tests compare the whole list.
  for (int port = 0; port < kPortCount; ++port) {
    expected.push_back("SOUR:DATA:ENAB? " + std::to_string(port));
    expected.push_back("*ESR?");
  }
  return expected;
}

TEST_F(ArdwinTest, StartUpConnectsToTheFirstModuleAndShowsEachPortsDirection) {
  // Ports 0 and 3 drive their lines, the others are inputs.
  kd2700().faults().answerOverrides["SOUR:DATA:ENAB? 0"] = "1\n";
  // Both overrides have to be in place before startUp, which sends the direction queries itself.
  kd2700().faults().answerOverrides["SOUR:DATA:ENAB? 3"] = "1\n";
  ASSERT_TRUE(startUp());

  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_EQ(instrOpen, 1);
  EXPECT_NE(instrHndl, 0u);
  EXPECT_EQ(received(), startUpExchange());
  EXPECT_THAT(received(kSecondModuleLa), IsEmpty()) << "only the first module is tried";
  EXPECT_EQ(mainValue(MAIN_CONNECTED_LED), 1);
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 0);
  EXPECT_EQ(mainValue(MAIN_SLOT), 6);
  expectSessionControlsDimmed(false);
  for (int port = 0; port < kPortCount; ++port) {
    SCOPED_TRACE("port " + std::to_string(port));
    const bool output = port == 0 || port == 3;
    EXPECT_EQ(directionText(port), output ? "OUTPUT" : "INPUT");
    for (int bit = 0; bit < kBitsPerPort; ++bit) {
      // An output port's LEDs are hot, so the user can switch them, while an input's are
      // indicators that only display. Neither mode is a dimmed state, which is why dimming is
      // checked separately for both.
      EXPECT_EQ(ledMode(port, bit), output ? VAL_HOT : VAL_INDICATOR);
      EXPECT_FALSE(ui::isDimmed(handle, ledControl(port, bit)));
    }
  }
  EXPECT_TRUE(ui::isPanelVisible(handle));
}

// One way for the automatic connection to fail. The name becomes the suffix of the generated test,
// so it has to be unique and consist of letters, digits or underscores. The messages are the popup
// texts in the order they appear.
struct FailedAutoConnect {
  const char *name;
  kdsim::ChassisConfig chassis;
  std::vector<std::string> messages;
};

class StartUpWithoutConnection : public ArdwinTest, public ::testing::WithParamInterface<FailedAutoConnect> {};

TEST_P(StartUpWithoutConnection, EndsNotConnectedWithTheMessagesInOrder) {
  installChassis(GetParam().chassis);
  ASSERT_TRUE(startUp());

  EXPECT_EQ(shownMessages(), GetParam().messages);
  EXPECT_TRUE(allPopupsTitledError());
  EXPECT_EQ(instrOpen, 0);
  EXPECT_EQ(instrHndl, 0u);
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 1);
  EXPECT_EQ(mainValue(MAIN_CONNECTED_LED), 0);
  expectSessionControlsDimmed(true);
}

kdsim::ChassisConfig chassisWithForeignFirstModule() {
  // Listed as a KD2700 by its model code, refused by the identity check.
  kdsim::ChassisConfig chassis = kdsim::defaultChassis();
  // The change is limited to the first module. The other KD2700 stays as the default chassis has
  // it, so the expected failure also shows that start-up does not go on to the next module.
  for (auto &module : chassis.modules) {
    if (module.logicalAddress == kFirstModuleLa) module.manufacturerId = 0x0FF;
  }
  return chassis;
}

// The cases stop at different stages. An empty search result and a failed scan each report their
// own cause before the general message; the refused identity check adds no cause, so one message
// is expected.
INSTANTIATE_TEST_SUITE_P(, StartUpWithoutConnection,
                         ::testing::Values(FailedAutoConnect{"NoKd2700", chassisWithoutKd2700(), {"No KD2700 modules found", "Autoconnect to first KD2700 failed"}},
                                           FailedAutoConnect{"NothingToScan",
                                                             [] {
                                                               kdsim::ChassisConfig c;
                                                               c.interfaces = {{kdsim::InterfaceKind::Vxi, 0}};
                                                               return c;
                                                             }(),
                                                             {"Error scanning the VXI chassis", "Autoconnect to first KD2700 failed"}},
                                           FailedAutoConnect{"FirstModuleFailsIdentityCheck", chassisWithForeignFirstModule(), {"Autoconnect to first KD2700 failed"}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ArdwinTest, WithoutAModuleConnectAndExitStillWork) {
  installChassis(chassisWithoutKd2700());
  ASSERT_TRUE(startUp());
  // Start-up has already reported its failed connection; without clearing, those texts would
  // precede the one from the Connect button.
  popups->clear();

  ui::click(handle, MAIN_CONNECT_BUTTON);
  EXPECT_THAT(shownMessages(), ElementsAre("No KD2700 modules found in the VXI chassis"));
  EXPECT_EQ(initHndl, 0);

  ui::click(handle, MAIN_EXIT_BUTTON);
  // Exit is pressed before the event loop is entered, so the quit request has to last until this
  // call; otherwise it would wait for events and the test would hang.
  EXPECT_EQ(RunUserInterface(), 0) << "Exit stops the event loop";
}

TEST_F(ArdwinTest, AFailedDirectionQueryShowsThatPortAsInputAndGoesOn) {
  // Ports 2 and 3 would answer "output"; the query of port 2 never reaches
  // the module: morvek_init sends two messages, the identity query and each
  // port two.
  kd2700().faults().answerOverrides["SOUR:DATA:ENAB? 2"] = "1\n";
  // Port 2 is set to answer output on purpose: INPUT on the panel can then only come from the
  // handling of the failed query, not from an answer. Port 3 shows that a later port is still
  // detected.
  kd2700().faults().answerOverrides["SOUR:DATA:ENAB? 3"] = "1\n";
  visaFaults().failOperations.push_back({"viWrite", VI_ERROR_IO, 2 + 2 + 2 * 2 + 1});
  // The sum above is 9: writes 1 to 4 are the reset, the identity query and their error checks, 5
  // to 8 belong to ports 0 and 1, and the ninth is the query of port 2. A message added before it
  // in start-up would shift the failure to another write.
  ASSERT_TRUE(startUp());

  EXPECT_THAT(shownMessages(), ElementsAre("Error querying the port type"));
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 0) << "a failed direction query is not passed to setError";
  EXPECT_EQ(instrOpen, 1);
  const std::vector<std::string> expectedTexts{"INPUT", "INPUT", "INPUT", "OUTPUT", "INPUT", "INPUT"};
  for (int port = 0; port < kPortCount; ++port) EXPECT_EQ(directionText(port), expectedTexts[port]) << port;
  EXPECT_EQ(ledMode(2, 0), VAL_INDICATOR);
  EXPECT_EQ(ledMode(3, 0), VAL_HOT);
  const auto sent = received();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "SOUR:DATA:ENAB? 2"), 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "SOUR:DATA:ENAB? 5"), 1);
}

// The failure is aimed by count: 4 + 6 attribute reads for the scan and 2 for the identity check
// make 12, so the 13th is hit. An extra read earlier on would make a different step fail.
TEST_F(ArdwinTest, AnUnreadableSlotShowsSlot1AndStartUpGoesOn) {
  // The scan reads the model code of each of the four resources and three
  // more attributes of each of the two KD2700s; the identity check reads
  // two. The next read is the slot's.
  visaFaults().failOperations.push_back({"viGetAttribute", VI_ERROR_NSUP_ATTR, 4 + 2 * 3 + 2 + 1});
  ASSERT_TRUE(startUp());
  EXPECT_THAT(shownMessages(), ElementsAre("Error querying the slot number"));
  // The undisturbed start-up shows slot 6 for this module, so 1 is recognisable as the fallback
  // value.
  EXPECT_EQ(mainValue(MAIN_SLOT), 1);
  EXPECT_EQ(instrOpen, 1);
  EXPECT_EQ(received(), startUpExchange()) << "the ports are still detected";
  expectSessionControlsDimmed(false);
}

// ---- the title names a served chassis -------------------------------------------

constexpr const char *kPanelTitle = "KD2700 Digital I/O - Soft Front Panel";

struct TitleCase {
  const char *name;
  std::optional<std::string> server;  // KDSIM_SERVER, unset when empty
  std::string title;
};

class StartUpTitle : public ArdwinTest, public ::testing::WithParamInterface<TitleCase> {
 protected:
  void SetUp() override {
    // The base fixture is set up while the variable still has its outer value; the change only has
    // to be in place before the test body calls startUp.
    ArdwinTest::SetUp();
    // The text is copied into a string because the pointer from getenv may become invalid once
    // setenv or unsetenv changes the environment.
    if (const char *outer = std::getenv("KDSIM_SERVER")) saved = outer;
    if (GetParam().server) {
      setenv("KDSIM_SERVER", GetParam().server->c_str(), 1);
    } else {
      unsetenv("KDSIM_SERVER");
    }
  }
  // Before the fixture restores the default chassis, which reads it too.
  void TearDown() override {
    // Puts back what was there, so later tests in the same process see the outer environment. A
    // variable that was absent is removed again rather than set to some text.
    if (saved) {
      setenv("KDSIM_SERVER", saved->c_str(), 1);
    } else {
      unsetenv("KDSIM_SERVER");
    }
    ArdwinTest::TearDown();
  }
  std::optional<std::string> saved;
};

TEST_P(StartUpTitle, NamesTheServerBesideThePanelsOwnTitle) {
  // The chassis here is in-process whatever the variable says: the title
  // follows the variable alone, and start-up connects as usual.
  ASSERT_TRUE(startUp());
  EXPECT_EQ(instrOpen, 1);
  EXPECT_EQ(ui::panelWidget(handle)->windowTitle().toStdString(), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(, StartUpTitle,
                         ::testing::Values(TitleCase{"Unset", std::nullopt, kPanelTitle}, TitleCase{"Empty", "", kPanelTitle},
                                           TitleCase{"OneServer", "127.0.0.1", std::string(kPanelTitle) + " \u2014 kdsim-server 127.0.0.1"},
                                           TitleCase{"ServersWithPorts", "lab-a:5000,lab-b", std::string(kPanelTitle) + " \u2014 kdsim-server lab-a:5000,lab-b"}),
                         [](const ::testing::TestParamInfo<TitleCase> &info) { return std::string(info.param.name); });

// ---- setError -------------------------------------------------------------------

struct SetErrorCase {
  const char *name;
  ViStatus status;
  bool queueEntry;   // the module holds "-113, Undefined header"
  bool withSession;  // instrHndl is the open session, else 0
  int errorLed;
  std::vector<std::string> messages;
};

class SetErrorTest : public ConnectedArdwinTest, public ::testing::WithParamInterface<SetErrorCase> {};

TEST_P(SetErrorTest, LightsTheErrorLedAndReportsTheModulesError) {
  const SetErrorCase &c = GetParam();
  SetCtrlVal(handle, MAIN_ERROR_LED, c.errorLed ? 0 : 1);  // start from the other state
  // The entry goes straight into the simulated module's queue, without any message, so the list of
  // received messages holds only what setError causes.
  if (c.queueEntry) kd2700().mutableState().status.errorQueue.push_back({-113, "Undefined header"});
  const ViSession session = instrHndl;
  // Only the global handle is hidden from setError; the session itself stays open. The saved value
  // goes back before the checks, so code running after the test finds the open session again.
  if (!c.withSession) instrHndl = 0;

  setError(c.status);

  instrHndl = session;
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), c.errorLed);
  EXPECT_EQ(shownMessages(), c.messages);
  EXPECT_TRUE(allPopupsTitledError());
  // Two codes lead to a queue query, and only with a session. NOT_READY with a session expects the
  // three messages below; the same code without one expects none, and the timeout expects none
  // although the queue holds an entry.
  const bool asksTheQueue = c.withSession && (c.status == static_cast<ViStatus>(MORVEK_ERROR_INSTR_ERROR) || c.status == static_cast<ViStatus>(MORVEK_ERROR_NOT_READY));
  const std::vector<std::string> queueQuery{"*ESR?", "SYST:ERR?", "*ESR?"};
  EXPECT_EQ(received(), asksTheQueue ? queueQuery : std::vector<std::string>());
}

// VISA reports errors as negative values, so the positive completion code in the second case
// counts as success. The success and timeout cases hold a queue entry as well, so that an unwanted
// popup would be noticed.
INSTANTIATE_TEST_SUITE_P(
    , SetErrorTest,
    ::testing::Values(
        SetErrorCase{"SuccessSwitchesTheLedOff", VI_SUCCESS, true, true, 0, {}}, SetErrorCase{"WarningCountsAsSuccess", VI_SUCCESS_MAX_CNT, true, true, 0, {}},
        SetErrorCase{"TimeoutOnlyLightsTheLed", VI_ERROR_TMO, true, true, 1, {}},
        SetErrorCase{"InstrumentErrorShowsTheQueueEntry", static_cast<ViStatus>(MORVEK_ERROR_INSTR_ERROR), true, true, 1, {"Instrument Error : -113, \"Undefined header\"\n"}},
        SetErrorCase{"NotReadyShowsTheQueueEntry", static_cast<ViStatus>(MORVEK_ERROR_NOT_READY), true, true, 1, {"Instrument Error : -113, \"Undefined header\"\n"}},
        SetErrorCase{"InstrumentErrorWithAnEmptyQueueShowsNothing", static_cast<ViStatus>(MORVEK_ERROR_INSTR_ERROR), false, true, 1, {}},
        SetErrorCase{"WithoutSessionTheQueueCannotBeRead", static_cast<ViStatus>(MORVEK_ERROR_NOT_READY), true, false, 1, {"Error querying the System Error Queue"}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Close and Exit -------------------------------------------------------------------

TEST_F(ConnectedArdwinTest, CloseEndsTheSessionAndShowsTheNotConnectedLook) {
  // One LED is lit first; otherwise the zeroes checked below would hold even if Close left the
  // LEDs alone.
  SetCtrlVal(handle, ledControl(1, 4), 1);
  const std::size_t openBefore = simvisa::control::openObjectCount();
  ui::click(handle, MAIN_CLOSE_BUTTON);

  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_EQ(instrHndl, 0u);
  EXPECT_EQ(instrOpen, 0);
  EXPECT_LT(simvisa::control::openObjectCount(), openBefore);
  expectSessionControlsDimmed(true);
  EXPECT_EQ(mainValue(MAIN_CONNECTED_LED), 0);
  EXPECT_EQ(mainValue(MAIN_SLOT), 6) << "the slot display keeps its value, dimmed";
  for (int port = 0; port < kPortCount; ++port) {
    EXPECT_FALSE(ui::isVisible(handle, directionTextControl(port))) << port;
    for (int bit = 0; bit < kBitsPerPort; ++bit) {
      EXPECT_EQ(ledValue(port, bit), 0);
      EXPECT_TRUE(ui::isDimmed(handle, ledControl(port, bit)));
    }
  }
}

TEST_F(ConnectedArdwinTest, AFailedCloseChangesNothing) {
  // Kept for comparison: after a failed close the session still exists, so handle and flag have to
  // go on referring to it.
  const ViSession session = instrHndl;
  visaFaults().failOperations.push_back({"viClose", VI_ERROR_SYSTEM_ERROR, 0});
  ui::click(handle, MAIN_CLOSE_BUTTON);

  EXPECT_THAT(shownMessages(), ElementsAre("Error closing the instrument"));
  EXPECT_EQ(instrHndl, session);
  EXPECT_EQ(instrOpen, 1);
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 1);
  expectSessionControlsDimmed(false);
  EXPECT_TRUE(ui::isVisible(handle, directionTextControl(0)));
}

TEST_F(ConnectedArdwinTest, ExitClosesTheSessionAndStopsTheEventLoop) {
  const std::size_t openBefore = simvisa::control::openObjectCount();
  ui::click(handle, MAIN_EXIT_BUTTON);
  EXPECT_EQ(RunUserInterface(), 0);
  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_LT(simvisa::control::openObjectCount(), openBefore);
  EXPECT_EQ(instrHndl, 0u);
}

TEST_F(ConnectedArdwinTest, ClosingTheMainWindowDoesWhatExitDoes) {
  const std::size_t openBefore = simvisa::control::openObjectCount();
  // Takes the path of the window's own close button instead of the Exit control. The drop in open
  // objects shows that the session is closed here too and not just the loop stopped.
  ui::closeFromTitleBar(handle);
  EXPECT_EQ(RunUserInterface(), 0);
  EXPECT_LT(simvisa::control::openObjectCount(), openBefore);
}

TEST_F(ConnectedArdwinTest, ExitQuitsEvenWhenClosingFails) {
  visaFaults().failOperations.push_back({"viClose", VI_ERROR_SYSTEM_ERROR, 0});
  ui::click(handle, MAIN_EXIT_BUTTON);
  EXPECT_THAT(shownMessages(), ElementsAre("Error closing the instrument"));
  // The error is reported, yet the loop has to end: a session that cannot be closed must not keep
  // the program running.
  EXPECT_EQ(RunUserInterface(), 0);
}

TEST_F(ArdwinTest, ExitWithoutASessionMakesNoDriverCall) {
  installChassis(chassisWithoutKd2700());
  ASSERT_TRUE(startUp());
  popups->clear();
  // A close would fail here and say so.
  visaFaults().failOperations.push_back({"viClose", VI_ERROR_SYSTEM_ERROR, 0});
  ui::click(handle, MAIN_EXIT_BUTTON);
  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_EQ(RunUserInterface(), 0);
}

}  // namespace
}  // namespace ardwin_test
