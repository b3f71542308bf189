// Trigger panel: the module's trigger input (TRIGIN) and trigger output
// (TRIGOUT) and the TTL trigger lines they use.
#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"

namespace {

constexpr int kTrigoutImmediate = MORVEK_TRIGOUT_IMM;  // source codes without a polarity
constexpr int kTrigoutNone = MORVEK_TRIGOUT_NONE;

void dimTriggerInSelectors(int panel, int state) { SetCtrlAttribute(panel, TRIGGER_TRIGIN_LINE, ATTR_DIMMED, state != 1); }

// Line and source mean something only while the output is on; the polarity
// only for an external source.
void dimTriggerOutSelectors(int panel, int state, int source) {
  const bool on = state == 1;
  SetCtrlAttribute(panel, TRIGGER_TRIGOUT_LINE, ATTR_DIMMED, !on);
  SetCtrlAttribute(panel, TRIGGER_TRIGOUT_SOURCE, ATTR_DIMMED, !on);
  SetCtrlAttribute(panel, TRIGGER_TRIGOUT_POLARITY, ATTR_DIMMED, !on || source == kTrigoutImmediate || source == kTrigoutNone);
}

// Fills the panel from the module; false (message shown) when a query fails.
bool fillTriggerPanel(int panel) {
  // The driver writes line, source and polarity only when they apply, so the
  // selectors show what these hold from before (the input's line, or 0).
  ViBoolean state = 0;
  ViInt16 line = 0;
  ViBoolean polarity = 0;
  ViInt16 source = 0;

  ViStatus status = moduleCall([&] { return morvek_getTRIGINStatus(instrHndl, &state, &line); });
  if (reportFailure(status, "Error querying TRIGIN parameters")) return false;
  dimTriggerInSelectors(panel, state);
  SetCtrlVal(panel, TRIGGER_TRIGIN_STATE, state);
  SetCtrlVal(panel, TRIGGER_TRIGIN_LINE, line);

  status = moduleCall([&] { return morvek_getTRIGOUTStatus(instrHndl, &state, &polarity, &line, &source); });
  if (reportFailure(status, "Error querying TRIGOUT parameters")) return false;
  dimTriggerOutSelectors(panel, state, source);
  SetCtrlVal(panel, TRIGGER_TRIGOUT_STATE, state);
  SetCtrlVal(panel, TRIGGER_TRIGOUT_POLARITY, polarity);
  SetCtrlVal(panel, TRIGGER_TRIGOUT_LINE, line);
  SetCtrlVal(panel, TRIGGER_TRIGOUT_SOURCE, source);
  return true;
}

}  // namespace

ARDWIN_CALLBACK(ConfigureTriggerPanel) {
  if (event != EVENT_COMMIT) return 0;
  openSubPanel(panel, TRIGGER, &trigHndl, fillTriggerPanel);
  return 0;
}

// The dependent selectors follow the state (and source) as the user picks
// them, so what Apply sends is what the panel shows. Nothing is sent here.
ARDWIN_CALLBACK(TriggerInState) {
  if (event != EVENT_COMMIT) return 0;
  dimTriggerInSelectors(panel, ctrlValue(panel, TRIGGER_TRIGIN_STATE));
  return 0;
}

ARDWIN_CALLBACK(TriggerOutSettings) {
  if (event != EVENT_COMMIT) return 0;
  dimTriggerOutSelectors(panel, ctrlValue(panel, TRIGGER_TRIGOUT_STATE), ctrlValue(panel, TRIGGER_TRIGOUT_SOURCE));
  return 0;
}

ARDWIN_CALLBACK(TriggerInApply) {
  if (event != EVENT_COMMIT) return 0;
  const auto state = static_cast<ViBoolean>(ctrlValue(panel, TRIGGER_TRIGIN_STATE));
  const auto line = static_cast<ViInt16>(ctrlValue(panel, TRIGGER_TRIGIN_LINE));
  dimTriggerInSelectors(panel, state);
  // The line goes to the driver whatever the state; it ignores it when off.
  const ViStatus status = moduleCall([&] { return morvek_configTRIGIN(instrHndl, state, line); });
  reportFailure(status, "Error configuring TRIGIN parameters");
  return 0;
}

ARDWIN_CALLBACK(TriggerOutApply) {
  if (event != EVENT_COMMIT) return 0;
  const auto state = static_cast<ViBoolean>(ctrlValue(panel, TRIGGER_TRIGOUT_STATE));
  const auto polarity = static_cast<ViBoolean>(ctrlValue(panel, TRIGGER_TRIGOUT_POLARITY));
  const auto line = static_cast<ViInt16>(ctrlValue(panel, TRIGGER_TRIGOUT_LINE));
  const auto source = static_cast<ViInt16>(ctrlValue(panel, TRIGGER_TRIGOUT_SOURCE));
  dimTriggerOutSelectors(panel, state, source);
  const ViStatus status = moduleCall([&] { return morvek_configTRIGOUT(instrHndl, state, polarity, line, source); });
  reportFailure(status, "Error configuring TRIGOUT parameters");
  return 0;
}

ARDWIN_CALLBACK(TriggerDone) {
  if (event != EVENT_COMMIT) return 0;
  closeSubPanel(panel, &trigHndl);
  return 0;
}

static const UiCallbackRegistrar registrar{{"ConfigureTriggerPanel", ConfigureTriggerPanel},
                                           {"TriggerInState", TriggerInState},
                                           {"TriggerOutSettings", TriggerOutSettings},
                                           {"TriggerInApply", TriggerInApply},
                                           {"TriggerOutApply", TriggerOutApply},
                                           {"TriggerDone", TriggerDone}};
