// The LED rows of the main panel: the six routines, bit order and colours.
#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include "ardwin_fixture.h"

namespace ardwin_test {
namespace {

// Snapshots every LED of the main panel, runs the row routines against a prepared mix of rows, and
// compares the whole panel afterwards, so a change that spills into a neighbouring row fails as
// surely as a missing one. The fixture's SetUp gives the rows their differing modes, dimming and
// values, and each test starts from that state. A table pairs each routine with a small function
// that predicts its effect on one LED. The remaining tests check clicks, colours and the position
// of the bits on the screen.
struct LedState {
  int value;
  int mode;
  bool dimmed;
  bool operator==(const LedState &) const = default;
};
using PanelLeds = std::array<std::array<LedState, kBitsPerPort>, kPortCount>;

// Value and mode start at -1, so an entry that a call did not fill in cannot pass for an LED that
// is off or on.
PanelLeds allLeds() {
  PanelLeds leds{};
  for (int port = 0; port < kPortCount; ++port) {
    for (int bit = 0; bit < kBitsPerPort; ++bit) {
      const int control = ledControl(port, bit);
      int value = -1;
      int mode = -1;
      GetCtrlVal(handle, control, &value);
      GetCtrlAttribute(handle, control, ATTR_CTRL_MODE, &mode);
      leds[port][bit] = {value, mode, ui::isDimmed(handle, control)};
    }
  }
  return leds;
}

// Connected, with rows in different states: port 0 dimmed switches, port 1
// operable switches, the rest operable indicators; a pattern of values.
class LedRowsTest : public ConnectedArdwinTest {
 protected:
  // The base set-up must come first, since it provides the connected panel. The values form a
  // checkerboard: port 0 reads 0,1,0,1... from bit 0 and port 1 reads 1,0,1,0..., so every row
  // holds both states and a routine that alters values shows up.
  void SetUp() override {
    ConnectedArdwinTest::SetUp();
    MakeLEDControls(0);
    DisableLEDs(0);
    MakeLEDControls(1);
    for (int port = 0; port < kPortCount; ++port) {
      for (int bit = 0; bit < kBitsPerPort; ++bit) SetCtrlVal(handle, ledControl(port, bit), (port + bit) % 2);
    }
  }
};

using Routine = void (*)(int);
struct RoutineCase {
  const char *name;
  Routine routine;
  // What the routine makes of one LED of its row.
  LedState (*apply)(LedState);
};

const RoutineCase kRoutines[] = {
    {"EnableLEDs", EnableLEDs,
     [](LedState s) {
       return LedState{s.value, s.mode, false};
     }},
    {"DisableLEDs", DisableLEDs,
     [](LedState s) {
       return LedState{s.value, s.mode, true};
     }},
    {"switchOffLEDs", switchOffLEDs,
     [](LedState s) {
       return LedState{0, s.mode, s.dimmed};
     }},
    {"MakeLEDControls", MakeLEDControls,
     [](LedState s) {
       return LedState{s.value, VAL_HOT, s.dimmed};
     }},
    {"MakeLEDIndicators", MakeLEDIndicators,
     [](LedState s) {
       return LedState{s.value, VAL_INDICATOR, s.dimmed};
     }},
};

TEST_F(LedRowsTest, EachRoutineChangesOneSettingOfItsOwnRowOnly) {
  for (const RoutineCase &c : kRoutines) {
    // One row of each prepared kind: 0 is dimmed switches, 1 operable switches, 5 operable
    // indicators and also the last valid port.
    for (int port : {0, 1, 5}) {
      SCOPED_TRACE(std::string(c.name) + " on port " + std::to_string(port));
      // Taken afresh for each call, because the changes of earlier routines stay on the panel
      // within this test.
      PanelLeds expected = allLeds();
      for (LedState &led : expected[port]) led = c.apply(led);
      c.routine(port);
      EXPECT_EQ(allLeds(), expected);
    }
  }
}

TEST_F(LedRowsTest, APortOutsideZeroToFiveChangesNothing) {
  // One snapshot serves for all the calls: none may change anything, so nothing can add up. -1 and
  // 6 are the values just outside the valid range.
  const PanelLeds before = allLeds();
  for (const RoutineCase &c : kRoutines) {
    for (int port : {-1, 6}) c.routine(port);
  }
  EXPECT_EQ(allLeds(), before);
  EXPECT_LT(ledControl(6, 0), 0);
  EXPECT_LT(ledControl(0, 8), 0);
  EXPECT_LT(directionTextControl(-1), 0);
}

TEST_F(LedRowsTest, OnlyOperableSwitchesFollowTheUsersClicks) {
  // Both LEDs start at 1, as (0 + 3) % 2 and (2 + 3) % 2, so a click that got through would turn
  // them to 0.
  const int dimmedSwitch = ledControl(0, 3);
  const int indicator = ledControl(2, 3);
  const int dimmedValue = ledValue(0, 3);
  const int indicatorValue = ledValue(2, 3);
  ui::click(handle, dimmedSwitch);
  ui::click(handle, indicator);
  EXPECT_EQ(ledValue(0, 3), dimmedValue) << "a dimmed switch ignores the click";
  EXPECT_EQ(ledValue(2, 3), indicatorValue) << "an indicator ignores the click";

  EnableLEDs(0);
  ui::click(handle, dimmedSwitch);
  // The same switch now toggles, 1 to 0 and back to 1, which shows that dimming alone had blocked
  // the click.
  EXPECT_EQ(ledValue(0, 3), 1 - dimmedValue);
  ui::click(handle, dimmedSwitch);
  EXPECT_EQ(ledValue(0, 3), dimmedValue);
}

TEST_F(LedRowsTest, OnLedsShowGreenAndOffLedsGreyInEveryRowAndMode) {
  for (int port = 0; port < kPortCount; ++port) {
    for (int bit = 0; bit < kBitsPerPort; ++bit) {
      EXPECT_EQ(ui::ledColor(handle, ledControl(port, bit)), ledValue(port, bit) ? MakeColor(0, 255, 0) : MakeColor(160, 160, 160)) << port << "/" << bit;
    }
  }
}

TEST_F(LedRowsTest, EachRowShowsBit7AtTheLeftUnderItsBitNumber) {
  QWidget *main = ui::panelWidget(handle);
  ASSERT_NE(main, nullptr);
  // Centres are mapped to the panel's coordinates, as positions relative to different parent
  // widgets could not be compared.
  const auto centreX = [main](int control) {
    QWidget *widget = ui::controlWidget(handle, control);
    return widget->mapTo(main, widget->rect().center()).x();
  };
  const int bitNumbers[] = {MAIN_BIT_NUMBER_0, MAIN_BIT_NUMBER_1, MAIN_BIT_NUMBER_2, MAIN_BIT_NUMBER_3,
                            MAIN_BIT_NUMBER_4, MAIN_BIT_NUMBER_5, MAIN_BIT_NUMBER_6, MAIN_BIT_NUMBER_7};
  for (int port = 0; port < kPortCount; ++port) {
    for (int bit = 0; bit < kBitsPerPort; ++bit) {
      EXPECT_NEAR(centreX(ledControl(port, bit)), centreX(bitNumbers[bit]), 2) << port << "/" << bit;
      if (bit > 0) {
        // A higher bit must lie further left than the one before it; bit 0 has no predecessor to
        // compare with.
        EXPECT_LT(centreX(ledControl(port, bit)), centreX(ledControl(port, bit - 1)));
      }
    }
  }
}

}  // namespace
}  // namespace ardwin_test
