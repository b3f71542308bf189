#include "ardwin.h"

#include "kdui/toolkit.h"

ARDWIN_CALLBACK(ConfigRegPanel) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(InputRegPort) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(ReviewTable) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(RegUpdate) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(ConfigRegCancel) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

static const UiCallbackRegistrar registrar{{"ConfigRegPanel", ConfigRegPanel}, {"InputRegPort", InputRegPort}, {"ReviewTable", ReviewTable}, {"RegUpdate", RegUpdate}, {"ConfigRegCancel", ConfigRegCancel}};
