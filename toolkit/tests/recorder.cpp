/*
 * Test panel callbacks append the events they receive to one shared list that the tests read back.
 * The accessors return references, so the fixture can clear the list and reset the hook before
 * each test.
 */
#include "recorder.h"

std::vector<RecordedEvent> &recordedEvents() {
  static std::vector<RecordedEvent> events;
  return events;
}

std::function<void(const RecordedEvent &)> &afterRecording() {
  static std::function<void(const RecordedEvent &)> hook;
  return hook;
}

int statusAfterOwnDiscard = 0;

namespace {

int record(int panel, int control, int event) {
  recordedEvents().push_back({panel, control, event});
  // Calling an empty std::function throws, so an unset hook is skipped.
  if (afterRecording()) afterRecording()(recordedEvents().back());
  return 0;
}

int OnControl(int panel, int control, int event, void *, int, int) { return record(panel, control, event); }
int OnPanel(int panel, int control, int event, void *, int, int) { return record(panel, control, event); }

// Appends directly, not through record(), so the hook doesn't run here.
int DiscardOwnPanel(int panel, int control, int event, void *, int, int) {
  recordedEvents().push_back({panel, control, event});
  if (event != EVENT_COMMIT) return 0;
  DiscardPanel(panel);
  int value = 0;
  statusAfterOwnDiscard = GetCtrlVal(panel, CHILD_DONEBUTTON, &value);
  return 0;
}

const UiCallbackRegistrar registrar{{"OnControl", OnControl}, {"OnPanel", OnPanel}, {"DiscardOwnPanel", DiscardOwnPanel}};

}  // namespace
