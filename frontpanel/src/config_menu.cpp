// The configuration panel and the way every panel of the configuration
// stack (main panel, configuration panel, one sub-panel) opens and closes.
#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"

bool loadChildPanel(int parent, int panelResourceId, int *panelHandle) {
  const int panel = LoadPanel(parent, kUirFile, panelResourceId);
  if (panel < 0) {
    *panelHandle = 0;
    return false;
  }
  *panelHandle = panel;
  SetPanelAttribute(panel, ATTR_SIZABLE, 0);
  SetPanelPos(panel, VAL_AUTO_CENTER, VAL_AUTO_CENTER);
  return true;
}

void showChildPanel(int *panelHandle, int parent) {
  // Dimming the parent with nothing shown above it would leave the user
  // with no panel to operate.
  if (DisplayPanel(*panelHandle) < 0) {
    discardChildPanel(panelHandle);
    return;
  }
  SetPanelAttribute(parent, ATTR_DIMMED, 1);
}

void discardChildPanel(int *panelHandle) {
  if (*panelHandle > 0) DiscardPanel(*panelHandle);
  *panelHandle = 0;
}

void openSubPanel(int configPanel, const SubPanel &subPanel) {
  if (!loadChildPanel(configPanel, subPanel.resource, subPanel.handle)) return;
  if (!subPanel.fill(*subPanel.handle)) {
    discardChildPanel(subPanel.handle);
    return;
  }
  showChildPanel(subPanel.handle, configHndl);
}

void closeSubPanel(int panel, const SubPanel &subPanel) {
  DiscardPanel(panel);
  *subPanel.handle = 0;
  SetPanelAttribute(configHndl, ATTR_DIMMED, 0);
}

int ctrlValue(int panel, int control) {
  int value = 0;
  GetCtrlVal(panel, control, &value);
  return value;
}

int selectedPortRow(int panel, int portList) {
  int row = -1;
  if (GetCtrlIndex(panel, portList, &row) < 0) return -1;
  return row >= 0 && row < kPortCount ? row : -1;
}

ARDWIN_CALLBACK(Configure) {
  if (event != EVENT_COMMIT) return 0;
  if (!loadChildPanel(panel, CONFIG, &configHndl)) return 0;
  showChildPanel(&configHndl, handle);
  return 0;
}

ARDWIN_CALLBACK(ConfigCancel) {
  if (event != EVENT_COMMIT) return 0;
  // The sub-panels are children of the configuration panel and go with it.
  DiscardPanel(panel);
  configHndl = 0;
  trigHndl = interruptHndl = configRegHndl = configPortHndl = 0;
  SetPanelAttribute(handle, ATTR_DIMMED, 0);
  return 0;
}

static const UiCallbackRegistrar registrar{{"Configure", Configure}, {"ConfigCancel", ConfigCancel}};
