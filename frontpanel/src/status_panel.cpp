// The status panel: the status byte and the standard event status register
// bit by bit, once or continuously, the error queue, and the enable masks.
// Unlike the other child panels it leaves the main panel operable.
#include <cstdio>

#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"
#include "shell.h"

namespace {

constexpr int kBitSetColor = MakeColor(0, 128, 0);
constexpr int kBitClearColor = MakeColor(255, 0, 0);

struct BitElement {
  int bit;
  int control;
};
// Bits 0, 1 and 3 of the status byte carry nothing here.
constexpr BitElement kStatusByteBits[] = {
    {2, STATUS_STB_BIT_2}, {4, STATUS_STB_BIT_4}, {5, STATUS_STB_BIT_5}, {6, STATUS_STB_BIT_6}, {7, STATUS_STB_BIT_7},
};
constexpr BitElement kEventRegisterBits[] = {
    {0, STATUS_ESR_BIT_0}, {1, STATUS_ESR_BIT_1}, {2, STATUS_ESR_BIT_2}, {3, STATUS_ESR_BIT_3},
    {4, STATUS_ESR_BIT_4}, {5, STATUS_ESR_BIT_5}, {6, STATUS_ESR_BIT_6}, {7, STATUS_ESR_BIT_7},
};

// Dimmed while continuous polling runs; the polling toggle stays operable.
constexpr int kPollingDimmedButtons[] = {STATUS_POLL_BUTTON, STATUS_ERROR_QUERY_BUTTON, STATUS_MASK_CLEAR_BUTTON, STATUS_MASK_UPDATE_BUTTON, STATUS_DONE_BUTTON};

// Counts the status panels loaded, so that a polling loop can tell that the
// panel it polls for is gone even if a new one got the same handle.
unsigned statusPanelGeneration = 0;

bool statusPanelStillOpen(unsigned generation) { return statusHndl != 0 && statusPanelGeneration == generation; }

// The value each register's elements show live, by register select (status
// byte, event register); -1 on a new panel and once a read failed. A pass
// that reads the same value again then touches no control: continuous
// polling reads both registers hundreds of times a second.
int shownValue[2] = {-1, -1};

// A register whose last read failed shows its old value and bits dimmed, so
// that they are not taken for the module's state now.
template <std::size_t N>
void markRegisterStale(int panel, ViInt16 registerSelect, int valueControl, const BitElement (&bits)[N], int stale) {
  if (stale) shownValue[registerSelect] = -1;
  SetCtrlAttribute(panel, valueControl, ATTR_DIMMED, stale);
  for (const BitElement &element : bits) SetCtrlAttribute(panel, element.control, ATTR_DIMMED, stale);
}

// A register's query, made now, or taken from `early` when the pass has
// made it already.
struct RegisterRead {
  ViStatus status = VI_SUCCESS;
  ViInt32 value = 0;
};

template <std::size_t N>
bool readRegister(int panel, ViInt16 registerSelect, int valueControl, const BitElement (&bits)[N], const RegisterRead *early = nullptr) {
  ViInt32 value = early != nullptr ? early->value : 0;
  const ViStatus status = early != nullptr ? early->status : moduleCall([&] { return morvek_queryDeviceStatusReg(instrHndl, registerSelect, &value); });
  // Marked before the messages, so that they are not seen beside fresh-looking bits.
  if (status < 0) markRegisterStale(panel, registerSelect, valueControl, bits, 1);
  if (reportFailure(status, "Error querying device status register")) return false;
  if (shownValue[registerSelect] == static_cast<int>(value)) return true;
  SetCtrlVal(panel, valueControl, static_cast<int>(value));
  for (const BitElement &element : bits) {
    SetCtrlAttribute(panel, element.control, ATTR_TEXT_BGCOLOR, (value >> element.bit) & 1 ? kBitSetColor : kBitClearColor);
  }
  markRegisterStale(panel, registerSelect, valueControl, bits, 0);
  shownValue[registerSelect] = static_cast<int>(value);
  return true;
}

// Both queries in one hand-over to the driver's thread, the event register
// only after the status byte was read, as one at a time would: a polling
// pass costs one thread hand-over instead of two. With the transcript open,
// one call at a time, so that each shows with its own answer.
bool readRegistersTogether(RegisterRead reads[2]) {
  if (transcriptPanel() != 0) return false;
  moduleCall([&] {
    // One lock around both: four lock round trips a pass become two on a
    // served chassis. A lock that cannot be had is what the first query
    // would have met.
    reads[0].status = lockModuleSession(instrHndl);
    if (reads[0].status < 0) return reads[0].status;
    reads[0].status = morvek_queryDeviceStatusReg(instrHndl, MORVEK_REG_STB, &reads[0].value);
    reads[1].status = reads[0].status < 0 ? VI_SUCCESS : morvek_queryDeviceStatusReg(instrHndl, MORVEK_REG_ESR, &reads[1].value);
    unlockModuleSession(instrHndl);
    return reads[0].status < 0 ? reads[0].status : reads[1].status;
  });
  return true;
}

bool readStatusRegisters(int panel) {
  RegisterRead reads[2];
  const bool together = readRegistersTogether(reads);
  if (readRegister(panel, MORVEK_REG_STB, STATUS_STB_VALUE, kStatusByteBits, together ? &reads[0] : nullptr) &&
      readRegister(panel, MORVEK_REG_ESR, STATUS_ESR_VALUE, kEventRegisterBits, together ? &reads[1] : nullptr))
    return true;
  // A register left unread after the failure is as old as the failed one.
  markRegisterStale(panel, MORVEK_REG_STB, STATUS_STB_VALUE, kStatusByteBits, 1);
  markRegisterStale(panel, MORVEK_REG_ESR, STATUS_ESR_VALUE, kEventRegisterBits, 1);
  return false;
}

void setPollingButtonsDimmed(int panel, int dimmed) {
  for (int control : kPollingDimmedButtons) SetCtrlAttribute(panel, control, ATTR_DIMMED, dimmed);
}

int toggleValue(int panel) {
  int on = 0;
  GetCtrlVal(panel, STATUS_POLL_TOGGLE, &on);
  return on;
}

}  // namespace

