#include "ardwin.h"

#include "kdui/toolkit.h"

ARDWIN_CALLBACK(Configure) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(ConfigCancel) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

static const UiCallbackRegistrar registrar{{"Configure", Configure}, {"ConfigCancel", ConfigCancel}};
