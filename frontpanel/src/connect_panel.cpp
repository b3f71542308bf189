// The connection panel: pick a KD2700 of the chassis and open a session to it.
#include <cstdio>
#include <cstring>

#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"
#include "shell.h"

namespace {

// The list row of the module the panel is connected to, else the first one
// (the module the automatic connection takes).
int connectedModuleIndex() {
  if (instrOpen != 1) return 0;
  for (int i = 0; i < moduleCount; ++i) {
    char name[64];
    formatScannedResource(name, sizeof name, i);
    if (std::strcmp(name, currentResource()) == 0) return i;
  }
  return 0;
}

}  // namespace

ARDWIN_CALLBACK(Initialize) {
  if (event != EVENT_COMMIT) return 0;
  if (!loadChildPanel(panel, CONNECT, &initHndl)) return 0;

  const ViStatus status = moduleCall([&] { return morvek_scanChassis(laArray, slotArray, intfArray, &moduleCount, &gpibVxi); });
  if (reportFailure(status, "Error scanning the VXI chassis")) {
    closeMainChildPanel(&initHndl);
    return 0;
  }
  if (moduleCount == 0) {
    showError("No KD2700 modules found in the VXI chassis");
    discardChildPanel(&initHndl);
    return 0;
  }

  ClearListCtrl(initHndl, CONNECT_MODULE_LIST);
  for (int i = 0; i < moduleCount; ++i) {
    // Slot and logical address, then the interface the module is behind.
    char interfaceName[32];
    formatInterfaceName(interfaceName, sizeof interfaceName, gpibVxi, intfArray[i]);
    char label[96];
    std::snprintf(label, sizeof label, "\033p25lSlot %d\033p125lLA %d\033p200l%s", slotArray[i], laArray[i], interfaceName);
    InsertListItem(initHndl, CONNECT_MODULE_LIST, i, label, i);
  }
  SetCtrlIndex(initHndl, CONNECT_MODULE_LIST, connectedModuleIndex());
  showChildPanel(&initHndl, handle);
  return 0;
}

namespace {

// Opens a session to the module of list row `index` in place of the
// panel's current one.
ViStatus openModule(int index, int idQuery, int reset) {
  char resourceName[64];
  formatScannedResource(resourceName, sizeof resourceName, index);
  setCurrentResource(resourceName);
  showConnecting();
  const ViSession previous = instrHndl;
  const ViStatus status = moduleCall([&] { return morvek_init(resourceName, static_cast<ViBoolean>(idQuery), static_cast<ViBoolean>(reset), &instrHndl); });
  setError(status);
  // A session that instrHndl no longer names could never be closed again:
  // release it. Its status is not the connection's and goes nowhere.
  if (previous != 0 && previous != instrHndl) moduleCall([&] { return morvek_close(previous); });
  return status;
}

// The main panel on the module just connected, at its defaults after a reset.
void showConnected(int index, bool reset) {
  instrOpen = 1;
  SetCtrlVal(handle, MAIN_CONNECTED_LED, 1);
  SetCtrlVal(handle, MAIN_SLOT, slotArray[index]);
  readModuleIdentity();
  showDriverStatus(VI_SUCCESS);
  if (reset) {
    // The module is in its reset state: so is the panel, apart from the
    // connection itself.
    SetCtrlAttribute(handle, MAIN_SLOT, ATTR_DFLT_VALUE, slotArray[index]);
    SetCtrlAttribute(handle, MAIN_CONNECTED_LED, ATTR_DFLT_VALUE, 1);
    for (int port = 0; port < kPortCount; ++port) {
      switchOffLEDs(port);
      DisableLEDs(port);
    }
    DefaultPanel(handle);
    // The status line's default is the not-connected text; the values stay
    // blank (their default) until the ports are read.
    showDriverStatus(VI_SUCCESS);
  }
  setDirectionTextsVisible(true);
  const unsigned outputPorts = detectPortDirections(false);
  // Without a reset the module keeps driving its outputs: the switches show
  // that byte, so a Write changes only the bits the user sets.
  if (!reset) showOutputPortData(outputPorts);
}

}  // namespace

ARDWIN_CALLBACK(Connect) {
  if (event != EVENT_COMMIT) return 0;
  int reset = 0;
  int idQuery = 0;
  int index = -1;
  GetCtrlVal(panel, CONNECT_RESET, &reset);
  GetCtrlVal(panel, CONNECT_ID_QUERY, &idQuery);
  GetCtrlIndex(panel, CONNECT_MODULE_LIST, &index);

  if (index < 0 || index >= moduleCount) {
    showError("Model KD2700 not selected");
    instrOpen = 0;
    SetPanelAttribute(handle, ATTR_DIMMED, 1);
    showNotConnected(false);
    return 0;
  }
  if (openModule(index, idQuery, reset) < 0) {
    instrOpen = 0;
    showError("Error initializing the instrument");
    SetPanelAttribute(handle, ATTR_DIMMED, 1);
    showNotConnected(true);
    return 0;
  }
  showConnected(index, reset == 1);
  closeMainChildPanel(&initHndl);
  enableDisableCtrls(0);
  return 0;
}

// A double click on a module, or Enter on the current one: as Connect.
ARDWIN_CALLBACK(ModuleChosen) {
  if (event != EVENT_COMMIT) return 0;
  return Connect(panel, CONNECT_CONNECT_BUTTON, EVENT_COMMIT, callbackData, eventData1, eventData2);
}

ARDWIN_CALLBACK(Cancel) {
  if (event != EVENT_COMMIT) return 0;
  closeMainChildPanel(&initHndl);
  return 0;
}

static const UiCallbackRegistrar registrar{{"Initialize", Initialize}, {"Connect", Connect}, {"ModuleChosen", ModuleChosen}, {"Cancel", Cancel}};
