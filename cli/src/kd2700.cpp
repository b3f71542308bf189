// kd2700 - command-line access to KD2700 modules through the Morvek_32
// driver: every action is one or a few of the driver's functions, and every
// check and status stays the driver's.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Morvek.h"
#include "driver.h"
#include "output.h"
#include "status_bits.h"
#include "watch.h"

namespace kd2700 {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char *kExitCodes =
    "Exit codes: 0 success; 1 driver error (its message and status in hex); 2 usage error; "
    "3 no KD2700 (none in the chassis, or none at the resource named); 4 self-test failed; "
    "5 the output could not be written.\n";

// ---- values on the command line ----

template <typename Code>
struct Keywords {
  std::vector<std::pair<std::string, Code>> words;
  Code parse(const std::string &text, const char *what) const {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto &[word, code] : words) {
      if (word == lower) return code;
    }
    std::string allowed;
    for (const auto &entry : words) allowed += (allowed.empty() ? "" : ", ") + entry.first;
    throw UsageError(std::string("bad ") + what + " '" + text + "' (one of: " + allowed + ")");
  }
  std::string name(int code) const {
    for (const auto &[word, value] : words) {
      if (value == code) return word;
    }
    return std::to_string(code);
  }
};

const Keywords<ViBoolean> kDirections{{{"input", MORVEK_INPUT}, {"output", MORVEK_OUTPUT}}};
const Keywords<ViBoolean> kOnOff{{{"off", MORVEK_OFF}, {"on", MORVEK_ON}}};
const Keywords<ViInt16> kClockSources{{{"imm", MORVEK_CLOCK_IMM}, {"ttlt", MORVEK_CLOCK_TTLT}, {"glob", MORVEK_CLOCK_GLOB}, {"none", MORVEK_CLOCK_NONE}}};
const Keywords<ViBoolean> kPolarities{{{"norm", MORVEK_POLARITY_NORM}, {"inv", MORVEK_POLARITY_INV}}};
const Keywords<ViInt16> kTrigoutSources{
    {{"ext0", 0}, {"ext1", 1}, {"ext2", 2}, {"ext3", 3}, {"ext4", 4}, {"ext5", 5}, {"imm", MORVEK_TRIGOUT_IMM}, {"none", MORVEK_TRIGOUT_NONE}}};

// A number as decimal, 0x hex or 0b binary, within a range.
long parseNumber(const std::string &text, long low, long high, const char *what) {
  std::size_t used = 0;
  long value = 0;
  try {
    if (text.rfind("0b", 0) == 0 || text.rfind("0B", 0) == 0) {
      value = std::stol(text.substr(2), &used, 2);
      used += 2;
    } else {
      value = std::stol(text, &used, 0);
    }
  } catch (const std::exception &) {
    used = 0;
  }
  if (used == 0 || used != text.size()) throw UsageError(std::string("bad ") + what + " '" + text + "'");
  if (value < low || value > high) {
    throw UsageError(std::string(what) + " " + text + " is outside " + std::to_string(low) + ".." + std::to_string(high));
  }
  return value;
}

std::string hexByte(long value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02lX", value & 0xFF);
  return text;
}

std::string bits(long value) {
  std::string text;
  for (int bit = 7; bit >= 0; --bit) text += (value >> bit) & 1 ? '1' : '0';
  return text;
}

