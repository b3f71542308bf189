// Register panel: one list row per port from the module, row and port
// selector kept in step, updates that reach the module's register.
#include <QListWidget>

#include "config_fixture.h"

namespace ardwin_test {
namespace {

// Row labels: port, then source and polarity at pixel columns 120 and 245.
std::string row(int port, const char *source, const char *polarity) { return std::to_string(port) + "\033p120l" + source + "\033p245l" + polarity; }

class RegisterPanelTest : public ConfigPanelTest {
 protected:
  void SetUp() override {
    ConfigPanelTest::SetUp();
    // All ports are inputs after the reset: the input registers are shown.
    auto &ports = moduleState().ports;
    ports[0].inputRegisterSource = 1, ports[0].inputRegisterPolarity = 1;  // Trigin, inverted
    ports[1].inputRegisterSource = 0;                                      // Immediate
    ports[2].inputRegisterSource = 4, ports[2].inputRegisterPolarity = 0;  // External, normal
    ports[3].inputRegisterSource = 2, ports[3].inputRegisterPolarity = 1;  // Global, inverted
    ports[4].inputRegisterSource = 3;                                      // None
    ports[5].inputRegisterSource = 3;
    ports[5].outputRegisterSource = 2;  // not shown while port 5 is an input
  }
  static void open() { openSubPanel(CONFIG_REGISTER_BUTTON, configRegHndl); }
  // The register editor as the user sees it.
 public:
  struct Editor {
    int port, source, polarity;
    bool polarityDimmed;
    int row;
    bool operator==(const Editor &) const = default;
  };

