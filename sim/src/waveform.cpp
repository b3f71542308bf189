// The chassis's wires as a Value Change Dump.
#include "kdsim/waveform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kdsim {

namespace {

// VCD identifiers: printable ASCII from '!' to '~', in base 94.
std::string identifier(std::size_t index) {
  std::string id;
  do {
    id.push_back(static_cast<char>('!' + index % 94));
    index /= 94;
  } while (index != 0);
  return id;
}

}  // namespace

VcdWriter::VcdWriter(std::FILE* file, std::uint64_t sizeLimit) : file_(file), limit_(sizeLimit) {}

VcdWriter::~VcdWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

std::size_t VcdWriter::declare(const std::vector<std::string>& scope, const std::string& name, bool initial) {
  wires_.push_back({scope, name, identifier(wires_.size()), initial});
  return wires_.size() - 1;
}

bool VcdWriter::put(const std::string& text) {
  if (stopped_ || file_ == nullptr) return false;
  // Room is kept for the closing time stamp and the note.
  constexpr std::uint64_t kReserve = 160;
  if (written_ + text.size() + kReserve > limit_) {
    stop("recording stopped: the next change would take the file past its size limit of " + std::to_string(limit_) + " bytes");
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), file_);
  written_ += text.size();
  return true;
}

void VcdWriter::stop(const std::string& why) {
  const std::string end = "#" + std::to_string(last_ + 1) + "\n$comment " + why + " $end\n";
  std::fwrite(end.data(), 1, end.size(), file_);
  written_ += end.size();
  stopped_ = true;
  std::fclose(file_);
  file_ = nullptr;
}

void VcdWriter::start(std::uint64_t time) {
  if (begun_) return;
  begun_ = true;
  start_ = time;
  std::string header = "$comment the simulated VXI chassis: kdsim $end\n$timescale 1us $end\n";
  std::vector<std::string> open;
  for (const Wire& wire : wires_) {
    std::size_t common = 0;
    while (common < open.size() && common < wire.scope.size() && open[common] == wire.scope[common]) ++common;
    for (std::size_t i = open.size(); i > common; --i) header += "$upscope $end\n";
    open.resize(common);
    for (std::size_t i = common; i < wire.scope.size(); ++i) {
      header += "$scope module " + wire.scope[i] + " $end\n";
      open.push_back(wire.scope[i]);
    }
    header += "$var wire 1 " + wire.id + " " + wire.name + " $end\n";
  }
  for (std::size_t i = 0; i < open.size(); ++i) header += "$upscope $end\n";
  // The start values as plain changes at time 0: not every reader takes
  // them inside $dumpvars.
  header += "$enddefinitions $end\n#0\n";
  for (const Wire& wire : wires_) header += (wire.level ? "1" : "0") + wire.id + "\n";
  timeWritten_ = true;
  put(header);
}

void VcdWriter::change(std::size_t wire, std::uint64_t time, bool level) {
  if (stopped_ || file_ == nullptr || wire >= wires_.size()) return;
  if (!begun_) start(time);
  if (wires_[wire].level == level) return;
  const std::uint64_t at = time > start_ ? time - start_ : 0;
  std::string text;
  if (at > last_ || !timeWritten_) {
    last_ = std::max(last_, at);
    text = "#" + std::to_string(last_) + "\n";
  }
  text += (level ? "1" : "0") + wires_[wire].id + "\n";
  if (!put(text)) return;
  timeWritten_ = true;
  wires_[wire].level = level;
}

void VcdWriter::finish(std::uint64_t time) {
  if (stopped_ || file_ == nullptr) return;
  if (!begun_) start(time);
  if (stopped_) return;
  const std::uint64_t at = std::max(last_, time > start_ ? time - start_ : 0);
  // One more step, so that a reader shows the last values for a sample.
  const std::string end = "#" + std::to_string(at + 1) + "\n";
  std::fwrite(end.data(), 1, end.size(), file_);
  written_ += end.size();
  std::fclose(file_);
  file_ = nullptr;
}

