#include "ardwin.h"

#include "kdui/toolkit.h"

ARDWIN_CALLBACK(WritePortApply) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

ARDWIN_CALLBACK(ReadPortApply) {
  (void)panel; (void)control; (void)event; (void)callbackData; (void)eventData1; (void)eventData2;
  return 0;
}

static const UiCallbackRegistrar registrar{{"WritePortApply", WritePortApply}, {"ReadPortApply", ReadPortApply}};
