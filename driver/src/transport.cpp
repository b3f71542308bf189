// Word-serial transport: every transfer is paced by polling the module's
// Response register, and every command is followed by an "*ESR?" check.
#include "transport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <cstring>

#include "clock.h"
#include "response_register.h"
#include "visa_binding.h"

namespace {

constexpr ViUInt16 kResponseRegisterOffset = 0x0A;
// Each readiness wait, and the send or read loop around it, gives up after
// this many whole seconds of wall clock.
constexpr std::uint32_t kReadinessLimitSeconds = 10;
constexpr std::uint32_t kPollIntervalMilliseconds = 1;
// Another holder of the session's lock (another program's exchange, a
// caller's own lock) is waited for as long as a module that is not ready.
constexpr ViUInt32 kLockWaitMilliseconds = kReadinessLimitSeconds * 1000;
// Standard Event Status Register: query (0x04), execution (0x10) and
// command (0x20) errors.
constexpr unsigned kEventStatusErrorBits = 0x34;

// The polls of a thread keep a fixed schedule: each comes 1 ms after the
// start of the one before, so that the time of a poll's register read, and
// of the transfers and lock calls between two polls (a round trip each on a
// served module), falls inside that 1 ms instead of adding to it. A command
// moves the next poll to 1 ms after the command's write began, so that the
// module always has 1 ms before it is asked about a command.
constexpr std::uint64_t kPollIntervalMicroseconds = kPollIntervalMilliseconds * 1000;
thread_local std::uint64_t nextPollMicroseconds = 0;  // 0: no poll yet
thread_local std::uint64_t nextPollClock = 0;         // the clockGeneration() it was read on

void forgetReadingsOfAnotherClock() {
  if (nextPollClock == morvek::clockGeneration()) return;
  nextPollMicroseconds = 0;
  nextPollClock = morvek::clockGeneration();
}

// A lock that costs a round trip (a served module) is taken as late before
// the exchange's first poll as the thread's last lock took, and this much
// more: the module stays free for other programs while the driver waits out
// the interval, and the poll finds the server's side awake from the lock
// (after 1 ms of rest its first round trip is the slowest). A lock that
// costs less, or one taken inside another, is taken at once.
constexpr std::uint64_t kLockMarginMicroseconds = 100;
constexpr std::uint64_t kRoundTripMicroseconds = 5;
thread_local std::uint64_t lastLockMicroseconds = 0;
thread_local unsigned locksHeld = 0;

// When the thread's next poll is due, fixed from now on. A thread's first
// poll comes one interval from now, and none later than that, even on a
// clock set back or replaced.
std::uint64_t duePollMicroseconds() {
  forgetReadingsOfAnotherClock();
  const std::uint64_t latest = morvek::clock().monotonicMicroseconds() + kPollIntervalMicroseconds;
  nextPollMicroseconds = nextPollMicroseconds == 0 ? latest : std::min(nextPollMicroseconds, latest);
  return nextPollMicroseconds;
}

void sleepUntilPollTime() {
  morvek::clock().sleepUntilMicroseconds(duePollMicroseconds());
  nextPollMicroseconds = morvek::clock().monotonicMicroseconds() + kPollIntervalMicroseconds;
}

void noteCommandStart() {
  forgetReadingsOfAnotherClock();
  nextPollMicroseconds = std::max(nextPollMicroseconds, morvek::clock().monotonicMicroseconds() + kPollIntervalMicroseconds);
}

bool limitReached(std::uint64_t start) {
  // Unsigned difference of whole seconds: a clock set back ends the wait.
  return static_cast<std::uint32_t>(morvek::clock().nowSeconds() - start) >= kReadinessLimitSeconds;
}

// Repeats the readiness wait until the module is ready or the outer limit
// is reached: MORVEK_ERROR_NOT_READY then. A read meets the idle pattern as
// "not ready" after one poll and comes back here, so a read can last up to
// two limits.
ViStatus waitUntilReady(ViSession vi, ViInt32 mask) {
  const std::uint64_t start = morvek::clock().nowSeconds();
  ViInt16 ready = 0;
  while (ready == 0) {
    if (limitReached(start)) return MORVEK_ERROR_NOT_READY;
    const ViStatus status = morvek_isWSReady(vi, mask, &ready);
    if (status < VI_SUCCESS) return status;
  }
  return VI_SUCCESS;
}

// Register-read failures that may pass while the wait goes on: a bus error,
// a busy or locked interface, a GPIB-VXI link's I/O error or time-out. Any
// other failure (a session that VISA does not know, no VISA library, memory
// that ran out, an operation the interface lacks) no wait can mend: waiting
// it out would report "not ready", the wrong cause, ten seconds late, so the
// transfer returns VISA's status at once.
constexpr ViStatus kTransientRegisterReadFailures[] = {VI_ERROR_BERR, VI_ERROR_IO, VI_ERROR_TMO, VI_ERROR_RSRC_BUSY, VI_ERROR_RSRC_LOCKED};
bool mayPass(ViStatus status) {
  return std::find(std::begin(kTransientRegisterReadFailures), std::end(kTransientRegisterReadFailures), status) != std::end(kTransientRegisterReadFailures);
}

ViUInt32 lengthOf(const ViChar *text) { return text == nullptr ? 0 : static_cast<ViUInt32>(std::strlen(text)); }

// The checks of a send, made before the module is touched.
ViStatus checkSend(ViSession vi, const ViChar *command, ViUInt32 count) {
  MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
  if (command == nullptr || command[0] == '\0') return VI_ERROR_PARAMETER2;
  if (count == 0) return VI_ERROR_PARAMETER3;
  return VI_SUCCESS;
}

// The steps of a send up to the command's delivery, without the log.
ViStatus deliver(ViSession vi, const ViChar *command, ViUInt32 count) {
  MORVEK_RETURN_IF_ERROR(checkSend(vi, command, count));
  MORVEK_RETURN_IF_ERROR(waitUntilReady(vi, kWriteReadyMask));

  ViUInt32 written = 0;
  noteCommandStart();
  MORVEK_RETURN_IF_ERROR(morvek::visa().viWrite(vi, reinterpret_cast<ViConstBuf>(command), count, &written));
  return written == count ? VI_SUCCESS : MORVEK_ERROR_UNSUCCESSFUL_WRITE;
}

}  // namespace

