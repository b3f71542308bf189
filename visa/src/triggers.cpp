// Triggers and word-serial commands: viAssertTrigger, viVxiCommandQuery.

#include <optional>
#include <string>

#include "operation.h"
#include "visa.h"

namespace simvisa {

namespace {

// Word-serial commands the simulated message-based modules understand.
constexpr ViUInt32 kByteAvailable = 0xBC00;     // | byte
constexpr ViUInt32 kByteAvailableEnd = 0xBD00;  // | byte, the last of a message
constexpr ViUInt32 kByteRequest = 0xDEFF;       // answer: byte, bit 8 END
constexpr ViUInt32 kClear = 0xFFFF;
constexpr ViUInt32 kTrigger = 0xEDFF;
constexpr ViUInt32 kReadStb = 0xCFFF;  // answer: the status byte
constexpr ViUInt32 kEndBit = 0x100;

// *edge tells whether the line showed a new asserting edge.
ViStatus pulseOrHold(LiveSystem& system, ViSession vi, kdsim::InterfaceKind kind, std::uint16_t number, ViInt16 line, ViUInt16 protocol, bool* edge = nullptr) {
  if (line <= VI_TRIG_TTL7 && protocol != VI_TRIG_PROT_OFF) {
    // A TTL line the controller is not connected to, or only senses, it
    // cannot assert; a line it holds it can always let go.
    const ControllerTriggerLines& lines = system.controllerLines[{kind, number}];
    if (((lines.enabled & lines.driven) >> line & 1) == 0) return VI_ERROR_NSUP_LINE;
  }
  std::uint32_t& held = system.heldTriggerLines[{kind, number}];
  const std::uint32_t bit = 1u << line;
  if (edge != nullptr) *edge = (held & bit) == 0 && protocol != VI_TRIG_PROT_OFF;
  switch (protocol) {
    case VI_TRIG_PROT_DEFAULT:
    case VI_TRIG_PROT_SYNC:
      // A pulse; a line already held asserted shows no new edge.
      if ((held & bit) == 0) {
        recordLinePulse(system, kind, number, line);
        assertTriggerLine(system, kind, number, line, std::nullopt, vi);
      }
      return VI_SUCCESS;
    case VI_TRIG_PROT_ON:
      if ((held & bit) == 0) {
        recordLineHeld(system, kind, number, line, true);
        assertTriggerLine(system, kind, number, line, std::nullopt, vi);
      }
      held |= bit;
      return VI_SUCCESS;
    case VI_TRIG_PROT_OFF:
      if ((held & bit) != 0) recordLineHeld(system, kind, number, line, false);
      held &= ~bit;
      return VI_SUCCESS;
    default: return VI_ERROR_INV_PROT;
  }
}

}  // namespace

}  // namespace simvisa

using namespace simvisa;

