// Start-up, the automatic connection, error reporting, the session controls,
// port direction detection, Close and Exit.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"
#include "shell.h"

ViSession instrHndl = 0;
short instrOpen = 0;

int handle = 0;
int initHndl = 0, aboutHndl = 0, directIOHndl = 0, statusHndl = 0;
int configHndl = 0, configPortHndl = 0, trigHndl = 0, interruptHndl = 0, configRegHndl = 0;

ViInt16 laArray[kScanTableSize] = {};
ViInt16 slotArray[kScanTableSize] = {};
ViUInt16 intfArray[kScanTableSize] = {};
ViInt16 moduleCount = 0;
ViInt16 gpibVxi = 0;

namespace {

bool quitting = false;
char resource[64] = "";
// ", serial number <s>, firmware <f>" of the connected module, or "".
std::string identity;

}  // namespace

void resetGlobalState() {
  instrHndl = 0;
  instrOpen = 0;
  handle = 0;
  initHndl = aboutHndl = directIOHndl = statusHndl = 0;
  configHndl = configPortHndl = trigHndl = interruptHndl = configRegHndl = 0;
  std::fill(std::begin(laArray), std::end(laArray), 0);
  std::fill(std::begin(slotArray), std::end(slotArray), 0);
  std::fill(std::begin(intfArray), std::end(intfArray), 0);
  moduleCount = 0;
  gpibVxi = 0;
  quitting = false;
  resource[0] = '\0';
  identity.clear();
  closeTranscript();
  resetErrorLineCount();
  resetPortTables();
  resetPortValues();
  resetPortFollowing();
}

namespace {

// Controls that only make sense with an open module.
constexpr int kSessionControls[] = {
    MAIN_SLOT,           MAIN_SLOT_CAPTION,     MAIN_CONNECTED_LED,  MAIN_RESET_BUTTON,   MAIN_CLOSE_BUTTON,      MAIN_ABOUT_BUTTON,   MAIN_DIRECTIO_BUTTON,
    MAIN_STATUS_BUTTON,  MAIN_CONFIGURE_BUTTON, MAIN_WRITE_BUTTON,   MAIN_READ_BUTTON,    MAIN_REFRESH_BUTTON,    MAIN_PORT_CAPTION_0, MAIN_PORT_CAPTION_1,
    MAIN_PORT_CAPTION_2, MAIN_PORT_CAPTION_3,   MAIN_PORT_CAPTION_4, MAIN_PORT_CAPTION_5, MAIN_CONNECTED_CAPTION, MAIN_BIT_CAPTION,    MAIN_DIRECTION_CAPTION,
};

// Closes the session in instrHndl; on success nothing names it any more.
ViStatus closeSession() {
  const ViStatus status = moduleCall([&] { return morvek_close(instrHndl); });
  if (reportFailure(status, "Error closing the instrument")) return status;
  instrHndl = 0;
  instrOpen = 0;
  identity.clear();
  return status;
}

}  // namespace

bool exitRequested() { return quitting; }

ViStatus queryPortEnable(int port, long *enabled) {
  char command[32];
  std::snprintf(command, sizeof command, "SOUR:DATA:ENAB? %d", port);
  // Stays empty when the exchange fails before the driver clears it.
  ViChar answer[MORVEK_RESPONSE_BUFFER_SIZE] = "";
  const ViStatus status = moduleCall([&] { return morvek_directIO(instrHndl, command, answer); });
  if (status >= 0) noteModuleAnswer(answer);
  *enabled = std::strtol(answer, nullptr, 10);
  return status;
}

void showError(const char *message) { MessagePopup("ERROR", message); }

void formatInterfaceName(char *name, std::size_t size, ViInt16 interfaceKind, ViUInt16 interfaceNumber) {
  std::snprintf(name, size, "%s%u", interfaceKind != 0 ? "GPIB-VXI" : "VXI", static_cast<unsigned>(interfaceNumber));
}

void formatResourceName(char *name, std::size_t size, ViInt16 interfaceKind, ViUInt16 interfaceNumber, ViInt16 logicalAddress) {
  char interfaceName[32];
  formatInterfaceName(interfaceName, sizeof interfaceName, interfaceKind, interfaceNumber);
  std::snprintf(name, size, "%s::%d::INSTR", interfaceName, logicalAddress);
}

void formatScannedResource(char *name, std::size_t size, int module) { formatResourceName(name, size, gpibVxi, intfArray[module], laArray[module]); }

