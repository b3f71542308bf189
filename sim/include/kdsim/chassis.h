// kdsim/chassis.h - description of a simulated VXI system: its interfaces and
// the modules behind them, the built-in default chassis, and chassis files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kdsim {

// VXI manufacturer id (12 bits) of the KD2700's maker, as the module's ID
// register and VI_ATTR_MANF_ID report it. The driver's MORVEK_MANF_ID is the
// same number.
inline constexpr std::uint16_t kKd2700ManufacturerId = 0xD27;
// Model code of the KD2700 in the Device Type register (VI_ATTR_MODEL_CODE).
inline constexpr std::uint16_t kKd2700ModelCode = 258;

inline constexpr int kPortCount = 6;

enum class InterfaceKind {
  Vxi,      // embedded controller: "VXI<n>::<la>::INSTR"
  GpibVxi,  // GPIB-VXI interface:  "GPIB-VXI<n>::<la>::INSTR"
};

struct InterfaceConfig {
  InterfaceKind kind = InterfaceKind::Vxi;
  std::uint16_t number = 0;
};

enum class ModuleKind {
  Kd2700,         // the digital I/O module, full SCPI vocabulary
  MessageBased,   // another maker's message-based instrument: IEEE 488.2 common commands only
  RegisterBased,  // no word-serial interface: configuration registers only
};

struct ModuleConfig {
  InterfaceKind interfaceKind = InterfaceKind::Vxi;
  std::uint16_t interfaceNumber = 0;
  std::int16_t logicalAddress = 0;  // 0..255
  std::int16_t slot = 0;
  ModuleKind kind = ModuleKind::Kd2700;
  // All 16 bits as VI_ATTR_MANF_ID / VI_ATTR_MODEL_CODE report them (the ID
  // register carries the low 12 bits of the manufacturer id).
  std::uint16_t manufacturerId = kKd2700ManufacturerId;
  std::uint16_t modelCode = kKd2700ModelCode;
  std::string manufacturerName = "Morvek Instruments";
  std::string modelName = "KD2700";
  std::string serialNumber = "KD27-000001";
  std::string firmwareRevision = "A.02.04";
  // External levels on the pins of each port (what an input port reads).
  std::array<std::uint8_t, kPortCount> inputPins{};
  // Wires from an output port to an input port of the same module:
  // (output port, input port). The input port's pins then carry the output
  // port's driven byte while that port is an output.
  std::vector<std::pair<int, int>> loopbacks;
  // How slow the module is, as hardware is: after a message's END it takes
  // acceptTimeUs to execute it (DIR and write ready stay clear meanwhile),
  // and an answer is ready answerTimeUs after that. 0: at once.
  std::uint32_t acceptTimeUs = 0;
  std::uint32_t answerTimeUs = 0;
};

// Longest accept or answer time a chassis file may give a module: beyond the
// driver's 10-second readiness limit nothing could talk to it.
inline constexpr std::uint32_t kLatencyLimitUs = 10'000'000;

// A port of a module, named by the module's interface and logical address.
struct PortAddress {
  InterfaceKind interfaceKind = InterfaceKind::Vxi;
  std::uint16_t interfaceNumber = 0;
  std::int16_t logicalAddress = 0;
  int port = 0;
  bool operator==(const PortAddress&) const = default;
};

// A cable from a port of one module to a port of another: the `to` port's
// pins carry the `from` port's byte while `from` is an output and `to` an
// input. (Ports of one module are joined by its loopbacks.)
struct Cable {
  PortAddress from;
  PortAddress to;
};

// A pattern driven into the chassis from outside its modules, on the
// chassis clock: levels on the input pins of a KD2700's port, or pulses on a
// TTL line of an interface. Times are microseconds from the pattern's start
// (the chassis's, for a chassis file's), strictly increasing.
struct Stimulus {
  enum class Target { Pins, TtlLine };
  Target target = Target::Pins;
  InterfaceKind interfaceKind = InterfaceKind::Vxi;
  std::uint16_t interfaceNumber = 0;
  std::int16_t logicalAddress = 0;  // Pins: the module
  int port = 0;                     // Pins: 0..5
  int line = 0;                     // TtlLine: 0..7
  struct Step {
    std::uint64_t at = 0;
    std::uint8_t value = 0;  // Pins: the byte on the pins; TtlLine: unused (a pulse)
  };
  std::vector<Step> steps;
  // 0: the pattern runs once; otherwise it starts again every `repeat`
  // microseconds (more than its last step's time).
  std::uint64_t repeat = 0;
};

struct ChassisConfig {
  std::vector<InterfaceConfig> interfaces;
  // Listing order of viFindRsrc is the order of this vector.
  std::vector<ModuleConfig> modules;
  std::vector<Cable> cables{};
  std::vector<Stimulus> stimuli{};
};

// One VXI interface (VXI0) with the slot-0 controller at LA 0, KD2700 modules
// at slot 6 / LA 55 and slot 5 / LA 10 (listed in that order), and a
// message-based instrument of another maker at slot 3 / LA 24.
ChassisConfig defaultChassis();

// A chassis file that cannot be read or understood. what() is
// "<file>:<line>: <problem>" (line 0 when the file cannot be opened).
class ChassisFileError : public std::runtime_error {
 public:
  ChassisFileError(std::string file, int line, const std::string& problem);
  const std::string& file() const { return file_; }
  int line() const { return line_; }

 private:
  std::string file_;
  int line_;
};

// Largest chassis file read. A VXI interface holds at most 256 logical
// addresses, and a [[module]] with every key set takes some 400 bytes, so a
// fully populated interface is about 100 KB: 1 MiB holds ten of them, beyond
// any real system. The parser takes up to about 40 bytes of memory per byte
// of a file (long arrays of small integers or empty inline tables), so a load
// stays under some 50 MB; at 64 MiB it took 2.4 GB.
inline constexpr std::size_t kChassisFileSizeLimit = 1024 * 1024;

// Reads a chassis description in TOML (see sim/README.md for the format).
// The path must name a regular file of at most kChassisFileSizeLimit bytes;
// anything else is refused with line 0 before it is read. Keys, table
// headers and values nested more than 256 levels deep are refused at their
// line before the parser recurses into them.
ChassisConfig loadChassisFile(const std::string& path);
ChassisConfig parseChassisText(const std::string& text, const std::string& fileNameForErrors);

// Environment variable of the VISA layer that names a chassis file to use
// instead of the built-in default.
inline constexpr const char* kChassisEnvVar = "KDSIM_CHASSIS";

// "VXI<n>" or "GPIB-VXI<n>".
std::string interfaceName(InterfaceKind kind, std::uint16_t number);

// Canonical INSTR resource name, e.g. "VXI0::55::INSTR", "GPIB-VXI1::55::INSTR".
std::string resourceName(const ModuleConfig& module);

}  // namespace kdsim
