#include "recorder.h"

std::vector<RecordedEvent> &recordedEvents() {
  static std::vector<RecordedEvent> events;
  return events;
}

int statusAfterOwnDiscard = 0;

namespace {

int OnControl(int panel, int control, int event, void *, int, int) {
  recordedEvents().push_back({panel, control, event});
  return 0;
}

int OnPanel(int panel, int control, int event, void *, int, int) {
  recordedEvents().push_back({panel, control, event});
  return 0;
}

int DiscardOwnPanel(int panel, int control, int event, void *, int, int) {
  recordedEvents().push_back({panel, control, event});
  if (event != EVENT_COMMIT) return 0;
  DiscardPanel(panel);
  int value = 0;
  statusAfterOwnDiscard = GetCtrlVal(panel, CHILD_DONEBUTTON, &value);
  return 0;
}

const UiCallbackRegistrar registrar{
    {"OnControl", OnControl}, {"OnPanel", OnPanel}, {"DiscardOwnPanel", DiscardOwnPanel}};

}  // namespace
