/*
 * Turns the TOML text of a chassis file into a ChassisConfig, or throws ChassisFileError with
 * file, line and problem at the first thing wrong. The text passes through three stages: a reader
 * of regular files with a size limit, a scan that bounds nesting before the TOML parser recurses
 * over it, and a reader of the parsed tables. That last stage takes interfaces, then modules,
 * cables and stimuli, because later kinds look up earlier ones in its maps, and it lets a port
 * that a loopback or cable drives take no other driver. A built-in chassis and the resource names
 * of modules are made here too.
 */
#include "kdsim/chassis.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include <toml++/toml.h>

namespace kdsim {

// Vxi with number 0 gives "VXI0". The reader also uses this text as the key by which modules,
// cables and stimuli name their interface, so a change of format changes what chassis files must
// write.
std::string interfaceName(InterfaceKind kind, std::uint16_t number) { return (kind == InterfaceKind::GpibVxi ? "GPIB-VXI" : "VXI") + std::to_string(number); }

namespace {

// Sets neither kind, model nor interface: those stay at ModuleConfig's defaults, which therefore
// have to describe a KD2700.
ModuleConfig kd2700(std::int16_t la, std::int16_t slot, std::string serial) {
  ModuleConfig m;
  m.logicalAddress = la;
  m.slot = slot;
  m.serialNumber = std::move(serial);
  return m;
}

// Identity of modules of other makers when a chassis file names none.
constexpr std::uint16_t kOtherManufacturerId = 0xF3A;
constexpr std::uint16_t kOtherMessageModel = 0x0311;
constexpr std::uint16_t kOtherRegisterModel = 0x0520;
constexpr const char* kOtherManufacturer = "Halvard Test Systems";

// Any kind but RegisterBased gets the message-based identity, so call this for a KD2700 and it
// would carry the wrong names. The values are starting points that the keys of a chassis file may
// replace.
ModuleConfig otherModule(ModuleKind kind, std::int16_t la, std::int16_t slot) {
  ModuleConfig m;
  m.kind = kind;
  m.logicalAddress = la;
  m.slot = slot;
  m.manufacturerId = kOtherManufacturerId;
  m.manufacturerName = kOtherManufacturer;
  if (kind == ModuleKind::RegisterBased) {
    m.modelCode = kOtherRegisterModel;
    m.modelName = "HT-520 Relay Switch";
  } else {
    m.modelCode = kOtherMessageModel;
    m.modelName = "HT-311 Counter";
  }
  m.serialNumber = "HT-0042";
  m.firmwareRevision = "3.1";
  return m;
}

// Reads one chassis file, reporting every problem at the line of the key or
// table that causes it.
class ChassisReader {
 public:
  explicit ChassisReader(std::string file) : file_(std::move(file)) {}

  // Handles interfaces as it meets them and refuses unknown top-level keys, so that a misspelt
  // [[modul]] is an error and not a module silently left out. The other three kinds are only let
  // through here and read below.
  ChassisConfig read(const toml::table& root) {
    for (const auto& [key, node] : root) {
      if (key == "interface") {
        for (const toml::table* t : tablesOf(node, "interface")) readInterface(*t);
      } else if (key != "module" && key != "cable" && key != "stimulus") {
        fail(node, "unknown key '" + std::string(key.str()) + "'");
      }
    }
    // Modules after interfaces, so that a module may be written first in the file.
    if (const toml::node* modules = root.get("module")) {
      for (const toml::table* t : tablesOf(*modules, "module")) readModule(*t);
    }
    // Cables after modules, as they name them.
    if (const toml::node* cables = root.get("cable")) {
      for (const toml::table* t : tablesOf(*cables, "cable")) readCable(*t);
    }
    // Patterns after cables, which they must not fight.
    if (const toml::node* stimuli = root.get("stimulus")) {
      for (const toml::table* t : tablesOf(*stimuli, "stimulus")) readStimulus(*t);
    }
    // Moves the result out, so a reader serves for one read.
    return std::move(config_);
  }

  // Throws on every call, and callers rely on it: they use a pointer or an index right after the
  // test that would have failed.
  [[noreturn]] void fail(const toml::node& at, const std::string& problem) const { throw ChassisFileError(file_, static_cast<int>(at.source().begin.line), problem); }