ARDWIN_CALLBACK(StatusPanel) {
  if (event != EVENT_COMMIT) return 0;
  // The main panel stays operable, so Status can be pressed again: one
  // status panel is enough, bring it to the front.
  if (statusHndl != 0) {
    DisplayPanel(statusHndl);
    return 0;
  }
  if (!loadChildPanel(panel, STATUS, &statusHndl)) return 0;
  SetPanelPos(statusHndl, VAL_AUTO_CENTER, VAL_AUTO_CENTER);
  ++statusPanelGeneration;
  shownValue[MORVEK_REG_STB] = shownValue[MORVEK_REG_ESR] = -1;
  if (DisplayPanel(statusHndl) < 0) {
    discardChildPanel(&statusHndl);
    return 0;
  }
  SetCtrlAttribute(handle, MAIN_ERROR_LED, ATTR_DIMMED, 1);
  return 0;
}

ARDWIN_CALLBACK(PollStatusQuery) {
  if (event != EVENT_COMMIT) return 0;
  readStatusRegisters(panel);
  return 0;
}

// Polls for as long as the toggle stays on. Other callbacks run between two
// passes (one pending event per pass); any of them may close the session,
// discard this panel or end the program, and the loop must then stop without
// touching what is gone.
ARDWIN_CALLBACK(CpollStatusQuery) {
  if (event != EVENT_COMMIT) return 0;
  // Off: this is the press that ends a running loop, which notices by itself.
  if (!toggleValue(panel)) return 0;

  const unsigned generation = statusPanelGeneration;
  const bool sessionAtStart = instrHndl != 0;
  setPollingButtonsDimmed(panel, 1);
  startFollowingPorts();
  for (;;) {
    GetUserEvent(0, nullptr, nullptr);
    if (exitRequested() || !statusPanelStillOpen(generation)) return 0;
    if (sessionAtStart && instrHndl == 0) {
      // The session was closed from the main panel: polling has nothing to read.
      SetCtrlVal(panel, STATUS_POLL_TOGGLE, 0);
      break;
    }
    // Read on every pass, so a switch-off is seen whatever event the pass took.
    if (!toggleValue(panel)) break;
    // The ports too, for what another program changes on a shared chassis.
    if (!readStatusRegisters(panel) || (instrOpen == 1 && !followPorts())) {
      // Polling has ended: the toggle says so, and the next press starts it again.
      if (statusPanelStillOpen(generation)) SetCtrlVal(panel, STATUS_POLL_TOGGLE, 0);
      break;
    }
  }
  if (statusPanelStillOpen(generation)) setPollingButtonsDimmed(panel, 0);
  return 0;
}

