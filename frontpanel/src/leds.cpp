// The six LED rows of the main panel, one per port, bit 0 first, and the
// byte each row shows, in hex beside it.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "ardwin.h"
#include "kdui/toolkit.h"

namespace {

// Indexed by port, then bit. The column becomes the bit's weight in showPortValue, so reordering a
// row changes the byte shown for the same LEDs.
constexpr int kLedControls[kPortCount][kBitsPerPort] = {
    {MAIN_LED_0_0, MAIN_LED_0_1, MAIN_LED_0_2, MAIN_LED_0_3, MAIN_LED_0_4, MAIN_LED_0_5, MAIN_LED_0_6, MAIN_LED_0_7},
    {MAIN_LED_1_0, MAIN_LED_1_1, MAIN_LED_1_2, MAIN_LED_1_3, MAIN_LED_1_4, MAIN_LED_1_5, MAIN_LED_1_6, MAIN_LED_1_7},
    {MAIN_LED_2_0, MAIN_LED_2_1, MAIN_LED_2_2, MAIN_LED_2_3, MAIN_LED_2_4, MAIN_LED_2_5, MAIN_LED_2_6, MAIN_LED_2_7},
    {MAIN_LED_3_0, MAIN_LED_3_1, MAIN_LED_3_2, MAIN_LED_3_3, MAIN_LED_3_4, MAIN_LED_3_5, MAIN_LED_3_6, MAIN_LED_3_7},
    {MAIN_LED_4_0, MAIN_LED_4_1, MAIN_LED_4_2, MAIN_LED_4_3, MAIN_LED_4_4, MAIN_LED_4_5, MAIN_LED_4_6, MAIN_LED_4_7},
    {MAIN_LED_5_0, MAIN_LED_5_1, MAIN_LED_5_2, MAIN_LED_5_3, MAIN_LED_5_4, MAIN_LED_5_5, MAIN_LED_5_6, MAIN_LED_5_7},
};

constexpr int kDirectionTexts[kPortCount] = {MAIN_DIRECTION_0, MAIN_DIRECTION_1, MAIN_DIRECTION_2, MAIN_DIRECTION_3, MAIN_DIRECTION_4, MAIN_DIRECTION_5};

constexpr int kValueTexts[kPortCount] = {MAIN_VALUE_0, MAIN_VALUE_1, MAIN_VALUE_2, MAIN_VALUE_3, MAIN_VALUE_4, MAIN_VALUE_5};

// Rows whose switches the user changed since the module last had them (a
// Write, or the read that filled them).
bool switchesChanged[kPortCount] = {};

constexpr int kLedOnColor = MakeColor(0, 255, 0);
constexpr int kLedOffColor = MakeColor(160, 160, 160);

bool isPort(int port) { return port >= 0 && port < kPortCount; }

// Applies one attribute to a whole row of the main panel. A port outside the table is ignored
// here, so the four row functions below need no check of their own.
void setRowAttribute(int port, int attribute, int value) {
  if (!isPort(port)) return;
  for (int control : kLedControls[port]) SetCtrlAttribute(handle, control, attribute, value);
}

}  // namespace

// A port or bit outside the table gives UIE_BAD_CONTROL instead of an out-of-bounds read.
int ledControl(int port, int bit) { return isPort(port) && bit >= 0 && bit < kBitsPerPort ? kLedControls[port][bit] : UIE_BAD_CONTROL; }

int directionTextControl(int port) { return isPort(port) ? kDirectionTexts[port] : UIE_BAD_CONTROL; }

void EnableLEDs(int port) { setRowAttribute(port, ATTR_DIMMED, 0); }
void DisableLEDs(int port) { setRowAttribute(port, ATTR_DIMMED, 1); }
// Mode and dimming are separate attributes: a row turned into switches stays dimmed until
// EnableLEDs is called for it, as rebuildMainPanelPorts does.
void MakeLEDControls(int port) { setRowAttribute(port, ATTR_CTRL_MODE, VAL_HOT); }
void MakeLEDIndicators(int port) { setRowAttribute(port, ATTR_CTRL_MODE, VAL_INDICATOR); }

// The row's byte is not known until it is read again: the value says nothing.
void switchOffLEDs(int port) {
  if (!isPort(port)) return;
  for (int control : kLedControls[port]) SetCtrlVal(handle, control, 0);
  switchesChanged[port] = false;
  SetCtrlVal(handle, kValueTexts[port], "");
}

int portLedByte(int port) {
  if (!isPort(port)) return 0;
  int byte = 0;
  for (int bit = 0; bit < kBitsPerPort; ++bit) {
    int on = 0;
    GetCtrlVal(handle, kLedControls[port][bit], &on);
    byte |= (on ? 1 : 0) << bit;
  }
  return byte;
}

void showPortValue(int port, bool changedByUser) {
  if (!isPort(port)) return;
  switchesChanged[port] = changedByUser;
  const int byte = portLedByte(port);
  char text[16];
  std::snprintf(text, sizeof text, changedByUser ? "0x%02X *" : "0x%02X", byte);
  SetCtrlVal(handle, kValueTexts[port], text);
}

bool switchesChangedByUser(int port) { return isPort(port) && switchesChanged[port]; }

// Clears the flags only; a text that ends in an asterisk keeps it until showPortValue next runs
// for that port.
void resetPortValues() { std::fill(std::begin(switchesChanged), std::end(switchesChanged), false); }

int portValueControl(int port) { return isPort(port) ? kValueTexts[port] : UIE_BAD_CONTROL; }

// A click on an output port's switch: the row's byte, marked as not written.
ARDWIN_CALLBACK(PortSwitch) {
  if (event != EVENT_COMMIT) return 0;
  for (int port = 0; port < kPortCount; ++port) {
    // The event names just the control, so its port is found by searching the rows; a control in
    // none of them changes nothing.
    if (std::find(std::begin(kLedControls[port]), std::end(kLedControls[port]), control) != std::end(kLedControls[port])) showPortValue(port, true);
  }
  return 0;
}

static const UiCallbackRegistrar registrar{{"PortSwitch", PortSwitch}};

void SetOnOffForLEDs() {
  for (int port = 0; port < kPortCount; ++port) {
    setRowAttribute(port, ATTR_ON_COLOR, kLedOnColor);
    setRowAttribute(port, ATTR_OFF_COLOR, kLedOffColor);
  }
}
