// Port panel: direction and clock (enable, source, polarity) of all six
// ports, and the per-port tables the configuration panels keep. Closing it
// rebuilds the main panel's LED rows from the directions it holds.
#include <algorithm>
#include <cstdio>

#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"

short portArray[kPortCount] = {};
short portTypeArray[kPortCount] = {};
short clockArray[kPortCount] = {};
short sourceArray[kPortCount] = {};
short polarityArray[kPortCount] = {};

void resetPortTables() {
  for (short *table : {portArray, portTypeArray, clockArray, sourceArray, polarityArray}) std::fill_n(table, kPortCount, 0);
}

namespace {

constexpr const char *kUnknownWord = "?";

template <std::size_t N>
const char *wordOf(const char *const (&words)[N], int code) {
  return code >= 0 && code < static_cast<int>(N) ? words[code] : kUnknownWord;
}

const char *directionWord(int direction) {
  static const char *const words[] = {"Input", "Output"};
  return wordOf(words, direction);
}

const char *clockWord(int clockEnable) {
  static const char *const words[] = {"In", "Out"};
  return wordOf(words, clockEnable);
}

// Port number, then direction, clock, clock source and polarity words at
// pixel columns 75, 150, 220 and 295.
void formatPortRow(int port, char *label, std::size_t size) {
  std::snprintf(label, size, "%d\033p75l%s\033p150l%s\033p220l%s\033p295l%s", port, directionWord(portTypeArray[port]), clockWord(clockArray[port]), sourceWord(sourceArray[port]),
                polarityWord(sourceArray[port], polarityArray[port]));
}

void showPortSettings(int panel, int port) {
  SetCtrlVal(panel, PORTCONFIG_DIRECTION, portTypeArray[port]);
  SetCtrlVal(panel, PORTCONFIG_CLOCK, clockArray[port]);
  SetCtrlVal(panel, PORTCONFIG_CLOCK_SOURCE, sourceArray[port]);
  SetCtrlAttribute(panel, PORTCONFIG_CLOCK_POLARITY, ATTR_DIMMED, sourceHasNoPolarity(sourceArray[port]));
  SetCtrlVal(panel, PORTCONFIG_CLOCK_POLARITY, polarityArray[port]);
}

const PortListControls kPortList{PORTCONFIG_PORT_LIST, PORTCONFIG_PORT, showPortSettings};

// Fills the tables and the list from the module; false (message shown) when
// a query fails. Ports read before the failure keep their new table entries.
bool fillPortPanel(int panel) {
  ClearListCtrl(panel, PORTCONFIG_PORT_LIST);
  // Set once: the driver writes the polarity only for clock sources Trigin
  // and Global, so other ports keep the one last reported for a lower port.
  ViBoolean direction = 0;
  ViBoolean clockEnable = 0;
  ViInt16 clockSource = 0;
  ViBoolean clockPolarity = 0;
  for (int port = 0; port < kPortCount; ++port) {
    const ViStatus status = moduleCall([&] { return morvek_getPortParameters(instrHndl, static_cast<ViInt16>(port), &direction, &clockEnable, &clockSource, &clockPolarity); });
    if (reportFailure(status, "Error querying the Port Parameters")) return false;
    portTypeArray[port] = static_cast<short>(direction);
    clockArray[port] = static_cast<short>(clockEnable);
    sourceArray[port] = clockSource;
    polarityArray[port] = static_cast<short>(clockPolarity);
    if (port == 0) {
      SetCtrlVal(panel, PORTCONFIG_DIRECTION, direction);
      SetCtrlVal(panel, PORTCONFIG_CLOCK, clockEnable);
      SetCtrlVal(panel, PORTCONFIG_CLOCK_SOURCE, clockSource);
      SetCtrlVal(panel, PORTCONFIG_CLOCK_POLARITY, clockPolarity);
    }
    char label[160];
    formatPortRow(port, label, sizeof label);
    InsertListItem(panel, PORTCONFIG_PORT_LIST, -1, label, port);
  }
  SetCtrlIndex(panel, PORTCONFIG_PORT_LIST, 0);
  SetCtrlAttribute(panel, PORTCONFIG_CLOCK_POLARITY, ATTR_DIMMED, sourceHasNoPolarity(sourceArray[0]));
  return true;
}

// The main panel's direction texts and LED rows follow portTypeArray, not
// the module: every LED off, then each row a switch row (output) or an
// indicator row. The switches then show what the module drives on those
// lines, so a following Write keeps the bits the user does not change.
void rebuildMainPanelPorts() {
  unsigned outputPorts = 0;
  for (int port = 0; port < kPortCount; ++port) {
    SetCtrlVal(handle, directionTextControl(port), "");
  }
  for (int port = 0; port < kPortCount; ++port) {
    switchOffLEDs(port);
    DisableLEDs(port);
  }
  for (int step = 0; step < kPortCount; ++step) {
    const int port = portArray[step];
    if (port < 0 || port >= kPortCount) continue;
    // Only direction 1 drives the lines, as when the ports are detected.
    const bool output = portTypeArray[step] == 1;
    SetCtrlVal(handle, directionTextControl(port), output ? "OUTPUT" : "INPUT");
    if (output) {
      MakeLEDControls(port);
      outputPorts |= 1u << port;
    } else {
      MakeLEDIndicators(port);
    }
    EnableLEDs(port);
  }
  showOutputPortData(outputPorts);
}

}  // namespace

