// ardwin_fixture.h - test fixtures for the front panel: a simulated chassis,
// a fresh start-up of the program on it, the messages it shows, and the
// module's view of what it was sent.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ardwin.h"
#include "simvisa/control.h"
#include "kdui/testing.h"
#include "kdui/toolkit.h"
#include "visa.h"
#include "virtual_clock.h"
#include "visa_binding.h"

namespace ardwin_test {

namespace ui = kdui::testing;

inline constexpr std::int16_t kFirstModuleLa = 55;   // slot 6, listed first
inline constexpr std::int16_t kSecondModuleLa = 10;  // slot 5

// The application object outlives every test, as it would the program; the
// driver's objects are linked in and bound to the simulated VISA library.
inline void ensureUserInterface() {
  static int argc = 1;
  static char name[] = "ardwin_tests";
  static char *argv[] = {name, nullptr};
  static const bool bound = [] {
    morvek::rebindVisaLibrary(SIMVISA_LIBRARY_FILE);
    return true;
  }();
  (void)bound;
  InitUserInterface(&argc, argv);
}

// Time that passes only when the driver sleeps: a module that never becomes
// ready costs its 10-second limit in polls, not in real time. Its onSleep
// runs on every sleep of the driver, that is, during every driver call that
// waits for the module.
using VirtualTime = kd_test::VirtualClock;

// Discards every panel (children go with the main panel) and puts every
// global of the front panel back to its start value.
inline void resetFrontPanelGlobals() {
  if (handle > 0) DiscardPanel(handle);
  resetGlobalState();
}

// A chassis with no KD2700: the default one without its two modules.
inline kdsim::ChassisConfig chassisWithoutKd2700() {
  kdsim::ChassisConfig chassis = kdsim::defaultChassis();
  std::erase_if(chassis.modules, [](const kdsim::ModuleConfig &m) { return m.kind == kdsim::ModuleKind::Kd2700; });
  return chassis;
}

// Nothing started yet: a test sets up the chassis and its faults, then calls
// startUp(). Popups are recorded (and dismissed) from SetUp on.
// Ardwin started on the chassis of the kdsim-server at 127.0.0.1 (the
// caller sets KDSIM_SERVER), connected, its popups watched from then on.
inline void startArdwinOnServedChassis(std::optional<ui::PopupWatcher> &popups) {
  ensureUserInterface();
  resetFrontPanelGlobals();
  // The simulated VISA reads KDSIM_SERVER here: its chassis is the served one.
  simvisa::control::restoreDefaultChassis();
  ASSERT_EQ(simvisa::control::chassisSource(), "kdsim-server 127.0.0.1");
  popups.emplace();
  ASSERT_TRUE(ardwinStartUp());
  ASSERT_EQ(instrOpen, 1) << "start-up did not connect through its scan";
}

inline void stopArdwin(std::optional<ui::PopupWatcher> &popups) {
  popups.reset();
  resetFrontPanelGlobals();
  // A quit asked for outside the event loop (Exit in a test) would end the
  // next test's loop at once: take it here.
  QuitUserInterface(0);
  RunUserInterface();
}

class ArdwinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureUserInterface();
    resetFrontPanelGlobals();
    simvisa::control::installChassis(kdsim::defaultChassis());
    VirtualTime::install();
    popups.emplace();
  }

  void TearDown() override {
    VirtualTime::restore();
    stopArdwin(popups);
    simvisa::control::restoreDefaultChassis();
  }

  void installChassis(const kdsim::ChassisConfig &config) { simvisa::control::installChassis(config); }

  bool startUp() { return ardwinStartUp(); }

  static kdsim::Module &kd2700(std::int16_t logicalAddress = kFirstModuleLa) { return simvisa::control::module(logicalAddress); }
  static std::vector<std::string> received(std::int16_t logicalAddress = kFirstModuleLa) { return kd2700(logicalAddress).received(); }
  static simvisa::control::VisaFaults &visaFaults() { return simvisa::control::visaFaults(); }

  std::vector<std::string> shownMessages() const { return popups->texts(); }
  // Every popup so far was titled "ERROR".
  bool allPopupsTitledError() const {
    return std::all_of(popups->popups().begin(), popups->popups().end(), [](const ui::Popup &p) { return p.title == "ERROR"; });
  }

  // Main panel state as the user sees it.
  static int ledValue(int port, int bit) {
    int value = -1;
    GetCtrlVal(handle, ledControl(port, bit), &value);
    return value;
  }
  static int mainValue(int control) {
    int value = -1;
    GetCtrlVal(handle, control, &value);
    return value;
  }
  static std::string text(int panel, int control) {
    char buffer[2048] = "";
    GetCtrlVal(panel, control, buffer, sizeof buffer);
    return buffer;
  }
  static std::string directionText(int port) { return text(handle, directionTextControl(port)); }
  static int ledMode(int port, int bit) {
    int mode = -1;
    GetCtrlAttribute(handle, ledControl(port, bit), ATTR_CTRL_MODE, &mode);
    return mode;
  }

  std::optional<ui::PopupWatcher> popups;
};

// Started on the default chassis and connected to its first KD2700 (slot 6,
// LA 55, every port an input); what start-up sent and showed is cleared.
class ConnectedArdwinTest : public ArdwinTest {
 protected:
  void SetUp() override {
    ArdwinTest::SetUp();
    ASSERT_TRUE(startUp());
    ASSERT_EQ(instrOpen, 1) << "start-up did not connect";
    popups->clear();
    kd2700().clearReceived();
  }
};

}  // namespace ardwin_test
