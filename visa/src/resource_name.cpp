/*
 * Turns VISA resource names into address structs and those structs back into one canonical
 * spelling. Each parser works on its own view of the name and eats it from the front, and a name
 * fits only when nothing is left at the end. Bus and INSTR names share the reading of the
 * interface part; TCPIP names are first cut at their "::" separators and then judged field by
 * field. No state is kept between calls.
 */
#include "resource_name.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace simvisa {
namespace {

// The prefix must be given in upper case, as only the text is raised for the comparison. On a
// mismatch the text is left whole, so the caller can try another prefix.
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
    // Checked after each digit, so the value never grows far past `max`: with 65535 the largest
    // product is 655359, and a long run of digits cannot overflow.
    if (value > max) return std::nullopt;
    ++length;
  }
  if (length == 0) return std::nullopt;
  text.remove_prefix(length);
  return value;
}

// "VXI[board]" or "GPIB-VXI[board]", consumed.
template <typename Address>
bool consumeInterface(std::string_view& name, Address& address) {
  if (consumePrefix(name, "GPIB-VXI")) {
    address.interfaceKind = kdsim::InterfaceKind::GpibVxi;
  } else if (consumePrefix(name, "VXI")) {
    address.interfaceKind = kdsim::InterfaceKind::Vxi;
  } else {
    return false;
  }
  // Looking for a digit first tells a missing board, which keeps the default 0, from one that is
  // too large: "VXI::55" goes on, "VXI70000::55" is refused.
  if (!name.empty() && std::isdigit(static_cast<unsigned char>(name.front()))) {
    auto board = consumeNumber(name, 0xFFFF);
    if (!board) return false;
    address.interfaceNumber = static_cast<std::uint16_t>(*board);
  }
  return true;
}

}  // namespace

std::optional<BusResource> parseBusResourceName(std::string_view name) {
  BusResource resource;
  if (!consumeInterface(name, resource)) return std::nullopt;
  // With text left over, as in "VXI0::MEMACCX", the rest goes on to the BACKPLANE test and fails
  // there.
  if (consumePrefix(name, "::MEMACC") && name.empty()) return resource;
  // The mainframe's logical address may be named; the only mainframe is at 0.
  if (consumePrefix(name, "::0::BACKPLANE") || consumePrefix(name, "::BACKPLANE")) {
    resource.resourceClass = BusResource::Class::Backplane;
    if (name.empty()) return resource;
  }
  return std::nullopt;
}

std::string canonicalBusResourceName(const BusResource& resource) {
  bool gpib = resource.interfaceKind == kdsim::InterfaceKind::GpibVxi;
  // The optional "::0" is not written: "vxi::0::backplane" comes back as "VXI0::BACKPLANE".
  return std::string(gpib ? "GPIB-VXI" : "VXI") + std::to_string(resource.interfaceNumber) + (resource.resourceClass == BusResource::Class::Memacc ? "::MEMACC" : "::BACKPLANE");
}

std::optional<InstrAddress> parseInstrName(std::string_view name) {
  InstrAddress address;
  if (!consumeInterface(name, address)) return std::nullopt;
  if (!consumePrefix(name, "::")) return std::nullopt;
  auto logicalAddress = consumeNumber(name, 255);
  if (!logicalAddress) return std::nullopt;
  address.logicalAddress = static_cast<std::int16_t>(*logicalAddress);
  if (name.empty()) return address;
  if (consumePrefix(name, "::INSTR") && name.empty()) return address;
  return std::nullopt;
}

std::string canonicalInstrName(const InstrAddress& address) {
  // Goes through the chassis's own naming function, so a session's name and the name a search
  // finds are spelled alike.
  kdsim::ModuleConfig module;
  module.interfaceKind = address.interfaceKind;
  module.interfaceNumber = address.interfaceNumber;
  module.logicalAddress = address.logicalAddress;
  return kdsim::resourceName(module);
}

namespace {

// "TCPIP[board]" and the fields between the "::" separators that follow.
std::optional<std::vector<std::string_view>> tcpipFields(std::string_view name, std::uint16_t* board) {
  if (!consumePrefix(name, "TCPIP")) return std::nullopt;
  *board = 0;
  if (!name.empty() && std::isdigit(static_cast<unsigned char>(name.front()))) {
    auto number = consumeNumber(name, 0xFFFF);
    if (!number) return std::nullopt;
    *board = static_cast<std::uint16_t>(*number);
  }
  std::vector<std::string_view> fields;
  // "TCPIP::lab1::inst0::INSTR" gives lab1, inst0 and INSTR. Two separators in a row give an empty
  // field, which usableField refuses later. The fields are views into the caller's text.
  while (consumePrefix(name, "::")) {
    std::size_t next = name.find("::");
    fields.push_back(name.substr(0, next));
    name.remove_prefix(next == std::string_view::npos ? name.size() : next);
  }
  if (!name.empty() || fields.empty()) return std::nullopt;
  return fields;
}

bool isKeyword(std::string_view field, std::string_view keyword) { return consumePrefix(field, keyword) && field.empty(); }

bool usableField(std::string_view field) {
  // The comma is allowed because device names carry it, as in "vxi0,55".
  return !field.empty() && std::all_of(field.begin(), field.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ','; });
}

}  // namespace

std::optional<TcpipResource> parseTcpipName(std::string_view name) {
  TcpipResource resource;
  // The fields: host, then device and class, each optional.
  auto fields = tcpipFields(name, &resource.board);
  if (!fields || fields->size() > 3) return std::nullopt;
  // The class is looked for from the second field on, so a lone "INSTR" is a host. "lab1::INSTR"
  // keeps the default device; three fields that do not end in INSTR, such as a SOCKET name, are
  // refused below.
  if (fields->size() >= 2 && isKeyword(fields->back(), "INSTR")) fields->pop_back();
  if (fields->size() > 2) return std::nullopt;
  if (!usableField((*fields)[0]) || (fields->size() == 2 && !usableField((*fields)[1]))) return std::nullopt;
  resource.host = std::string((*fields)[0]);
  if (fields->size() == 2) resource.device = std::string((*fields)[1]);
  return resource;
}

std::optional<SocketResource> parseSocketName(std::string_view name) {
  SocketResource resource;
  auto fields = tcpipFields(name, &resource.board);
  if (!fields || fields->size() != 3 || !isKeyword((*fields)[2], "SOCKET") || !usableField((*fields)[0])) return std::nullopt;
  std::string_view port = (*fields)[1];
  auto number = consumeNumber(port, 0xFFFF);
  // Digits must fill the whole field: "5025x" leaves an "x" and is refused.
  if (!number || !port.empty() || *number == 0) return std::nullopt;
  resource.host = std::string((*fields)[0]);
  resource.port = static_cast<std::uint16_t>(*number);
  return resource;
}

std::string canonicalSocketName(const SocketResource& resource) {
  return "TCPIP" + std::to_string(resource.board) + "::" + resource.host + "::" + std::to_string(resource.port) + "::SOCKET";
}

std::string canonicalTcpipName(const TcpipResource& resource) { return "TCPIP" + std::to_string(resource.board) + "::" + resource.host + "::" + resource.device + "::INSTR"; }

}  // namespace simvisa