const char *currentResource() { return resource; }

void setCurrentResource(const char *resourceName) { std::snprintf(resource, sizeof resource, "%s", resourceName ? resourceName : ""); }

namespace {

// Statuses after which the module has not answered at all: the word-serial
// readiness limit ran out, or VISA lost the way to it.
constexpr ViStatus kNoAnswerStatuses[] = {
    static_cast<ViStatus>(MORVEK_ERROR_NOT_READY),
    VI_ERROR_TMO,
    VI_ERROR_IO,
    VI_ERROR_NLISTENERS,
};

// The servers of a chassis that kdsim-server shares ($KDSIM_SERVER, the
// simulated VISA's rule: set and not empty), nullptr for a chassis of this
// process alone.
const char *chassisServers() {
  const char *servers = std::getenv("KDSIM_SERVER");
  return servers != nullptr && *servers != '\0' ? servers : nullptr;
}

// VISA lost its connection to the module: on a served chassis, the server
// has gone. A served register access that fails reports an invalid offset
// with VISA libraries that have no better status for it.
bool connectionLost(ViStatus status) { return status == VI_ERROR_CONN_LOST || (chassisServers() != nullptr && status == VI_ERROR_INV_OFFSET); }

constexpr int kStatusLineNormalColor = MakeColor(0x20, 0x24, 0x2A);
constexpr int kStatusLineFailureColor = MakeColor(0xB0, 0x00, 0x00);

void setStatusLine(const std::string &text, bool failure) {
  if (handle <= 0) return;
  // Polling passes this on every pass: leave an unchanged line alone.
  char shown[512] = "";
  GetCtrlVal(handle, MAIN_STATUS_LINE, shown, sizeof shown);
  if (text == shown) return;
  SetCtrlVal(handle, MAIN_STATUS_LINE, text.c_str());
  SetCtrlAttribute(handle, MAIN_STATUS_LINE, ATTR_TEXT_COLOR, failure ? kStatusLineFailureColor : kStatusLineNormalColor);
}

// The connection as the status line names it when all is well: the
// resource, and the module's logical address and slot from the scan.
std::string connectionDescription() {
  if (instrOpen != 1 || resource[0] == '\0') return "Not connected";
  std::string text = std::string("Connected to ") + resource;
  for (int i = 0; i < moduleCount; ++i) {
    char name[64];
    formatScannedResource(name, sizeof name, i);
    if (std::strcmp(name, resource) != 0) continue;
    char where[64];
    std::snprintf(where, sizeof where, " (logical address %d, slot %d)", laArray[i], slotArray[i]);
    text += where;
    break;
  }
  return text + identity;
}

}  // namespace

void formatDriverStatus(char *text, std::size_t size, ViStatus status) {
  ViChar message[256] = "";
  // The message table needs no session; it never touches the module.
  if (morvek_errorMessage(VI_NULL, status, message) < 0) std::snprintf(message, sizeof message, "Unknown status");
  std::snprintf(text, size, "%s (0x%08X)", message, static_cast<unsigned>(status));
}

void showDriverStatus(ViStatus status) {
  if (status >= 0) {
    setStatusLine(connectionDescription(), false);
    return;
  }
  char text[300] = "";
  formatDriverStatus(text, sizeof text, status);
  char line[512];
  const char *where = resource[0] != '\0' ? resource : "the VXI chassis";
  if (connectionLost(status)) {
    // Reconnecting is up to the user: say how.
    if (const char *servers = chassisServers())
      std::snprintf(line, sizeof line, "Lost the connection to kdsim-server %s: %s. Start the server again, then press Connect.", servers, text);
    else
      std::snprintf(line, sizeof line, "Lost the connection to %s: %s. Press Connect to connect again.", where, text);
  } else if (std::find(std::begin(kNoAnswerStatuses), std::end(kNoAnswerStatuses), status) != std::end(kNoAnswerStatuses)) {
    std::snprintf(line, sizeof line, "The module at %s does not answer: %s", where, text);
  } else {
    std::snprintf(line, sizeof line, "%s: %s", where, text);
  }
  setStatusLine(line, true);
}

void showConnecting() {
  identity.clear();
  setStatusLine(std::string("Connecting to ") + resource + " ...", false);
}

