// Message-based I/O with a module: viWrite, viRead, the device clear and the
// status byte.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "live_system.h"
#include "operation.h"
#include "visa.h"

namespace simvisa {

namespace {

// What of the session a read of a device's answer goes by, taken before the
// exchange (the session may change while the lock is let go).
struct ReadSettings {
  bool termCharEnabled = false;
  ViUInt8 termChar = '\n';
  ViUInt32 timeout = 0;
};

ViStatus readFromDevice(const ReadSettings& session, Device& device, ViByte* buf, ViUInt32 cnt, ViUInt32* got) {
  bool ready = false;
  if (ViStatus status = device.answerReady(session.timeout, &ready); status != VI_SUCCESS) return status;
  if (!ready) {
    // The simulated modules answer synchronously: with nothing pending now
    // nothing can arrive later, so the time-out is reported at once.
    device.readWithNothingDue();
    return VI_ERROR_TMO;
  }
  bool end = false;
  std::string part;
  while (*got < cnt && !end) {
    if (ViStatus status = device.answerReady(session.timeout, &ready); status != VI_SUCCESS) return status;
    if (!ready) break;
    // With a termination character the answer is taken a byte at a time so
    // that what follows the character stays for the next read.
    std::size_t chunk = session.termCharEnabled ? 1 : cnt - *got;
    if (ViStatus status = device.takeAnswer(chunk, session.timeout, &part, &end); status != VI_SUCCESS) return status;
    if (part.empty()) break;
    std::memcpy(buf + *got, part.data(), part.size());
    *got += static_cast<ViUInt32>(part.size());
    if (session.termCharEnabled && static_cast<ViUInt8>(part.back()) == session.termChar) {
      return end ? VI_SUCCESS : VI_SUCCESS_TERM_CHAR;
    }
  }
  if (end) return VI_SUCCESS;
  if (*got == cnt) return VI_SUCCESS_MAX_CNT;
  // The answer stopped without END and nothing more will come.
  return VI_ERROR_TMO;
}

}  // namespace

ViStatus readMessage(Instr& instr, ViByte* buf, ViUInt32 cnt, ViUInt32* got) {
  *got = 0;
  const InstrObject& session = *instr.session;
  const ReadSettings settings{session.termCharEnabled, session.termChar, session.timeout};
  if (instr.network == nullptr && instr.socket == nullptr && cnt == 0) return VI_SUCCESS_MAX_CNT;
  const auto termChar = settings.termCharEnabled ? std::optional<ViUInt8>(settings.termChar) : std::nullopt;
  return exchange(instr, [&, network = instr.network.get(), socket = instr.socket.get(), device = instr.device] {
    if (network != nullptr) return network->read(buf, cnt, termChar, settings.timeout, got);
    if (socket != nullptr) return socket->read(buf, cnt, termChar, settings.timeout, got);
    return readFromDevice(settings, *device, buf, cnt, got);
  });
}

ViStatus sendMessage(Instr& instr, std::string_view bytes, bool end, std::size_t* taken) {
  *taken = 0;
  if (bytes.empty()) return VI_SUCCESS;
  const ViUInt32 timeout = instr.session->timeout;
  return exchange(instr, [&, network = instr.network.get(), socket = instr.socket.get(), device = instr.device] {
    if (network != nullptr) return network->write(bytes.data(), bytes.size(), end, timeout, taken);
    if (socket != nullptr) return socket->write(bytes.data(), bytes.size(), timeout, taken);
    return device->receive(bytes, end, timeout, taken);
  });
}

bool answerPending(Instr& instr) {
  // A network answer may be on its way: only a read can tell.
  if (instr.network != nullptr || instr.socket != nullptr) return true;
  bool ready = false;
  const ViUInt32 timeout = instr.session->timeout;
  ViStatus status = exchange(instr, [&, device = instr.device] { return device->answerReady(timeout, &ready); });
  return status == VI_SUCCESS && ready;
}

}  // namespace simvisa

using namespace simvisa;

extern "C" {

ViStatus _VI_FUNC viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (retCnt != nullptr) *retCnt = 0;
  return withMessageSession("viWrite", vi, buf == nullptr && cnt > 0, [&](LiveSystem& system, Instr& instr) -> ViStatus {
    ViUInt32 count = cnt;
    if (system.faults.shortWriteBytes) count = std::min(count, *system.faults.shortWriteBytes);
    // A transfer cut short never carries END, so the module does not execute it.
    bool end = instr.session->sendEnd && count == cnt;
    std::size_t taken = 0;
    ViStatus status = sendMessage(instr, std::string_view(reinterpret_cast<const char*>(buf), count), end, &taken);
    if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(taken);
    return status;
  });
}

ViStatus _VI_FUNC viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (retCnt != nullptr) *retCnt = 0;
  return withMessageSession("viRead", vi, buf == nullptr && cnt > 0, [&](LiveSystem&, Instr& instr) -> ViStatus {
    ViUInt32 got = 0;
    ViStatus status = readMessage(instr, buf, cnt, &got);
    if (retCnt != nullptr) *retCnt = got;
    return status;
  });
}

ViStatus _VI_FUNC viClear(ViSession vi) {
  return withMessageSession("viClear", vi, false, [&](LiveSystem&, Instr& instr) -> ViStatus {
    const ViUInt32 timeout = instr.session->timeout;
    ViStatus status = exchange(instr, [&, network = instr.network.get(), socket = instr.socket.get(), device = instr.device] {
      if (network != nullptr) return network->clear(timeout);
      // A socket has no device clear: what came and was not read goes.
      if (socket != nullptr) {
        socket->discardReceived();
        return VI_SUCCESS;
      }
      return device->clear(timeout);
    });
    if (status != VI_SUCCESS) return status;
    // A device clear also throws away what the formatted buffers still hold.
    instr.session->buffers.write.clear();
    instr.session->buffers.discardRead();
    return VI_SUCCESS;
  });
}

ViStatus _VI_FUNC viReadSTB(ViSession vi, ViPUInt16 status) {
  return withMessageSession("viReadSTB", vi, status == nullptr, [&](LiveSystem&, Instr& instr) -> ViStatus {
    // A socket carries no status byte (VI_PROT_4882_STRS is not offered).
    if (instr.socket != nullptr) return VI_ERROR_NSUP_OPER;
    const ViUInt32 timeout = instr.session->timeout;
    std::uint8_t statusByte = 0;
    ViStatus result = exchange(instr, [&, network = instr.network.get(), device = instr.device] {
      if (network == nullptr) return device->statusByte(timeout, &statusByte);
      ViUInt16 networkByte = 0;
      ViStatus read = network->readStatusByte(timeout, &networkByte);
      statusByte = static_cast<std::uint8_t>(networkByte);
      return read;
    });
    if (result == VI_SUCCESS) *status = statusByte;
    return result;
  });
}

}  // extern "C"
