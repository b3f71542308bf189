// The connection panel: scan, list, connect with and without reset and
// identity check, failures, Cancel, and connecting again after Close.
#include <functional>
#include <string>
#include <vector>

#include "ardwin_fixture.h"

namespace ardwin_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Exercises the way from the main panel's connect button through the chassis scan and module list
// to an open session, and the ways it can end without one. Most tests start with a session already
// open on the first listed module, so connecting also means replacing that session. The outcome is
// read from the program's globals initHndl, instrHndl and instrOpen, from the main panel's
// controls, from the messages the simulated modules received and from the count of open VISA
// objects. Faults and chassis changes must be in place before the click that meets them.
constexpr int kSecondModuleRow = 1;  // LA 10, slot 5

// Helpers for tests that start connected. The connection panel exists only while initHndl is
// nonzero, so openConnectionPanel() comes before connectTo() or panelValue().
class ConnectionPanelTest : public ConnectedArdwinTest {
 protected:
  void openConnectionPanel() {
    ui::click(handle, MAIN_CONNECT_BUTTON);
    ASSERT_GT(initHndl, 0);
    ASSERT_TRUE(ui::isPanelVisible(initHndl));
  }
  // The two check boxes are toggled by a click, so they are clicked only where they differ from
  // the wanted value; the result does not depend on how the panel presets them. The connect button
  // comes last because a successful connection discards the panel.
  void connectTo(int row, bool idQuery, bool reset) {
    ui::selectListRow(initHndl, CONNECT_MODULE_LIST, row);
    if (static_cast<bool>(panelValue(CONNECT_ID_QUERY)) != idQuery) ui::click(initHndl, CONNECT_ID_QUERY);
    if (static_cast<bool>(panelValue(CONNECT_RESET)) != reset) ui::click(initHndl, CONNECT_RESET);
    ui::click(initHndl, CONNECT_CONNECT_BUTTON);
  }
  static int panelValue(int control) {
    int value = -1;
    GetCtrlVal(initHndl, control, &value);
    return value;
  }
  // Checks the look shared by two failures. It leaves out instrHndl and the wording of the
  // direction texts because these differ: a failed initialization clears them, while connecting
  // without a selected module keeps the old handle and the hidden "INPUT" texts.
  void expectNotConnectedLook() {
    EXPECT_EQ(instrOpen, 0);
    EXPECT_EQ(mainValue(MAIN_CONNECTED_LED), 0);
    EXPECT_TRUE(ui::isDimmed(handle, MAIN_CLOSE_BUTTON));
    EXPECT_TRUE(ui::isDimmed(handle, MAIN_SLOT));
    for (int port = 0; port < kPortCount; ++port) {
      EXPECT_FALSE(ui::isVisible(handle, directionTextControl(port))) << port;
      EXPECT_TRUE(ui::isDimmed(handle, ledControl(port, 0))) << port;
      EXPECT_EQ(ledValue(port, 7), 0) << port;
    }
    EXPECT_TRUE(ui::isPanelVisible(initHndl)) << "the panel stays open for another try";
  }
};

TEST_F(ConnectionPanelTest, ListsTheModulesOfTheScanInOrderAndDimsTheMainPanel) {
  openConnectionPanel();
  // The order is that of the scan and not of slots or addresses: slot 6 with LA 55 comes before
  // slot 5 with LA 10. Tests that pick a module by row rely on this.
  EXPECT_THAT(ui::listLabels(initHndl, CONNECT_MODULE_LIST), ElementsAre("\033p25lSlot 6\033p125lLA 55\033p200lVXI0", "\033p25lSlot 5\033p125lLA 10\033p200lVXI0"));
  int index = -1;
  GetCtrlIndex(initHndl, CONNECT_MODULE_LIST, &index);
  EXPECT_EQ(index, 0) << "the first module is preselected";
  EXPECT_TRUE(ui::isDimmed(handle, MAIN_EXIT_BUTTON));
  EXPECT_EQ(moduleCount, 2);
  EXPECT_THAT(shownMessages(), IsEmpty());
}

TEST_F(ConnectionPanelTest, AFailedScanShowsNoPanel) {
  // The scan runs on the button click, so the fault has to be set before it.
  visaFaults().failOperations.push_back({"viFindRsrc", VI_ERROR_RSRC_NFOUND, 0});
  ui::click(handle, MAIN_CONNECT_BUTTON);
  EXPECT_THAT(shownMessages(), ElementsAre("Error scanning the VXI chassis"));
  EXPECT_EQ(initHndl, 0);
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 1);
  // With no panel to cancel, the main panel must remain operable or the user could not try again.
  EXPECT_FALSE(ui::isDimmed(handle, MAIN_CONNECT_BUTTON));
}

