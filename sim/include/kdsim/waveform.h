// kdsim/waveform.h - a recording of the chassis's wires as a Value Change
// Dump (VCD), the text format logic analysers and HDL waveform viewers read:
// every TTL line of each interface, every pin of each KD2700 port, and each
// module's interrupt line and service request, stamped in microseconds.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kdsim/chassis.h"
#include "kdsim/signals.h"

namespace kdsim {

// Environment variable of the VISA layer naming the file the in-process
// chassis records to; kdsim-server's option is --vcd.
inline constexpr const char* kWaveformEnvVar = "KDSIM_VCD";
// Environment variable overriding the size limit, in bytes.
inline constexpr const char* kWaveformLimitEnvVar = "KDSIM_VCD_LIMIT";
// 64 MiB: some three million changes, minutes of a busy chassis.
inline constexpr std::uint64_t kDefaultWaveformLimit = 64ull * 1024 * 1024;

// A VCD file of one-bit wires, written as changes come (times never going
// back: a change stamped before the last one written takes that one's
// time). Bounded: the change that would take the file past `sizeLimit`
// bytes is not written; the file then ends with a comment saying why, and
// nothing more is written. Vectors are written bit by bit, as one wire per
// bit, so that every reader of VCD sees them.
class VcdWriter {
 public:
  // Takes `file` (ended by finish or, at the last change, the destructor).
  VcdWriter(std::FILE* file, std::uint64_t sizeLimit);
  ~VcdWriter();
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // A wire in the scope `scope` (outermost first) with its level at the
  // start. Declared before start().
  std::size_t declare(const std::vector<std::string>& scope, const std::string& name, bool initial = false);
  // Writes the declarations and the start values: times in the file are
  // microseconds since `time`. The first change starts a file not started.
  void start(std::uint64_t time);
  // The wire's level from time `time` on.
  void change(std::size_t wire, std::uint64_t time, bool level);
  // Ends the file at `time` (at least the last change's): what the wires
  // carried stays visible up to it. Called once; later changes are dropped.
  void finish(std::uint64_t time);

  bool stopped() const { return stopped_; }
  std::uint64_t bytesWritten() const { return written_; }

 private:
  bool put(const std::string& text);
  void stop(const std::string& why);

  std::FILE* file_;
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
  struct Wire {
    std::vector<std::string> scope;
    std::string name;
    std::string id;
    bool level = false;
  };
  std::vector<Wire> wires_;
  bool begun_ = false;
  bool stopped_ = false;
  std::uint64_t start_ = 0;
  std::uint64_t last_ = 0;  // relative to start_
  bool timeWritten_ = false;
};

// The wires of one chassis, named as a waveform viewer lists them:
// scope "VXI0" with wires "VXI0_ttl0".."VXI0_ttl7", and in it a scope per
// module "VXI0_55" with, for a KD2700, "VXI0_55_p<port>_<bit>" (the pins),
// "VXI0_55_strobe<port>" (the clock output pin) and "VXI0_55_clk<port>"
// (the external clock input pin); for every module "VXI0_55_intr" and
// "VXI0_55_srq". Observes the chassis's modules (attach it to each with
// Module::setSignalObserver); a TTL line is high while a module's trigger
// output drives it or ttlLine() holds it.
class ChassisWaveform : public SignalObserver {
 public:
  // Opens `path` for writing and starts it at `start` with the pins of
  // power-on (every port an input on its configured levels); throws
  // std::runtime_error naming the file and the problem when it cannot.
  ChassisWaveform(const ChassisConfig& chassis, const std::string& path, std::uint64_t start, std::uint64_t sizeLimit = kDefaultWaveformLimit);
  // The limit from $KDSIM_VCD_LIMIT, else the default; throws
  // std::runtime_error for a value that is not a number of bytes.
  static std::uint64_t sizeLimitFromEnvironment();

  void signalChanged(const SignalChange& change) override;
  // A driver from outside the modules (the controller, a pattern) asserts
  // or releases a TTL line.
  void ttlLine(InterfaceKind kind, std::uint16_t number, int line, bool asserted, std::uint64_t time);
  // Ends the file at `time`; a pulse whose fall was not reported yet falls
  // at its width.
  void finish(std::uint64_t time);
  bool stopped() const { return writer_.stopped(); }

 private:
  using Address = std::tuple<InterfaceKind, std::uint16_t, std::int16_t>;
  struct Lines {
    std::size_t first = 0;
    // Drivers asserting each line: the external one and the modules'
    // trigger outputs (wired-OR).
    std::array<unsigned, 8> drivers{};
    std::array<bool, 8> external{};
  };
  struct ModuleWires {
    std::size_t firstPin = 0;  // 48 wires, port-major; none for other kinds
    std::size_t firstStrobe = 0, firstClock = 0;
    bool hasPorts = false;
    std::size_t interrupt = 0;
    std::size_t serviceRequest = 0;
    std::uint8_t pins[kPortCount] = {};
    Lines* lines = nullptr;
    int drivenLine = -1;  // the line its trigger output drives now
  };
  Lines& linesOf(InterfaceKind kind, std::uint16_t number);
  void setLine(Lines& lines, int line, bool up, std::uint64_t time);
  void fallsDue(std::uint64_t time);

  VcdWriter writer_;
  std::vector<ModuleWires> modules_;
  std::map<Address, std::size_t> moduleIndex_;
  std::map<std::pair<InterfaceKind, std::uint16_t>, Lines> lines_;
  std::vector<std::pair<std::size_t, std::uint64_t>> risenPulses_;  // pulse wires high: (wire, rise)
};

}  // namespace kdsim
