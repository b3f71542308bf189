// Reset of the connected module, and the About panel.
#include <string>
#include <vector>

#include "ardwin_fixture.h"

namespace ardwin_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Presses Reset and About on a connected panel and checks three sides of each: the commands the
// simulated module received, the messages shown, and what the panels display afterwards. Two tests
// inject a failing viWrite to see which parts of the display stay untouched. Reset is also called
// directly as a callback, where a dimmed button or the return value matters.
TEST_F(ConnectedArdwinTest, ResetResetsTheModuleAndStartsEveryRowOff) {
  // Port 4 answers as an output even after the reset, so its row comes out right only if
  // directions are taken from the module's answers and not assumed to be inputs.
  kd2700().faults().answerOverrides["SOUR:DATA:ENAB? 4"] = "1\n";
  // Lights one LED per row, on the diagonal, so that each row has something to switch off.
  for (int port = 0; port < kPortCount; ++port) SetCtrlVal(handle, ledControl(port, port), 1);
  ui::click(handle, MAIN_RESET_BUTTON);

  EXPECT_THAT(shownMessages(), IsEmpty());
  // Order matters: the reset with its error check, then a direction query and error check per
  // port, 14 commands for six ports.
  std::vector<std::string> expected{"*RST", "*ESR?"};
  for (int port = 0; port < kPortCount; ++port) {
    expected.push_back("SOUR:DATA:ENAB? " + std::to_string(port));
    expected.push_back("*ESR?");
  }
  EXPECT_EQ(received(), expected);
  for (int port = 0; port < kPortCount; ++port) {
    EXPECT_EQ(directionText(port), port == 4 ? "OUTPUT" : "INPUT");
    for (int bit = 0; bit < kBitsPerPort; ++bit) {
      EXPECT_EQ(ledValue(port, bit), 0) << port << "/" << bit;
      EXPECT_EQ(ledMode(port, bit), port == 4 ? VAL_HOT : VAL_INDICATOR);
      EXPECT_FALSE(ui::isDimmed(handle, ledControl(port, bit)));
    }
  }
  EXPECT_EQ(mainValue(MAIN_CONNECTED_LED), 1);
  EXPECT_EQ(mainValue(MAIN_SLOT), 6);
}

TEST_F(ConnectedArdwinTest, ResetWithoutAConnectionSendsNothing) {
  ui::click(handle, MAIN_CLOSE_BUTTON);
  // The button is dimmed now; the callback still guards itself.
  Reset(handle, MAIN_RESET_BUTTON, EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_THAT(shownMessages(), ElementsAre("Device not open"));
  EXPECT_THAT(received(), IsEmpty());
}

TEST_F(ConnectedArdwinTest, AFailedResetLeavesThePortsAsTheyWere) {
  // A lit LED on an input row is the witness: a reset that cleared the rows before noticing the
  // failure would turn it off.
  SetCtrlVal(handle, ledControl(2, 5), 1);
  visaFaults().failOperations.push_back({"viWrite", VI_ERROR_IO, 0});
  EXPECT_LT(Reset(handle, MAIN_RESET_BUTTON, EVENT_COMMIT, nullptr, 0, 0), 0) << "Reset returns the failure";

  EXPECT_THAT(shownMessages(), ElementsAre("Error resetting the instrument."));
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 1);
  EXPECT_EQ(ledValue(2, 5), 1);
  EXPECT_EQ(directionText(2), "INPUT");
}

TEST_F(ConnectedArdwinTest, AboutShowsTheRevisionsUntilClickedAway) {
  ui::click(handle, MAIN_ABOUT_BUTTON);
  ASSERT_GT(aboutHndl, 0);
  EXPECT_TRUE(ui::isPanelVisible(aboutHndl));
  EXPECT_TRUE(ui::isDimmed(handle, MAIN_EXIT_BUTTON));
  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_EQ(text(aboutHndl, ABOUT_DRIVER_REVISION), "1.6");
  EXPECT_EQ(text(aboutHndl, ABOUT_VISA_VERSION), "VISA 1.0");
  EXPECT_EQ(text(aboutHndl, ABOUT_HARDWARE_REVISION), "NOT AVAILABLE");
  EXPECT_EQ(text(aboutHndl, ABOUT_FIRMWARE_REVISION), kd2700().config().firmwareRevision);
  // Only the identification query and its error check reach the module; the other revision texts
  // cost no command.
  EXPECT_THAT(received(), ElementsAre("*IDN?", "*ESR?"));

  // Kept because closing sets aboutHndl to 0, and the old handle is still needed to ask whether
  // the panel is visible.
  const int about = aboutHndl;
  ui::clickPanelBackground(about);
  EXPECT_EQ(aboutHndl, 0);
  EXPECT_FALSE(ui::isPanelVisible(about));
  EXPECT_FALSE(ui::isDimmed(handle, MAIN_EXIT_BUTTON));
}

TEST_F(ConnectedArdwinTest, AboutAfterAFailedQueryKeepsItsTextsAndStillCloses) {
  visaFaults().failOperations.push_back({"viWrite", VI_ERROR_IO, 0});
  ui::click(handle, MAIN_ABOUT_BUTTON);
  ASSERT_GT(aboutHndl, 0);
  EXPECT_THAT(shownMessages(), ElementsAre("Error querying revision information"));
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 1);
  EXPECT_EQ(text(aboutHndl, ABOUT_FIRMWARE_REVISION), "Unknown");
  // The VISA version stays at its initial text too, although no module command supplies it: one
  // failed query leaves both texts unfilled.
  EXPECT_EQ(text(aboutHndl, ABOUT_VISA_VERSION), "Unknown");

  ui::clickPanelBackground(aboutHndl);
  EXPECT_EQ(aboutHndl, 0);
  EXPECT_FALSE(ui::isDimmed(handle, MAIN_EXIT_BUTTON));
}

}  // namespace
}  // namespace ardwin_test
