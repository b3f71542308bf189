// kdsim: drives a served simulated chassis from outside its modules, as a
// test's other half: puts a byte on a KD2700's input pins, pulses a TTL
// line, or plays the patterns of a chassis file's [[stimulus]] tables.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kdsim/chassis.h"
#include "kdsim/stimulus.h"
#include "simvisa/control.h"

namespace {

// This text only states the ranges: run() enforces them through its number() calls and repeats
// them in its own messages, so a bound that changes must change in all three places.
constexpr const char* kUsage =
    "usage: kdsim [--server HOST[:PORT]] COMMAND ARGS...\n"
    "Drives the chassis a kdsim-server serves ($KDSIM_SERVER, or --server) from outside its modules:\n"
    "  pins RESOURCE PORT VALUE   put VALUE (0..255) on the input pins of PORT (0..5) of the KD2700 at\n"
    "                             RESOURCE (VXI0::55::INSTR, or VXI0::55)\n"
    "  pulse INTERFACE LINE       pulse TTL trigger line LINE (0..7) of INTERFACE (VXI0, GPIB-VXI1)\n"
    "  play FILE                  play the [[stimulus]] patterns of chassis file FILE from now on; ends\n"
    "                             after the last step, or on SIGINT/SIGTERM when a pattern repeats\n"
    "Exit status: 0 done, 1 the chassis refused (the message says why), 2 usage error.\n";

// Set by the SIGINT and SIGTERM handlers that play() installs and read by its loop. The handler
// does nothing but this one store, since little else is allowed inside a signal handler.
std::atomic<bool> interrupted{false};

// Returns the exit status for a usage error, so that callers can report and leave in one
// statement.
int usage(const std::string& problem) {
  std::fprintf(stderr, "kdsim: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// Base 0 lets strtol take decimal, hex and octal: "0x1F" gives 31 and "010" gives 8. The whole
// text must be a number, so "5x" and an empty text give nullopt. A value too large for long comes
// back as the limit of long, which the narrower bounds of the callers then refuse.
std::optional<long> number(const char* text, long minimum, long maximum) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 0);
  if (end == text || *end != '\0' || value < minimum || value > maximum) return std::nullopt;
  return value;
}

// logicalAddress is set only when parseName() was asked for an address; for a bare interface it
// stays empty.
struct Interface {
  kdsim::InterfaceKind kind = kdsim::InterfaceKind::Vxi;
  std::uint16_t number = 0;
  std::optional<std::int16_t> logicalAddress;
};

// "VXI0", "GPIB-VXI1", "VXI0::55", "VXI0::55::INSTR" (any case).
std::optional<Interface> parseName(std::string text, bool withAddress) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Interface i;
  std::size_t at = 0;
  if (text.rfind("GPIB-VXI", 0) == 0) {
    i.kind = kdsim::InterfaceKind::GpibVxi;
    at = 8;
  } else if (text.rfind("VXI", 0) == 0) {
    at = 3;
  } else {
    return std::nullopt;
  }
  const std::size_t end = text.find("::", at);
  // For "GPIB-VXI1::10" the search starts at 8 and finds "::" at 9, which leaves "1" as the board.
  const std::string board = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  // A missing board number means 0, so "VXI::55" names the same module as "VXI0::55".
  const auto n = number(board.empty() ? "0" : board.c_str(), 0, 65535);
  // number() alone would let through a sign or leading blanks, as in "VXI+1", so the first
  // character must be a digit.
  if (!n || (!board.empty() && !std::isdigit(static_cast<unsigned char>(board[0])))) return std::nullopt;
  i.number = static_cast<std::uint16_t>(*n);
  if (!withAddress) return end == std::string::npos ? std::optional(i) : std::nullopt;
  if (end == std::string::npos) return std::nullopt;
  std::string rest = text.substr(end + 2);
  // "55::INSTR" becomes "55". The suffix is optional, and a rest that is nothing but "::INSTR" is
  // kept whole and then refused as a number.
  if (rest.size() > 7 && rest.substr(rest.size() - 7) == "::INSTR") rest.resize(rest.size() - 7);
  const auto la = number(rest.c_str(), 0, 255);
  if (!la || rest.empty() || !std::isdigit(static_cast<unsigned char>(rest[0]))) return std::nullopt;
  i.logicalAddress = static_cast<std::int16_t>(*la);
  return i;
}

