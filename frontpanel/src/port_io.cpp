// Write and read buttons of the main panel: port data between the module and
// the LED rows. The module, not the LED rows, decides which ports are outputs.
#include <cstdio>

#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"

namespace {

constexpr std::size_t kCommandBufferSize = 1024;

enum class PortDirection { Input, Output, Other };

// Asks the module whether a port drives its lines ("SOUR:DATA:ENAB?"). The
// answer's leading number decides: 1 output, 0 (or no number) input; any
// other number is neither, and both buttons leave that port alone.
ViStatus queryPortDirection(int port, PortDirection *direction) {
  long enabled = 0;
  const ViStatus status = queryPortEnable(port, &enabled);
  *direction = enabled == 1 ? PortDirection::Output : enabled == 0 ? PortDirection::Input : PortDirection::Other;
  return status;
}

void showPortError(const char *format, int port) {
  char message[kCommandBufferSize];
  std::snprintf(message, sizeof message, format, port);
  showError(message);
}

void showByteOnLeds(int panel, int port, int byte) {
  for (int bit = 0; bit < kBitsPerPort; ++bit) {
    SetCtrlVal(panel, ledControl(port, bit), (byte >> bit) & 1);
  }
  showPortValue(port, false);
}

// One press of the write or read button: asks every port's direction in turn
// and runs `transfer` on each port of the wanted direction. A failure ends the
// press at once (transfer returns false once it has reported its failure);
// after a full pass without such a port, `noneMessage` is shown.
template <typename Transfer>
void transferPorts(PortDirection wanted, const char *noneMessage, Transfer transfer) {
  bool transferred = false;
  for (int port = 0; port < kPortCount; ++port) {
    PortDirection direction = PortDirection::Other;
    // Not passed to setError: the error LED reports data transfers only.
    // The status line still says why, beside the box.
    if (const ViStatus status = queryPortDirection(port, &direction); status < 0) {
      showDriverStatus(status);
      showError("Error querying the port type");
      return;
    }
    if (direction != wanted) continue;
    if (!transfer(port)) return;
    transferred = true;
  }
  if (!transferred) showError(noneMessage);
}

}  // namespace

bool readPortIntoLeds(int port) {
  ViInt16 data = 0;
  const ViStatus status = moduleCall([&] { return morvek_readInstrument(instrHndl, static_cast<ViInt16>(port), &data); });
  if (status >= 0) noteRegisterTransfer(port, data, false);
  setError(status);
  if (status < 0) {
    showPortError("Error reading from Port %d", port);
    return false;
  }
  showByteOnLeds(handle, port, data & 0xFF);
  return true;
}

void showOutputPortData(unsigned outputPorts) {
  for (int port = 0; port < kPortCount; ++port) {
    if ((outputPorts >> port & 1u) && !readPortIntoLeds(port)) return;
  }
}

ARDWIN_CALLBACK(WritePortApply) {
  if (event != EVENT_COMMIT) return 0;
  transferPorts(PortDirection::Output, "No output ports have been defined", [](int port) {
    // Read on this thread: the call itself runs on the toolkit's helper thread.
    const ViInt16 byte = static_cast<ViInt16>(portLedByte(port));
    const ViStatus status = moduleCall([&] { return morvek_sourceData(instrHndl, static_cast<ViInt16>(port), byte); });
    if (status >= 0) noteRegisterTransfer(port, byte, true);
    setError(status);
    if (status < 0) {
      showPortError("Error writing to Port %d", port);
      return false;
    }
    showPortValue(port, false);  // the module has the switches now
    return true;
  });
  return 0;
}

// The module may have changed behind the panel (another program, a script on
// a served chassis): every row from the module again, directions first,
// then the outputs' bytes onto the switches and the inputs' onto the LEDs.
ARDWIN_CALLBACK(RefreshPorts) {
  if (event != EVENT_COMMIT) return 0;
  detectPortDirections(true);
  // An output port's data register reads back the byte it drives.
  for (int port = 0; port < kPortCount; ++port) {
    if (!readPortIntoLeds(port)) return 0;
  }
  return 0;
}

ARDWIN_CALLBACK(ReadPortApply) {
  if (event != EVENT_COMMIT) return 0;
  transferPorts(PortDirection::Input, "No input ports have been defined", readPortIntoLeds);
  return 0;
}

static const UiCallbackRegistrar registrar{{"WritePortApply", WritePortApply}, {"ReadPortApply", ReadPortApply}, {"RefreshPorts", RefreshPorts}};
