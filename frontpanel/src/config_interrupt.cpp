#include "ardwin.h"

#include "kdui/toolkit.h"

ARDWIN_CALLBACK(ConfigureInterruptPanel) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(InterruptApply) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(InterruptCancel) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

static const UiCallbackRegistrar registrar{{"ConfigureInterruptPanel", ConfigureInterruptPanel}, {"InterruptApply", InterruptApply}, {"InterruptCancel", InterruptCancel}};
