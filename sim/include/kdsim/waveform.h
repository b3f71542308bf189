// kdsim/waveform.h - a recording of the chassis's wires as a Value Change
// Dump (VCD), the text format logic analysers and HDL waveform viewers read:
// every TTL line of each interface, every pin of each KD2700 port, and each
// module's interrupt line and service request, stamped in microseconds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kdsim/chassis.h"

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
  // Takes `file` (closed by finish or the destructor).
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
// module "VXI0_55" with "VXI0_55_p<port>_<bit>" (KD2700s), "VXI0_55_intr"
// and "VXI0_55_srq".
class ChassisWaveform {
 public:
  // Opens `path` for writing and starts it at `start` with the pins of
  // power-on (every port an input on its configured levels); throws
  // std::runtime_error naming the file and the problem when it cannot.
  ChassisWaveform(const ChassisConfig& chassis, const std::string& path, std::uint64_t start, std::uint64_t sizeLimit = kDefaultWaveformLimit);
  // The limit from $KDSIM_VCD_LIMIT, else the default; throws
  // std::runtime_error for a value that is not a number of bytes.
  static std::uint64_t sizeLimitFromEnvironment();

  // `module` indexes chassis.modules.
  void pins(std::size_t module, int port, std::uint8_t value, std::uint64_t time);
  void interrupt(std::size_t module, bool level, std::uint64_t time);
  void serviceRequest(std::size_t module, bool level, std::uint64_t time);
  void ttlLine(InterfaceKind kind, std::uint16_t number, int line, bool level, std::uint64_t time);
  void finish(std::uint64_t time) { writer_.finish(time); }
  bool stopped() const { return writer_.stopped(); }

 private:
  struct ModuleWires {
    std::size_t firstPin = 0;  // 48 wires, port-major; none for other kinds
    bool hasPins = false;
    std::size_t interrupt = 0;
    std::size_t serviceRequest = 0;
    std::uint8_t pins[kPortCount] = {};
  };
  VcdWriter writer_;
  std::vector<ModuleWires> modules_;
  std::map<std::pair<InterfaceKind, std::uint16_t>, std::size_t> firstLine_;
};

}  // namespace kdsim
