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

ViStatus readFromModule(const InstrObject& session, kdsim::Module& module, ViByte* buf, ViUInt32 cnt, ViUInt32* got) {
  *got = 0;
  if (cnt == 0) return VI_SUCCESS_MAX_CNT;
  if (!module.hasAnswer()) {
    // The simulated modules answer synchronously: with nothing pending now
    // nothing can arrive later, so the time-out is reported at once.
    module.readWithNothingDue();
    return VI_ERROR_TMO;
  }
  bool end = false;
  while (*got < cnt && !end && module.hasAnswer()) {
    // With a termination character the answer is taken a byte at a time so
    // that what follows the character stays for the next read.
    std::size_t chunk = session.termCharEnabled ? 1 : cnt - *got;
    std::string part = module.takeAnswer(chunk, &end);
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
  if (instr.network == nullptr && instr.socket == nullptr) return readFromModule(*instr.session, *instr.module, buf, cnt, got);
  const InstrObject& session = *instr.session;
  auto termChar = session.termCharEnabled ? std::optional<ViUInt8>(session.termChar) : std::nullopt;
  if (instr.socket != nullptr) return instr.socket->read(buf, cnt, termChar, session.timeout, got, instr.unlockWhileWaiting);
  return instr.network->read(buf, cnt, termChar, session.timeout, got);
}

ViStatus sendMessage(Instr& instr, std::string_view bytes, bool end, std::size_t* taken) {
  *taken = 0;
  if (bytes.empty()) return VI_SUCCESS;
  if (instr.network != nullptr) return instr.network->write(bytes.data(), bytes.size(), end, instr.session->timeout, taken);
  if (instr.socket != nullptr) return instr.socket->write(bytes.data(), bytes.size(), instr.session->timeout, taken, instr.unlockWhileWaiting);
  *taken = instr.module->receive(bytes, end);
  // The module's input buffer overran: it stops taking bytes, and the
  // transfer runs out of time with the count it took.
  return *taken < bytes.size() ? VI_ERROR_TMO : VI_SUCCESS;
}

bool answerPending(const Instr& instr) {
  // A socket's answer may be on its way: only a read can tell.
  return instr.network != nullptr || instr.socket != nullptr || instr.module->hasAnswer();
}

}  // namespace simvisa

using namespace simvisa;

extern "C" {

ViStatus _VI_FUNC viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (retCnt != nullptr) *retCnt = 0;
  return withMessageSession("viWrite", vi, buf == nullptr && cnt > 0, [&](LiveSystem& system, Instr& instr, SystemLock& guard) -> ViStatus {
    instr.unlockWhileWaiting = &guard;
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
  return withMessageSession("viRead", vi, buf == nullptr && cnt > 0, [&](LiveSystem&, Instr& instr, SystemLock& guard) -> ViStatus {
    instr.unlockWhileWaiting = &guard;
    ViUInt32 got = 0;
    ViStatus status = readMessage(instr, buf, cnt, &got);
    if (retCnt != nullptr) *retCnt = got;
    return status;
  });
}

ViStatus _VI_FUNC viClear(ViSession vi) {
  return withMessageSession("viClear", vi, false, [&](LiveSystem&, Instr& instr) -> ViStatus {
    if (instr.network != nullptr) {
      if (ViStatus status = instr.network->clear(instr.session->timeout); status != VI_SUCCESS) return status;
    } else if (instr.socket != nullptr) {
      // A socket has no device clear: what came and was not read goes.
      instr.socket->discardReceived();
    } else {
      instr.module->deviceClear();
    }
    // A device clear also throws away what the formatted buffers still hold.
    instr.session->buffers.write.clear();
    instr.session->buffers.discardRead();
    return VI_SUCCESS;
  });
}

ViStatus _VI_FUNC viReadSTB(ViSession vi, ViPUInt16 status) {
  return withMessageSession("viReadSTB", vi, status == nullptr, [&](LiveSystem&, Instr& instr) -> ViStatus {
    if (instr.network != nullptr) return instr.network->readStatusByte(instr.session->timeout, status);
    // A socket carries no status byte (VI_PROT_4882_STRS is not offered).
    if (instr.socket != nullptr) return VI_ERROR_NSUP_OPER;
    *status = instr.module->statusByte();
    return VI_SUCCESS;
  });
}

}  // extern "C"
