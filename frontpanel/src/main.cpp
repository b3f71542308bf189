// Ardwin: the soft front panel of the KD2700 digital I/O module.
#include "ardwin.h"
#include "kdui/toolkit.h"

int main(int argc, char **argv) {
  // The program takes no options: only its name reaches the toolkit.
  static char fallbackName[] = "Ardwin";
  char *uiArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
  int uiArgc = 1;
  InitUserInterface(&uiArgc, uiArgv);
  if (!ardwinStartUp()) return 0;
  return RunUserInterface();
}
