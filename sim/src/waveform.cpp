// The chassis's wires as a Value Change Dump.
#include "kdsim/waveform.h"

#include "kdsim/module.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kdsim {

namespace {

// VCD identifiers: printable ASCII from '!' to '~', in base 94.
std::string identifier(std::size_t index) {
  // The lowest digit comes first and nothing is added past the highest one, so no two indexes
  // share an identifier. Index 0 gives "!" and 93 gives "~"; 94 gives two characters, '!' for the
  // remainder 0 and '"' for the quotient 1.
  std::string id;
  do {
    id.push_back(static_cast<char>('!' + index % 94));
    index /= 94;
  } while (index != 0);
  return id;
}

}  // namespace

// Takes over the file: stop() or finish() closes it and sets file_ to null, which the other
// methods take to mean that nothing more can be written.
VcdWriter::VcdWriter(std::FILE* file, std::uint64_t sizeLimit) : file_(file), limit_(sizeLimit) {}

VcdWriter::~VcdWriter() {
  // last_ counts from start_, while finish() takes a time on the caller's clock, hence the sum. An
  // earlier finish() or stop() has left file_ null, so the file is not closed twice.
  if (file_ != nullptr) finish(start_ + last_);
}

std::size_t VcdWriter::declare(const std::vector<std::string>& scope, const std::string& name, bool initial) {
  // The position gives the identifier and is also the handle change() takes. A wire must be
  // declared before start(), because the header lists the wires known by then.
  wires_.push_back({scope, name, identifier(wires_.size()), initial});
  return wires_.size() - 1;
}

bool VcdWriter::put(const std::string& text) {
  if (stopped_ || file_ == nullptr) return false;
  // Room is kept for the closing time stamp and the note.
  constexpr std::uint64_t kReserve = 160;
  // With a limit of 1000 and 830 bytes written, 10 more still fit (830 + 10 + 160 = 1000), while
  // 11 stop the recording. The closing stamp and note need at most 141 bytes, even with two
  // 20-digit numbers.
  if (written_ + text.size() + kReserve > limit_) {
    stop("recording stopped: the next change would take the file past its size limit of " + std::to_string(limit_) + " bytes");
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), file_);
  written_ += text.size();
  return true;
}

