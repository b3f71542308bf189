// status_bits.h - names of the bits of the IEEE 488.2 status byte and
// standard event status register, as kd2700 shows them.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace kd2700 {

// Bits without a name here are shown as "bit n".
using BitNames = std::array<const char *, 8>;
constexpr BitNames kStatusByteBits{
    nullptr, nullptr, "EAV error queue not empty", nullptr, "MAV message available", "ESB event status", "RQS service request", "OPER operation status"};
constexpr BitNames kEventBits{"OPC operation complete", "RQC request control", "QYE query error",  "DDE device error",
                              "EXE execution error",    "CME command error",   "URQ user request", "PON power on"};

// The names of the bits set in value, lowest bit first.
inline std::vector<std::string> setBits(long value, const BitNames &names) {
  std::vector<std::string> set;
  for (int bit = 0; bit < 8; ++bit) {
    if ((value >> bit) & 1) set.push_back(names[bit] ? names[bit] : "bit " + std::to_string(bit));
  }
  return set;
}

}  // namespace kd2700
