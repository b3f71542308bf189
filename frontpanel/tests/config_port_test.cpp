// Port panel: one list row per port from the module, row and port selector
// kept in step, updates that reach the module, and the rebuild of the main
// panel's LED rows on closing.
#include <QComboBox>

#include "config_fixture.h"

namespace ardwin_test {
namespace {

// Row labels: port, then direction, clock, clock source and polarity at
// pixel columns 75, 150, 220 and 295.
std::string row(int port, const char *direction, const char *clock, const char *source, const char *polarity) {
  return std::to_string(port) + "\033p75l" + direction + "\033p150l" + clock + "\033p220l" + source + "\033p295l" + polarity;
}

template <typename T>
std::vector<int> table(const T (&entries)[kPortCount]) {
  return std::vector<int>(entries, entries + kPortCount);
}

class PortPanelTest : public ConfigPanelTest {
 protected:
  void SetUp() override {
    ConfigPanelTest::SetUp();
    auto port = [](int p, bool output, bool clock, int source, int polarity) {
      kdsim::PortState &s = moduleState().ports[p];
      s.output = output, s.clockEnabled = clock, s.clockSource = source, s.clockPolarity = polarity;
    };
    port(0, false, true, 1, 1);   // Trigin, inverted
    port(1, false, false, 0, 0);  // Immediate
    port(2, false, false, 2, 0);  // Global, normal
    port(3, true, false, 3, 1);   // None; the main panel still shows it as an input
    port(4, false, true, 1, 1);
    port(5, false, false, 0, 0);
  }
  static void open() { openSubPanel(CONFIG_PORT_BUTTON, configPortHndl); }

 public:
  struct Editor {
    int port, direction, clock, source, polarity;
    bool polarityDimmed;
    int row;
    bool operator==(const Editor &) const = default;
  };

