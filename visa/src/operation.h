// How every VISA operation runs: under the one lock, on the loaded system,
// after any fault injected for it, with nothing thrown across the C
// interface. Shared by the files of the library's operations.
#pragma once

#include <exception>
#include <mutex>
#include <new>

#include "live_system.h"
#include "visa.h"

namespace simvisa {

// The status an injected fault imposes on this call of `operation`, or
// VI_SUCCESS when the call proceeds. Counts the call.
ViStatus injectedFault(LiveSystem& system, const char* operation);

// An open INSTR session and its module.
struct Instr {
  InstrObject* session = nullptr;
  kdsim::Module* module = nullptr;
};

ViStatus instrFor(LiveSystem& system, ViSession vi, Instr& instr);
// As instrFor, and VI_ERROR_NSUP_OPER for a module without a message interface.
ViStatus messageInstrFor(LiveSystem& system, ViSession vi, Instr& instr);

// One read of the module's answer into `buf` as viRead does it: stops at END
// (VI_SUCCESS), at the termination character when enabled
// (VI_SUCCESS_TERM_CHAR) or when `cnt` bytes came (VI_SUCCESS_MAX_CNT);
// VI_ERROR_TMO when nothing is due or the answer stops without END.
ViStatus readMessage(const InstrObject& session, kdsim::Module& module, ViByte* buf, ViUInt32 cnt, ViUInt32* got);

// Runs one VISA operation under the lock, on the loaded system, after any
// fault injected for it. Nothing may throw across the C interface: running
// out of memory is VI_ERROR_ALLOC, anything else unforeseen a system error.
template <typename Operation>
ViStatus withSystem(const char* name, Operation operation) {
  try {
    std::lock_guard<std::mutex> guard(lock());
    LiveSystem& system = liveSystem();
    if (ViStatus fault = injectedFault(system, name)) return fault;
    return operation(system);
  } catch (const std::bad_alloc&) {
    return VI_ERROR_ALLOC;
  } catch (const std::exception&) {
    return VI_ERROR_SYSTEM_ERROR;
  }
}

// A message operation: withSystem, then a message-based INSTR session and,
// when `bufferMissing`, VI_ERROR_USER_BUF before `operation` runs.
template <typename Operation>
ViStatus withMessageSession(const char* name, ViSession vi, bool bufferMissing, Operation operation) {
  return withSystem(name, [&](LiveSystem& system) -> ViStatus {
    Instr instr;
    if (ViStatus status = messageInstrFor(system, vi, instr); status != VI_SUCCESS) return status;
    if (bufferMissing) return VI_ERROR_USER_BUF;
    return operation(system, instr);
  });
}

}  // namespace simvisa
