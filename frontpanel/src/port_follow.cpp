// Following the module's ports while the status panel polls: another program
// on a served chassis (a script, the kd2700 tool) may change them at any time.
#include <chrono>

#include "ardwin.h"
#include "kdui/toolkit.h"

namespace {

// Twenty looks a second are more than an eye follows; a pass each would
// cost three register accesses a pass (three RPCs on a served chassis).
constexpr long long kBytePeriodMs = 50;
constexpr long long kDirectionPeriodMs = 2000;  // SCPI exchanges: seldom
constexpr long long kMarkMs = 1000;
constexpr int kMarkColor = MakeColor(0xFF, 0xD8, 0x40);

long long steadyMs() { return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

long long (*followClock)() = steadyMs;
long long directionsAskedAt = 0;
long long bytesReadAt = 0;
bool bytesReadOnce = false;
bool marked[kPortCount] = {};
long long markedAt[kPortCount] = {};
int unmarkedColor[kPortCount] = {};

bool rowIsOutput(int port) {
  char text[16] = "";
  GetCtrlVal(handle, directionTextControl(port), text, sizeof text);
  return text[0] == 'O';
}

void mark(int port, long long now) {
  if (!marked[port]) GetCtrlAttribute(handle, portValueControl(port), ATTR_TEXT_BGCOLOR, &unmarkedColor[port]);
  marked[port] = true;
  markedAt[port] = now;
  SetCtrlAttribute(handle, portValueControl(port), ATTR_TEXT_BGCOLOR, kMarkColor);
}

void unmarkOld(long long now) {
  for (int port = 0; port < kPortCount; ++port) {
    if (!marked[port] || now - markedAt[port] < kMarkMs) continue;
    marked[port] = false;
    SetCtrlAttribute(handle, portValueControl(port), ATTR_TEXT_BGCOLOR, unmarkedColor[port]);
  }
}

// The directions again; a row that changed direction is rebuilt as one of
// the new kind (its byte follows on the same pass). False after a failure.
bool followDirections(long long now, bool *changed) {
  directionsAskedAt = now;
  for (int port = 0; port < kPortCount; ++port) {
    long enabled = 0;
    const ViStatus status = queryPortEnable(port, &enabled);
    if (status < 0) {
      setError(status);
      return false;
    }
    const bool output = enabled == 1;
    if (output == rowIsOutput(port)) continue;
    *changed = true;
    SetCtrlVal(handle, directionTextControl(port), output ? "OUTPUT" : "INPUT");
    if (output)
      MakeLEDControls(port);
    else
      MakeLEDIndicators(port);
    mark(port, now);
  }
  return true;
}

// Every port's byte from the data registers onto its row. False after a
// failure.
bool followBytes(long long now, bool *changed) {
  ViUInt8 bytes[kPortCount] = {};
  const ViStatus status = moduleCall([&] { return readPortDataRegisters(instrHndl, bytes); });
  if (status < 0) {
    setError(status);
    return false;
  }
  for (int port = 0; port < kPortCount; ++port) {
    // The user's switches wait for Write; what the module drives shows then.
    if (switchesChangedByUser(port)) continue;
    char shown[16] = "";
    GetCtrlVal(handle, portValueControl(port), shown, sizeof shown);
    if (shown[0] != '\0' && portLedByte(port) == bytes[port]) continue;
    for (int bit = 0; bit < kBitsPerPort; ++bit) SetCtrlVal(handle, ledControl(port, bit), (bytes[port] >> bit) & 1);
    showPortValue(port, false);
    // A row the panel had not read yet is news to nobody.
    if (shown[0] == '\0') continue;
    mark(port, now);
    *changed = true;
  }
  return true;
}

}  // namespace

void setPortFollowClock(long long (*clock)()) { followClock = clock != nullptr ? clock : steadyMs; }

bool portChangeMarked(int port) { return port >= 0 && port < kPortCount && marked[port]; }

void startFollowingPorts() {
  directionsAskedAt = followClock();
  bytesReadOnce = false;
}

void resetPortFollowing() {
  directionsAskedAt = 0;
  bytesReadOnce = false;
  for (int port = 0; port < kPortCount; ++port) marked[port] = false;
}

bool followPorts() {
  const long long now = followClock();
  unmarkOld(now);
  if (bytesReadOnce && now - bytesReadAt < kBytePeriodMs) return true;
  bytesReadOnce = true;
  bytesReadAt = now;
  bool bytesChanged = false;
  if (!followBytes(now, &bytesChanged)) return false;
  // A byte that changed may come with a direction that did: ask then, and
  // every few seconds for a direction changed alone.
  if (!bytesChanged && now - directionsAskedAt < kDirectionPeriodMs) return true;
  bool directionsChanged = false;
  if (!followDirections(now, &directionsChanged)) return false;
  // An output's register reads back what it drives: its switches take it.
  return !directionsChanged || followBytes(now, &bytesChanged);
}