std::string joined(const std::vector<std::string> &items) {
  if (items.empty()) return "none";
  std::string text;
  for (const std::string &item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// ---- module reads shared by several commands ----

struct PortState {
  ViBoolean direction = 0, clockEnable = 0, clockPolarity = 0;
  ViInt16 clockSource = -1, data = 0;
};

PortState readPort(const Session &session, int port) {
  PortState state;
  const ViSession vi = session.vi();
  check(morvek_getPortParameters(vi, static_cast<ViInt16>(port), &state.direction, &state.clockEnable, &state.clockSource, &state.clockPolarity), "morvek_getPortParameters", vi);
  check(morvek_readInstrument(vi, static_cast<ViInt16>(port), &state.data), "morvek_readInstrument", vi);
  return state;
}

bool hasClockPolarity(const PortState &state) { return state.clockSource == MORVEK_CLOCK_TTLT || state.clockSource == MORVEK_CLOCK_GLOB; }

Json portJson(int port, const PortState &state) {
  Json json{{"port", port},
            {"direction", kDirections.name(state.direction)},
            {"clock", state.clockEnable != 0},
            {"clock_source", kClockSources.name(state.clockSource)},
            {"clock_polarity", hasClockPolarity(state) ? Json(kPolarities.name(state.clockPolarity)) : Json(nullptr)},
            {"value", state.data}};
  return json;
}

std::string portLine(int port, const PortState &state) {
  std::ostringstream line;
  line << "port " << port << "  " << (state.direction ? "output" : "input ") << "  " << bits(state.data) << "  " << hexByte(state.data) << "  clock "
       << (state.clockEnable ? "on " : "off") << " " << kClockSources.name(state.clockSource);
  if (hasClockPolarity(state)) line << " " << kPolarities.name(state.clockPolarity);
  return line.str();
}

long readRegister(const Session &session, ViInt16 which) {
  ViInt32 value = 0;
  check(morvek_queryDeviceStatusReg(session.vi(), which, &value), "morvek_queryDeviceStatusReg", session.vi());
  return value;
}

std::string response(ViSession vi, const std::string &text) {
  ViChar answer[MORVEK_RESPONSE_BUFFER_SIZE] = {};
  check(morvek_directIO(vi, const_cast<ViChar *>(text.c_str()), answer), "morvek_directIO", vi);
  return answer;
}

// ---- the command line ----

struct Options {
  bool json = false;
  std::vector<std::string> args;  // [RES] and the command's own positionals
  std::optional<std::string> write, config, clock, clockSource, clockPolarity;
  std::optional<std::string> triggerIn, triggerOut, outSource, outPolarity, edge;
  bool fire = false;
  std::optional<std::string> masks;
  bool clear = false;
  double interval = 0.5;
  long count = 0;
  std::string logFile;
  std::vector<std::string> nested;
  std::optional<std::string> server;
};

// Splits the positionals into the optional resource and the command's own.
std::pair<std::optional<std::string>, std::vector<std::string>> resourceAnd(const std::vector<std::string> &args, std::size_t own) {
  if (args.size() == own) return {std::nullopt, args};
  if (args.size() == own + 1) return {args.front(), {args.begin() + 1, args.end()}};
  throw UsageError("expected " + (own ? std::to_string(own) + " argument(s) after " : std::string()) + "an optional RES");
}

void print(const Options &options, const Json &json, const std::string &text) {
  if (options.json) {
    writeOutput(json.dump() + "\n");
  } else if (!text.empty()) {
    writeOutput(text + (text.back() == '\n' ? "" : "\n"));
  }
}

int list(const Options &options) {
  resourceAnd(options.args, 0);
  if (!options.args.empty()) throw UsageError("list takes no resource");
  const Scan scan = scanChassis();
  Json modules = Json::array();
  std::ostringstream text;
  for (const Module &module : scan.modules) {
    modules.push_back({{"resource", module.resource}, {"logical_address", module.logicalAddress}, {"slot", module.slot}, {"interface", module.interfaceNumber}});
    text << module.resource << "  LA " << module.logicalAddress << "  slot " << module.slot << "\n";
  }
  print(options, {{"interface_type", scan.gpibVxi ? "GPIB-VXI" : "VXI"}, {"modules", modules}}, text.str());
  return scan.modules.empty() ? kExitNoModule : kExitSuccess;
}

int idn(const Options &options) {
  auto [resource, rest] = resourceAnd(options.args, 0);
  Session session(chooseResource(resource));
  const std::string answer = response(session.vi(), "*IDN?");
  Json json{{"resource", session.resource()}, {"idn", answer}};
  std::vector<std::string> fields;
  std::stringstream split(answer);
  for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
  const char *names[] = {"manufacturer", "model", "serial", "firmware"};
  for (std::size_t i = 0; i < fields.size() && i < 4; ++i) json[names[i]] = fields[i];
  print(options, json, answer);
  return kExitSuccess;
}

int query(const Options &options, bool expectAnswer) {
  auto [resource, rest] = resourceAnd(options.args, 1);
  const std::string &text = rest.front();
  if (expectAnswer && text.find('?') == std::string::npos) {
    throw UsageError("'" + text + "' is not a query (no '?'); use send");
  }
  Session session(chooseResource(resource));
  const std::string answer = response(session.vi(), text);
  Json json{{"resource", session.resource()}, {"command", text}};
  if (expectAnswer) json["response"] = answer;
  print(options, json, expectAnswer ? answer : std::string());
  return kExitSuccess;
}

int port(const Options &options) {
  auto [resource, rest] = resourceAnd(options.args, 1);
  const auto number = static_cast<ViInt16>(parseNumber(rest.front(), -32768, 32767, "port"));
  // Validate every value before anything reaches the module.
  std::optional<ViInt16> data;
  if (options.write) data = static_cast<ViInt16>(parseNumber(*options.write, 0, 255, "value"));
  std::optional<ViBoolean> direction;
  if (options.config)
    direction = kDirections.parse(*options.config, "direction");
  else if (options.clock || options.clockSource || options.clockPolarity)
    throw UsageError("--clock, --clock-source and --clock-polarity go with --config");
  const ViBoolean clock = options.clock ? kOnOff.parse(*options.clock, "clock") : MORVEK_OFF;
  const ViInt16 source = options.clockSource ? kClockSources.parse(*options.clockSource, "clock source") : MORVEK_CLOCK_IMM;
  const ViBoolean polarity = options.clockPolarity ? kPolarities.parse(*options.clockPolarity, "clock polarity") : MORVEK_POLARITY_NORM;

  Session session(chooseResource(resource));
  const ViSession vi = session.vi();
  if (direction) {
    check(morvek_configPort(vi, number, *direction, clock, source, polarity), "morvek_configPort", vi);
  }
  if (data) check(morvek_sourceData(vi, number, *data), "morvek_sourceData", vi);
  const PortState state = readPort(session, number);
  Json json = portJson(number, state);
  json["resource"] = session.resource();
  print(options, json, portLine(number, state));
  return kExitSuccess;
}

int trigger(const Options &options) {
  auto [resource, rest] = resourceAnd(options.args, 0);
  auto lineOrOff = [](const std::optional<std::string> &text, const char *what) -> std::optional<ViInt16> {
    if (!text || *text == "off" || *text == "OFF") return std::nullopt;
    return static_cast<ViInt16>(parseNumber(*text, 0, 7, what));
  };
  const std::optional<ViInt16> inLine = lineOrOff(options.triggerIn, "TRIGIN line");
  const std::optional<ViInt16> outLine = lineOrOff(options.triggerOut, "TRIGOUT line");
  const ViInt16 outSource = options.outSource ? kTrigoutSources.parse(*options.outSource, "TRIGOUT source") : MORVEK_TRIGOUT_IMM;
  const ViBoolean outPolarity = options.outPolarity ? kPolarities.parse(*options.outPolarity, "TRIGOUT polarity") : MORVEK_POLARITY_NORM;
  std::optional<ViBoolean> edge;
  if (options.edge) edge = kPolarities.parse(*options.edge, "edge");

  Session session(chooseResource(resource));
  const ViSession vi = session.vi();
  if (options.triggerIn) {
    check(morvek_configTRIGIN(vi, inLine ? MORVEK_ON : MORVEK_OFF, inLine.value_or(0)), "morvek_configTRIGIN", vi);
  }
  if (options.triggerOut) {
    check(morvek_configTRIGOUT(vi, outLine ? MORVEK_ON : MORVEK_OFF, outPolarity, outLine.value_or(0), outSource), "morvek_configTRIGOUT", vi);
  }
  if (edge) check(morvek_triggerEdge(vi, *edge), "morvek_triggerEdge", vi);
  if (options.fire) check(morvek_triggerSeqImmediate(vi), "morvek_triggerSeqImmediate", vi);

  ViBoolean inState = 0, outState = 0, polarity = 0;
  ViInt16 inLineNow = 0, outLineNow = 0, source = -1;
  check(morvek_getTRIGINStatus(vi, &inState, &inLineNow), "morvek_getTRIGINStatus", vi);
  check(morvek_getTRIGOUTStatus(vi, &outState, &polarity, &outLineNow, &source), "morvek_getTRIGOUTStatus", vi);
  const bool outHasPolarity = outState == 1 && source >= 0 && source <= 5;
  Json json{{"resource", session.resource()},
            {"trigin", {{"state", inState == 1}, {"line", inState == 1 ? Json(inLineNow) : Json(nullptr)}}},
            {"trigout",
             {{"state", outState == 1},
              {"line", outState == 1 ? Json(outLineNow) : Json(nullptr)},
              {"source", outState == 1 ? Json(kTrigoutSources.name(source)) : Json(nullptr)},
              {"polarity", outHasPolarity ? Json(kPolarities.name(polarity)) : Json(nullptr)}}}};
  std::ostringstream text;
  text << "TRIGIN  " << (inState == 1 ? "on, line " + std::to_string(inLineNow) : std::string("off")) << "\nTRIGOUT ";
  if (outState == 1) {
    text << "on, line " << outLineNow << ", source " << kTrigoutSources.name(source);
    if (outHasPolarity) text << ", polarity " << kPolarities.name(polarity);
  } else {
    text << "off";
  }
  print(options, json, text.str());
  return kExitSuccess;
}

int status(const Options &options) {
  auto [resource, rest] = resourceAnd(options.args, 0);
  std::optional<std::array<ViInt16, 3>> masks;
  if (options.masks) {
    std::array<ViInt16, 3> values{};
    std::stringstream split(*options.masks);
    std::string field;
    for (std::size_t i = 0; i < 3; ++i) {
      if (!std::getline(split, field, ',')) throw UsageError("--masks takes SRE,ESE,OPER");
      values[i] = static_cast<ViInt16>(parseNumber(field, 0, 255, "mask"));
    }
    if (std::getline(split, field, ',')) throw UsageError("--masks takes SRE,ESE,OPER");
    masks = values;
  }
  Session session(chooseResource(resource));
  const ViSession vi = session.vi();
  if (options.clear) check(morvek_clearStatusReg(vi), "morvek_clearStatusReg", vi);
  if (masks) {
    check(morvek_setStatusMask(vi, (*masks)[0], (*masks)[1], (*masks)[2]), "morvek_setStatusMask", vi);
  }
  const long stb = readRegister(session, MORVEK_REG_STB);
  const long esr = readRegister(session, MORVEK_REG_ESR);
  const long sre = readRegister(session, MORVEK_REG_SRE);
  const long ese = readRegister(session, MORVEK_REG_ESE);
  const long operEnable = readRegister(session, MORVEK_REG_OPER_ENAB);
  const long operCondition = readRegister(session, MORVEK_REG_OPER_COND);
  Json json{{"resource", session.resource()},
            {"status_byte", {{"value", stb}, {"bits", setBits(stb, kStatusByteBits)}}},
            {"event_status", {{"value", esr}, {"bits", setBits(esr, kEventBits)}}},
            {"masks", {{"service_request", sre}, {"event_status", ese}, {"operation", operEnable}}},
            {"operation_condition", operCondition}};
  std::ostringstream text;
  text << "status byte        " << hexByte(stb) << "  " << joined(setBits(stb, kStatusByteBits)) << "\n"
       << "event status       " << hexByte(esr) << "  " << joined(setBits(esr, kEventBits)) << "\n"
       << "service request enable " << hexByte(sre) << "  event status enable " << hexByte(ese) << "  operation enable " << hexByte(operEnable) << "\n"
       << "operation condition " << hexByte(operCondition);
  print(options, json, text.str());
  return kExitSuccess;
}

int errors(const Options &options) {
  auto [resource, rest] = resourceAnd(options.args, 0);
  Session session(chooseResource(resource));
  Json entries = Json::array();
  std::ostringstream text;
  // A module that never empties its queue must not keep this going for ever.
  for (int i = 0; i < 100; ++i) {
    ViInt32 code = 0;
    ViChar message[MORVEK_RESPONSE_BUFFER_SIZE] = {};
    check(morvek_error_query(session.vi(), &code, message), "morvek_error_query", session.vi());
    if (code == 0) break;
    const std::string description = errorDescription(message);
    entries.push_back({{"code", code}, {"message", description}});
    text << code << ",\"" << description << "\"\n";
  }
  print(options, {{"resource", session.resource()}, {"errors", entries}}, entries.empty() ? "no errors" : text.str());
  return kExitSuccess;
}

int selftest(const Options &options) {
  auto [resource, rest] = resourceAnd(options.args, 0);
  Session session(chooseResource(resource));
  ViInt16 result = 0;
  ViChar message[MORVEK_RESPONSE_BUFFER_SIZE] = {};
  check(morvek_self_test(session.vi(), &result, message), "morvek_self_test", session.vi());
  print(options, {{"resource", session.resource()}, {"result", result}, {"message", message}}, std::string(message) + (result ? " (code " + std::to_string(result) + ")" : ""));
  return result == 0 ? kExitSuccess : kExitSelfTestFailed;
}

int watchPorts(const Options &options) {
  auto [resource, rest] = resourceAnd(options.args, 0);
  if (!(options.interval >= 0.01 && options.interval <= 3600)) {
    throw UsageError("--interval is 0.01 to 3600 seconds");
  }
  Session session(chooseResource(resource));
  long refresh = 0;
  auto render = [&]() -> std::string {
    ++refresh;
    std::array<PortState, 6> ports;
    for (int p = 0; p < 6; ++p) ports[p] = readPort(session, p);
    const long stb = readRegister(session, MORVEK_REG_STB);
    if (options.json) {
      Json json{{"resource", session.resource()}, {"refresh", refresh}, {"ports", Json::array()}};
      for (int p = 0; p < 6; ++p) json["ports"].push_back(portJson(p, ports[p]));
      json["status_byte"] = {{"value", stb}, {"bits", setBits(stb, kStatusByteBits)}};
      return json.dump();
    }
    std::ostringstream screen;
    char interval[32];
    std::snprintf(interval, sizeof interval, "%.2f", options.interval);
    screen << "KD2700 " << session.resource() << "   every " << interval << " s   q or Ctrl-C quits\n\n";
    for (int p = 0; p < 6; ++p) screen << portLine(p, ports[p]) << "\n";
    screen << "\nstatus byte " << hexByte(stb) << "  " << joined(setBits(stb, kStatusByteBits)) << "\nrefresh " << refresh << "\n";
    return screen.str();
  };
  if (!watch({options.interval, options.count, options.json}, render)) {
    throw UsageError("watch needs a terminal (or --json)");
  }
  return kExitSuccess;
}

int run(int argc, const char *const *argv);

int logCommand(const Options &options) {
  if (options.nested.empty()) throw UsageError("log FILE -- COMMAND...: no command");
  if (options.nested.front() == "log") throw UsageError("log cannot run log");
  check(morvek_enableDisableSCPILog(VI_FALSE, const_cast<ViChar *>(options.logFile.c_str())), "morvek_enableDisableSCPILog");
  std::vector<const char *> argv{"kd2700"};
  if (options.json) argv.push_back("--json");
  for (const std::string &arg : options.nested) argv.push_back(arg.c_str());
  const int code = run(static_cast<int>(argv.size()), argv.data());
  morvek_enableDisableSCPILog(VI_TRUE, nullptr);
  return code;
}

int reportError(const Options &options, int code, const std::string &kind, const std::string &text, const DriverError *driver) {
  if (options.json) {
    Json error{{"kind", kind}, {"message", text}};
    if (driver) {
      error["function"] = driver->function;
      error["status"] = driver->status;
      error["status_hex"] = statusHex(driver->status);
      error["driver_message"] = driver->message;
      if (driver->queueEntry) {
        error["module_error"] = {{"code", driver->queueEntry->first}, {"message", driver->queueEntry->second}};
      }
    }
    // The error goes to standard error as well, whether this reaches its reader or not.
    tryWriteOutput(Json{{"error", error}}.dump() + "\n");
  }
  std::cerr << "kd2700: " << text;
  if (driver && driver->queueEntry) {
    std::cerr << "; module reports " << driver->queueEntry->first << ",\"" << driver->queueEntry->second << "\"";
  }
  std::cerr << "\n";
  return code;
}

int run(int argc, const char *const *argv) {
  CLI::App app{
      "kd2700: KD2700 digital I/O modules through the Morvek_32 driver.\n"
      "RES is a VISA resource name such as VXI0::55::INSTR; it may be left out when the\n"
      "chassis holds exactly one KD2700.",
      "kd2700"};
  app.footer(kExitCodes);
  app.require_subcommand(1);
  Options options;
  app.add_flag("--json", options.json, "Print one JSON object (errors too) instead of text");
  app.add_option("--server", options.server, "Reach the chassis a kdsim-server serves at HOST[:PORT] (the simulated VISA's KDSIM_SERVER)");

  auto positional = [&](CLI::App *command, const char *what) { command->add_option("args", options.args, what)->expected(0, 3); };
  CLI::App *listCommand = app.add_subcommand("list", "List the KD2700 modules in the chassis");
  CLI::App *idnCommand = app.add_subcommand("idn", "Show the module's identification (*IDN?)");
  positional(idnCommand, "[RES]");
  CLI::App *queryCommand = app.add_subcommand("query", "Send a query (text with '?') and print the answer");
  positional(queryCommand, "[RES] TEXT");
  CLI::App *sendCommand = app.add_subcommand("send", "Send a command; the driver checks the module's error state");
  positional(sendCommand, "[RES] TEXT");
  CLI::App *portCommand = app.add_subcommand("port", "Show a port (0..5); optionally configure it first, then write a byte to it");
  positional(portCommand, "[RES] N");
  portCommand->add_option("--write", options.write, "Byte to write (0..255; 0x.., 0b.. or decimal)");
  portCommand->add_option("--config", options.config, "Set the direction: input or output");
  portCommand->add_option("--clock", options.clock, "With --config: clock on or off (default off)");
  portCommand->add_option("--clock-source", options.clockSource, "With --config: imm, ttlt, glob or none (default imm)");
  portCommand->add_option("--clock-polarity", options.clockPolarity, "With --config: norm or inv, for ttlt and glob (default norm)");
  CLI::App *triggerCommand = app.add_subcommand("trigger", "Show TRIGIN and TRIGOUT; optionally set them first");
  positional(triggerCommand, "[RES]");
  triggerCommand->add_option("--in", options.triggerIn, "TRIGIN on TTL trigger line 0..7, or off");
  triggerCommand->add_option("--out", options.triggerOut, "TRIGOUT on TTL trigger line 0..7, or off");
  triggerCommand->add_option("--out-source", options.outSource, "TRIGOUT source: ext0..ext5, imm or none (default imm)");
  triggerCommand->add_option("--out-polarity", options.outPolarity, "TRIGOUT polarity for the ext sources: norm or inv (default norm)");
  triggerCommand->add_option("--edge", options.edge, "Set only the TRIGOUT polarity: norm or inv");
  triggerCommand->add_flag("--fire", options.fire, "Send an immediate trigger (TRIG:SEQ:IMM)");
  CLI::App *statusCommand = app.add_subcommand("status", "Show the status byte, the event status register, the masks and their bit names");
  positional(statusCommand, "[RES]");
  statusCommand->add_option("--masks", options.masks, "Set the masks first: SRE,ESE,OPER (each 0..255)");
  statusCommand->add_flag("--clear", options.clear, "Clear the status registers first (*CLS)");
  CLI::App *errorsCommand = app.add_subcommand("errors", "Read the module's error queue until it is empty");
  positional(errorsCommand, "[RES]");
  CLI::App *selftestCommand = app.add_subcommand("selftest", "Run the module's self-test (about 5 s)");
  positional(selftestCommand, "[RES]");
  CLI::App *logSubcommand = app.add_subcommand("log", "Run another kd2700 command with the driver's SCPI command log written to FILE");
  logSubcommand->add_option("file", options.logFile, "FILE (created or emptied)")->required();
  logSubcommand->add_option("command", options.nested, "-- COMMAND...")->required();
  CLI::App *watchCommand = app.add_subcommand("watch", "Live view of the six ports and the status byte; q or Ctrl-C quits");
  positional(watchCommand, "[RES]");
  watchCommand->add_option("--interval", options.interval, "Seconds between refreshes (default 0.5)");
  watchCommand->add_option("--count", options.count, "Stop after this many refreshes (default: never)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &error) {
    const int code = app.exit(error);
    return code == 0 ? kExitSuccess : kExitUsageError;
  }
  // Read by the simulated VISA library when the driver first reaches it.
  if (options.server) setenv("KDSIM_SERVER", options.server->c_str(), 1);
  try {
    if (*listCommand) return list(options);
    if (*idnCommand) return idn(options);
    if (*queryCommand) return query(options, true);
    if (*sendCommand) return query(options, false);
    if (*portCommand) return port(options);
    if (*triggerCommand) return trigger(options);
    if (*statusCommand) return status(options);
    if (*errorsCommand) return errors(options);
    if (*selftestCommand) return selftest(options);
    if (*logSubcommand) return logCommand(options);
    if (*watchCommand) return watchPorts(options);
    throw UsageError("no command");
  } catch (const DriverError &error) {
    return reportError(options, error.missingModule() ? kExitNoModule : kExitDriverError, error.missingModule() ? "no_module" : "driver", error.what(), &error);
  } catch (const UsageError &error) {
    return reportError(options, kExitUsageError, "usage", error.what(), nullptr);
  } catch (const NoModuleError &error) {
    return reportError(options, kExitNoModule, "no_module", error.what(), nullptr);
  } catch (const OutputError &error) {
    std::cerr << "kd2700: " << error.what() << "\n";
    return kExitOutputError;
  }
}

}  // namespace
}  // namespace kd2700

int main(int argc, char **argv) {
  kd2700::reserveStandardDescriptors();
  try {
    const int code = kd2700::run(argc, argv);
    // What went through std::cout (the help texts) is checked here.
    if (!std::cout.flush()) {
      std::cerr << "kd2700: cannot write to standard output\n";
      return kd2700::kExitOutputError;
    }
    return code;
  } catch (const std::exception &error) {
    std::cerr << "kd2700: " << error.what() << "\n";
    return kd2700::kExitDriverError;
  }
}
