// response_register.h - what one reading of the word-serial Response
// register says about the module's readiness.
#pragma once

#include "transport.h"

namespace morvek {

// ERR*: low while the module flags a word-serial protocol error.
inline constexpr ViUInt16 kErrNotBit = 0x0800;
// The module waits for a command and has nothing to send.
inline constexpr ViUInt16 kIdlePattern = 0x5B80;

enum class ResponseState { Waiting, Ready, Idle };

// Ready when ERR* is high and every bit of mask is set; Idle when waiting to
// read (mask exactly DOR) and the register shows the idle pattern.
ResponseState classifyResponse(ViUInt16 value, ViInt32 mask);

}  // namespace morvek