TEST_F(ConnectionPanelTest, AnEmptyChassisShowsNoPanel) {
  // Here the scan itself succeeds but finds no matching module, which gives a different message
  // from a failed scan.
  installChassis(chassisWithoutKd2700());
  ui::click(handle, MAIN_CONNECT_BUTTON);
  EXPECT_THAT(shownMessages(), ElementsAre("No KD2700 modules found in the VXI chassis"));
  EXPECT_EQ(initHndl, 0);
  EXPECT_FALSE(ui::isDimmed(handle, MAIN_CONNECT_BUTTON));
}

// One combination of the two check boxes; name becomes the last part of the test's name, so it
// must be unique and made of letters, digits or underscores.
struct ConnectCase {
  const char *name;
  bool idQuery;
  bool reset;
};

// Adds the parameter to an existing fixture; TestWithParam would bring in a second Test base
// class.
class ConnectTest : public ConnectionPanelTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectTest, OpensTheChosenModuleAndDetectsItsPorts) {
  const ConnectCase &c = GetParam();
  // Makes port 1 report itself as an output even after *RST, so all four combinations have one
  // output row to tell apart from the input rows.
  kd2700(kSecondModuleLa).faults().answerOverrides["SOUR:DATA:ENAB? 1"] = "1\n";
  // Values the LEDs hold from earlier reads; the error LED lit by an earlier failure.
  SetCtrlVal(handle, ledControl(0, 0), 1);
  SetCtrlVal(handle, ledControl(5, 7), 1);
  // Counted with the start-up session open. Connecting opens one session and must close the other,
  // so the number has to be the same at the end.
  const std::size_t openBefore = simvisa::control::openObjectCount();
  openConnectionPanel();
  // Lit only after the panel is open, so it must be the successful connection that turns it off.
  SetCtrlVal(handle, MAIN_ERROR_LED, 1);
  connectTo(kSecondModuleRow, c.idQuery, c.reset);

  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_EQ(initHndl, 0) << "the panel is discarded";
  EXPECT_FALSE(ui::isDimmed(handle, MAIN_CLOSE_BUTTON));
  EXPECT_EQ(instrOpen, 1);
  EXPECT_EQ(mainValue(MAIN_CONNECTED_LED), 1);
  EXPECT_EQ(mainValue(MAIN_SLOT), 5);
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 0);
  EXPECT_EQ(directionText(1), "OUTPUT");
  EXPECT_EQ(directionText(2), "INPUT");
  EXPECT_EQ(ledMode(1, 3), VAL_HOT);
  EXPECT_EQ(ledMode(2, 3), VAL_INDICATOR);
  // A reset module starts every LED from its resource default (off).
  EXPECT_EQ(ledValue(0, 0), c.reset ? 0 : 1);
  EXPECT_EQ(ledValue(5, 7), c.reset ? 0 : 1);

  // The exact traffic in order: 2 + 2 + 12 = 16 messages with a reset, 2 + 12 + 1 = 15 without.
  // The identity check does not appear here because the list is the same with and without it; only
  // the reset changes it.
  std::vector<std::string> expected;
  if (c.reset) expected = {"*RST", "*ESR?"};
  // The identity the status line names.
  expected.insert(expected.end(), {"*IDN?", "*ESR?"});
  for (int port = 0; port < kPortCount; ++port) {
    expected.push_back("SOUR:DATA:ENAB? " + std::to_string(port));
    expected.push_back("*ESR?");
  }
  // Without a reset the output port's switches are read from the module
  // (a register read, then its error check).
  if (!c.reset) expected.push_back("*ESR?");
  EXPECT_EQ(received(kSecondModuleLa), expected);
  // Releasing the old session sends nothing to the first module.
  EXPECT_THAT(received(kFirstModuleLa), IsEmpty());
  EXPECT_EQ(simvisa::control::openObjectCount(), openBefore) << "the session it replaced is closed";
}

