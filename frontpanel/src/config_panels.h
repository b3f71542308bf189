// config_panels.h - how a child panel of the front panel is opened and
// closed (every child panel uses these), the configuration stack's sub-panel
// steps, the settings forms of its panels, and the words and rows of the
// register and port lists.
#pragma once

#include <cstddef>
#include <type_traits>

#include "Morvek.h"
#include "ardwin.h"

// Loads panel `panelResourceId` as a child of `parent`, fixed in size and
// centred in its parent, into *panelHandle. false (and *panelHandle 0) when
// the resource cannot be loaded.
bool loadChildPanel(int parent, int panelResourceId, int *panelHandle);

// Shows a filled panel and then dims `parent`, so only the top of the stack
// can be operated. A panel that cannot be shown is discarded instead and the
// parent stays operable.
void showChildPanel(int *panelHandle, int parent);

// Discards a panel (and its children) and clears its global handle, so
// nothing later names a discarded panel.
void discardChildPanel(int *panelHandle);

// Integer value of a control (ring item, toggle, LED); 0 if it has none.
int ctrlValue(int panel, int control);

// The port a list's selected row stands for, or -1 when no row (or a row
// outside the six ports) is selected.
int selectedPortRow(int panel, int portList);

// One group of a configuration panel's selectors and the driver calls that
// read and apply them. Each panel declares its forms (which selectors, which
// of them mean nothing for which values, which calls, which messages); how a
// form is shown, follows the user and is applied is the same for all.
inline constexpr int kMaxFormSettings = 4;
struct FormSetting {
  int control;
  // Whether the selector means nothing for the values shown (it is dimmed
  // then); null for one that always means something.
  bool (*unused)(const int *values) = nullptr;
  // On a panel with a port list, the table that keeps the setting per port.
  short *perPort = nullptr;
};
// A list with one row per port (row i for port i) beside a port selector;
// both name the port whose settings the form shows.
struct PortList {
  int list;
  int portSelector;
  void (*formatRow)(int port, char *label, std::size_t size);
};
struct SettingsForm {
  // The selectors, in the order of the driver calls' arguments.
  FormSetting settings[kMaxFormSettings];
  int count;
  // The driver's query into the values; a value it leaves unwritten keeps
  // what it held. `port` is the port a form with a port list is for, -1 on
  // the others.
  ViStatus (*query)(int port, int *values);
  const char *queryFailure;
  // The driver's call that applies the values, the unused ones too (the
  // driver ignores them).
  ViStatus (*apply)(int port, const int *values);
  const char *applyFailure;
  // On a panel with a port list, the list: its selected row is the port the
  // form applies to (none selected: nothing is applied), and what is applied
  // is kept in the tables and the row, whether or not the module accepts it.
  const PortList *ports = nullptr;
};

// Asks the module for the form's values; false (message shown) when the
// query fails.
bool queryForm(int port, const SettingsForm &form, int *values);
// Shows the values in the form's selectors, each unused one dimmed.
void showForm(int panel, const SettingsForm &form, const int *values);
// The user changed a selector that others depend on: they are dimmed or not
// for what the form shows now. Nothing is sent.
void followForm(int panel, const SettingsForm &form);
// Update or Apply: what the form shows goes to the module, after the unused
// selectors are dimmed for it (and the tables and row keep it); a failure
// is reported.
void applyForm(int panel, const SettingsForm &form);

// A form with a port list: asks the module for each port's settings into
// the tables and the list, and shows port 0's. false (message shown) when a
// query fails; ports read before it keep their new table entries. A value
// the driver leaves unwritten for a port keeps the one of the port before.
bool fillPortList(int panel, const SettingsForm &form);
// The user moved the list selection: the port selector and settings follow.
void showListedPort(int panel, const SettingsForm &form);
// The user chose a port in the selector: the settings and the list follow.
void showChosenPort(int panel, const SettingsForm &form);

// A configuration sub-panel: the resource it is loaded from, its handle and
// how it is filled from the module.
struct SubPanel {
  int resource;
  int *handle;
  bool (*fill)(int panel);
};

// Opening a configuration sub-panel from the configuration panel: load it,
// fill it from the module, then show it and dim the configuration panel. A
// panel whose fill fails (fill has shown why) is discarded unseen.
void openSubPanel(int configPanel, const SubPanel &subPanel);

// Closing a configuration sub-panel (the panel whose button was pressed):
// discard it, clear its handle, give control back to the configuration panel.
void closeSubPanel(int panel, const SubPanel &subPanel);

// A callback of a configuration sub-panel, made from what the panel
// declares and bound under the panel design's name: on its one event, the
// action on that description (a SubPanel or a SettingsForm).
template <const auto &subject, void (*action)(int panel, const std::remove_cvref_t<decltype(subject)> &), int when = EVENT_COMMIT>
ARDWIN_CALLBACK(subPanelCallback) {
  if (event == when) action(panel, subject);
  return 0;
}

// A driver output argument over a form's value: the driver's variable
// starts from the value and is written back to it when the call is done.
template <typename Variable>
struct FormValue {
  explicit FormValue(int &value) : value_(value), variable_(static_cast<Variable>(value)) {}
  FormValue(const FormValue &) = delete;
  FormValue &operator=(const FormValue &) = delete;
  ~FormValue() { value_ = variable_; }
  operator Variable *() { return &variable_; }

 private:
  int &value_;
  Variable variable_;
};

// Register sources and port clock sources share their codes: immediate and
// none take no polarity.
static_assert(MORVEK_REG_IMM == MORVEK_CLOCK_IMM && MORVEK_REG_NONE == MORVEK_CLOCK_NONE);
inline bool sourceHasNoPolarity(int source) { return source == MORVEK_CLOCK_IMM || source == MORVEK_CLOCK_NONE; }
// A form's polarity setting, unused for the source at index `source`.
template <int source>
bool polarityUnusedFor(const int *values) {
  return sourceHasNoPolarity(values[source]);
}

// List words. A code outside a table shows as "?".
const char *sourceWord(int source);  // "Immediate", "Trigin", "Global", "None", "External"
// "   -  " for a source without polarity, else "Normal" (0) or "Inverted".
const char *polarityWord(int source, int polarity);
