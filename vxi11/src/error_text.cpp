// Texts of the VXI-11 error codes, for messages.
#include <utility>

#include "vxi11/protocol.h"

namespace vxi11 {

// Scans the table in order and returns the text of the first entry whose code matches. A code
// without an entry gives "unknown error", so the result is never empty. The views refer to string
// literals and stay valid for the whole run, so callers may keep them.
std::string_view errorText(Device_ErrorCode code) {
  static constexpr std::pair<Device_ErrorCode, std::string_view> kTexts[] = {
      {kNoError, "no error"},
      {kSyntaxError, "syntax error"},
      {kDeviceNotAccessible, "device not accessible"},
      {kInvalidLinkIdentifier, "invalid link identifier"},
      {kParameterError, "parameter error"},
      {kChannelNotEstablished, "channel not established"},
      {kOperationNotSupported, "operation not supported"},
      {kOutOfResources, "out of resources"},
      {kDeviceLockedByAnotherLink, "device locked by another link"},
      {kNoLockHeldByThisLink, "no lock held by this link"},
      {kIoTimeout, "I/O timeout"},
      {kIoError, "I/O error"},
      {kInvalidAddress, "invalid address"},
      {kAbort, "abort"},
      {kChannelAlreadyEstablished, "channel already established"},
  };
  for (const auto &[number, text] : kTexts) {
    if (number == code) return text;
  }
  return "unknown error";
}

}  // namespace vxi11