 protected:
  Editor editor() const {
    const int p = configPortHndl;
    return {value(p, PORTCONFIG_PORT),           value(p, PORTCONFIG_DIRECTION),      value(p, PORTCONFIG_CLOCK),
            value(p, PORTCONFIG_CLOCK_SOURCE),   value(p, PORTCONFIG_CLOCK_POLARITY), ui::isDimmed(p, PORTCONFIG_CLOCK_POLARITY),
            selectedRow(p, PORTCONFIG_PORT_LIST)};
  }
  std::string label(int port) const { return ui::listLabels(configPortHndl, PORTCONFIG_PORT_LIST).at(port); }
};

std::ostream &operator<<(std::ostream &out, const PortPanelTest::Editor &e) {
  return out << "port " << e.port << " direction " << e.direction << " clock " << e.clock << " source " << e.source << " polarity " << e.polarity
             << (e.polarityDimmed ? " (dimmed)" : "") << " row " << e.row;
}

// The selectors name each setting with the word its list row shows.
TEST_F(PortPanelTest, TheSelectorsShowTheWordsOfTheListRow) {
  open();
  const auto shown = [](int control) { return qobject_cast<QComboBox *>(ui::controlWidget(configPortHndl, control))->currentText().toStdString(); };
  for (int port = 0; port < kPortCount; ++port) {
    SCOPED_TRACE(port);
    ui::selectListRow(configPortHndl, PORTCONFIG_PORT_LIST, port);
    const std::string polarity = sourceArray[port] == 0 || sourceArray[port] == 3 ? "   -  " : shown(PORTCONFIG_CLOCK_POLARITY);
    EXPECT_EQ(label(port), row(port, shown(PORTCONFIG_DIRECTION).c_str(), shown(PORTCONFIG_CLOCK).c_str(), shown(PORTCONFIG_CLOCK_SOURCE).c_str(), polarity.c_str()));
  }
}

TEST_F(PortPanelTest, OpeningListsEveryPort) {
  open();
  // A port whose clock takes no polarity keeps the one last reported for a lower port.
  EXPECT_EQ(ui::listLabels(configPortHndl, PORTCONFIG_PORT_LIST),
            (std::vector<std::string>{row(0, "Input", "Out", "Trigin", "Inverted"), row(1, "Input", "In", "Immediate", "   -  "), row(2, "Input", "In", "Global", "Normal"),
                                      row(3, "Output", "In", "None", "   -  "), row(4, "Input", "Out", "Trigin", "Inverted"), row(5, "Input", "In", "Immediate", "   -  ")}));
  EXPECT_EQ(table(portTypeArray), (std::vector<int>{0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(table(clockArray), (std::vector<int>{1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(table(sourceArray), (std::vector<int>{1, 0, 2, 3, 1, 0}));
  EXPECT_EQ(table(polarityArray), (std::vector<int>{1, 1, 0, 0, 1, 1}));
  EXPECT_EQ(editor(), (Editor{0, 0, 1, 1, 1, false, 0}));
  EXPECT_TRUE(ui::isDimmed(configHndl, CONFIG_CLOSE_BUTTON));
  EXPECT_TRUE(shownMessages().empty());
}

TEST_F(PortPanelTest, ListRowAndPortSelectorShowTheSamePort) {
  open();
  kd2700().clearReceived();
  ui::selectListRow(configPortHndl, PORTCONFIG_PORT_LIST, 4);
  EXPECT_EQ(editor(), (Editor{4, 0, 1, 1, 1, false, 4}));
  ui::chooseRingItem(configPortHndl, PORTCONFIG_PORT, 3);
  EXPECT_EQ(editor(), (Editor{3, 1, 0, 3, 0, true, 3}));
  ui::selectListRow(configPortHndl, PORTCONFIG_PORT_LIST, 5);
  EXPECT_EQ(editor(), (Editor{5, 0, 0, 0, 1, true, 5}));
  EXPECT_TRUE(received().empty()) << "showing a port asks the module nothing";
}

TEST_F(PortPanelTest, UpdateReachesTheModuleAndItsRow) {
  open();
  ui::selectListRow(configPortHndl, PORTCONFIG_PORT_LIST, 3);
  ui::chooseRingItem(configPortHndl, PORTCONFIG_CLOCK, 1);
  ui::chooseRingItem(configPortHndl, PORTCONFIG_CLOCK_SOURCE, 0);
  ui::click(configPortHndl, PORTCONFIG_UPDATE_BUTTON);
  EXPECT_EQ(label(3), row(3, "Output", "Out", "Immediate", "   -  "));
  EXPECT_EQ(selectedRow(configPortHndl, PORTCONFIG_PORT_LIST), 3) << "the updated row stays selected";
  EXPECT_TRUE(ui::isDimmed(configPortHndl, PORTCONFIG_CLOCK_POLARITY));
  const kdsim::PortState &port3 = kd2700().state().ports[3];
  EXPECT_TRUE(port3.output);
  EXPECT_TRUE(port3.clockEnabled);
  EXPECT_EQ(port3.clockSource, 0);
  EXPECT_EQ(port3.clockPolarity, 1) << "no polarity is sent for Immediate";

  ui::selectListRow(configPortHndl, PORTCONFIG_PORT_LIST, 2);
  EXPECT_FALSE(ui::isDimmed(configPortHndl, PORTCONFIG_CLOCK_POLARITY));
  ui::chooseRingItem(configPortHndl, PORTCONFIG_DIRECTION, 1);
  ui::chooseRingItem(configPortHndl, PORTCONFIG_CLOCK_SOURCE, 1);
  ui::chooseRingItem(configPortHndl, PORTCONFIG_CLOCK_POLARITY, 1);
  ui::click(configPortHndl, PORTCONFIG_UPDATE_BUTTON);
  EXPECT_EQ(label(2), row(2, "Output", "In", "Trigin", "Inverted"));
  EXPECT_FALSE(ui::isDimmed(configPortHndl, PORTCONFIG_CLOCK_POLARITY));
  const kdsim::PortState &port2 = kd2700().state().ports[2];
  EXPECT_TRUE(port2.output);
  EXPECT_EQ(port2.clockSource, 1);
  EXPECT_EQ(port2.clockPolarity, 1);
  EXPECT_TRUE(shownMessages().empty());
}

// Closing rebuilds the main panel from portTypeArray, even where the module
// refused the update: every LED off, outputs as switches, inputs as
// indicators; the switches then show what the module has on those lines.
TEST_F(PortPanelTest, ClosingRebuildsTheLedRowsFromThePanelsDirections) {
  MakeLEDControls(0);
  for (int port = 0; port < kPortCount; ++port) {
    for (int bit = 0; bit < kBitsPerPort; bit += 2) SetCtrlVal(handle, ledControl(port, bit), 1);
  }
  moduleState().ports[3].latch = 0x5A;  // what output port 3 drives
  kd2700().setInputPins(1, 0x81);       // what reaches input port 1
  open();
  ui::selectListRow(configPortHndl, PORTCONFIG_PORT_LIST, 1);
  ui::chooseRingItem(configPortHndl, PORTCONFIG_DIRECTION, 1);
  failWrite();
  ui::click(configPortHndl, PORTCONFIG_UPDATE_BUTTON);
  EXPECT_EQ(shownMessages(), std::vector<std::string>{"Error configuring the Port Parameters"});
  EXPECT_TRUE(errorLedOn());
  EXPECT_EQ(label(1), row(1, "Output", "In", "Immediate", "   -  "));
  EXPECT_EQ(portTypeArray[1], 1);
  EXPECT_FALSE(kd2700().state().ports[1].output);

  simvisa::control::clearFaults();
  kd2700().clearReceived();
  const int panel = configPortHndl;
  ui::click(panel, PORTCONFIG_CLOSE_BUTTON);
  EXPECT_EQ(configPortHndl, 0);
  EXPECT_EQ(ui::panelWidget(panel), nullptr);
  EXPECT_FALSE(ui::isDimmed(configHndl, CONFIG_PORT_BUTTON));
  // Only the switch rows' data is read (a register read and its error check each).
  EXPECT_EQ(received(), (std::vector<std::string>{"*ESR?", "*ESR?"}));
  EXPECT_FALSE(errorLedOn());

  const bool output[kPortCount] = {false, true, false, true, false, false};
  const int shown[kPortCount] = {0, 0x81, 0, 0x5A, 0, 0};
  for (int port = 0; port < kPortCount; ++port) {
    SCOPED_TRACE("port " + std::to_string(port));
    EXPECT_EQ(directionText(port), output[port] ? "OUTPUT" : "INPUT");
    for (int bit = 0; bit < kBitsPerPort; ++bit) {
      EXPECT_EQ(ledValue(port, bit), (shown[port] >> bit) & 1) << "bit " << bit;
      EXPECT_EQ(ledMode(port, bit), output[port] ? VAL_HOT : VAL_INDICATOR);
      // The main panel itself stays dimmed under the configuration panel.
      int dimmed = -1;
      GetCtrlAttribute(handle, ledControl(port, bit), ATTR_DIMMED, &dimmed);
      EXPECT_EQ(dimmed, 0);
    }
  }
  EXPECT_EQ(table(portArray), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace ardwin_test
