// Session and range checks, and the message lookup for status codes.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "transport.h"
#include "visa_binding.h"

ViStatus morvek_invalidSession(ViSession vi) { return vi == VI_NULL ? VI_ERROR_INV_SESSION : VI_SUCCESS; }

ViStatus morvek_invalidIntegerRange(ViInt32 value, ViInt32 min, ViInt32 max, ViStatus errorCode) {
  // Arguments arrive as ViInt16 or ViBoolean widened to 32 bits: only the low
  // 16 bits carry them, so a ViBoolean of 0xFFFF reads as -1.
  const auto low16 = [](ViInt32 v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); };
  const std::int16_t number = low16(value);
  return (number < low16(min) || number > low16(max)) ? errorCode : VI_SUCCESS;
}

namespace {

constexpr ViUInt32 kInstrBlockFirst = 0xBFFC0800U;
// The block ends one short of its natural end; 0xBFFC0FFF goes to VISA.
constexpr ViUInt32 kInstrBlockLast = 0xBFFC0FFEU;

struct DriverMessage {
  ViStatus code;
  const char *text;
};

constexpr DriverMessage kDriverMessages[] = {
    {MORVEK_ERROR_INVALID_MANF_ID, "Invalid Manufacturer ID"},
    {MORVEK_ERROR_INVALID_MODEL_CODE, "Invalid Model Code"},
    {MORVEK_ERROR_READ_OUTPUT_PORT, "Error reading the data from the Output Port"},
    {MORVEK_ERROR_WRITE_INPUT_PORT, "Error writing the data onto the Input Port"},
    {MORVEK_ERROR_LOG_OPEN, "Error opening the Log File"},
    {MORVEK_ERROR_LOG_CLOSE, "Error closing the Log File"},
    {MORVEK_ERROR_DOR_TIMEOUT, "Timeout for DOR bit has exceeded 10 seconds"},
    {MORVEK_ERROR_NOT_READY, "Specifes that an error code is generated if the device is not ready"},
    {MORVEK_ERROR_LOW_RESOURCES, "Running low on System Resources"},
    {MORVEK_ERROR_LOG_EOF, "End of Log File encountered"},
    {MORVEK_ERROR_INSTR_ERROR, "Specifies that an error code is generated if error is between 4 to 34 hexdecimal"},
    {MORVEK_ERROR_UNSUCCESSFUL_WRITE, "Unsuccessful Write"},
    {MORVEK_ERROR_SET_PORT, "Error Setting port parameters"},
    {MORVEK_ERROR_SET_REGISTER, "Error Setting register parameters"},
    {MORVEK_ERROR_INVALID_RESPONSE, "Invalid Response"},
    {MORVEK_ERROR_OUT_OF_RANGE, "Specified input value is out of range"},
};

// The VISA statuses that the driver itself returns, described in VISA's
// words for when no VISA library can be bound to describe them: the one a
// user then meets, VI_ERROR_LIBRARY_NFOUND, above all.
constexpr DriverMessage kOwnVisaMessages[] = {
    {VI_SUCCESS, "VI_SUCCESS: Operation completed successfully."},
    {VI_ERROR_LIBRARY_NFOUND, "VI_ERROR_LIBRARY_NFOUND: A code library required by VISA could not be located or loaded."},
    {VI_ERROR_INV_SESSION, "VI_ERROR_INV_OBJECT: The given session or object reference is invalid."},
    {VI_ERROR_CLOSING_FAILED,
     "VI_ERROR_CLOSING_FAILED: Unable to deallocate the previously allocated data structures "
     "corresponding to this session or object reference."},
    {VI_ERROR_ALLOC, "VI_ERROR_ALLOC: Insufficient system resources to perform necessary memory allocation."},
    {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR: Unknown system error (miscellaneous error)."},
};

template <std::size_t N>
const char *messageOf(const DriverMessage (&table)[N], ViStatus statusCode) {
  for (const DriverMessage &entry : table) {
    if (entry.code == statusCode) return entry.text;
  }
  return nullptr;
}

void copyMessage(ViChar message[], const char *text) { std::snprintf(message, MORVEK_MESSAGE_BUFFER_SIZE, "%s", text); }

}  // namespace

ViStatus morvek_error_message(ViSession vi, ViStatus statusCode, ViChar message[]) {
  if (message == nullptr) return VI_ERROR_PARAMETER3;
  const ViStatus status = morvek::guarded([&]() -> ViStatus {
    const auto code = static_cast<ViUInt32>(statusCode);
    if (code >= kInstrBlockFirst && code <= kInstrBlockLast) {
      const char *text = messageOf(kDriverMessages, statusCode);
      copyMessage(message, text != nullptr ? text : "Unknown Error Code");
      return VI_SUCCESS;
    }
    if (statusCode >= VI_ERROR_PARAMETER1 && statusCode <= VI_ERROR_PARAMETER8) {
      std::snprintf(message, MORVEK_MESSAGE_BUFFER_SIZE, "Error in Parameter %d", static_cast<int>(statusCode - VI_ERROR_PARAMETER1 + 1));
      return VI_SUCCESS;
    }
    if (!morvek::visaBound()) {
      if (const char *text = messageOf(kOwnVisaMessages, statusCode)) {
        copyMessage(message, text);
        return VI_SUCCESS;
      }
    }
    if (morvek::visa().viStatusDesc(vi, statusCode, message) != VI_SUCCESS) {
      copyMessage(message, "Unknown Error");
    }
    return VI_SUCCESS;
  });
  // The text is always terminated, even when the lookup itself failed.
  if (status != VI_SUCCESS) copyMessage(message, "Unknown Error");
  return status;
}

ViStatus morvek_errorMessage(ViSession vi, ViStatus statusCode, ViChar message[]) { return morvek_error_message(vi, statusCode, message); }
