#include "resource_name.h"

#include <cctype>

namespace simvisa {
namespace {

bool consumePrefix(std::string_view& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  text.remove_prefix(prefix.size());
  return true;
}

// Leading decimal digits of `text`, consumed; nullopt when there are none or
// the number exceeds `max`.
std::optional<unsigned> consumeNumber(std::string_view& text, unsigned max) {
  std::size_t length = 0;
  unsigned value = 0;
  while (length < text.size() && std::isdigit(static_cast<unsigned char>(text[length]))) {
    value = value * 10 + static_cast<unsigned>(text[length] - '0');
    if (value > max) return std::nullopt;
    ++length;
  }
  if (length == 0) return std::nullopt;
  text.remove_prefix(length);
  return value;
}

}  // namespace

std::optional<InstrAddress> parseInstrName(std::string_view name) {
  InstrAddress address;
  if (consumePrefix(name, "GPIB-VXI")) {
    address.interfaceKind = kdsim::InterfaceKind::GpibVxi;
  } else if (consumePrefix(name, "VXI")) {
    address.interfaceKind = kdsim::InterfaceKind::Vxi;
  } else {
    return std::nullopt;
  }
  if (!name.empty() && std::isdigit(static_cast<unsigned char>(name.front()))) {
    auto board = consumeNumber(name, 0xFFFF);
    if (!board) return std::nullopt;
    address.interfaceNumber = static_cast<std::uint16_t>(*board);
  }
  if (!consumePrefix(name, "::")) return std::nullopt;
  auto logicalAddress = consumeNumber(name, 255);
  if (!logicalAddress) return std::nullopt;
  address.logicalAddress = static_cast<std::int16_t>(*logicalAddress);
  if (name.empty()) return address;
  if (consumePrefix(name, "::INSTR") && name.empty()) return address;
  return std::nullopt;
}

std::string canonicalInstrName(const InstrAddress& address) {
  kdsim::ModuleConfig module;
  module.interfaceKind = address.interfaceKind;
  module.interfaceNumber = address.interfaceNumber;
  module.logicalAddress = address.logicalAddress;
  return kdsim::resourceName(module);
}

}  // namespace simvisa