namespace morvek {

ResponseState classifyResponse(ViUInt16 value, ViInt32 mask) {
  ResponseState state = ResponseState::Waiting;
  if ((value & kErrNotBit) != 0 && (value & mask) == mask) state = ResponseState::Ready;
  if (mask == kReadReadyMask && value == kIdlePattern) state = ResponseState::Idle;
  return state;
}

}  // namespace morvek

ViStatus morvek_isWSReady(ViSession vi, ViInt32 mask, ViInt16 *ready) {
  if (ready == nullptr) return VI_ERROR_PARAMETER3;
  *ready = 0;
  const std::uint64_t start = morvek::clock().nowSeconds();
  morvek::ResponseState state = morvek::ResponseState::Waiting;
  while (state == morvek::ResponseState::Waiting) {
    sleepUntilPollTime();
    if (limitReached(start)) return VI_SUCCESS;
    ViUInt16 value = 0;
    const ViStatus status = morvek::visa().viIn16(vi, VI_A16_SPACE, kResponseRegisterOffset, &value);
    if (status < VI_SUCCESS) {
      // One more poll that found the module not ready, or the end.
      if (mayPass(status)) continue;
      return status;
    }
    state = morvek::classifyResponse(value, mask);
  }
  *ready = state == morvek::ResponseState::Ready ? 1 : 0;
  return VI_SUCCESS;
}

ViStatus morvek_sendWSCmd(ViSession vi, const ViChar *command, ViUInt32 count) {
  MORVEK_RETURN_IF_ERROR(deliver(vi, command, count));
  // The command has reached the module; a log failure is still reported.
  // Whether the log is on is decided inside, with the append.
  return morvek_logCmd(command);
}

ViStatus morvek_readInstrBuff(ViSession vi, ViChar *buffer, ViUInt32 count) {
  MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
  if (buffer == nullptr) return VI_ERROR_PARAMETER2;

  MORVEK_RETURN_IF_ERROR(waitUntilReady(vi, kReadReadyMask));

  ViUInt32 received = 0;
  MORVEK_RETURN_IF_ERROR(morvek::visa().viRead(vi, reinterpret_cast<ViPBuf>(buffer), count, &received));
  buffer[received < count ? received : count] = '\0';
  return VI_SUCCESS;
}

ViStatus morvek_checkInstrError(ViSession vi) {
  morvek::Exchange exchange(vi);
  return exchange.finish(exchange.checkInstrError());
}

