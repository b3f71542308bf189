// Trigger panel: the module's trigger input (TRIGIN) and trigger output
// (TRIGOUT) and the TTL trigger lines they use.
#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"

namespace {

// A trigger input or output that is off: its other settings mean nothing.
bool stateOff(const int *values) { return values[0] != 1; }

// TRIGIN: state, line. The line means something only while the input is on.
const SettingsForm kTriggerInForm{
    .settings = {{TRIGGER_TRIGIN_STATE}, {TRIGGER_TRIGIN_LINE, stateOff}},
    .count = 2,
    .query = [](int, int *values) { return morvek_getTRIGINStatus(instrHndl, FormValue<ViBoolean>(values[0]), FormValue<ViInt16>(values[1])); },
    .queryFailure = "Error querying TRIGIN parameters",
    // The line goes to the driver whatever the state; it ignores it when off.
    .apply = [](int, const int *values) { return morvek_configTRIGIN(instrHndl, static_cast<ViBoolean>(values[0]), static_cast<ViInt16>(values[1])); },
    .applyFailure = "Error configuring TRIGIN parameters",
};

// TRIGOUT: state, polarity, line, source. Line and source mean something
// only while the output is on; the polarity only for an external source.
const SettingsForm kTriggerOutForm{
    .settings = {{TRIGGER_TRIGOUT_STATE},
                 {TRIGGER_TRIGOUT_POLARITY, [](const int *values) { return stateOff(values) || values[3] == MORVEK_TRIGOUT_IMM || values[3] == MORVEK_TRIGOUT_NONE; }},
                 {TRIGGER_TRIGOUT_LINE, stateOff},
                 {TRIGGER_TRIGOUT_SOURCE, stateOff}},
    .count = 4,
    .query =
        [](int, int *values) {
          return morvek_getTRIGOUTStatus(instrHndl, FormValue<ViBoolean>(values[0]), FormValue<ViBoolean>(values[1]), FormValue<ViInt16>(values[2]),
                                         FormValue<ViInt16>(values[3]));
        },
    .queryFailure = "Error querying TRIGOUT parameters",
    .apply =
        [](int, const int *values) {
          return morvek_configTRIGOUT(instrHndl, static_cast<ViBoolean>(values[0]), static_cast<ViBoolean>(values[1]), static_cast<ViInt16>(values[2]),
                                      static_cast<ViInt16>(values[3]));
        },
    .applyFailure = "Error configuring TRIGOUT parameters",
};

// Fills the panel from the module; false (message shown) when a query fails.
bool fillTriggerPanel(int panel) {
  int in[kMaxFormSettings] = {};
  if (!queryForm(-1, kTriggerInForm, in)) return false;
  showForm(panel, kTriggerInForm, in);
  // The driver writes line, source and polarity only when they apply, so
  // the output's selectors show what they hold from before: the input's
  // state and line, or 0.
  int out[kMaxFormSettings] = {in[0], 0, in[1], 0};
  if (!queryForm(-1, kTriggerOutForm, out)) return false;
  showForm(panel, kTriggerOutForm, out);
  return true;
}

const SubPanel kTriggerPanel{TRIGGER, &trigHndl, fillTriggerPanel};

}  // namespace

// The dependent selectors follow the state (and source) as the user picks
// them, so what Apply sends is what the panel shows. Nothing is sent then.
static const UiCallbackRegistrar registrar{
    {"ConfigureTriggerPanel", subPanelCallback<kTriggerPanel, openSubPanel>}, {"TriggerInState", subPanelCallback<kTriggerInForm, followForm>},
    {"TriggerOutSettings", subPanelCallback<kTriggerOutForm, followForm>},    {"TriggerInApply", subPanelCallback<kTriggerInForm, applyForm>},
    {"TriggerOutApply", subPanelCallback<kTriggerOutForm, applyForm>},        {"TriggerDone", subPanelCallback<kTriggerPanel, closeSubPanel>}};