// Plays the patterns on the time of their own sleeps, so that a virtual
// clock plays them as the real one does.
int play(const std::string& path) {
  const kdsim::ChassisConfig config = kdsim::loadChassisFile(path);
  if (config.stimuli.empty()) {
    std::fprintf(stderr, "kdsim: %s: no [[stimulus]] table to play\n", path.c_str());
    return 1;
  }
  kdsim::StimulusSchedule schedule;
  // Each pattern starts at 0, the value `now` starts with below, so step times count from the
  // start of playing.
  for (const kdsim::Stimulus& s : config.stimuli) schedule.add(s, 0);
  std::signal(SIGINT, [](int) { interrupted = true; });
  std::signal(SIGTERM, [](int) { interrupted = true; });
  // Microseconds of sleep asked for so far; no clock is read.
  std::uint64_t now = 0;
  while (!interrupted) {
    schedule.play(now, [](const kdsim::StimulusSchedule::Due& due) {
      const kdsim::Stimulus& s = *due.stimulus;
      // A trigger line gets a pulse, which has no level to set, so the step's value is used only
      // for input pins.
      if (s.target == kdsim::Stimulus::Target::TtlLine) {
        simvisa::control::pulseTriggerLine(s.line, s.interfaceKind, s.interfaceNumber);
      } else {
        simvisa::control::driveInputPins(s.logicalAddress, s.port, due.step->value, s.interfaceKind, s.interfaceNumber);
      }
    });
    const std::optional<std::uint64_t> next = schedule.next();
    // No step is left. A repeating pattern keeps next() filled, and then only a signal ends the
    // loop.
    if (!next) return 0;
    // In slices, so that a signal ends a long wait soon.
    const std::uint64_t wait = std::min<std::uint64_t>(*next - now, 100'000);
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
    now += wait;
  }
  return 0;
}

// Needs at least one word, which main() checks. Arguments are checked in full before the chassis
// is driven, so a usage error changes nothing there.
int run(const std::vector<std::string>& words) {
  const std::string& command = words[0];
  if (command == "pins") {
    if (words.size() != 4) return usage("pins takes RESOURCE PORT VALUE");
    const auto at = parseName(words[1], true);
    if (!at) return usage("'" + words[1] + "' is not a VXI or GPIB-VXI resource such as VXI0::55::INSTR");
    const auto port = number(words[2].c_str(), 0, kdsim::kPortCount - 1);
    if (!port) return usage("port '" + words[2] + "' is not 0..5");
    const auto value = number(words[3].c_str(), 0, 255);
    if (!value) return usage("value '" + words[3] + "' is not 0..255");
    // The address can be dereferenced because parseName() with `true` either sets it or returns
    // nullopt, and the range checks above keep the casts from losing bits.
    simvisa::control::driveInputPins(*at->logicalAddress, static_cast<int>(*port), static_cast<std::uint8_t>(*value), at->kind, at->number);
    return 0;
  }
  if (command == "pulse") {
    if (words.size() != 3) return usage("pulse takes INTERFACE LINE");
    const auto at = parseName(words[1], false);
    if (!at) return usage("'" + words[1] + "' is not an interface such as VXI0 or GPIB-VXI1");
    const auto line = number(words[2].c_str(), 0, 7);
    if (!line) return usage("line '" + words[2] + "' is not 0..7");
    simvisa::control::pulseTriggerLine(static_cast<int>(*line), at->kind, at->number);
    return 0;
  }
  if (command == "play") {
    if (words.size() != 2) return usage("play takes FILE");
    return play(words[1]);
  }
  return usage("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // Help comes before the server check, so it works with no server named.
  if (!words.empty() && (words[0] == "--help" || words[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (words.size() >= 2 && words[0] == "--server") {
    // The option overwrites the variable, so it wins over a value from the environment, and the
    // check below covers both ways of naming a server.
    setenv("KDSIM_SERVER", words[1].c_str(), 1);
    words.erase(words.begin(), words.begin() + 2);
  }
  if (words.empty()) return usage("a command is missing");
  const char* server = std::getenv("KDSIM_SERVER");
  if (server == nullptr || *server == '\0') {
    // The in-process chassis lives in each program: a drive from here would reach no other.
    return usage("no kdsim-server named (--server HOST or $KDSIM_SERVER): only a served chassis is shared with other programs");
  }
  try {
    // This depends on the wording of chassisSource(): if "not reachable" changes there, the early
    // exit no longer happens.
    if (simvisa::control::chassisSource().find("not reachable") != std::string::npos) {
      std::fprintf(stderr, "kdsim: %s\n", simvisa::control::chassisSource().c_str());
      return 1;
    }
    return run(words);
  } catch (const std::exception& e) {
    // Exceptions from loading a file or driving the chassis end here with status 1, while usage
    // errors return 2 through run().
    std::fprintf(stderr, "kdsim: %s\n", e.what());
    return 1;
  }
}