void VcdWriter::stop(const std::string& why) {
  // Goes straight to the file: through put() it would meet the same limit and call stop() again.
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
  // The first call fixes time zero, and the stamps in the file are offsets from it.
  start_ = time;
  std::string header = "$comment the simulated VXI chassis: kdsim $end\n$timescale 1us $end\n";
  std::vector<std::string> open;
  for (const Wire& wire : wires_) {
    // Counts the scopes shared with the wire before. Going from {VXI0, VXI0_55} to {VXI0, VXI0_8}
    // shares one, so one scope is closed and one opened. A scope left and entered again would be
    // opened twice, so wires should be declared grouped by scope.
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
  // The header ends with "#0", so a change at offset 0 needs no stamp of its own.
  timeWritten_ = true;
  put(header);
}

void VcdWriter::change(std::size_t wire, std::uint64_t time, bool level) {
  if (stopped_ || file_ == nullptr || wire >= wires_.size()) return;
  // Comes before the level check, so the first change fixes time zero even when it alters no
  // level.
  if (!begun_) start(time);
  if (wires_[wire].level == level) return;
  const std::uint64_t at = time > start_ ? time - start_ : 0;
  std::string text;
  // Stamps in a dump must not go back. With start_ 1000 and last_ 50, a change at 1070 writes
  // "#70", but one at 1030 goes under the "#50" already there.
  if (at > last_ || !timeWritten_) {
    last_ = std::max(last_, at);
    text = "#" + std::to_string(last_) + "\n";
  }
  text += (level ? "1" : "0") + wires_[wire].id + "\n";
  // When the text is refused, the stored level stays at what the file last said.
  if (!put(text)) return;
  timeWritten_ = true;
  wires_[wire].level = level;
}

void VcdWriter::finish(std::uint64_t time) {
  if (stopped_ || file_ == nullptr) return;
  if (!begun_) start(time);
  // start() may have hit the limit with the header alone, and the file is closed then.
  if (stopped_) return;
  const std::uint64_t at = std::max(last_, time > start_ ? time - start_ : 0);
  // One more step, so that a reader shows the last values for a sample.
  const std::string end = "#" + std::to_string(at + 1) + "\n";
  // Bypasses put(): the room it holds back is meant for this stamp.
  std::fwrite(end.data(), 1, end.size(), file_);
  written_ += end.size();
  std::fclose(file_);
  file_ = nullptr;
}

ChassisWaveform::ChassisWaveform(const ChassisConfig& chassis, const std::string& path, std::uint64_t start, std::uint64_t sizeLimit)
    : writer_(
          [&path] {
            // In glibc the "e" sets close-on-exec, so a child program does not inherit the file.
            std::FILE* file = std::fopen(path.c_str(), "we");
            if (file == nullptr) throw std::runtime_error(path + ": cannot write the waveform file: " + std::strerror(errno));
            return file;
          }(),
          sizeLimit) {
  for (const InterfaceConfig& i : chassis.interfaces) linesOf(i.kind, i.number);
  for (const ModuleConfig& m : chassis.modules) {
    const std::string interface = interfaceName(m.interfaceKind, m.interfaceNumber);
    const std::string prefix = interface + "_" + std::to_string(m.logicalAddress);
    const std::vector<std::string> scope{interface, prefix};
    ModuleWires wires;
    // The pointer is kept, so elements of lines_ must stay where they are when other interfaces
    // are added.
    wires.lines = &linesOf(m.interfaceKind, m.interfaceNumber);
    if (m.kind == ModuleKind::Kd2700) {
      wires.hasPorts = true;
      for (int port = 0; port < kPortCount; ++port) {
        wires.pins[port] = m.inputPins[port];
        // signalChanged() finds a pin as firstPin + port * 8 + bit, so port 2 bit 3 is 19 wires
        // after the first. Nothing else may be declared inside these loops; the strobe and clock
        // loops rely on the same rule.
        for (int bit = 0; bit < 8; ++bit) {
          const bool level = (m.inputPins[port] >> bit & 1) != 0;
          const std::size_t wire = writer_.declare(scope, prefix + "_p" + std::to_string(port) + "_" + std::to_string(bit), level);
          if (port == 0 && bit == 0) wires.firstPin = wire;
        }
      }
      for (int port = 0; port < kPortCount; ++port) {
        const std::size_t wire = writer_.declare(scope, prefix + "_strobe" + std::to_string(port));
        if (port == 0) wires.firstStrobe = wire;
      }
      for (int port = 0; port < kPortCount; ++port) {
        const std::size_t wire = writer_.declare(scope, prefix + "_clk" + std::to_string(port));
        if (port == 0) wires.firstClock = wire;
      }
    }
    wires.interrupt = writer_.declare(scope, prefix + "_intr");
    wires.serviceRequest = writer_.declare(scope, prefix + "_srq");
    moduleIndex_[{m.interfaceKind, m.interfaceNumber, m.logicalAddress}] = modules_.size();
    modules_.push_back(wires);
  }
  // Writes the header, so the wires above must be complete by now.
  writer_.start(start);
}

ChassisWaveform::Lines& ChassisWaveform::linesOf(InterfaceKind kind, std::uint16_t number) {
  auto found = lines_.find({kind, number});
  if (found != lines_.end()) return found->second;
  // Wires are declared in scope order: an interface's lines before its modules.
  Lines& lines = lines_[{kind, number}];
  const std::string name = interfaceName(kind, number);
  for (int line = 0; line < 8; ++line) {
    const std::size_t wire = writer_.declare({name}, name + "_ttl" + std::to_string(line));
    if (line == 0) lines.first = wire;
  }
  return lines;
}

std::uint64_t ChassisWaveform::sizeLimitFromEnvironment() {
  const char* text = std::getenv(kWaveformLimitEnvVar);
  if (text == nullptr || *text == '\0') return kDefaultWaveformLimit;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // strtoull reports overflow through errno alone and takes "-1" as a huge positive number, hence
  // the separate tests. "4096k" fails because end stops at the 'k'.
  if (errno != 0 || *end != '\0' || *text == '-') {
    throw std::runtime_error(std::string("$") + kWaveformLimitEnvVar + " is \"" + text + "\", not a number of bytes");
  }
  return value;
}

void ChassisWaveform::setLine(Lines& lines, int line, bool up, std::uint64_t time) {
  // The line is up while at least one driver holds it. With two drivers the first release takes
  // the count from 2 to 1, and the writer drops the unchanged level; the second brings it down.
  unsigned& drivers = lines.drivers[static_cast<std::size_t>(line)];
  if (up) {
    ++drivers;
  } else if (drivers > 0) {
    --drivers;
  }
  writer_.change(lines.first + static_cast<std::size_t>(line), time, drivers > 0);
}

void ChassisWaveform::fallsDue(std::uint64_t time) {
  // A pulse falls at its width, whenever its module reports the fall: a
  // change of another module's may come first, stamped later.
  std::erase_if(risenPulses_, [&](const auto& risen) {
    if (risen.second + ChassisClock::kDefaultPulseWidth > time) return false;
    // Stamped with the pulse's own end, not with the time of the change that led here. The
    // module's later report of the fall then finds the wire low and writes nothing.
    writer_.change(risen.first, risen.second + ChassisClock::kDefaultPulseWidth, false);
    return true;
  });
}

void ChassisWaveform::signalChanged(const SignalChange& change) {
  if (change.module == nullptr) return;
  fallsDue(change.time);  // a line: its drivers are what is recorded
  const ModuleConfig& config = change.module->config();
  const auto found = moduleIndex_.find({config.interfaceKind, config.interfaceNumber, config.logicalAddress});
  if (found == moduleIndex_.end()) return;
  ModuleWires& wires = modules_[found->second];
  const bool high = change.value != 0;
  // A rise is queued for fallsDue(); a reported fall takes it out again, or a later pulse on the
  // wire could be cut short by the old entry.
  const auto pulseWire = [&](std::size_t wire) {
    if (high) {
      risenPulses_.emplace_back(wire, change.time);
    } else {
      std::erase_if(risenPulses_, [wire](const auto& risen) { return risen.first == wire; });
    }
    writer_.change(wire, change.time, high);
  };
  const bool portIndex = change.index >= 0 && change.index < kPortCount;
  switch (change.kind) {
    case SignalKind::Pins: {
      if (!wires.hasPorts || !portIndex) return;
      const auto port = static_cast<std::size_t>(change.index);
      const auto value = static_cast<std::uint8_t>(change.value);
      // Limits the record to pins that differ: from 0x0F to 0x0D the result is 0x02, so bit 1
      // alone is written, as 0.
      const std::uint8_t changed = wires.pins[port] ^ value;
      wires.pins[port] = value;
      for (std::size_t bit = 0; bit < 8; ++bit) {
        if ((changed >> bit & 1) != 0) writer_.change(wires.firstPin + port * 8 + bit, change.time, (value >> bit & 1) != 0);
      }
      return;
    }
    case SignalKind::Strobe:
      if (wires.hasPorts && portIndex) pulseWire(wires.firstStrobe + static_cast<std::size_t>(change.index));
      return;
    case SignalKind::ClockInput:
      if (wires.hasPorts && portIndex) writer_.change(wires.firstClock + static_cast<std::size_t>(change.index), change.time, high);
      return;
    case SignalKind::Interrupt: pulseWire(wires.interrupt); return;
    case SignalKind::ServiceRequest: writer_.change(wires.serviceRequest, change.time, high); return;
    case SignalKind::TriggerOutput:
      if (change.index < 0 || change.index > 7) return;
      // A module counts once as a driver however often it reports a rise. The release uses the
      // remembered line, so it lowers the count that the rise raised.
      if (high && wires.drivenLine < 0) {
        wires.drivenLine = change.index;
        setLine(*wires.lines, change.index, true, change.time);
      } else if (!high && wires.drivenLine >= 0) {
        setLine(*wires.lines, wires.drivenLine, false, change.time);
        wires.drivenLine = -1;
      }
      return;
    case SignalKind::TtlLine: return;
  }
}

void ChassisWaveform::ttlLine(InterfaceKind kind, std::uint16_t number, int line, bool asserted, std::uint64_t time) {
  const auto found = lines_.find({kind, number});
  if (found == lines_.end() || line < 0 || line > 7) return;
  Lines& lines = found->second;
  fallsDue(time);
  bool& external = lines.external[static_cast<std::size_t>(line)];
  // The outside source is one driver beside the modules; asserting it twice must not count twice.
  if (external == asserted) return;
  external = asserted;
  setLine(lines, line, asserted, time);
}

void ChassisWaveform::finish(std::uint64_t time) {
  // A time near the maximum brings down the pulses still up, before the closing stamp is written
  // after them.
  fallsDue(std::numeric_limits<std::uint64_t>::max() - ChassisClock::kDefaultPulseWidth);
  writer_.finish(time);
}

}  // namespace kdsim
