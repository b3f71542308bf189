// Interrupt panel: which source may raise the module's interrupt, and on
// which transition.
#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"

namespace {

// With interrupts disabled (source none) the edge means nothing.
constexpr int kInterruptNone = MORVEK_INTERRUPT_NONE;

void dimEdgeSelector(int panel, int source) { SetCtrlAttribute(panel, INTERRUPT_EDGE, ATTR_DIMMED, source == kInterruptNone); }

// Fills the panel from the module; false (message shown) when the query fails.
bool fillInterruptPanel(int panel) {
  // The driver leaves the edge unwritten for source none: it shows 0 then.
  ViInt16 source = 0;
  ViBoolean edge = 0;
  const ViStatus status = moduleCall([&] { return morvek_getInterruptStatus(instrHndl, &source, &edge); });
  if (reportFailure(status, "Error querying the Interrupt Parameters")) return false;
  dimEdgeSelector(panel, source);
  SetCtrlVal(panel, INTERRUPT_SOURCE, source);
  SetCtrlVal(panel, INTERRUPT_EDGE, edge);
  return true;
}

}  // namespace

ARDWIN_CALLBACK(ConfigureInterruptPanel) {
  if (event != EVENT_COMMIT) return 0;
  openSubPanel(panel, INTERRUPT, &interruptHndl, fillInterruptPanel);
  return 0;
}

// The edge selector follows the source as the user picks it; nothing is sent.
ARDWIN_CALLBACK(InterruptSource) {
  if (event != EVENT_COMMIT) return 0;
  dimEdgeSelector(panel, ctrlValue(panel, INTERRUPT_SOURCE));
  return 0;
}

ARDWIN_CALLBACK(InterruptApply) {
  if (event != EVENT_COMMIT) return 0;
  const auto source = static_cast<ViInt16>(ctrlValue(panel, INTERRUPT_SOURCE));
  const auto edge = static_cast<ViBoolean>(ctrlValue(panel, INTERRUPT_EDGE));
  dimEdgeSelector(panel, source);
  // The edge goes whatever the source; the driver ignores it for source none.
  const ViStatus status = moduleCall([&] { return morvek_configInterrupt(instrHndl, source, edge); });
  reportFailure(status, "Error configuring the Interrupt Parameters");
  return 0;
}

ARDWIN_CALLBACK(InterruptCancel) {
  if (event != EVENT_COMMIT) return 0;
  closeSubPanel(panel, &interruptHndl);
  return 0;
}

static const UiCallbackRegistrar registrar{
    {"ConfigureInterruptPanel", ConfigureInterruptPanel}, {"InterruptSource", InterruptSource}, {"InterruptApply", InterruptApply}, {"InterruptCancel", InterruptCancel}};
