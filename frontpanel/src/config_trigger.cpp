#include "ardwin.h"

#include "kdui/toolkit.h"

ARDWIN_CALLBACK(ConfigureTriggerPanel) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(TriggerInApply) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(TriggerOutApply) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(TriggerDone) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

static const UiCallbackRegistrar registrar{{"ConfigureTriggerPanel", ConfigureTriggerPanel}, {"TriggerInApply", TriggerInApply}, {"TriggerOutApply", TriggerOutApply}, {"TriggerDone", TriggerDone}};
