// Word-serial transport: every transfer is paced by polling the module's
// Response register, and every command is followed by an "*ESR?" check.
#include "transport.h"

#include <cstdlib>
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
// Standard Event Status Register: query (0x04), execution (0x10) and
// command (0x20) errors.
constexpr unsigned kEventStatusErrorBits = 0x34;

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

// Register-read failures that no wait can mend: a session that VISA does not
// know (closed, or never issued; VI_ERROR_INV_SESSION is the same code) and a
// VISA library that cannot be bound. Waiting them out would report "not
// ready", the wrong cause, ten seconds late; the transfer returns VISA's
// status instead.
bool endsTheWait(ViStatus status) { return status == VI_ERROR_INV_OBJECT || status == VI_ERROR_LIBRARY_NFOUND; }

ViUInt32 lengthOf(const ViChar *text) { return text == nullptr ? 0 : static_cast<ViUInt32>(std::strlen(text)); }

// Send a query and read its answer, without the error check.
ViStatus exchange(ViSession vi, const ViChar *text, morvek::Response &answer) {
  const ViStatus status = morvek_sendWSCmd(vi, text, lengthOf(text));
  if (status < VI_SUCCESS) return status;
  return morvek_readInstrBuff(vi, answer.data(), kResponseCount);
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
    morvek::clock().sleepMilliseconds(kPollIntervalMilliseconds);
    if (limitReached(start)) return VI_SUCCESS;
    ViUInt16 value = 0;
    const ViStatus status = morvek::visa().viIn16(vi, VI_A16_SPACE, kResponseRegisterOffset, &value);
    if (endsTheWait(status)) return status;
    // Any other failed register read is one more poll that found the module
    // not ready: a bus error or a busy interface may pass.
    if (status < VI_SUCCESS) continue;
    state = morvek::classifyResponse(value, mask);
  }
  *ready = state == morvek::ResponseState::Ready ? 1 : 0;
  return VI_SUCCESS;
}

ViStatus morvek_sendWSCmd(ViSession vi, const ViChar *command, ViUInt32 count) {
  MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
  if (command == nullptr || command[0] == '\0') return VI_ERROR_PARAMETER2;
  if (count == 0) return VI_ERROR_PARAMETER3;

  MORVEK_RETURN_IF_ERROR(waitUntilReady(vi, kWriteReadyMask));

  ViUInt32 written = 0;
  MORVEK_RETURN_IF_ERROR(morvek::visa().viWrite(vi, reinterpret_cast<ViConstBuf>(command), count, &written));
  if (written != count) return MORVEK_ERROR_UNSUCCESSFUL_WRITE;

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
  morvek::Response answer{};
  MORVEK_RETURN_IF_ERROR(exchange(vi, "*ESR?", answer));
  const auto eventStatus = static_cast<unsigned>(morvek::leadingInteger(answer.data())) & 0xFFU;
  return (eventStatus & kEventStatusErrorBits) != 0 ? MORVEK_ERROR_INSTR_ERROR : VI_SUCCESS;
}

namespace morvek {

long leadingInteger(const ViChar *text) { return text == nullptr ? 0 : std::strtol(text, nullptr, 10); }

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

ViStatus command(ViSession vi, const ViChar *text) {
  MORVEK_RETURN_IF_ERROR(morvek_sendWSCmd(vi, text, lengthOf(text)));
  return morvek_checkInstrError(vi);
}

ViStatus query(ViSession vi, const ViChar *text, Response &answer) {
  MORVEK_RETURN_IF_ERROR(exchange(vi, text, answer));
  return morvek_checkInstrError(vi);
}

ViStatus queryNumber(ViSession vi, const ViChar *text, long *value) {
  Response answer{};
  MORVEK_RETURN_IF_ERROR(query(vi, text, answer));
  *value = leadingInteger(answer.data());
  return VI_SUCCESS;
}

ViStatus queryKeyword(ViSession vi, const ViChar *text, const char *const *words, std::size_t count, int *code) {
  Response answer{};
  MORVEK_RETURN_IF_ERROR(query(vi, text, answer));
  *code = matchKeyword(answer.data(), words, count);
  return VI_SUCCESS;
}

}  // namespace morvek