 private:
  std::vector<const toml::table*> tablesOf(const toml::node& node, std::string_view name) const {
    const toml::array* array = node.as_array();
    // Tests the node's type and not its spelling. It also makes as_table() below non-null for
    // every element.
    if (array == nullptr || !array->is_array_of_tables()) {
      fail(node, "'" + std::string(name) + "' must be written as [[" + std::string(name) + "]] tables");
    }
    std::vector<const toml::table*> tables;
    for (const toml::node& element : *array) tables.push_back(element.as_table());
    return tables;
  }

  // "[[module]]" for a table, "'from' of [[cable]]" for "cable.from".
  static std::string where(std::string_view table) {
    const std::size_t dot = table.find('.');
    if (dot == std::string_view::npos) return "[[" + std::string(table) + "]]";
    return "'" + std::string(table.substr(dot + 1)) + "' of [[" + std::string(table.substr(0, dot)) + "]]";
  }

  // Without this check a typo in an optional key would quietly leave the default in place.
  void checkKeys(const toml::table& t, std::string_view table, std::initializer_list<std::string_view> allowed) const {
    for (const auto& [key, node] : t) {
      if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end()) {
        fail(node, "unknown key '" + std::string(key.str()) + "' in " + where(table));
      }
    }
  }

  // A missing key has no node of its own, so the error points at the table that lacks it.
  const toml::node& require(const toml::table& t, std::string_view table, std::string_view key) const {
    const toml::node* node = t.get(key);
    if (node == nullptr) fail(t, "missing key '" + std::string(key) + "' in " + where(table));
    return *node;
  }

  // Both bounds are inclusive. The callers' narrowing casts depend on them: 0..65535 fits a
  // std::uint16_t and 0..255 a std::uint8_t, so a cast after this check loses nothing.
  std::int64_t integer(const toml::node& node, std::string_view key, std::int64_t minimum, std::int64_t maximum) const {
    // Only an integer node is read as one: converting a float such as 2e55
    // to an integer is undefined.
    const toml::value<std::int64_t>* integerNode = node.as_integer();
    if (integerNode == nullptr) fail(node, "'" + std::string(key) + "' must be an integer");
    const std::int64_t value = integerNode->get();
    if (value < minimum || value > maximum) {
      fail(node, "'" + std::string(key) + "' is " + std::to_string(value) + ", outside " + std::to_string(minimum) + ".." + std::to_string(maximum));
    }
    return value;
  }

  std::string text(const toml::node& node, std::string_view key) const {
    if (!node.is_string()) fail(node, "'" + std::string(key) + "' must be a string");
    return *node.value<std::string>();
  }

  // Index of `node`'s string in `choices`.
  int choice(const toml::node& node, std::string_view key, std::initializer_list<std::string_view> choices) const {
    const std::string value = text(node, key);
    int index = 0;
    std::string list;
    for (std::string_view c : choices) {
      if (value == c) return index;
      // Collects the choices passed over while searching, so the list is complete exactly when
      // none matched. For "VXI" and "GPIB-VXI" it ends as both names in quotes with a comma
      // between; index++ yields 0 only for the first, which takes no comma.
      list += (index++ == 0 ? "\"" : ", \"") + std::string(c) + "\"";
    }
    fail(node, "'" + std::string(key) + "' is \"" + value + "\", expected one of " + list);
  }

  void readInterface(const toml::table& t) {
    checkKeys(t, "interface", {"kind", "number"});
    InterfaceConfig i;
    i.kind = choice(require(t, "interface", "kind"), "kind", {"VXI", "GPIB-VXI"}) == 0 ? InterfaceKind::Vxi : InterfaceKind::GpibVxi;
    if (const toml::node* n = t.get("number")) i.number = static_cast<std::uint16_t>(integer(*n, "number", 0, 65535));
    const std::string name = interfaceName(i.kind, i.number);
    // Kind and number together make the name, so comparing names finds a repeated pair: a second
    // VXI with number 0 fails, while GPIB-VXI with number 0 is another interface.
    if (!interfacesByName_.emplace(name, i).second) fail(t, "interface " + name + " is declared twice");
    config_.interfaces.push_back(i);
  }