ARDWIN_CALLBACK(ErrorQuery) {
  if (event != EVENT_COMMIT) return 0;
  ViInt32 code = 0;
  ViChar message[MORVEK_RESPONSE_BUFFER_SIZE] = "";
  if (!readErrorQueue(&code, message, "Error querying System Error Queue")) return 0;
  char text[MORVEK_RESPONSE_BUFFER_SIZE + 16];
  std::snprintf(text, sizeof text, "%d, %s", static_cast<int>(code), message);
  SetCtrlVal(panel, STATUS_ERROR_TEXT, text);
  return 0;
}

ARDWIN_CALLBACK(MaskClear) {
  if (event != EVENT_COMMIT) return 0;
  const ViStatus status = moduleCall([&] { return morvek_setStatusMask(instrHndl, 0, 0, 0); });
  if (reportFailure(status, "Error setting the Status Masks")) return 0;
  SetCtrlVal(panel, STATUS_SRE_MASK, 0);
  SetCtrlVal(panel, STATUS_OPER_MASK, 0);
  SetCtrlVal(panel, STATUS_ESE_MASK, 0);
  return 0;
}

ARDWIN_CALLBACK(MaskUpdate) {
  if (event != EVENT_COMMIT) return 0;
  int serviceRequest = 0;
  int eventStatus = 0;
  int operation = 0;
  GetCtrlVal(panel, STATUS_SRE_MASK, &serviceRequest);
  GetCtrlVal(panel, STATUS_ESE_MASK, &eventStatus);
  GetCtrlVal(panel, STATUS_OPER_MASK, &operation);
  // The driver checks the ranges and sends nothing unless all three fit.
  const ViStatus status =
      moduleCall([&] { return morvek_setStatusMask(instrHndl, static_cast<ViInt16>(serviceRequest), static_cast<ViInt16>(eventStatus), static_cast<ViInt16>(operation)); });
  reportFailure(status, "Error setting the Status Masks");
  return 0;
}

namespace {

void closeStatusPanel() {
  discardChildPanel(&statusHndl);
  // The status panel never dimmed the main panel; one that another child
  // panel dimmed stays so.
  SetCtrlAttribute(handle, MAIN_ERROR_LED, ATTR_DIMMED, 0);
}

}  // namespace

ARDWIN_CALLBACK(StatusDone) {
  if (event != EVENT_COMMIT) return 0;
  closeStatusPanel();
  return 0;
}

// The title-bar close and Escape: what Done does, also while polling runs
// (Done is dimmed then); the polling loop sees its panel gone and ends.
ARDWIN_CALLBACK(StatusClose) {
  if (event != EVENT_CLOSE) return 0;
  closeStatusPanel();
  return 0;
}

static const UiCallbackRegistrar registrar{{"StatusPanel", StatusPanel},
                                           {"PollStatusQuery", PollStatusQuery},
                                           {"CpollStatusQuery", CpollStatusQuery},
                                           {"ErrorQuery", ErrorQuery},
                                           {"MaskClear", MaskClear},
                                           {"MaskUpdate", MaskUpdate},
                                           {"StatusDone", StatusDone},
                                           {"StatusClose", StatusClose}};
