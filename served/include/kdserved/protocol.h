// kdserved/protocol.h - what kdsim-server adds to VXI-11 for the chassis it
// serves, shared by the server and the VISA library's client: the
// device_docmd commands and the line format of the chassis listing.
#pragma once

namespace kdserved {

// The device_docmd commands of the chassis server, for what VXI programs do
// at register level. Multi-byte data goes in the byte order `network_order`
// asks for (true: big-endian). Offsets are relative to the module's A16
// register block (0..63). The GPIB gateway range 0x020000-0x0200FF is the
// VXI-11 standard's; these are outside it.
enum DocmdCommand : long {
  kDocmdA16Read8 = 0x4B270001,    // in: offset (2)           out: value (1)
  kDocmdA16Read16 = 0x4B270002,   // in: offset (2)           out: value (2)
  kDocmdA16Write8 = 0x4B270003,   // in: offset (2), value (1) out: nothing
  kDocmdA16Write16 = 0x4B270004,  // in: offset (2), value (2) out: nothing
  kDocmdWordSerial = 0x4B270010,  // in: command (2)           out: response (2) when the command has one
  kDocmdModuleInfo = 0x4B270020,  // in: nothing  out: manufacturer id, model code, slot, logical
                                  //     address, interface type (VI_INTF_*), interface number (2 each)
  kDocmdChassis = 0x4B270030,     // in: nothing  out: the served modules, one text line each (below)
  kDocmdSockets = 0x4B270040,     // in: nothing  out: the SCPI sockets, "<device name>\t<port>\n" each
  // Stimulus, as from outside the chassis's modules:
  kDocmdDrivePins = 0x4B270050,  // in: port (1), value (1)   out: nothing; the value on the port's input pins
  kDocmdPulseLine = 0x4B270051,  // in: TTL line (1)          out: nothing; a pulse on that line of the module's interface
};

// One line of kDocmdChassis's answer, fields split by tabs:
// "vxi|gpib-vxi <n> <la> <slot> <manufacturer id> <model code> kd2700|message <manufacturer name> <model name>".
inline constexpr char kChassisFieldSeparator = '\t';

}  // namespace kdserved
