// The settings forms of the configuration panels: shown, followed and
// applied the same way on every panel.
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

void applyForm(int panel, const SettingsForm &form, int port, void (*keep)(int panel, int port, const int *values)) {
  int values[kMaxFormSettings] = {};
  readForm(panel, form, values);
  if (keep != nullptr) keep(panel, port, values);
  dimUnused(panel, form, values);
  const ViStatus status = moduleCall([&] { return form.apply(port, values); });
  reportFailure(status, form.applyFailure);
}
