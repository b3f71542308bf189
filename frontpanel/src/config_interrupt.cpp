// Interrupt panel: which source may raise the module's interrupt, and on
// which transition.
#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"

namespace {

// Source, edge. With interrupts disabled (source none) the edge means nothing.
const SettingsForm kInterruptForm{
    .settings = {{INTERRUPT_SOURCE}, {INTERRUPT_EDGE, [](const int *values) { return values[0] == MORVEK_INTERRUPT_NONE; }}},
    .count = 2,
    .query = [](int, int *values) { return morvek_getInterruptStatus(instrHndl, FormValue<ViInt16>(values[0]), FormValue<ViBoolean>(values[1])); },
    .queryFailure = "Error querying the Interrupt Parameters",
    .apply = [](int, const int *values) { return morvek_configInterrupt(instrHndl, static_cast<ViInt16>(values[0]), static_cast<ViBoolean>(values[1])); },
    .applyFailure = "Error configuring the Interrupt Parameters",
};

// Fills the panel from the module; false (message shown) when the query fails.
bool fillInterruptPanel(int panel) {
  // The driver leaves the edge unwritten for source none: it shows 0 then.
  int values[kMaxFormSettings] = {};
  if (!queryForm(-1, kInterruptForm, values)) return false;
  showForm(panel, kInterruptForm, values);
  return true;
}

const SubPanel kInterruptPanel{INTERRUPT, &interruptHndl, fillInterruptPanel};

}  // namespace

// The edge selector follows the source as the user picks it; nothing is sent.
static const UiCallbackRegistrar registrar{{"ConfigureInterruptPanel", subPanelCallback<kInterruptPanel, openSubPanel>},
                                           {"InterruptSource", subPanelCallback<kInterruptForm, followForm>},
                                           {"InterruptApply", subPanelCallback<kInterruptForm, applyForm>},
                                           {"InterruptCancel", subPanelCallback<kInterruptPanel, closeSubPanel>}};
