// Register panel: source and polarity of each port's data register (the
// input register of an input port, the output register of an output port;
// the driver picks which). The settings are kept in sourceArray and
// polarityArray while the panel is open.
#include <cstdio>

#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"

namespace {

// Port number, then the source and polarity words at pixel columns 120, 245.
void formatRegisterRow(int port, char *label, std::size_t size) {
  std::snprintf(label, size, "%d\033p120l%s\033p245l%s", port, sourceWord(sourceArray[port]), polarityWord(sourceArray[port], polarityArray[port]));
}

// Source, polarity.
const SettingsForm kRegisterForm{
    .settings = {{REGCONFIG_SOURCE}, {REGCONFIG_POLARITY, polarityUnusedFor<0>}},
    .count = 2,
    .query = [](int port, int *values) { return morvek_getRegisterStatus(instrHndl, static_cast<ViInt16>(port), FormValue<ViInt16>(values[0]), FormValue<ViBoolean>(values[1])); },
    .queryFailure = "Error querying the Register Parameters",
    // The polarity goes whatever the source; the driver ignores it when unused.
    .apply = [](int port,
                const int *values) { return morvek_configRegister(instrHndl, static_cast<ViInt16>(port), static_cast<ViInt16>(values[0]), static_cast<ViBoolean>(values[1])); },
    .applyFailure = "Error configuring the Register Parameters",
};

void showRegisterPort(int panel, int port) {
  const int values[] = {sourceArray[port], polarityArray[port]};
  showForm(panel, kRegisterForm, values);
}

const PortListControls kPortList{REGCONFIG_PORT_LIST, REGCONFIG_PORT, showRegisterPort};

// Fills the tables and the list from the module; false (message shown) when
// a query fails.
bool fillRegisterPanel(int panel) {
  ClearListCtrl(panel, REGCONFIG_PORT_LIST);
  // Set once: a port whose source takes no polarity keeps the polarity last
  // reported for a lower port, which the driver leaves in the variable.
  int values[kMaxFormSettings] = {};
  for (int port = 0; port < kPortCount; ++port) {
    if (!queryForm(port, kRegisterForm, values)) return false;
    sourceArray[port] = static_cast<short>(values[0]);
    polarityArray[port] = static_cast<short>(values[1]);
    if (port == 0) showForm(panel, kRegisterForm, values);
    char label[128];
    formatRegisterRow(port, label, sizeof label);
    InsertListItem(panel, REGCONFIG_PORT_LIST, -1, label, port);
  }
  SetCtrlIndex(panel, REGCONFIG_PORT_LIST, 0);
  return true;
}

// The table and the row keep what the user chose, whether or not the module
// accepts it.
void keepRegisterRow(int panel, int port, const int *values) {
  sourceArray[port] = static_cast<short>(values[0]);
  polarityArray[port] = static_cast<short>(values[1]);
  char label[128];
  formatRegisterRow(port, label, sizeof label);
  ReplaceListItem(panel, REGCONFIG_PORT_LIST, port, label, port);
}

}  // namespace

ARDWIN_CALLBACK(ConfigRegPanel) {
  if (event != EVENT_COMMIT) return 0;
  openSubPanel(panel, REGCONFIG, &configRegHndl, fillRegisterPanel);
  return 0;
}

ARDWIN_CALLBACK(ReviewTable) {
  if (event != EVENT_VAL_CHANGED) return 0;
  showListedPort(panel, kPortList);
  return 0;
}

ARDWIN_CALLBACK(InputRegPort) {
  if (event != EVENT_COMMIT) return 0;
  showChosenPort(panel, kPortList);
  return 0;
}

// The polarity selector follows the source as the user picks it; nothing is
// sent and the tables keep the module's settings until Update.
ARDWIN_CALLBACK(RegSource) {
  if (event != EVENT_COMMIT) return 0;
  followForm(panel, kRegisterForm);
  return 0;
}

ARDWIN_CALLBACK(RegUpdate) {
  if (event != EVENT_COMMIT) return 0;
  // The list's row is the port; with no row selected there is no port to update.
  const int port = selectedPortRow(panel, REGCONFIG_PORT_LIST);
  if (port < 0) return 0;
  applyForm(panel, kRegisterForm, port, keepRegisterRow);
  return 0;
}

ARDWIN_CALLBACK(ConfigRegCancel) {
  if (event != EVENT_COMMIT) return 0;
  closeSubPanel(panel, &configRegHndl);
  return 0;
}

static const UiCallbackRegistrar registrar{{"ConfigRegPanel", ConfigRegPanel}, {"InputRegPort", InputRegPort}, {"ReviewTable", ReviewTable},
                                           {"RegSource", RegSource},           {"RegUpdate", RegUpdate},       {"ConfigRegCancel", ConfigRegCancel}};
