// ardwin-readme-check: stands in for the Ardwin program in the README's
// commands, which would otherwise wait for a user for ever. Runs Ardwin's own
// start-up, offscreen, on the chassis $KDSIM_CHASSIS names (as the program
// does), then connects from the connection panel to every module it lists,
// as a user would. Prints every connection and every message Ardwin shows;
// exits 1 when it showed any message or a connection failed.
#include <QByteArray>
#include <cstdio>

#include "ardwin.h"
#include "kdui/testing.h"
#include "kdui/toolkit.h"

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static char fallbackName[] = "Ardwin";
  char *uiArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
  int uiArgc = 1;
  InitUserInterface(&uiArgc, uiArgv);
  kdui::testing::PopupWatcher popups;

  bool ok = ardwinStartUp() && instrOpen == 1;
  std::printf("start-up: %s, %d KD2700 modules listed\n", ok ? "connected" : "not connected", moduleCount);
  const int modules = moduleCount;
  for (int row = 0; row < modules; ++row) {
    kdui::testing::click(handle, MAIN_CONNECT_BUTTON);
    if (initHndl <= 0) {
      std::printf("connection panel: not opened\n");
      ok = false;
      break;
    }
    kdui::testing::selectListRow(initHndl, CONNECT_MODULE_LIST, row);
    kdui::testing::click(initHndl, CONNECT_CONNECT_BUTTON);
    std::printf("connect to slot %d, LA %d: %s\n", slotArray[row], laArray[row], instrOpen == 1 ? "connected" : "not connected");
    ok = ok && instrOpen == 1;
    if (initHndl > 0) kdui::testing::click(initHndl, CONNECT_CANCEL_BUTTON);
  }
  for (const std::string &text : popups.texts()) std::printf("message: %s\n", text.c_str());
  return ok && popups.texts().empty() ? 0 : 1;
}
