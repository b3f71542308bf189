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

const PortList kPortList{PORTCONFIG_PORT_LIST, PORTCONFIG_PORT, formatPortRow};

// Direction, clock enable, clock source, clock polarity, kept in the port
// tables. The driver writes the polarity only for clock sources Trigin and
// Global: other ports show the one last reported for a lower port.
const SettingsForm kPortForm{
    .settings = {{PORTCONFIG_DIRECTION, nullptr, portTypeArray},
                 {PORTCONFIG_CLOCK, nullptr, clockArray},
                 {PORTCONFIG_CLOCK_SOURCE, nullptr, sourceArray},
                 {PORTCONFIG_CLOCK_POLARITY, polarityUnusedFor<2>, polarityArray}},
    .count = 4,
    .query =
        [](int port, int *values) {
          return morvek_getPortParameters(instrHndl, static_cast<ViInt16>(port), FormValue<ViBoolean>(values[0]), FormValue<ViBoolean>(values[1]), FormValue<ViInt16>(values[2]),
                                          FormValue<ViBoolean>(values[3]));
        },
    .queryFailure = "Error querying the Port Parameters",
    .apply =
        [](int port, const int *values) {
          return morvek_configPort(instrHndl, static_cast<ViInt16>(port), static_cast<ViBoolean>(values[0]), static_cast<ViBoolean>(values[1]), static_cast<ViInt16>(values[2]),
                                   static_cast<ViBoolean>(values[3]));
        },
    .applyFailure = "Error configuring the Port Parameters",
    .ports = &kPortList,
};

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

// Closing the panel rebuilds the main panel's LED rows from the tables.
const SubPanel kPortPanel{PORTCONFIG, &configPortHndl, [](int panel) { return fillPortList(panel, kPortForm); }};

}  // namespace

const char *sourceWord(int source) {
  static const char *const words[] = {"Immediate", "Trigin", "Global", "None", "External"};
  return wordOf(words, source);
}

const char *polarityWord(int source, int polarity) {
  if (sourceHasNoPolarity(source)) return "   -  ";
  return polarity == 0 ? "Normal" : "Inverted";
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

// The clock-polarity selector follows the clock source as the user picks
// it; nothing is sent and the tables keep the module's settings until Update.
static const UiCallbackRegistrar registrar{{"ConfigPortPanel", subPanelCallback<kPortPanel, openSubPanel>},
                                           {"InputPort", subPanelCallback<kPortForm, showChosenPort>},
                                           {"PortReviewTable", subPanelCallback<kPortForm, showListedPort, EVENT_VAL_CHANGED>},
                                           {"PortClockSource", subPanelCallback<kPortForm, followForm>},
                                           {"PortUpdate", subPanelCallback<kPortForm, applyForm>},
                                           {"ConfigPortCancel", ConfigPortCancel}};