  void readModule(const toml::table& t) {
    checkKeys(t, "module",
              {"interface", "la", "slot", "kind", "manufacturer_id", "model_code", "manufacturer", "model", "serial", "firmware", "input_pins", "loopbacks", "accept_time_us",
               "answer_time_us"});
    ModuleKind kind = ModuleKind::Kd2700;
    if (const toml::node* n = t.get("kind")) {
      // The index becomes the enumerator by a cast, so the names must stay in the order of
      // ModuleKind's enumerators. A kind added there needs its name at the same place here.
      kind = static_cast<ModuleKind>(choice(*n, "kind", {"KD2700", "message-based", "register-based"}));
    }
    const auto la = static_cast<std::int16_t>(integer(require(t, "module", "la"), "la", 0, 255));
    const auto slot = static_cast<std::int16_t>(integer(require(t, "module", "slot"), "slot", 0, 12));
    // Begins with a full identity for the kind; the optional keys below overwrite single fields.
    // Passing the serial number of a default ModuleConfig keeps the default serial.
    ModuleConfig m = kind == ModuleKind::Kd2700 ? kd2700(la, slot, ModuleConfig{}.serialNumber) : otherModule(kind, la, slot);

    const toml::node& intf = require(t, "module", "interface");
    const std::string name = text(intf, "interface");
    const auto declared = interfacesByName_.find(name);
    if (declared == interfacesByName_.end()) {
      fail(intf, "interface '" + name + "' is not declared by an [[interface]] table");
    }
    m.interfaceKind = declared->second.kind;
    m.interfaceNumber = declared->second.number;
    // Records the index the module will have once it is pushed at the end of this function: with
    // two modules stored, this one gets 2. That holds because nothing is pushed in between and a
    // failure abandons the whole read. Addresses need to differ only within one interface, so VXI0
    // and VXI1 may both have a module at 55.
    if (!modulesByAddress_.emplace(std::tuple{m.interfaceKind, m.interfaceNumber, la}, config_.modules.size()).second) {
      fail(*t.get("la"), "logical address " + std::to_string(la) + " is used twice on " + name);
    }

    if (const toml::node* n = t.get("manufacturer_id")) {
      m.manufacturerId = static_cast<std::uint16_t>(integer(*n, "manufacturer_id", 0, 0xFFFF));
    }
    if (const toml::node* n = t.get("model_code")) {
      m.modelCode = static_cast<std::uint16_t>(integer(*n, "model_code", 0, 0xFFFF));
    }
    if (const toml::node* n = t.get("manufacturer")) m.manufacturerName = text(*n, "manufacturer");
    if (const toml::node* n = t.get("model")) m.modelName = text(*n, "model");
    if (const toml::node* n = t.get("serial")) m.serialNumber = text(*n, "serial");
    if (const toml::node* n = t.get("firmware")) m.firmwareRevision = text(*n, "firmware");

    if (const toml::node* n = t.get("input_pins")) {
      const toml::array* pins = n->as_array();
      if (pins == nullptr || pins->size() != kPortCount) {
        fail(*n, "'input_pins' must be an array of " + std::to_string(kPortCount) + " integers");
      }
      for (std::size_t p = 0; p < pins->size(); ++p) {
        m.inputPins[p] = static_cast<std::uint8_t>(integer(*pins->get(p), "input_pins", 0, 255));
      }
    }
    if (const toml::node* n = t.get("loopbacks")) {
      const toml::array* wires = n->as_array();
      if (wires == nullptr) fail(*n, "'loopbacks' must be an array of [output port, input port] pairs");
      for (const toml::node& wire : *wires) {
        const toml::array* pair = wire.as_array();
        if (pair == nullptr || pair->size() != 2) {
          fail(wire, "'loopbacks' must be an array of [output port, input port] pairs");
        }
        const int from = static_cast<int>(integer(*pair->get(0), "loopbacks", 0, kPortCount - 1));
        const int to = static_cast<int>(integer(*pair->get(1), "loopbacks", 0, kPortCount - 1));
        if (from == to) fail(wire, "a loopback joins two different ports");
        // An input takes one driver, but an output may feed several inputs. With [0, 1] stored,
        // [2, 1] is refused because port 0 already drives port 1, while [0, 2] is accepted.
        for (const auto& [earlier, input] : m.loopbacks) {
          if (input == to) fail(wire, "port " + std::to_string(to) + " already has a driver: the loopback from port " + std::to_string(earlier));
        }
        m.loopbacks.emplace_back(from, to);
      }
    }
    if (const toml::node* n = t.get("accept_time_us")) m.acceptTimeUs = static_cast<std::uint32_t>(integer(*n, "accept_time_us", 0, kLatencyLimitUs));
    if (const toml::node* n = t.get("answer_time_us")) m.answerTimeUs = static_cast<std::uint32_t>(integer(*n, "answer_time_us", 0, kLatencyLimitUs));
    config_.modules.push_back(std::move(m));
  }