ChassisWaveform::ChassisWaveform(const ChassisConfig& chassis, const std::string& path, std::uint64_t start, std::uint64_t sizeLimit)
    : writer_(
          [&path] {
            std::FILE* file = std::fopen(path.c_str(), "we");
            if (file == nullptr) throw std::runtime_error(path + ": cannot write the waveform file: " + std::strerror(errno));
            return file;
          }(),
          sizeLimit) {
  for (const InterfaceConfig& i : chassis.interfaces) {
    const std::string name = interfaceName(i.kind, i.number);
    if (firstLine_.contains({i.kind, i.number})) continue;
    std::size_t first = 0;
    for (int line = 0; line < 8; ++line) {
      const std::size_t wire = writer_.declare({name}, name + "_ttl" + std::to_string(line));
      if (line == 0) first = wire;
    }
    firstLine_[{i.kind, i.number}] = first;
  }
  for (const ModuleConfig& m : chassis.modules) {
    const std::string interface = interfaceName(m.interfaceKind, m.interfaceNumber);
    const std::string prefix = interface + "_" + std::to_string(m.logicalAddress);
    const std::vector<std::string> scope{interface, prefix};
    ModuleWires wires;
    if (m.kind == ModuleKind::Kd2700) {
      wires.hasPins = true;
      for (int port = 0; port < kPortCount; ++port) {
        wires.pins[port] = m.inputPins[port];
        for (int bit = 0; bit < 8; ++bit) {
          const bool level = (m.inputPins[port] >> bit & 1) != 0;
          const std::size_t wire = writer_.declare(scope, prefix + "_p" + std::to_string(port) + "_" + std::to_string(bit), level);
          if (port == 0 && bit == 0) wires.firstPin = wire;
        }
      }
    }
    wires.interrupt = writer_.declare(scope, prefix + "_intr");
    wires.serviceRequest = writer_.declare(scope, prefix + "_srq");
    modules_.push_back(wires);
  }
  writer_.start(start);
}

std::uint64_t ChassisWaveform::sizeLimitFromEnvironment() {
  const char* text = std::getenv(kWaveformLimitEnvVar);
  if (text == nullptr || *text == '\0') return kDefaultWaveformLimit;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || *text == '-') {
    throw std::runtime_error(std::string("$") + kWaveformLimitEnvVar + " is \"" + text + "\", not a number of bytes");
  }
  return value;
}

void ChassisWaveform::pins(std::size_t module, int port, std::uint8_t value, std::uint64_t time) {
  if (module >= modules_.size() || !modules_[module].hasPins || port < 0 || port >= kPortCount) return;
  ModuleWires& wires = modules_[module];
  const std::uint8_t changed = wires.pins[port] ^ value;
  wires.pins[port] = value;
  for (int bit = 0; bit < 8; ++bit) {
    if ((changed >> bit & 1) != 0) writer_.change(wires.firstPin + static_cast<std::size_t>(port * 8 + bit), time, (value >> bit & 1) != 0);
  }
}

void ChassisWaveform::interrupt(std::size_t module, bool level, std::uint64_t time) {
  if (module < modules_.size()) writer_.change(modules_[module].interrupt, time, level);
}

void ChassisWaveform::serviceRequest(std::size_t module, bool level, std::uint64_t time) {
  if (module < modules_.size()) writer_.change(modules_[module].serviceRequest, time, level);
}

void ChassisWaveform::ttlLine(InterfaceKind kind, std::uint16_t number, int line, bool level, std::uint64_t time) {
  const auto found = firstLine_.find({kind, number});
  if (found == firstLine_.end() || line < 0 || line > 7) return;
  writer_.change(found->second + static_cast<std::size_t>(line), time, level);
}

}  // namespace kdsim
