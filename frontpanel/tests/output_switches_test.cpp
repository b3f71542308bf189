// The switches of an output port show what the module drives whenever the
// LED rows are set up for a connected module, so that a Write changes only
// the bits the user sets. Port 0 (output) is wired to port 1 (input).
#include "config_fixture.h"

namespace ardwin_test {
namespace {

class OutputSwitchesTest : public ConfigPanelTest {
 protected:
  void SetUp() override {
    ConfigPanelTest::SetUp();
    ui::click(configHndl, CONFIG_CLOSE_BUTTON);
    moduleState().ports[0].output = true;
    kd2700().connectLoopback(0, 1);
    // Connected without reset, then 0x89 written from the switches.
    reconnectWithoutReset();
    for (int bit : {0, 3, 7}) ui::click(handle, ledControl(0, bit));
    ui::click(handle, MAIN_WRITE_BUTTON);
    EXPECT_EQ(kd2700().pins(1), 0x89);
  }

  static void reconnectWithoutReset() {
    ui::click(handle, MAIN_CONNECT_BUTTON);
    ASSERT_GT(initHndl, 0);
    SetCtrlVal(initHndl, CONNECT_RESET, 0);
    ui::click(initHndl, CONNECT_CONNECT_BUTTON);
    ASSERT_EQ(initHndl, 0) << "the connection failed";
  }
  static int switches(int port) {
    int byte = 0;
    for (int bit = 0; bit < kBitsPerPort; ++bit) byte |= ledValue(port, bit) << bit;
    return byte;
  }
};

TEST_F(OutputSwitchesTest, SwitchesShowTheDrivenByteAndAWriteKeepsTheOtherBits) {
  struct Case {
    const char *name;
    void (*setUpRows)();
  };
  const Case cases[] = {
      {"close, then connect without reset",
       [] {
         ui::click(handle, MAIN_CLOSE_BUTTON);
         ASSERT_EQ(switches(0), 0) << "not connected: every row off";
         reconnectWithoutReset();
       }},
      {"port panel closed",
       [] {
         ui::click(handle, MAIN_CONFIGURE_BUTTON);
         ui::click(configHndl, CONFIG_PORT_BUTTON);
         ASSERT_GT(configPortHndl, 0);
         ui::click(configPortHndl, PORTCONFIG_CLOSE_BUTTON);
         ui::click(configHndl, CONFIG_CLOSE_BUTTON);
       }},
  };
  int driven = 0x89;
  int bit = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.setUpRows();
    EXPECT_EQ(directionText(0), "OUTPUT");
    EXPECT_EQ(switches(0), driven);
    ui::click(handle, ledControl(0, bit));  // the user sets one more bit
    ui::click(handle, MAIN_WRITE_BUTTON);
    driven |= 1 << bit;
    EXPECT_EQ(kd2700().pins(1), driven) << "the other bits stay as they were";
    ++bit;
  }
  EXPECT_TRUE(shownMessages().empty());
}

TEST_F(OutputSwitchesTest, AfterAResetTheSwitchesAndTheOutputsAreOff) {
  ui::click(handle, MAIN_RESET_BUTTON);
  moduleState().ports[0].output = true;  // an output again, its latch cleared by the reset
  ui::click(handle, MAIN_CONNECT_BUTTON);
  ui::click(initHndl, CONNECT_CONNECT_BUTTON);  // with reset: the toggle's default
  EXPECT_EQ(switches(0), 0);
  EXPECT_EQ(kd2700().pins(1), 0);
}

TEST_F(OutputSwitchesTest, AFailedReadLeavesTheSwitchesOffAndIsReportedAsReadsAre) {
  ui::click(handle, MAIN_CONFIGURE_BUTTON);
  ui::click(configHndl, CONFIG_PORT_BUTTON);
  ASSERT_GT(configPortHndl, 0);
  kd2700().faults().neverAnswerReady = true;  // the module stops answering
  popups->clear();
  ui::click(configPortHndl, PORTCONFIG_CLOSE_BUTTON);
  EXPECT_EQ(switches(0), 0);
  EXPECT_EQ(directionText(0), "OUTPUT");
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 1);
  // setError cannot read the error queue of a module that does not answer.
  EXPECT_EQ(shownMessages(), (std::vector<std::string>{"Error querying the System Error Queue", "Error reading from Port 0"}));
  EXPECT_EQ(kd2700().pins(1), 0x89) << "the module keeps driving its byte";
}

}  // namespace
}  // namespace ardwin_test