  // One end of a cable: an inline table naming a KD2700's port.
  PortAddress readCableEnd(const toml::table& cable, std::string_view key) const {
    const toml::node& node = require(cable, "cable", key);
    const toml::table* end = node.as_table();
    if (end == nullptr) fail(node, "'" + std::string(key) + "' must be a table { interface = \"VXI0\", la = 55, port = 0 }");
    // The dotted form makes where() word the errors as "'from' of [[cable]]".
    const std::string table = "cable." + std::string(key);
    checkKeys(*end, table, {"interface", "la", "port"});
    const toml::node& intf = require(*end, table, "interface");
    const std::string name = text(intf, "interface");
    const auto declared = interfacesByName_.find(name);
    if (declared == interfacesByName_.end()) fail(intf, "interface '" + name + "' is not declared by an [[interface]] table");
    const toml::node& laNode = require(*end, table, "la");
    const auto la = static_cast<std::int16_t>(integer(laNode, "la", 0, 255));
    // Port 0 only fills the place until the port is read below, after the module is known to exist
    // and to have ports. Errors thus come in the order interface, address, port.
    PortAddress address{declared->second.kind, declared->second.number, la, 0};
    const auto module = modulesByAddress_.find({address.interfaceKind, address.interfaceNumber, la});
    if (module == modulesByAddress_.end()) fail(laNode, "no module has logical address " + std::to_string(la) + " on " + name);
    if (config_.modules[module->second].kind != ModuleKind::Kd2700) fail(laNode, "the module at " + name + "::" + std::to_string(la) + " has no ports");
    address.port = static_cast<int>(integer(require(*end, table, "port"), "port", 0, kPortCount - 1));
    return address;
  }

  void readCable(const toml::table& t) {
    checkKeys(t, "cable", {"from", "to"});
    // A braced list is evaluated from left to right, so problems of 'from' are reported before
    // those of 'to'.
    Cable cable{readCableEnd(t, "from"), readCableEnd(t, "to")};
    const toml::node& to = *t.get("to");
    const std::string input =
        "port " + std::to_string(cable.to.port) + " of " + interfaceName(cable.to.interfaceKind, cable.to.interfaceNumber) + "::" + std::to_string(cable.to.logicalAddress);
    // All three parts of the address count: 55 on VXI0 and 55 on VXI1 are two modules and may be
    // joined.
    if (cable.from.interfaceKind == cable.to.interfaceKind && cable.from.interfaceNumber == cable.to.interfaceNumber && cable.from.logicalAddress == cable.to.logicalAddress) {
      fail(to, "a cable joins two modules; ports of one module are joined by its 'loopbacks'");
    }
    // One driver per input port: a second would fight the first.
    const ModuleConfig& target = config_.modules[modulesByAddress_.at({cable.to.interfaceKind, cable.to.interfaceNumber, cable.to.logicalAddress})];
    for (const auto& [from, into] : target.loopbacks) {
      if (into == cable.to.port) fail(to, input + " already has a driver: the loopback from port " + std::to_string(from));
    }
    if (const auto earlier = cableLines_.find(cable.to); earlier != cableLines_.end()) {
      fail(to, input + " already has a driver: the cable at line " + std::to_string(earlier->second));
    }
    // Only the input end is entered, so one output may feed several cables. The line number is
    // kept for the messages of later cables and stimuli that aim at the same port.
    cableLines_.emplace(cable.to, static_cast<int>(t.source().begin.line));
    config_.cables.push_back(cable);
  }

  // Longest pattern period or step time: about 11.6 days, far past any test.
  static constexpr std::int64_t kLongestPattern = 1'000'000'000'000;