void readModuleIdentity() {
  identity.clear();
  // "<maker>,<model>,<serial number>,<firmware revision>": one exchange
  // gives both, where the revision query would give the firmware alone.
  ViChar answer[MORVEK_RESPONSE_BUFFER_SIZE] = "";
  const ViStatus status = moduleCall([&] { return morvek_directIO(instrHndl, "*IDN?", answer); });
  if (status < 0) return;
  noteModuleAnswer(answer);
  std::string fields[4];
  std::size_t count = 0;
  for (const char *p = answer; count < 4; ++p) {
    if (*p == ',' || *p == '\0') {
      ++count;
      if (*p == '\0') break;
    } else {
      fields[count] += *p;
    }
  }
  if (count < 4 || fields[2].empty() || fields[3].empty()) return;
  identity = ", serial number " + fields[2] + ", firmware " + fields[3];
}

int autoConnectToFirst(ViSession *session) {
  const ViStatus status = moduleCall([&] { return morvek_scanChassis(laArray, slotArray, intfArray, &moduleCount, &gpibVxi); });
  if (status < 0) {
    showError("Error scanning the VXI chassis");
    return status;
  }
  if (moduleCount == 0) {
    showError("No KD2700 modules found");
    return -1;
  }
  char resourceName[64];
  formatScannedResource(resourceName, sizeof resourceName, 0);
  setCurrentResource(resourceName);
  showConnecting();
  const ViStatus initStatus = moduleCall([&] { return morvek_init(resourceName, VI_TRUE, VI_TRUE, session); });
  return initStatus < 0 ? initStatus : 0;
}

namespace {

// The module's oldest error; the transcript shows it as "<code>, <message>".
ViStatus queryErrorQueue(ViInt32 *code, ViChar message[]) {
  const ViStatus status = moduleCall([&] { return morvek_errorQuery(instrHndl, code, message); });
  if (status >= 0) {
    char answer[MORVEK_RESPONSE_BUFFER_SIZE + 16];
    std::snprintf(answer, sizeof answer, "%d, %s", static_cast<int>(*code), message);
    noteModuleAnswer(answer);
  }
  return status;
}

}  // namespace

void setError(ViStatus status) {
  showDriverStatus(status);
  if (status >= 0) {
    SetCtrlVal(handle, MAIN_ERROR_LED, 0);
    return;
  }
  SetCtrlVal(handle, MAIN_ERROR_LED, 1);
  // Only these two mean the module itself has something to say.
  if (status != static_cast<ViStatus>(MORVEK_ERROR_INSTR_ERROR) && status != static_cast<ViStatus>(MORVEK_ERROR_NOT_READY)) {
    return;
  }
  ViInt32 code = 0;
  ViChar message[MORVEK_RESPONSE_BUFFER_SIZE] = "";
  // The status line keeps the failure that brought us here, not this read's.
  if (queryErrorQueue(&code, message) < 0) {
    showError("Error querying the System Error Queue");
    return;
  }
  if (code == 0) return;
  char text[MORVEK_RESPONSE_BUFFER_SIZE + 64];
  std::snprintf(text, sizeof text, "Instrument Error : %d, %s", static_cast<int>(code), message);
  showError(text);
}

bool reportFailure(ViStatus status, const char *failureMessage) {
  setError(status);
  if (status >= 0) return false;
  showError(failureMessage);
  return true;
}

bool readErrorQueue(ViInt32 *code, ViChar message[], const char *failureMessage) {
  const ViStatus status = queryErrorQueue(code, message);
  if (reportFailure(status, failureMessage)) return false;
  return true;
}

void enableDisableCtrls(int dim) {
  for (int control : kSessionControls) SetCtrlAttribute(handle, control, ATTR_DIMMED, dim);
}

unsigned detectPortDirections(bool switchOffFirst) {
  unsigned outputPorts = 0;
  for (int port = 0; port < kPortCount; ++port) {
    if (switchOffFirst) switchOffLEDs(port);
    EnableLEDs(port);
    long enabled = 0;
    const ViStatus status = queryPortEnable(port, &enabled);
    if (status < 0) {
      // Beside the box: the status line says why, and keeps saying it after
      // the loop has shown the port as an input and gone on.
      showDriverStatus(status);
      showError("Error querying the port type");
    }
    if (enabled == 1) {
      SetCtrlVal(handle, directionTextControl(port), "OUTPUT");
      MakeLEDControls(port);
      outputPorts |= 1u << port;
    } else {
      SetCtrlVal(handle, directionTextControl(port), "INPUT");
      MakeLEDIndicators(port);
    }
  }
  return outputPorts;
}

