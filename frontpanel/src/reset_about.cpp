// Reset of the connected module, and the About panel.
#include <cstdio>

#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"
#include "shell.h"

ARDWIN_CALLBACK(Reset) {
  if (event != EVENT_COMMIT) return 0;
  if (instrOpen == 0) {
    showError("Device not open");
    return 0;
  }
  const ViStatus status = moduleCall([&] { return morvek_reset(instrHndl); });
  if (reportFailure(status, "Error resetting the instrument.")) return status;
  // "*RST" makes every port an input with its latch cleared: start each row off.
  detectPortDirections(true);
  return 0;
}

ARDWIN_CALLBACK(About) {
  if (event != EVENT_COMMIT) return 0;
  if (!loadChildPanel(panel, ABOUT, &aboutHndl)) return 0;
  showChildPanel(&aboutHndl, handle);
  if (aboutHndl == 0) return 0;

  ViChar driverRevision[MORVEK_RESPONSE_BUFFER_SIZE] = "";
  ViChar firmwareRevision[MORVEK_RESPONSE_BUFFER_SIZE] = "";
  const ViStatus status = moduleCall([&] { return morvek_revisionQuery(instrHndl, driverRevision, firmwareRevision); });
  if (status >= 0) {
    char answer[2 * MORVEK_RESPONSE_BUFFER_SIZE + 8];
    std::snprintf(answer, sizeof answer, "%s, %s", driverRevision, firmwareRevision);
    noteModuleAnswer(answer);
  }
  if (reportFailure(status, "Error querying revision information")) return 0;
  SetCtrlVal(aboutHndl, ABOUT_DRIVER_REVISION, driverRevision);
  SetCtrlVal(aboutHndl, ABOUT_VISA_VERSION, "VISA 1.0");
  SetCtrlVal(aboutHndl, ABOUT_HARDWARE_REVISION, "NOT AVAILABLE");
  SetCtrlVal(aboutHndl, ABOUT_FIRMWARE_REVISION, firmwareRevision);
  return 0;
}

// Panel callback of the About panel: a left click anywhere on it closes it,
// and so do its title-bar close, the window manager's close key and Escape.
ARDWIN_CALLBACK(AboutPanel) {
  if (event != EVENT_LEFT_CLICK && event != EVENT_CLOSE) return 0;
  closeMainChildPanel(&aboutHndl);
  return 0;
}

static const UiCallbackRegistrar registrar{{"Reset", Reset}, {"About", About}, {"AboutPanel", AboutPanel}};