  void readStimulus(const toml::table& t) {
    checkKeys(t, "stimulus", {"interface", "la", "port", "line", "steps", "pulses", "repeat"});
    Stimulus s;
    const toml::node& intf = require(t, "stimulus", "interface");
    const std::string name = text(intf, "interface");
    const auto declared = interfacesByName_.find(name);
    if (declared == interfacesByName_.end()) fail(intf, "interface '" + name + "' is not declared by an [[interface]] table");
    s.interfaceKind = declared->second.kind;
    s.interfaceNumber = declared->second.number;
    const toml::node* la = t.get("la");
    const toml::node* line = t.get("line");
    // True when both keys are there and when both are missing, so past this line exactly one of
    // the two pointers is set, and the branch below needs to test only 'la'.
    if ((la == nullptr) == (line == nullptr)) fail(t, "a [[stimulus]] drives either a port's pins ('la' and 'port') or a TTL line ('line')");
    const char* timesKey = "pulses";
    if (la != nullptr) {
      s.target = Stimulus::Target::Pins;
      s.logicalAddress = static_cast<std::int16_t>(integer(*la, "la", 0, 255));
      // Besides checking the kind, this search guarantees that the address is in
      // modulesByAddress_, which the at() near the end of this function needs.
      const bool kd2700 = std::any_of(config_.modules.begin(), config_.modules.end(), [&](const ModuleConfig& m) {
        return m.interfaceKind == s.interfaceKind && m.interfaceNumber == s.interfaceNumber && m.logicalAddress == s.logicalAddress && m.kind == ModuleKind::Kd2700;
      });
      if (!kd2700) fail(*la, "no KD2700 at logical address " + std::to_string(s.logicalAddress) + " on " + name);
      s.port = static_cast<int>(integer(require(t, "stimulus", "port"), "port", 0, kPortCount - 1));
      if (const toml::node* pulses = t.get("pulses")) fail(*pulses, "'pulses' is for a TTL line; a port's pins take 'steps'");
      timesKey = "steps";
    } else {
      s.target = Stimulus::Target::TtlLine;
      s.line = static_cast<int>(integer(*line, "line", 0, 7));
      if (const toml::node* port = t.get("port")) fail(*port, "'port' goes with 'la': a TTL line has no port");
      if (const toml::node* steps = t.get("steps")) fail(*steps, "'steps' is for a port's pins; a TTL line takes 'pulses'");
    }
    const toml::node& times = require(t, "stimulus", timesKey);
    const toml::array* array = times.as_array();
    const std::string shape = s.target == Stimulus::Target::Pins ? "an array of [time, value] pairs" : "an array of times";
    // An empty array is refused here because the check of 'repeat' below reads the last step.
    if (array == nullptr || array->empty()) fail(times, "'" + std::string(timesKey) + "' must be " + shape + ", at least one");
    for (const toml::node& element : *array) {
      Stimulus::Step step;
      if (s.target == Stimulus::Target::Pins) {
        const toml::array* pair = element.as_array();
        if (pair == nullptr || pair->size() != 2) fail(element, "'steps' must be " + shape);
        step.at = static_cast<std::uint64_t>(integer(*pair->get(0), "steps", 0, kLongestPattern));
        step.value = static_cast<std::uint8_t>(integer(*pair->get(1), "steps", 0, 255));
      } else {
        // A pulse has only a time; the step's value keeps its default.
        step.at = static_cast<std::uint64_t>(integer(element, "pulses", 0, kLongestPattern));
      }
      // Times must rise strictly: after 0 and 10, another 10 is refused. The last step is
      // therefore also the latest, which the check of 'repeat' relies on.
      if (!s.steps.empty() && step.at <= s.steps.back().at) {
        fail(element, "the times of '" + std::string(timesKey) + "' must increase: " + std::to_string(step.at) + " comes after " + std::to_string(s.steps.back().at));
      }
      s.steps.push_back(step);
    }
    if (const toml::node* repeat = t.get("repeat")) {
      s.repeat = static_cast<std::uint64_t>(integer(*repeat, "repeat", 1, kLongestPattern));
      // Time 0 of the next period lies 'repeat' after time 0 of this one. With a last step at 900,
      // a repeat of 900 would put the new period's start on top of that step, so 901 is the
      // smallest value accepted.
      if (s.repeat <= s.steps.back().at) {
        fail(*repeat, "'repeat' is " + std::to_string(s.repeat) + " us, not after the pattern's last time " + std::to_string(s.steps.back().at));
      }
    }
    if (s.target == Stimulus::Target::Pins) {
      // The pins of a port a cable or loopback drives take no second driver.
      const PortAddress port{s.interfaceKind, s.interfaceNumber, s.logicalAddress, s.port};
      const std::string where = "port " + std::to_string(s.port) + " of " + name + "::" + std::to_string(s.logicalAddress);
      // cableLines_ holds input ends only, so this refuses a port that a cable drives but not one
      // that a cable leads away from.
      if (const auto cable = cableLines_.find(port); cable != cableLines_.end()) fail(t, where + " already has a driver: the cable at line " + std::to_string(cable->second));
      const ModuleConfig& target = config_.modules[modulesByAddress_.at({s.interfaceKind, s.interfaceNumber, s.logicalAddress})];
      for (const auto& [from, into] : target.loopbacks) {
        if (into == s.port) fail(t, where + " already has a driver: the loopback from port " + std::to_string(from));
      }
    }
    config_.stimuli.push_back(std::move(s));
  }

