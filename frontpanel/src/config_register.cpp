// Register panel: source and polarity of each port's data register (the
// input register of an input port, the output register of an output port;
// the driver picks which). The settings are kept in sourceArray and
// polarityArray while the panel is open.
#include <cstdio>

#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"

namespace {

// Port number, then the source and polarity words at pixel columns 120, 245.
void formatRegisterRow(int port, char *label, std::size_t size) {
  std::snprintf(label, size, "%d\033p120l%s\033p245l%s", port, sourceWord(sourceArray[port]), polarityWord(sourceArray[port], polarityArray[port]));
}

const PortList kPortList{REGCONFIG_PORT_LIST, REGCONFIG_PORT, formatRegisterRow};

// Source, polarity, kept in the port tables. A port whose source takes no
// polarity shows the polarity last reported for a lower port, which the
// driver leaves in the variable.
const SettingsForm kRegisterForm{
    .settings = {{REGCONFIG_SOURCE, nullptr, sourceArray}, {REGCONFIG_POLARITY, polarityUnusedFor<0>, polarityArray}},
    .count = 2,
    .query = [](int port, int *values) { return morvek_getRegisterStatus(instrHndl, static_cast<ViInt16>(port), FormValue<ViInt16>(values[0]), FormValue<ViBoolean>(values[1])); },
    .queryFailure = "Error querying the Register Parameters",
    // The polarity goes whatever the source; the driver ignores it when unused.
    .apply = [](int port,
                const int *values) { return morvek_configRegister(instrHndl, static_cast<ViInt16>(port), static_cast<ViInt16>(values[0]), static_cast<ViBoolean>(values[1])); },
    .applyFailure = "Error configuring the Register Parameters",
    .ports = &kPortList,
};

const SubPanel kRegisterPanel{REGCONFIG, &configRegHndl, [](int panel) { return fillPortList(panel, kRegisterForm); }};

}  // namespace

// The polarity selector follows the source as the user picks it; nothing is
// sent and the tables keep the module's settings until Update.
static const UiCallbackRegistrar registrar{{"ConfigRegPanel", subPanelCallback<kRegisterPanel, openSubPanel>},
                                           {"InputRegPort", subPanelCallback<kRegisterForm, showChosenPort>},
                                           {"ReviewTable", subPanelCallback<kRegisterForm, showListedPort, EVENT_VAL_CHANGED>},
                                           {"RegSource", subPanelCallback<kRegisterForm, followForm>},
                                           {"RegUpdate", subPanelCallback<kRegisterForm, applyForm>},
                                           {"ConfigRegCancel", subPanelCallback<kRegisterPanel, closeSubPanel>}};