INSTANTIATE_TEST_SUITE_P(, ConnectTest,
                         ::testing::Values(ConnectCase{"ResetAndIdQuery", true, true}, ConnectCase{"ResetOnly", false, true}, ConnectCase{"IdQueryOnly", true, false},
                                           ConnectCase{"Neither", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A reset leaves the input ports' values unknown: their rows say nothing
// until a read, whatever the pins are, after Connect with reset as after
// Reset; a read shows the pins.
TEST_F(ConnectionPanelTest, AfterAResetInputPortsShowNoValueUntilRead) {
  // With all pins high, a row that showed a value without a read could not pass for an empty one.
  for (int port = 0; port < kPortCount; ++port) kd2700(kFirstModuleLa).setInputPins(port, 0xFF);
  const auto value = [](int port) { return text(handle, portValueControl(port)); };
  // Both ways to reset the module go through the same checks. The first connects to row 0, the
  // module whose pins were set above.
  const std::pair<const char *, std::function<void()>> resets[] = {
      {"Connect with reset",
       [this] {
         openConnectionPanel();
         connectTo(0, true, true);
       }},
      {"Reset", [] { ui::click(handle, MAIN_RESET_BUTTON); }},
  };
  for (const auto &[name, reset] : resets) {
    SCOPED_TRACE(name);
    // A read before the reset fills the rows, so that finding them empty afterwards proves they
    // were cleared and not merely never filled.
    ui::click(handle, MAIN_READ_BUTTON);
    ASSERT_EQ(value(0), "0xFF");
    reset();
    ASSERT_THAT(shownMessages(), IsEmpty());
    for (int port = 0; port < kPortCount; ++port) EXPECT_EQ(value(port), "") << port;
    ui::click(handle, MAIN_READ_BUTTON);
    for (int port = 0; port < kPortCount; ++port) EXPECT_EQ(value(port), "0xFF") << port;
  }
}

// A module that answers to the KD2700's model code but not its maker's id.
class ForeignModuleTest : public ConnectionPanelTest {
 protected:
  // Starts from ArdwinTest::SetUp and runs startUp() itself, because the altered chassis must be
  // installed before the program scans it. Only the second module is changed, so start-up still
  // connects to the first.
  void SetUp() override {
    kdsim::ChassisConfig chassis = kdsim::defaultChassis();
    for (auto &module : chassis.modules) {
      if (module.logicalAddress == kSecondModuleLa) module.manufacturerId = 0x0FF;
    }
    ArdwinTest::SetUp();
    installChassis(chassis);
    ASSERT_TRUE(startUp());
    popups->clear();
  }
};

TEST_F(ForeignModuleTest, WithIdQueryTheConnectionFailsAndThePanelStaysOpen) {
  const std::size_t openBefore = simvisa::control::openObjectCount();
  // The failed connection sets instrHndl to 0, so the old handle is kept here to ask later whether
  // its session is really gone.
  const ViSession previous = instrHndl;
  ASSERT_NE(previous, 0u);
  openConnectionPanel();
  connectTo(kSecondModuleRow, true, false);

  EXPECT_THAT(shownMessages(), ElementsAre("Error initializing the instrument"));
  EXPECT_EQ(instrHndl, 0u);
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 1);
  expectNotConnectedLook();
  for (int port = 0; port < kPortCount; ++port) EXPECT_EQ(directionText(port), "") << port;
  EXPECT_TRUE(ui::isDimmed(handle, MAIN_EXIT_BUTTON)) << "the main panel stays dimmed";
  // The session open before is released rather than lost with its handle.
  EXPECT_LT(simvisa::control::openObjectCount(), openBefore);
  ViInt32 code = 0;
  ViChar message[MORVEK_RESPONSE_BUFFER_SIZE] = "";
  // VISA reports errors as negative status codes, so a query on the closed session has to come
  // back below zero.
  EXPECT_LT(morvek_errorQuery(previous, &code, message), 0) << "the previous session still answers";

  ui::click(initHndl, CONNECT_CANCEL_BUTTON);
  EXPECT_EQ(initHndl, 0);
  EXPECT_FALSE(ui::isDimmed(handle, MAIN_EXIT_BUTTON));
  // Cancel gives the main panel back, but with no session left there is nothing to close.
  EXPECT_TRUE(ui::isDimmed(handle, MAIN_CLOSE_BUTTON));
}

TEST_F(ForeignModuleTest, WithoutIdQueryTheModuleIsOpened) {
  openConnectionPanel();
  // The same foreign module connects once the identity check is off, so the check alone caused the
  // refusal in the test above.
  connectTo(kSecondModuleRow, false, false);
  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_EQ(instrOpen, 1);
  EXPECT_EQ(mainValue(MAIN_SLOT), 5);
}

TEST_F(ConnectionPanelTest, WithoutASelectedModuleTheOldSessionStaysUntilExit) {
  const ViSession session = instrHndl;
  openConnectionPanel();
  // The program never leaves the list without a current item; an emptied list has none.
  ClearListCtrl(initHndl, CONNECT_MODULE_LIST);
  ui::click(initHndl, CONNECT_CONNECT_BUTTON);

  EXPECT_THAT(shownMessages(), ElementsAre("Model KD2700 not selected"));
  // The handle survives although the panel looks unconnected and instrOpen is 0; this is what lets
  // Exit close the session further down.
  EXPECT_EQ(instrHndl, session);
  expectNotConnectedLook();
  for (int port = 0; port < kPortCount; ++port) EXPECT_EQ(directionText(port), "INPUT") << port;

  ui::click(initHndl, CONNECT_CANCEL_BUTTON);
  // Taken after Cancel and just before Exit, so a drop can only come from Exit.
  const std::size_t openBefore = simvisa::control::openObjectCount();
  ui::click(handle, MAIN_EXIT_BUTTON);
  EXPECT_LT(simvisa::control::openObjectCount(), openBefore) << "Exit still closes it";
  EXPECT_EQ(RunUserInterface(), 0);
}

TEST_F(ConnectionPanelTest, CancelKeepsTheSessionAndTheMainPanel) {
  const ViSession session = instrHndl;
  // A lit LED on an input port serves as a marker: it would go out if Cancel rebuilt or reset the
  // rows.
  SetCtrlVal(handle, ledControl(3, 2), 1);
  openConnectionPanel();
  ui::click(initHndl, CONNECT_CANCEL_BUTTON);

  EXPECT_EQ(initHndl, 0);
  EXPECT_EQ(instrHndl, session);
  EXPECT_EQ(instrOpen, 1);
  EXPECT_FALSE(ui::isDimmed(handle, MAIN_CLOSE_BUTTON));
  EXPECT_EQ(ledValue(3, 2), 1);
  EXPECT_EQ(directionText(3), "INPUT");
  EXPECT_TRUE(ui::isVisible(handle, directionTextControl(3)));
  // Neither the scan for the panel nor Cancel sends a message to the connected module.
  EXPECT_THAT(received(), IsEmpty());
}

TEST_F(ConnectionPanelTest, CloseThenConnectShowsFreshDirections) {
  ui::click(handle, MAIN_CLOSE_BUTTON);
  ASSERT_EQ(instrHndl, 0u);
  // Set after Close, when start-up has already seen port 4 as an input. The new direction can
  // therefore only come from a query made by this connection.
  kd2700().faults().answerOverrides["SOUR:DATA:ENAB? 4"] = "1\n";
  kd2700().clearReceived();

  openConnectionPanel();
  // Without a reset, port 4's data is read after the directions, which is the last message in the
  // count below.
  connectTo(0, true, false);

  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_EQ(instrOpen, 1);
  EXPECT_FALSE(ui::isDimmed(handle, MAIN_RESET_BUTTON));
  EXPECT_EQ(mainValue(MAIN_SLOT), 6);
  for (int port = 0; port < kPortCount; ++port) {
    EXPECT_TRUE(ui::isVisible(handle, directionTextControl(port))) << port;
    EXPECT_EQ(directionText(port), port == 4 ? "OUTPUT" : "INPUT") << port;
    EXPECT_FALSE(ui::isDimmed(handle, ledControl(port, 0))) << port;
  }
  // The identity query, six direction queries with their checks, then port
  // 4's data read.
  EXPECT_EQ(received().size(), 2u + 2u * kPortCount + 1);
}

// Modules behind a GPIB-VXI interface get "GPIB-VXI<n>::<la>::INSTR" names,
// at start-up and on the connection panel alike.
TEST_F(ArdwinTest, ModulesBehindAGpibVxiInterfaceAreReached) {
  // Built from scratch so that no plain VXI interface is present and both modules can be reached
  // only through GPIB-VXI interface 1.
  kdsim::ChassisConfig chassis;
  chassis.interfaces.push_back({kdsim::InterfaceKind::GpibVxi, 1});
  for (auto [la, slot] : {std::pair<std::int16_t, std::int16_t>{40, 2}, {41, 3}}) {
    kdsim::ModuleConfig module;
    module.interfaceKind = kdsim::InterfaceKind::GpibVxi;
    module.interfaceNumber = 1;
    module.logicalAddress = la;
    module.slot = slot;
    chassis.modules.push_back(module);
  }
  installChassis(chassis);
  // A logical address alone does not identify these modules; the interface kind and number are
  // needed as well.
  const auto sentTo = [](std::int16_t la) { return simvisa::control::module(la, kdsim::InterfaceKind::GpibVxi, 1).received(); };

  ASSERT_TRUE(startUp());
  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_EQ(gpibVxi, 1);
  EXPECT_EQ(instrOpen, 1);
  EXPECT_EQ(mainValue(MAIN_SLOT), 2);
  // Start-up takes the first module of the list and resets it before anything else.
  EXPECT_EQ(sentTo(40).front(), "*RST");

  ui::click(handle, MAIN_CONNECT_BUTTON);
  ASSERT_GT(initHndl, 0);
  EXPECT_THAT(ui::listLabels(initHndl, CONNECT_MODULE_LIST), ElementsAre("\033p25lSlot 2\033p125lLA 40\033p200lGPIB-VXI1", "\033p25lSlot 3\033p125lLA 41\033p200lGPIB-VXI1"));
  ui::selectListRow(initHndl, CONNECT_MODULE_LIST, 1);
  ui::click(initHndl, CONNECT_CONNECT_BUTTON);
  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_EQ(instrOpen, 1);
  EXPECT_EQ(mainValue(MAIN_SLOT), 3);
  // No check box was touched, so a leading *RST shows that the connection panel opens with the
  // reset selected.
  EXPECT_EQ(sentTo(41).front(), "*RST");
}

// The list opens on the module connected now; a double click on a row, or
// Enter on the current one, connects as the connect button does.
TEST_F(ConnectedArdwinTest, TheModuleListPreselectsTheConnectedModuleAndConnectsOnActivation) {
  ui::click(handle, MAIN_CONNECT_BUTTON);
  ASSERT_GT(initHndl, 0);
  int row = -1;
  GetCtrlIndex(initHndl, CONNECT_MODULE_LIST, &row);
  EXPECT_EQ(row, 0);
  // The double click has to select row 1 as well as connect, since row 0 was the current one.
  ui::doubleClickListRow(initHndl, CONNECT_MODULE_LIST, 1);
  EXPECT_EQ(initHndl, 0) << "the panel closes on a connection";
  EXPECT_EQ(mainValue(MAIN_SLOT), 5);
  EXPECT_EQ(instrOpen, 1);
  EXPECT_EQ(text(handle, MAIN_STATUS_LINE), "Connected to VXI0::10::INSTR (logical address 10, slot 5), serial number KD27-000010, firmware A.02.04");

  ui::click(handle, MAIN_CONNECT_BUTTON);
  ASSERT_GT(initHndl, 0);
  GetCtrlIndex(initHndl, CONNECT_MODULE_LIST, &row);
  // Row 0 above could also be a fixed default; only row 1 here shows that the preselection follows
  // the connected module.
  EXPECT_EQ(row, 1) << "the connected module (slot 5, LA 10)";
  // Enter acts on the preselected row without any selection by the test, so the same module is
  // connected again.
  ui::pressEnter(initHndl, CONNECT_MODULE_LIST);
  EXPECT_EQ(initHndl, 0);
  EXPECT_EQ(mainValue(MAIN_SLOT), 5);
  EXPECT_TRUE(shownMessages().empty());
}

// Start-up and the connection panel build their names with one formatter.
// VISA names a module "VXI<board>::<la>::INSTR" or "GPIB-VXI<board>::<la>::INSTR";
// the scan's interface kind is 0 only for a VXI interface, so any other kind
// is the GPIB-VXI form (not just 1).
TEST(ResourceNames, FollowTheVisaFormsForEveryInterfaceKind) {
  struct Case {
    ViInt16 kind;
    ViUInt16 board;
    ViInt16 la;
    const char *name;
  };
  // Kinds 2 and -1 guard against a test for exactly 1, and board 65535, the largest ViUInt16, must
  // be printed as unsigned and not as -1.
  const Case cases[] = {
      {0, 0, 55, "VXI0::55::INSTR"},     {1, 1, 55, "GPIB-VXI1::55::INSTR"},      {2, 0, 10, "GPIB-VXI0::10::INSTR"},
      {-1, 3, 1, "GPIB-VXI3::1::INSTR"}, {0, 65535, 255, "VXI65535::255::INSTR"},
  };
  for (const Case &c : cases) {
    // Emptied for each case, so a call that wrote nothing would not pass on the name left by the
    // case before.
    char name[64] = "";
    formatResourceName(name, sizeof name, c.kind, c.board, c.la);
    EXPECT_STREQ(name, c.name) << "kind " << c.kind;
  }
}

}  // namespace
}  // namespace ardwin_test