  std::string file_;
  ChassisConfig config_;
  // Lookups that keep a load linear in the number of modules and cables.
  std::unordered_map<std::string, InterfaceConfig> interfacesByName_;
  // The indices stay valid because modules are only ever appended while the file is read.
  std::map<std::tuple<InterfaceKind, std::uint16_t, std::int16_t>, std::size_t> modulesByAddress_;  // -> index in config_.modules
  // Orders by all four fields, so two addresses are the same key only when interface, module and
  // port all agree.
  struct PortOrder {
    bool operator()(const PortAddress& a, const PortAddress& b) const {
      return std::tie(a.interfaceKind, a.interfaceNumber, a.logicalAddress, a.port) < std::tie(b.interfaceKind, b.interfaceNumber, b.logicalAddress, b.port);
    }
  };
  std::map<PortAddress, int, PortOrder> cableLines_;  // input port -> line of the cable driving it
};

// Deepest nesting a chassis file may ask for: the dotted parts of a table
// header or key, plus one for an array of tables, plus one for every inline
// table part and array a value opens. The TOML parser recurses once per level
// as it builds and frees the tables, so a key of 50,000 parts overflows the
// stack (5,000 with a 1 MiB stack); a chassis needs three levels
// ([[module]], loopbacks, a pair). The same number bounds the parser's own
// nesting of inline values.
constexpr int kNestingLimit = 256;

// Follows the keys, headers and values of a TOML text just far enough to
// measure their nesting, without building anything, and refuses the first
// line that goes deeper than kNestingLimit. Whatever it cannot follow it
// leaves to the parser, which reports it: it skips to the next line.
class NestingCheck {
 public:
  // Keeps a view and a reference, not copies: both strings must outlive the check.
  NestingCheck(std::string_view text, const std::string& file) : text_(text), file_(file) {}

  // One pass takes one header or one key with its value, which may span lines, and then drops what
  // is left of the line. For loopbacks = [[0, 1]] under [[module]], the header counts 2, the key
  // makes 3, the outer array 4 and the pair 5.
  void run() {
    for (skipBlank(true); pos_ < text_.size(); skipBlank(true)) {
      if (peek() == '[') {
        header();
      } else {
        keyValue(headerDepth_);
      }
      skipRestOfLine();
    }
  }

 private:
  static bool isBare(char c) {
    // std::isalnum is undefined for a negative char, hence the cast. Bytes from 0x80 up count as
    // part of a key, so that a key with non-ASCII letters is still measured.
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || c == '_' || c == '-' || u >= 0x80;
  }
  // Gives '\0' past the end, so looking ahead needs no bounds check of its own.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  // Counts lines. A character that may be a line feed must be passed through here, or the line in
  // an error would be too low; a bare ++pos_ is for characters known to be something else. Needs
  // pos_ to be inside the text.
  void advance() {
    if (text_[pos_++] == '\n') ++line_;
  }
  void refuseAt(int depth) const {
    // Depth 256 passes and 257 is refused.
    if (depth > kNestingLimit) {
      throw ChassisFileError(file_, line_, "keys, table headers and values nested more than " + std::to_string(kNestingLimit) + " levels deep");
    }
  }