namespace morvek {

long leadingInteger(const ViChar *text) { return text == nullptr ? 0 : std::strtol(text, nullptr, 10); }

bool integerWithin(const ViChar *text, long min, long max, long *value) {
  if (text == nullptr) return false;
  char *end = nullptr;
  errno = 0;
  const long number = std::strtol(text, &end, 10);
  // No digits at all, or a number beyond long (clamped by strtol, ERANGE).
  if (end == text || errno == ERANGE || number < min || number > max) return false;
  *value = number;
  return true;
}

int matchKeyword(const ViChar *answer, const char *const *words, std::size_t count) {
  if (answer == nullptr) return -1;
  const char *lineFeed = std::strchr(answer, '\n');
  const std::size_t length = lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - answer) : std::strlen(answer);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strlen(words[i]) == length && std::strncmp(answer, words[i], length) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

ViStatus SessionLock::take() {
  if (held_) return VI_SUCCESS;
  if (locksHeld > 0) {
    MORVEK_RETURN_IF_ERROR(visa().viLock(vi_, VI_EXCLUSIVE_LOCK, kLockWaitMilliseconds, VI_NULL, VI_NULL));
  } else {
    if (lastLockMicroseconds >= kRoundTripMicroseconds) {
      const std::uint64_t lead = lastLockMicroseconds + kLockMarginMicroseconds;
      const std::uint64_t due = duePollMicroseconds();
      if (due > lead) clock().sleepUntilMicroseconds(due - lead);
    }
    const std::uint64_t start = clock().monotonicMicroseconds();
    const ViStatus status = visa().viLock(vi_, VI_EXCLUSIVE_LOCK, kLockWaitMilliseconds, VI_NULL, VI_NULL);
    lastLockMicroseconds = clock().monotonicMicroseconds() - start;
    MORVEK_RETURN_IF_ERROR(status);
  }
  held_ = true;
  ++locksHeld;
  return VI_SUCCESS;
}

ViStatus SessionLock::release() {
  if (!held_) return VI_SUCCESS;
  held_ = false;
  --locksHeld;
  const ViStatus status = visa().viUnlock(vi_);
  return status < VI_SUCCESS ? status : VI_SUCCESS;
}

ViStatus Exchange::send(const ViChar *text) {
  const ViUInt32 count = lengthOf(text);
  // Nothing reaches the module, not even the lock, for a send refused here.
  MORVEK_RETURN_IF_ERROR(checkSend(vi_, text, count));
  MORVEK_RETURN_IF_ERROR(lock_.take());
  MORVEK_RETURN_IF_ERROR(deliver(vi_, text, count));
  const ViStatus logged = morvek_logCmd(text);
  if (logStatus_ >= VI_SUCCESS) logStatus_ = logged;
  return VI_SUCCESS;
}

ViStatus Exchange::read(Response &answer) { return morvek_readInstrBuff(vi_, answer.data(), kResponseCount); }

ViStatus Exchange::checkInstrError() {
  Response answer{};
  MORVEK_RETURN_IF_ERROR(send("*ESR?"));
  MORVEK_RETURN_IF_ERROR(read(answer));
  const auto eventStatus = static_cast<unsigned>(leadingInteger(answer.data())) & 0xFFU;
  return (eventStatus & kEventStatusErrorBits) != 0 ? MORVEK_ERROR_INSTR_ERROR : VI_SUCCESS;
}

ViStatus Exchange::finish(ViStatus status) {
  const ViStatus unlocked = lock_.release();
  if (status < VI_SUCCESS) return status;
  if (logStatus_ < VI_SUCCESS) return logStatus_;
  return unlocked < VI_SUCCESS ? unlocked : status;
}

ViStatus command(ViSession vi, const ViChar *text) {
  Exchange exchange(vi);
  ViStatus status = exchange.send(text);
  if (status >= VI_SUCCESS) status = exchange.checkInstrError();
  return exchange.finish(status);
}

ViStatus query(ViSession vi, const ViChar *text, Response &answer) {
  Exchange exchange(vi);
  ViStatus status = exchange.send(text);
  if (status >= VI_SUCCESS) status = exchange.read(answer);
  if (status >= VI_SUCCESS) status = exchange.checkInstrError();
  return exchange.finish(status);
}

ViStatus queryNumber(ViSession vi, const ViChar *text, long min, long max, long *value) {
  Response answer{};
  MORVEK_RETURN_IF_ERROR(query(vi, text, answer));
  return integerWithin(answer.data(), min, max, value) ? VI_SUCCESS : MORVEK_ERROR_INVALID_RESPONSE;
}

ViStatus queryKeyword(ViSession vi, const ViChar *text, const char *const *words, std::size_t count, int *code) {
  Response answer{};
  MORVEK_RETURN_IF_ERROR(query(vi, text, answer));
  const int matched = matchKeyword(answer.data(), words, count);
  if (matched < 0) return MORVEK_ERROR_INVALID_RESPONSE;
  *code = matched;
  return VI_SUCCESS;
}

}  // namespace morvek
