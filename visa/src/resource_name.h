// Parsing of the INSTR resource names this VISA layer serves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kdsim/chassis.h"

namespace simvisa {

struct InstrAddress {
  kdsim::InterfaceKind interfaceKind = kdsim::InterfaceKind::Vxi;
  std::uint16_t interfaceNumber = 0;
  std::int16_t logicalAddress = 0;

  bool operator==(const InstrAddress&) const = default;
};

// "VXI[board]::la[::INSTR]" or "GPIB-VXI[board]::la[::INSTR]", without regard
// to case; a missing board is 0. nullopt for anything else (including logical
// addresses beyond 255 and boards beyond 65535).
std::optional<InstrAddress> parseInstrName(std::string_view name);

// "VXI0::55::INSTR", "GPIB-VXI1::55::INSTR".
std::string canonicalInstrName(const InstrAddress& address);

}  // namespace simvisa