const char *sourceWord(int source) {
  static const char *const words[] = {"Immediate", "Trigin", "Global", "None", "External"};
  return wordOf(words, source);
}

const char *polarityWord(int source, int polarity) {
  if (sourceHasNoPolarity(source)) return "   -  ";
  return polarity == 0 ? "Normal" : "Inverted";
}

ARDWIN_CALLBACK(ConfigPortPanel) {
  if (event != EVENT_COMMIT) return 0;
  openSubPanel(panel, PORTCONFIG, &configPortHndl, fillPortPanel);
  return 0;
}

ARDWIN_CALLBACK(PortReviewTable) {
  if (event != EVENT_VAL_CHANGED) return 0;
  showListedPort(panel, kPortList);
  return 0;
}

ARDWIN_CALLBACK(InputPort) {
  if (event != EVENT_COMMIT) return 0;
  showChosenPort(panel, kPortList);
  return 0;
}

// The clock-polarity selector follows the clock source as the user picks
// it; nothing is sent and the tables keep the module's settings until Update.
ARDWIN_CALLBACK(PortClockSource) {
  if (event != EVENT_COMMIT) return 0;
  SetCtrlAttribute(panel, PORTCONFIG_CLOCK_POLARITY, ATTR_DIMMED, sourceHasNoPolarity(ctrlValue(panel, PORTCONFIG_CLOCK_SOURCE)));
  return 0;
}

ARDWIN_CALLBACK(PortUpdate) {
  if (event != EVENT_COMMIT) return 0;
  // The list's row is the port; with no row selected there is no port to update.
  const int port = selectedPortRow(panel, PORTCONFIG_PORT_LIST);
  if (port < 0) return 0;
  const auto direction = static_cast<ViBoolean>(ctrlValue(panel, PORTCONFIG_DIRECTION));
  const auto clockEnable = static_cast<ViBoolean>(ctrlValue(panel, PORTCONFIG_CLOCK));
  const auto clockSource = static_cast<ViInt16>(ctrlValue(panel, PORTCONFIG_CLOCK_SOURCE));
  const auto clockPolarity = static_cast<ViBoolean>(ctrlValue(panel, PORTCONFIG_CLOCK_POLARITY));
  // The tables and the row keep what the user chose, whether or not the
  // module accepts it: closing the panel rebuilds the LED rows from them.
  portTypeArray[port] = static_cast<short>(direction);
  clockArray[port] = static_cast<short>(clockEnable);
  sourceArray[port] = clockSource;
  polarityArray[port] = static_cast<short>(clockPolarity);
  SetCtrlAttribute(panel, PORTCONFIG_CLOCK_POLARITY, ATTR_DIMMED, sourceHasNoPolarity(clockSource));
  char label[160];
  formatPortRow(port, label, sizeof label);
  ReplaceListItem(panel, PORTCONFIG_PORT_LIST, port, label, port);
  const ViStatus status = moduleCall([&] { return morvek_configPort(instrHndl, static_cast<ViInt16>(port), direction, clockEnable, clockSource, clockPolarity); });
  reportFailure(status, "Error configuring the Port Parameters");
  return 0;
}

ARDWIN_CALLBACK(ConfigPortCancel) {
  if (event != EVENT_COMMIT) return 0;
  for (int step = 0; step < kPortCount; ++step) portArray[step] = static_cast<short>(step);
  DiscardPanel(panel);
  configPortHndl = 0;
  rebuildMainPanelPorts();
  SetPanelAttribute(configHndl, ATTR_DIMMED, 0);
  return 0;
}

static const UiCallbackRegistrar registrar{{"ConfigPortPanel", ConfigPortPanel}, {"InputPort", InputPort},   {"PortReviewTable", PortReviewTable},
                                           {"PortClockSource", PortClockSource}, {"PortUpdate", PortUpdate}, {"ConfigPortCancel", ConfigPortCancel}};