void closeMainChildPanel(int *panelHandle) {
  discardChildPanel(panelHandle);
  SetPanelAttribute(handle, ATTR_DIMMED, 0);
}

void setDirectionTextsVisible(bool visible) {
  for (int port = 0; port < kPortCount; ++port) {
    SetCtrlAttribute(handle, directionTextControl(port), ATTR_VISIBLE, visible ? 1 : 0);
  }
}

void showNotConnected(bool clearDirectionTexts) {
  enableDisableCtrls(1);
  for (int port = 0; port < kPortCount; ++port) {
    switchOffLEDs(port);
    DisableLEDs(port);
  }
  setDirectionTextsVisible(false);
  if (clearDirectionTexts) {
    for (int port = 0; port < kPortCount; ++port) SetCtrlVal(handle, directionTextControl(port), "");
  }
  SetCtrlVal(handle, MAIN_CONNECTED_LED, 0);
}

namespace {

// With KDSIM_SERVER set, the simulated VISA reaches the modules of a chassis
// that kdsim-server shares with other programs: a change the user did not
// make may come from one of them, so the title says whose chassis it is.
// The VISA library is bound at run time, so its own account of the chassis
// is not at hand; its rule (set and non-empty) is.
void nameServedChassisInTitle() {
  const char *servers = chassisServers();
  if (servers == nullptr) return;
  char panelTitle[256] = "";
  if (GetPanelAttribute(handle, ATTR_TITLE, panelTitle, sizeof panelTitle) < 0) return;
  char title[sizeof panelTitle + 512];
  std::snprintf(title, sizeof title, "%s \u2014 kdsim-server %s", panelTitle, servers);
  SetPanelAttribute(handle, ATTR_TITLE, title);
}

void connectAtStartUp() {
  const int status = autoConnectToFirst(&instrHndl);
  setError(status);
  if (status < 0) {
    instrOpen = 0;
    SetCtrlVal(handle, MAIN_CONNECTED_LED, 0);
    showError("Autoconnect to first KD2700 failed");
    enableDisableCtrls(1);
    return;
  }

  instrOpen = 1;
  SetCtrlVal(handle, MAIN_CONNECTED_LED, 1);
  readModuleIdentity();
  showDriverStatus(VI_SUCCESS);
  ViInt16 slot = 1;
  if (readModuleSlot(instrHndl, &slot) < 0) {
    showError("Error querying the slot number");
    slot = 1;
  }
  // The module has just been reset: its outputs are off, as the switches are.
  detectPortDirections(false);
  SetCtrlVal(handle, MAIN_SLOT, slot);
  enableDisableCtrls(0);
}

}  // namespace

bool ardwinStartUp() {
  quitting = false;
  handle = LoadPanel(0, kUirFile, MAIN);
  if (handle > 0) {
    // Its layout does not stretch: a fixed size, with nothing to maximize.
    SetPanelAttribute(handle, ATTR_WINDOW_BUTTONS, VAL_WINDOW_CLOSE_BUTTON | VAL_WINDOW_MINIMIZE_BUTTON);
    SetPanelAttribute(handle, ATTR_SIZABLE, 0);
    SetPanelPos(handle, VAL_AUTO_CENTER, VAL_AUTO_CENTER);
    nameServedChassisInTitle();
    enableDisableCtrls(1);
    SetOnOffForLEDs();
  }
  if (handle <= 0 || DisplayPanel(handle) < 0) {
    showError("Error displaying the Main Panel");
    if (handle > 0) DiscardPanel(handle);
    handle = 0;
    return false;
  }

  // Connecting and asking the ports may take seconds per call; no callback
  // is running yet to show the busy cursor.
  SetWaitCursor(1);
  connectAtStartUp();
  SetWaitCursor(0);
  return true;
}

ARDWIN_CALLBACK(Close) {
  if (event != EVENT_COMMIT) return 0;
  if (closeSession() < 0) return 0;
  showNotConnected(false);
  showDriverStatus(VI_SUCCESS);  // now: not connected
  return 0;
}

ARDWIN_CALLBACK(Exit) {
  if (event != EVENT_COMMIT) return 0;
  if (instrHndl != 0) closeSession();
  quitting = true;
  QuitUserInterface(0);
  return 0;
}

static const UiCallbackRegistrar registrar{{"Close", Close}, {"Exit", Exit}};
