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

// The bus resources of an interface: VXI0::MEMACC and VXI0::BACKPLANE.
struct BusResource {
  enum class Class { Memacc, Backplane };
  kdsim::InterfaceKind interfaceKind = kdsim::InterfaceKind::Vxi;
  std::uint16_t interfaceNumber = 0;
  Class resourceClass = Class::Memacc;

  bool operator==(const BusResource&) const = default;
};

// "VXI[board]::MEMACC", "VXI[board][::0]::BACKPLANE" and the GPIB-VXI forms,
// without regard to case. Each interface has one mainframe, at LA 0.
std::optional<BusResource> parseBusResourceName(std::string_view name);

// "VXI0::MEMACC", "GPIB-VXI1::BACKPLANE".
std::string canonicalBusResourceName(const BusResource& resource);

// "VXI[board]::la[::INSTR]" or "GPIB-VXI[board]::la[::INSTR]", without regard
// to case; a missing board is 0. nullopt for anything else (including logical
// addresses beyond 255 and boards beyond 65535).
std::optional<InstrAddress> parseInstrName(std::string_view name);

// "VXI0::55::INSTR", "GPIB-VXI1::55::INSTR".
std::string canonicalInstrName(const InstrAddress& address);

// A VXI-11 instrument on the network: "TCPIP[board]::host[::device][::INSTR]".
struct TcpipResource {
  std::uint16_t board = 0;
  std::string host;              // a host name or dotted IPv4 address, as given
  std::string device = "inst0";  // the VXI-11 device name, as given

  bool operator==(const TcpipResource&) const = default;
};

// The INSTR form of a TCPIP name, without regard to case in its keywords;
// a missing board is 0 and a missing device "inst0". nullopt for anything
// else (SOCKET names included: parseSocketName takes those).
std::optional<TcpipResource> parseTcpipName(std::string_view name);

// "TCPIP0::127.0.0.1::inst0::INSTR".
std::string canonicalTcpipName(const TcpipResource& resource);

// A TCP socket of an instrument: "TCPIP[board]::host::port::SOCKET".
struct SocketResource {
  std::uint16_t board = 0;
  std::string host;  // a host name or dotted IPv4 address, as given
  std::uint16_t port = 0;

  bool operator==(const SocketResource&) const = default;
};

// A SOCKET name, without regard to case in its keywords; a missing board is
// 0. nullopt for anything else, a port of 0 or beyond 65535 included.
std::optional<SocketResource> parseSocketName(std::string_view name);

// "TCPIP0::127.0.0.1::5025::SOCKET".
std::string canonicalSocketName(const SocketResource& resource);

}  // namespace simvisa