  // Spaces and tabs; with lineEnds also line feeds and comments.
  void skipBlank(bool lineEnds) {
    while (pos_ < text_.size()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (lineEnds && c == '\n') {
        advance();
      } else if (lineEnds && c == '#') {
        while (pos_ < text_.size() && peek() != '\n') ++pos_;
      } else {
        break;
      }
    }
  }
  void skipRestOfLine() {
    while (pos_ < text_.size() && peek() != '\n') ++pos_;
  }

  // A basic or literal string, single- or multi-line, from its first quote.
  void skipString() {
    const char quote = peek();
    // An empty string has two quotes but not a third, so it counts as single-line: one quote is
    // skipped here and the next one closes it.
    const bool multiLine = peek(1) == quote && peek(2) == quote;
    pos_ += multiLine ? 3 : 1;
    while (pos_ < text_.size()) {
      const char c = peek();
      // Only basic strings have escapes; in a literal string a backslash is plain content, and
      // skipping the character after it could miss the closing quote. The escaped character goes
      // through advance() because it may be a line feed.
      if (c == '\\' && quote == '"' && pos_ + 1 < text_.size()) {
        ++pos_;
        advance();
      } else if (c == quote && (!multiLine || (peek(1) == quote && peek(2) == quote))) {
        pos_ += multiLine ? 3 : 1;
        while (multiLine && peek() == quote) ++pos_;  // up to two quotes of the content may follow
        return;
      } else if (c == '\n' && !multiLine) {
        return;  // unterminated: the parser says so
      } else {
        advance();
      }
    }
  }

  // Dotted key parts at the position, counted onto depth; 0 when none is there.
  int key(int depth) {
    int parts = 0;
    for (;;) {
      skipBlank(false);
      if (peek() == '"' || peek() == '\'') {
        skipString();
      } else if (isBare(peek())) {
        while (isBare(peek())) ++pos_;
      } else {
        return parts;
      }
      // Checked part by part, so an overlong key is refused at its first part too deep, not after
      // all of it is scanned.
      refuseAt(depth + ++parts);
      skipBlank(false);
      if (peek() != '.') return parts;
      ++pos_;
    }
  }

  void header() {
    ++pos_;
    const bool arrayOfTables = peek() == '[';
    if (arrayOfTables) ++pos_;
    const int base = arrayOfTables ? 1 : 0;
    // Replaces the depth of the header before, since a header's path starts from the root: [a.b]
    // gives 2, [[a.b]] gives 3.
    headerDepth_ = base + key(base);
  }

  void keyValue(int depth) {
    const int parts = key(depth);
    skipBlank(false);
    if (parts == 0 || peek() != '=') return;
    ++pos_;
    skipBlank(false);
    value(depth + parts);
  }

  void value(int depth) {
    const char c = peek();
    if (c == '"' || c == '\'') {
      skipString();
    } else if (c == '[' || c == '{') {
      // Must come before the call of elements(): value(), elements() and keyValue() call one
      // another, and this test is what bounds their own recursion on a text of nothing but
      // brackets.
      refuseAt(depth + 1);
      ++pos_;
      elements(depth + 1, c == '[' ? ']' : '}');
    } else {
      while (pos_ < text_.size() && std::strchr(",]}#\n", peek()) == nullptr) ++pos_;
    }
  }

  // The elements of an array, or the keys and values of an inline table,
  // up to the closing bracket.
  void elements(int depth, char close) {
    for (;;) {
      skipBlank(true);
      if (pos_ >= text_.size()) return;
      if (peek() == close) {
        ++pos_;
        return;
      }
      // A pass that consumed nothing and finds no comma ends the loop, so malformed text cannot
      // hold it here for ever.
      const std::size_t before = pos_;
      if (close == ']') {
        value(depth);
      } else {
        keyValue(depth);
      }
      skipBlank(true);
      if (peek() == ',') {
        ++pos_;
      } else if (pos_ == before || peek() != close) {
        return;
      }
    }
  }

