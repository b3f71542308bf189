#include "ardwin.h"

#include "kdui/toolkit.h"

ARDWIN_CALLBACK(ConfigPortPanel) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(InputPort) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(PortReviewTable) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(PortUpdate) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(ConfigPortCancel) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

static const UiCallbackRegistrar registrar{{"ConfigPortPanel", ConfigPortPanel}, {"InputPort", InputPort}, {"PortReviewTable", PortReviewTable}, {"PortUpdate", PortUpdate}, {"ConfigPortCancel", ConfigPortCancel}};

short portArray[kPortCount] = {};
short portTypeArray[kPortCount] = {};
short clockArray[kPortCount] = {};
short sourceArray[kPortCount] = {};
short polarityArray[kPortCount] = {};