extern "C" {

ViStatus _VI_FUNC viAssertTrigger(ViSession vi, ViUInt16 protocol) {
  return withSessionTurn("viAssertTrigger", vi, [&](LiveSystem& system, SystemLock& guard, SessionTurn* turn) -> ViStatus {
    auto found = system.objects.find(vi);
    if (found == system.objects.end()) return VI_ERROR_INV_OBJECT;
    if (auto* tcpip = std::get_if<TcpipInstrObject>(&found->second)) {
      // device_trigger: the network device's own trigger, as the word-serial one is a module's.
      if (ViStatus status = lockBars(system, vi); status != VI_SUCCESS) return status;
      if (protocol != VI_TRIG_PROT_DEFAULT) return VI_ERROR_INV_PROT;
      std::shared_ptr<NetworkInstr> network = tcpip->network;
      const ViUInt32 timeout = tcpip->instr.timeout;
      ViStatus status = unlocked(guard, *turn, nullptr, [&] { return network->trigger(timeout); });
      retire(system, network);
      return status;
    }
    auto* instr = std::get_if<InstrObject>(&found->second);
    auto* bus = std::get_if<BusObject>(&found->second);
    if (instr == nullptr && (bus == nullptr || bus->resource.resourceClass != BusResource::Class::Backplane)) {
      return VI_ERROR_NSUP_OPER;
    }
    if (ViStatus status = lockBars(system, vi); status != VI_SUCCESS) return status;
    const ViInt16 line = stateOf(system, vi).triggerId;
    if (instr != nullptr) {
      const kdsim::ModuleConfig& config = system.chassis.modules[instr->moduleIndex];
      if (line != VI_TRIG_SW) {
        bool edge = false;
        ViStatus status = pulseOrHold(system, vi, config.interfaceKind, config.interfaceNumber, line, protocol, &edge);
        std::shared_ptr<Device> device = system.modules[instr->moduleIndex];
        if (status != VI_SUCCESS || !edge || !device->remote() || line > VI_TRIG_TTL7) return status;
        // A served module's TTL lines are its server's: the edge goes there
        // as a pulse (the server holds no line for a client).
        status = unlocked(guard, *turn, device.get(), [&] { return device->pulseTriggerLine(line); });
        retire(system, device);
        return status;
      }
      // The word-serial Trigger command: only a message-based device takes it.
      if (protocol != VI_TRIG_PROT_DEFAULT) return VI_ERROR_INV_PROT;
      std::shared_ptr<Device> device = system.modules[instr->moduleIndex];
      if (!device->isMessageBased()) return VI_ERROR_NSUP_OPER;
      const ViUInt32 timeout = instr->timeout;
      if (!device->remote()) return device->trigger(timeout);
      ViStatus status = unlocked(guard, *turn, device.get(), [&] { return device->trigger(timeout); });
      retire(system, device);
      return status;
    }
    return pulseOrHold(system, vi, bus->resource.interfaceKind, bus->resource.interfaceNumber, line, protocol);
  });
}

ViStatus _VI_FUNC viVxiCommandQuery(ViSession vi, ViUInt16 mode, ViUInt32 cmd, ViPUInt32 response) {
  return withSessionTurn("viVxiCommandQuery", vi, [&](LiveSystem& system, SystemLock& guard, SessionTurn* turn) -> ViStatus {
    auto found = system.objects.find(vi);
    if (found == system.objects.end()) return VI_ERROR_INV_OBJECT;
    auto* instr = std::get_if<InstrObject>(&found->second);
    if (instr == nullptr) return VI_ERROR_NSUP_OPER;
    std::shared_ptr<Device> device = system.modules[instr->moduleIndex];
    if (!device->isMessageBased()) return VI_ERROR_NSUP_OPER;
    if (ViStatus status = lockBars(system, vi); status != VI_SUCCESS) return status;
    switch (mode) {
      case VI_VXI_CMD16:
      case VI_VXI_CMD16_RESP16:
      case VI_VXI_RESP16: break;
      case VI_VXI_CMD32:
      case VI_VXI_CMD32_RESP16:
      case VI_VXI_CMD32_RESP32:
      case VI_VXI_RESP32: return VI_ERROR_NSUP_MODE;  // the modules speak word serial, not longword serial
      default: return VI_ERROR_INV_MODE;
    }
    const bool sends = mode != VI_VXI_RESP16;
    const bool reads = mode != VI_VXI_CMD16;
    if (reads && response == nullptr) return VI_ERROR_USER_BUF;
    SessionState& state = stateOf(system, vi);
    if (sends) {
      if (cmd > 0xFFFF) return VI_ERROR_INV_PARAMETER;
      const bool query = cmd == kByteRequest || cmd == kReadStb;
      // A second query while the answer to the first is unread: a Multiple Query Error.
      if (query && state.pendingResponse) return VI_ERROR_RESP_PENDING;
      const bool known = (cmd & 0xFE00) == kByteAvailable || cmd == kByteRequest || cmd == kReadStb || cmd == kClear || cmd == kTrigger;
      if (!known) return VI_ERROR_INP_PROT_VIOL;  // Unsupported Command
      const ViUInt32 timeout = instr->timeout;
      std::optional<ViUInt32> answer;
      auto command = [&]() -> ViStatus {
        if ((cmd & 0xFE00) == kByteAvailable) {
          const char byte = static_cast<char>(cmd & 0xFF);
          std::size_t taken = 0;
          ViStatus status = device->receive(std::string_view(&byte, 1), (cmd & 0xFF00) == kByteAvailableEnd, timeout, &taken);
          // A full input buffer: the module stops taking bytes.
          return status == VI_SUCCESS && taken == 0 ? VI_ERROR_TMO : status;
        }
        if (cmd == kByteRequest) {
          bool ready = false;
          if (ViStatus status = device->answerReady(timeout, &ready); status != VI_SUCCESS) return status;
          if (!ready) {
            device->readWithNothingDue();
            return VI_ERROR_TMO;
          }
          bool end = false;
          std::string piece;
          if (ViStatus status = device->takeAnswer(1, timeout, &piece, &end); status != VI_SUCCESS) return status;
          if (piece.empty()) return VI_ERROR_TMO;
          answer = static_cast<ViUInt8>(piece.front()) | (end ? kEndBit : 0);
          return VI_SUCCESS;
        }
        if (cmd == kReadStb) {
          std::uint8_t statusByte = 0;
          ViStatus status = device->statusByte(timeout, &statusByte);
          if (status == VI_SUCCESS) answer = statusByte;
          return status;
        }
        if (cmd == kClear) return device->clear(timeout);
        return device->trigger(timeout);
      };
      ViStatus status = device->remote() ? unlocked(guard, *turn, device.get(), command) : command();
      retire(system, device);
      if (status != VI_SUCCESS) return status;
      SessionState& after = stateOf(system, vi);
      if (cmd == kClear) after.pendingResponse.reset();
      if (answer) after.pendingResponse = answer;
    }
    if (!reads) return VI_SUCCESS;
    // Nothing to answer: the module never shows read ready.
    if (!state.pendingResponse) return VI_ERROR_TMO;
    *response = *state.pendingResponse;
    state.pendingResponse.reset();
    return VI_SUCCESS;
  });
}

}  // extern "C"