  std::string_view text_;
  const std::string& file_;
  std::size_t pos_ = 0;
  int line_ = 1;
  // Depth of the latest header, 0 for keys above the first one.
  int headerDepth_ = 0;
};

// Reads the whole of a chassis file. Only a regular file of at most
// kChassisFileSizeLimit bytes is read: a directory, a device or a FIFO is
// refused before it is opened (opening a FIFO would wait for a writer, a
// device may never end), and a file that grows past the limit while it is
// read is refused too.
std::string readChassisFile(const std::string& path) {
  const auto refuse = [&path](const std::string& problem) { throw ChassisFileError(path, 0, problem); };
  const auto checkKind = [&](const struct stat& info) {
    if (S_ISDIR(info.st_mode)) refuse("is a directory, not a chassis file");
    if (!S_ISREG(info.st_mode)) refuse("is not a regular file (a device, FIFO or socket), not a chassis file");
    if (info.st_size > static_cast<off_t>(kChassisFileSizeLimit)) {
      refuse("is larger than " + std::to_string(kChassisFileSizeLimit / (1024 * 1024)) + " MiB, the limit of a chassis file");
    }
  };
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) refuse("cannot open the file");
  checkKind(info);
  // O_NONBLOCK: should the name have become a FIFO since, opening it must not wait.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) refuse("cannot open the file");
  // refuse() throws, so the descriptor is closed by a destructor to cover every way out.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  // Repeats the check on the file actually opened, since the name may have come to mean another
  // one after stat(). It also refreshes info, whose size is used for the reservation below.
  if (fstat(fd, &info) != 0) refuse("cannot open the file");
  checkKind(info);

  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      refuse(std::string("cannot read the file: ") + std::strerror(errno));
    }
    content.append(buffer, static_cast<std::size_t>(got));
    // Tested after each block, so the content goes past the limit by at most one buffer of 64 KiB
    // before the file is refused. A file of exactly the limit is accepted.
    if (content.size() > kChassisFileSizeLimit) {
      refuse("is larger than " + std::to_string(kChassisFileSizeLimit / (1024 * 1024)) + " MiB, the limit of a chassis file");
    }
  }
  return content;
}

}  // namespace

ChassisFileError::ChassisFileError(std::string file, int line, const std::string& problem)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + problem), file_(std::move(file)), line_(line) {}

// Built directly, without the reader's checks: whoever adds a module here must keep the logical
// addresses, now 0, 55, 10 and 24, distinct.
ChassisConfig defaultChassis() {
  ChassisConfig c;
  c.interfaces.push_back({InterfaceKind::Vxi, 0});
  ModuleConfig controller = otherModule(ModuleKind::MessageBased, 0, 0);
  controller.modelCode = 0x0001;
  controller.modelName = "HT-100 Slot-0 Controller";
  controller.serialNumber = "HT-0001";
  c.modules.push_back(controller);
  c.modules.push_back(kd2700(55, 6, "KD27-000055"));
  c.modules.push_back(kd2700(10, 5, "KD27-000010"));
  c.modules.push_back(otherModule(ModuleKind::MessageBased, 24, 3));
  return c;
}

ChassisConfig parseChassisText(const std::string& text, const std::string& fileNameForErrors) {
  // Has to run before toml::parse, whose recursion it protects from running out of stack.
  NestingCheck(text, fileNameForErrors).run();
  toml::table root;
  try {
    root = toml::parse(text, fileNameForErrors);
  } catch (const toml::parse_error& e) {
    // Gives syntax errors the same type as the reader's, so callers catch one exception for any
    // bad chassis file.
    throw ChassisFileError(fileNameForErrors, static_cast<int>(e.source().begin.line), std::string(e.description()));
  }
  // The reader works on pointers into root, which lives until it has returned.
  return ChassisReader(fileNameForErrors).read(root);
}

ChassisConfig loadChassisFile(const std::string& path) { return parseChassisText(readChassisFile(path), path); }

// Address 55 on VXI0 gives "VXI0::55::INSTR".
std::string resourceName(const ModuleConfig& module) {
  return interfaceName(module.interfaceKind, module.interfaceNumber) + "::" + std::to_string(module.logicalAddress) + "::INSTR";
}

}  // namespace kdsim
