// transport.h - the driver's internal operations: parameter checks, the
// word-serial transport, the command log, and the exchanges (Exchange and the
// command/query helpers over it) that the SCPI-speaking functions use. Not
// exported from libMorvek_32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "Morvek.h"
#include "visa.h"

// The first negative status of a chain of steps ends the function with that
// status; reads like the call order.
#define MORVEK_RETURN_IF_ERROR(expression)                \
  do {                                                    \
    const ViStatus morvekStatus_ = (expression);          \
    if (morvekStatus_ < VI_SUCCESS) return morvekStatus_; \
  } while (0)

// ---- checks -----------------------------------------------------------------

// VI_ERROR_INV_SESSION for a session of 0, else VI_SUCCESS.
ViStatus morvek_invalidSession(ViSession vi);
// errorCode when the low 16 bits of value, read as signed, lie outside
// min..max (each bound likewise cut to 16 signed bits), else VI_SUCCESS.
ViStatus morvek_invalidIntegerRange(ViInt32 value, ViInt32 min, ViInt32 max, ViStatus errorCode);

// ---- word-serial transport ----------------------------------------------------

inline constexpr ViInt32 kWriteReadyMask = 0x1200;  // DIR + write ready
inline constexpr ViInt32 kReadReadyMask = 0x2000;   // DOR
inline constexpr ViUInt32 kResponseCount = 1024;    // bytes asked of every read

// One readiness wait on the Response register: *ready 1 or 0 and VI_SUCCESS,
// or, with *ready 0, VISA's status when it refuses the register read for a
// reason that waiting cannot change (see mayPass in transport.cpp).
ViStatus morvek_isWSReady(ViSession vi, ViInt32 mask, ViInt16 *ready);
ViStatus morvek_sendWSCmd(ViSession vi, const ViChar *command, ViUInt32 count);
// buffer holds count + 1 characters; terminated after the bytes received.
ViStatus morvek_readInstrBuff(ViSession vi, ViChar *buffer, ViUInt32 count);
// "*ESR?" round trip: MORVEK_ERROR_INSTR_ERROR when bits 0x34 are set.
ViStatus morvek_checkInstrError(ViSession vi);

// ---- command log ------------------------------------------------------------------

// Appends the command to the log if the log is on at that moment (VI_SUCCESS
// when it is off); safe from any thread.
ViStatus morvek_logCmd(const ViChar *command);
// True while a log file name is stored.
bool morvek_logIsOn();

// ---- exchanges (send / read / check / parse) ----------------------------------

namespace morvek {

// The body of every exported function runs in here: nothing thrown may cross
// the C interface. Memory that runs out is VI_ERROR_ALLOC; anything else
// unforeseen, VI_ERROR_SYSTEM_ERROR.
template <typename Body>
ViStatus guarded(Body &&body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return VI_ERROR_ALLOC;
  } catch (...) {
    return VI_ERROR_SYSTEM_ERROR;
  }
}

// An answer as the module sent it, line feed included, NUL-terminated.
using Response = std::array<ViChar, kResponseCount + 1>;

// Leading decimal integer (white space and a sign allowed); 0 when none.
long leadingInteger(const ViChar *text);
// The leading decimal integer of an answer into *value, when the answer has
// one and it lies within min..max; false (and *value untouched) otherwise.
bool integerWithin(const ViChar *text, long min, long max, long *value);

// A fixed table of SCPI words indexed by keyword code.
template <std::size_t N>
using Keywords = std::array<const char *, N>;

// Index of the word that equals the text before the first line feed
// (case-sensitive), or -1 when none does.
int matchKeyword(const ViChar *answer, const char *const *words, std::size_t count);
template <std::size_t N>
int matchKeyword(const ViChar *answer, const Keywords<N> &words) {
  return matchKeyword(answer, words.data(), N);
}

// An exclusive VISA lock on the session while held: the module has one
// output queue, so another program's exchange (or another session's of this
// one) must not come between a command, its answer and the error check. It
// nests with a lock the caller holds (VISA counts the holds), and is given
// up by release() or, on any other path, by the destructor.
class SessionLock {
 public:
  explicit SessionLock(ViSession vi) : vi_(vi) {}
  ~SessionLock() { release(); }
  SessionLock(const SessionLock &) = delete;
  SessionLock &operator=(const SessionLock &) = delete;

  // VI_SUCCESS once held (at once when held already); VISA's status, such as
  // VI_ERROR_TMO when another holder keeps it beyond the readiness limit.
  ViStatus take();
  // VI_SUCCESS, or VISA's status of the unlock; nothing when not held.
  ViStatus release();

 private:
  ViSession vi_;
  bool held_ = false;
};

// The sends, reads and error check of one exchange, under one SessionLock
// taken at the first send. A send whose command reached the module but could
// not be logged does not end the exchange: its answer is read and the error
// check runs, so that the module is left between two exchanges, and the
// log's status is reported at the end.
class Exchange {
 public:
  explicit Exchange(ViSession vi) : vi_(vi), lock_(vi) {}
  // The status of the transfer; the log's is kept for finish().
  ViStatus send(const ViChar *text);
  ViStatus read(Response &answer);
  // "*ESR?" round trip: MORVEK_ERROR_INSTR_ERROR when bits 0x34 are set.
  ViStatus checkInstrError();
  // Gives up the lock. The exchange's status: status when it is an error (the
  // module's state comes first), else the first log failure, else a failed
  // unlock, else status.
  ViStatus finish(ViStatus status);

 private:
  ViSession vi_;
  SessionLock lock_;
  ViStatus logStatus_ = VI_SUCCESS;
};

// Send a command, then run the instrument error check.
ViStatus command(ViSession vi, const ViChar *text);
// Send a query, read its answer (1024 bytes at most), then run the error check.
ViStatus query(ViSession vi, const ViChar *text, Response &answer);
// query() and then the answer's leading integer, which must lie within
// min..max: a faulty module's answer with no number or one out of range is
// MORVEK_ERROR_INVALID_RESPONSE, and *value is then left as it was.
ViStatus queryNumber(ViSession vi, const ViChar *text, long min, long max, long *value);
// query() and then the code of the matching keyword; an answer that matches
// none is MORVEK_ERROR_INVALID_RESPONSE, and *code is then left as it was.
ViStatus queryKeyword(ViSession vi, const ViChar *text, const char *const *words, std::size_t count, int *code);
template <std::size_t N>
ViStatus queryKeyword(ViSession vi, const ViChar *text, const Keywords<N> &words, int *code) {
  return queryKeyword(vi, text, words.data(), N, code);
}

}  // namespace morvek
