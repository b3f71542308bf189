// The settings forms of the configuration panels: shown, followed and
// applied the same way on every panel.
#include <cstddef>

#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"

namespace {

void readForm(int panel, const SettingsForm &form, int *values) {
  for (int i = 0; i < form.count; ++i) values[i] = ctrlValue(panel, form.settings[i].control);
}

void dimUnused(int panel, const SettingsForm &form, const int *values) {
  for (int i = 0; i < form.count; ++i) {
    const FormSetting &setting = form.settings[i];
    if (setting.unused != nullptr) SetCtrlAttribute(panel, setting.control, ATTR_DIMMED, setting.unused(values));
  }
}

constexpr std::size_t kRowSize = 160;

// The tables keep the values as port `port`'s.
void keepPortValues(const SettingsForm &form, int port, const int *values) {
  for (int i = 0; i < form.count; ++i) {
    if (short *table = form.settings[i].perPort) table[port] = static_cast<short>(values[i]);
  }
}

void showTabledPort(int panel, const SettingsForm &form, int port) {
  int values[kMaxFormSettings] = {};
  for (int i = 0; i < form.count; ++i) {
    if (const short *table = form.settings[i].perPort) values[i] = table[port];
  }
  showForm(panel, form, values);
}

}  // namespace

bool queryForm(int port, const SettingsForm &form, int *values) {
  const ViStatus status = moduleCall([&] { return form.query(port, values); });
  return !reportFailure(status, form.queryFailure);
}

void showForm(int panel, const SettingsForm &form, const int *values) {
  dimUnused(panel, form, values);
  for (int i = 0; i < form.count; ++i) SetCtrlVal(panel, form.settings[i].control, values[i]);
}

void followForm(int panel, const SettingsForm &form) {
  int values[kMaxFormSettings] = {};
  readForm(panel, form, values);
  dimUnused(panel, form, values);
}

void applyForm(int panel, const SettingsForm &form) {
  // The list's row is the port; with no row selected there is no port to update.
  const int port = form.ports != nullptr ? selectedPortRow(panel, form.ports->list) : -1;
  if (form.ports != nullptr && port < 0) return;
  int values[kMaxFormSettings] = {};
  readForm(panel, form, values);
  if (form.ports != nullptr) {
    keepPortValues(form, port, values);
    char label[kRowSize];
    form.ports->formatRow(port, label, sizeof label);
    ReplaceListItem(panel, form.ports->list, port, label, port);
  }
  dimUnused(panel, form, values);
  const ViStatus status = moduleCall([&] { return form.apply(port, values); });
  reportFailure(status, form.applyFailure);
}

bool fillPortList(int panel, const SettingsForm &form) {
  const PortList &ports = *form.ports;
  ClearListCtrl(panel, ports.list);
  // Set once, so that what the driver leaves unwritten stays from the port before.
  int values[kMaxFormSettings] = {};
  for (int port = 0; port < kPortCount; ++port) {
    if (!queryForm(port, form, values)) return false;
    keepPortValues(form, port, values);
    if (port == 0) showForm(panel, form, values);
    char label[kRowSize];
    ports.formatRow(port, label, sizeof label);
    InsertListItem(panel, ports.list, -1, label, port);
  }
  SetCtrlIndex(panel, ports.list, 0);
  return true;
}

// A list without a current row (-1) names no port: the tables are never
// indexed outside the six ports.
void showListedPort(int panel, const SettingsForm &form) {
  const int port = selectedPortRow(panel, form.ports->list);
  if (port < 0) return;
  SetCtrlVal(panel, form.ports->portSelector, port);
  showTabledPort(panel, form, port);
}

void showChosenPort(int panel, const SettingsForm &form) {
  const int port = ctrlValue(panel, form.ports->portSelector);
  if (port < 0 || port >= kPortCount) return;
  showTabledPort(panel, form, port);
  SetCtrlIndex(panel, form.ports->list, port);
}
