// config_fixture.h - fixture of the configuration panel tests: connected to
// the first KD2700, with the configuration panel open.
#pragma once

#include <string>
#include <vector>

#include "ardwin_fixture.h"
#include "visa.h"

namespace ardwin_test {

class ConfigPanelTest : public ConnectedArdwinTest {
 protected:
  void SetUp() override {
    ConnectedArdwinTest::SetUp();
    ui::click(handle, MAIN_CONFIGURE_BUTTON);
    ASSERT_GT(configHndl, 0);
    ASSERT_TRUE(ui::isPanelVisible(configHndl));
  }

  // Opens a sub-panel with its button on the configuration panel.
  static void openSubPanel(int button, const int &panelHandle) {
    ui::click(configHndl, button);
    ASSERT_GT(panelHandle, 0);
    ASSERT_TRUE(ui::isPanelVisible(panelHandle));
  }

  static kdsim::Kd2700State &moduleState() { return kd2700().mutableState(); }

  // The Nth VISA write from now fails at once (0: every one), as a module
  // that has gone away would.
  static void failWrite(unsigned nthCall = 0) { simvisa::control::visaFaults().failOperations.push_back({"viWrite", VI_ERROR_IO, nthCall}); }

  // The module flags the next command with an execution error, as it does
  // for a setting it refuses, and queues the error's entry.
  static void refuseNextCommand() {
    kdsim::StatusState &status = moduleState().status;
    status.errorQueue.emplace_back(-222, "Data out of range");
    status.eventStatus |= 0x10;  // execution error
  }

  static int value(int panel, int control) {
    int v = -1;
    GetCtrlVal(panel, control, &v);
    return v;
  }
  static int selectedRow(int panel, int list) {
    int row = -2;
    GetCtrlIndex(panel, list, &row);
    return row;
  }
  bool errorLedOn() const { return mainValue(MAIN_ERROR_LED) == 1; }
};

}  // namespace ardwin_test