 protected:
  Editor editor() const {
    return {value(configRegHndl, REGCONFIG_PORT), value(configRegHndl, REGCONFIG_SOURCE), value(configRegHndl, REGCONFIG_POLARITY),
            ui::isDimmed(configRegHndl, REGCONFIG_POLARITY), selectedRow(configRegHndl, REGCONFIG_PORT_LIST)};
  }
};

std::ostream &operator<<(std::ostream &out, const RegisterPanelTest::Editor &e) {
  return out << "port " << e.port << " source " << e.source << " polarity " << e.polarity << (e.polarityDimmed ? " (dimmed)" : "") << " row " << e.row;
}

TEST_F(RegisterPanelTest, OpeningListsEveryPortsRegister) {
  open();
  // A port without polarity keeps the one last reported for a lower port.
  EXPECT_EQ(ui::listLabels(configRegHndl, REGCONFIG_PORT_LIST),
            (std::vector<std::string>{row(0, "Trigin", "Inverted"), row(1, "Immediate", "   -  "), row(2, "External", "Normal"), row(3, "Global", "Inverted"),
                                      row(4, "None", "   -  "), row(5, "None", "   -  ")}));
  EXPECT_EQ((std::vector<short>(sourceArray, sourceArray + kPortCount)), (std::vector<short>{1, 0, 4, 2, 3, 3}));
  EXPECT_EQ((std::vector<short>(polarityArray, polarityArray + kPortCount)), (std::vector<short>{1, 1, 0, 1, 1, 1}));
  EXPECT_EQ(editor(), (Editor{0, 1, 1, false, 0}));
  EXPECT_TRUE(shownMessages().empty());
}

TEST_F(RegisterPanelTest, ListRowAndPortSelectorShowTheSamePort) {
  open();
  kd2700().clearReceived();
  ui::selectListRow(configRegHndl, REGCONFIG_PORT_LIST, 4);
  EXPECT_EQ(editor(), (Editor{4, 3, 1, true, 4}));
  ui::chooseRingItem(configRegHndl, REGCONFIG_PORT, 2);
  EXPECT_EQ(editor(), (Editor{2, 4, 0, false, 2}));
  ui::selectListRow(configRegHndl, REGCONFIG_PORT_LIST, 1);
  EXPECT_EQ(editor(), (Editor{1, 0, 1, true, 1}));
  EXPECT_TRUE(received().empty()) << "showing a port asks the module nothing";
}

// The tables are indexed by the list's row; without one nothing is shown or sent.
TEST_F(RegisterPanelTest, ListWithoutACurrentRowNamesNoPort) {
  open();
  ui::chooseRingItem(configRegHndl, REGCONFIG_PORT, 3);
  kd2700().clearReceived();
  auto *list = qobject_cast<QListWidget *>(ui::controlWidget(configRegHndl, REGCONFIG_PORT_LIST));
  ASSERT_NE(list, nullptr);
  list->setCurrentRow(-1);
  ui::click(configRegHndl, REGCONFIG_UPDATE_BUTTON);
  EXPECT_EQ(editor(), (Editor{3, 2, 1, false, -1}));
  EXPECT_TRUE(received().empty());
  EXPECT_TRUE(shownMessages().empty());
  EXPECT_EQ(ui::listLabels(configRegHndl, REGCONFIG_PORT_LIST)[3], row(3, "Global", "Inverted"));
}

TEST_F(RegisterPanelTest, UpdateSetsTheRegisterOfThePortsDirection) {
  moduleState().ports[5].output = true;
  open();
  ui::selectListRow(configRegHndl, REGCONFIG_PORT_LIST, 2);
  ui::chooseRingItem(configRegHndl, REGCONFIG_SOURCE, 3);  // None: polarity unused
  ui::chooseRingItem(configRegHndl, REGCONFIG_POLARITY, 1);
  ui::click(configRegHndl, REGCONFIG_UPDATE_BUTTON);
  EXPECT_TRUE(ui::isDimmed(configRegHndl, REGCONFIG_POLARITY));
  EXPECT_EQ(ui::listLabels(configRegHndl, REGCONFIG_PORT_LIST)[2], row(2, "None", "   -  "));
  EXPECT_EQ(kd2700().state().ports[2].inputRegisterSource, 3);
  EXPECT_EQ(kd2700().state().ports[2].inputRegisterPolarity, 0) << "no polarity is sent for None";

  // Port 5 is an output: its output register is the one shown and set.
  ui::selectListRow(configRegHndl, REGCONFIG_PORT_LIST, 5);
  EXPECT_EQ(value(configRegHndl, REGCONFIG_SOURCE), 2);
  ui::chooseRingItem(configRegHndl, REGCONFIG_SOURCE, 4);
  ui::chooseRingItem(configRegHndl, REGCONFIG_POLARITY, 1);
  ui::click(configRegHndl, REGCONFIG_UPDATE_BUTTON);
  EXPECT_FALSE(ui::isDimmed(configRegHndl, REGCONFIG_POLARITY));
  EXPECT_EQ(ui::listLabels(configRegHndl, REGCONFIG_PORT_LIST)[5], row(5, "External", "Inverted"));
  EXPECT_EQ(kd2700().state().ports[5].outputRegisterSource, 4);
  EXPECT_EQ(kd2700().state().ports[5].outputRegisterPolarity, 1);
  EXPECT_EQ(kd2700().state().ports[5].inputRegisterSource, 3);
  EXPECT_TRUE(shownMessages().empty());
}

TEST_F(RegisterPanelTest, RefusedUpdateKeepsTheNewRow) {
  open();
  failWrite();
  ui::selectListRow(configRegHndl, REGCONFIG_PORT_LIST, 1);
  ui::chooseRingItem(configRegHndl, REGCONFIG_SOURCE, 2);
  ui::click(configRegHndl, REGCONFIG_UPDATE_BUTTON);
  EXPECT_EQ(shownMessages(), std::vector<std::string>{"Error configuring the Register Parameters"});
  EXPECT_TRUE(errorLedOn());
  EXPECT_EQ(ui::listLabels(configRegHndl, REGCONFIG_PORT_LIST)[1], row(1, "Global", "Inverted"));
  EXPECT_EQ(sourceArray[1], 2);
  EXPECT_EQ(kd2700().state().ports[1].inputRegisterSource, 0);
}

}  // namespace
}  // namespace ardwin_test
