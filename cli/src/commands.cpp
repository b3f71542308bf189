// commands.cpp - kd2700's commands, their options and the one table that
// ties each name to both; every action is one or a few of the driver's
// functions, and every check and status stays the driver's.
#include "commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>

#include "Morvek.h"
#include "output.h"
#include "shell.h"
#include "status_bits.h"
#include "watch.h"
#include "words.h"

namespace kd2700 {
namespace {

using Json = nlohmann::ordered_json;

// The exit codes are spelled out by hand here and reach the user only as help text, so a change to
// what the commands return has to be repeated in this string.
constexpr const char *kExitCodes =
    "Exit codes: 0 success; 1 driver error (its message and status in hex); 2 usage error; "
    "3 no KD2700 (none in the chassis, or none at the resource named); 4 self-test failed; "
    "5 the output could not be written.\n";

// ---- values on the command line ----

template <typename Code>
struct Keywords {
  // Words stand in table order, which is also the order in error messages and completion. They
  // must be lower case, because parse lowers the user's text but not the table.
  std::vector<std::pair<std::string, Code>> words;
  // Matches without regard to case by lowering a copy of the text, so OUTPUT finds output. A word
  // outside the table throws a UsageError that quotes the original text, names the value by what
  // and lists the allowed words.
  Code parse(const std::string &text, const char *what) const {
    std::string lower;
    // The cast to unsigned char is needed because tolower is undefined for the negative values a
    // plain char can hold for bytes above 0x7F.
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto &[word, code] : words) {
      if (word == lower) return code;
    }
    std::string allowed;
    for (const auto &entry : words) allowed += (allowed.empty() ? "" : ", ") + entry.first;
    throw UsageError(std::string("bad ") + what + " '" + text + "' (one of: " + allowed + ")");
  }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto &entry : words) all.push_back(entry.first);
    return all;
  }
  // The reverse of parse: the first word with this code wins. A code without a word comes back as
  // its decimal number, so an unexpected value from the driver is still shown instead of stopping
  // the command.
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
// The codes of ext0 to ext5 equal the number in the word. The trigger command relies on that when
// it tests for a source from 0 to 5 to decide whether a polarity applies.
const Keywords<ViInt16> kTrigoutSources{
    {{"ext0", 0}, {"ext1", 1}, {"ext2", 2}, {"ext3", 3}, {"ext4", 4}, {"ext5", 5}, {"imm", MORVEK_TRIGOUT_IMM}, {"none", MORVEK_TRIGOUT_NONE}}};

// A number as decimal, 0x hex or 0b binary, within a range.
long parseNumber(const std::string &text, long low, long high, const char *what) {
  // Counts the characters stol consumed. It must reach the whole length of the text at the end,
  // which is how trailing rubbish such as 12x is refused although stol would accept the 12.
  std::size_t used = 0;
  long value = 0;
  try {
    // stol with base 0 is not relied on for binary, so the prefix is cut off first and its two
    // characters are added back to the count. For 0b101 stol reads 101, used becomes 3 + 2 = 5,
    // which equals the text's length, and the value is 5.
    if (text.rfind("0b", 0) == 0 || text.rfind("0B", 0) == 0) {
      value = std::stol(text.substr(2), &used, 2);
      used += 2;
    } else {
      // Base 0 lets stol choose the base from the prefix: 0x1F is 31, 31 is 31, and a leading 0
      // means octal, so 010 is 8.
      value = std::stol(text, &used, 0);
    }
  } catch (const std::exception &) {
    // stol throws both when there are no digits and when the number does not fit a long. Either
    // way a count of 0 sends the text to the same "bad value" message below.
    used = 0;
  }
  if (used == 0 || used != text.size()) throw UsageError(std::string("bad ") + what + " '" + text + "'");
  // Both ends of the range are allowed. Because this runs on the long, callers can narrow the
  // result to ViInt16 without loss as long as the limits they pass fit that type.
  if (value < low || value > high) {
    throw UsageError(std::string(what) + " " + text + " is outside " + std::to_string(low) + ".." + std::to_string(high));
  }
  return value;
}

// Shows the low eight bits only, always as two digits: 5 gives 0x05 and -1 gives 0xFF. The mask
// also keeps the text within the eight-character buffer.
std::string hexByte(long value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02lX", value & 0xFF);
  return text;
}

// Writes the highest bit first, so 5 gives 00000101 and the last character is bit 0.
std::string bits(long value) {
  std::string text;
  for (int bit = 7; bit >= 0; --bit) text += (value >> bit) & 1 ? '1' : '0';
  return text;
}

// An empty list becomes the word none, so a status line with no bits set still says something.
std::string joined(const std::vector<std::string> &items) {
  if (items.empty()) return "none";
  std::string text;
  for (const std::string &item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// ---- module reads shared by several commands ----

struct PortState {
  // The first three fields hold driver codes, which the keyword tables turn into words. The
  // starting values are only placeholders until readPort has filled every field.
  ViBoolean direction = 0, clockEnable = 0, clockPolarity = 0;
  ViInt16 clockSource = -1, data = 0;
};

// Takes two driver calls, first the configuration and then the data, so the result is not one
// instant of the port: an input can change between them. Each status passes through check before
// the next step.
PortState readPort(const Session &session, int port) {
  PortState state;
  const ViSession vi = session.vi();
  check(morvek_getPortParameters(vi, static_cast<ViInt16>(port), &state.direction, &state.clockEnable, &state.clockSource, &state.clockPolarity), "morvek_getPortParameters", vi);
  check(morvek_readInstrument(vi, static_cast<ViInt16>(port), &state.data), "morvek_readInstrument", vi);
  return state;
}

// Polarity is reported only for the ttlt and glob clock sources. Both the JSON and the text form
// ask this function, so they agree on when to show it.
bool hasClockPolarity(const PortState &state) { return state.clockSource == MORVEK_CLOCK_TTLT || state.clockSource == MORVEK_CLOCK_GLOB; }

// Every key is present for every port; a polarity that does not apply is null rather than left
// out, so a reader of the JSON can count on the same shape. The value is the number as read, not
// cut to a byte.
Json portJson(int port, const PortState &state) {
  Json json{{"port", port},
            {"direction", kDirections.name(state.direction)},
            {"clock", state.clockEnable != 0},
            {"clock_source", kClockSources.name(state.clockSource)},
            {"clock_polarity", hasClockPolarity(state) ? Json(kPolarities.name(state.clockPolarity)) : Json(nullptr)},
            {"value", state.data}};
  return json;
}

// The trailing blanks in "input " and "on " match the lengths of output and off, which keeps the
// columns aligned when watch prints several ports below each other.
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

// The buffer starts zeroed so that text which brings no answer yields an empty string.
// exchangeText relies on this call for commands and queries alike and ignores the result for
// commands.
std::string response(ViSession vi, const std::string &text) {
  ViChar answer[MORVEK_RESPONSE_BUFFER_SIZE] = {};
  check(morvek_directIO(vi, text.c_str(), answer), "morvek_directIO", vi);
  return answer;
}

// The module's six ports, 0 to 5; the tool refuses any other number itself.
constexpr long kLastPort = 5;

// One JSON line. Arguments are checked to be UTF-8 before any command runs
// (see checkJsonText); a byte from elsewhere that is not UTF-8 (a module's
// answer) is replaced rather than ending the tool.
std::string jsonText(const Json &json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }
// Adds the line end that jsonText leaves out. The watch command hands over the bare form, while
// whatever is printed directly takes this one.
std::string jsonLine(const Json &json) { return jsonText(json) + "\n"; }

// The single way out for a command's result: one form or the other, never both. Text gets a line
// end only if it lacks one, and empty text writes nothing at all, which is why a successful send
// is silent.
void print(const Options &options, const Json &json, const std::string &text) {
  if (options.json) {
    writeOutput(jsonLine(json));
  } else if (!text.empty()) {
    writeOutput(text + (text.back() == '\n' ? "" : "\n"));
  }
}

// ---- the commands ----

int list(const Options &options, SessionSource &) {
  const Scan scan = scanChassis();
  // Json::array() makes an empty chassis come out as [] where a default Json value would print
  // null.
  Json modules = Json::array();
  std::ostringstream text;
  for (const Module &module : scan.modules) {
    modules.push_back({{"resource", module.resource},
                       {"interface_type", module.gpibVxi ? "GPIB-VXI" : "VXI"},
                       {"logical_address", module.logicalAddress},
                       {"slot", module.slot},
                       {"interface", module.interfaceNumber}});
    text << module.resource << "  LA " << module.logicalAddress << "  slot " << module.slot << "\n";
  }
  print(options, {{"interface_type", scan.gpibVxi ? "GPIB-VXI" : "VXI"}, {"modules", modules}}, text.str());
  // The empty result is printed before this code is returned, so with --json a script gets both a
  // valid object with no modules and the exit code that says so.
  return scan.modules.empty() ? kExitNoModule : kExitSuccess;
}

// The full answer is always kept under idn, and the comma-separated fields are added by position.
// With fewer than four fields the later names are missing; beyond four, the rest appears only in
// idn. Blanks around a field are not trimmed.
int idn(const Options &options, SessionSource &sessions) {
  Session &session = sessions.session(options);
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

// The driver reads an answer for any text with a '?' in it.
bool isQuery(const std::string &text) { return text.find('?') != std::string::npos; }

// Sends text and prints the answer when it is a query.
int exchangeText(const std::string &text, Session &session, const Options &options) {
  // The driver is called the same way for both kinds of text. For a command the response key is
  // left out of the JSON and the text form is empty.
  const std::string answer = response(session.vi(), text);
  Json json{{"resource", session.resource()}, {"command", text}};
  if (isQuery(text)) json["response"] = answer;
  print(options, json, isQuery(text) ? answer : std::string());
  return kExitSuccess;
}

// The check comes before the session is asked for, so a command given to query by mistake opens no
// module and sends nothing. sendCommand does the same with the test turned round.
int queryCommand(const Options &options, SessionSource &sessions) {
  if (!isQuery(options.text)) throw UsageError("'" + options.text + "' is not a query (no '?'); use send");
  return exchangeText(options.text, sessions.session(options), options);
}

int sendCommand(const Options &options, SessionSource &sessions) {
  if (isQuery(options.text)) throw UsageError("'" + options.text + "' is a query (it has a '?'); use query to read its answer");
  return exchangeText(options.text, sessions.session(options), options);
}

// Works in three stages: parse every option, then configure and write, then read the port back.
// What is printed is therefore what the module reports, not what was asked for, and a plain port 3
// goes straight to the reading.
int port(const Options &options, SessionSource &sessions) {
  const auto number = static_cast<ViInt16>(parseNumber(options.port, 0, kLastPort, "port"));
  // Validate every value before anything reaches the module.
  std::optional<ViInt16> data;
  if (options.write) data = static_cast<ViInt16>(parseNumber(*options.write, 0, 255, "value"));
  std::optional<ViBoolean> direction;
  // The driver sets direction, clock, source and polarity in one call, so clock options without a
  // direction have nothing complete to send and are refused.
  if (options.config)
    direction = kDirections.parse(*options.config, "direction");
  else if (options.clock || options.clockSource || options.clockPolarity)
    throw UsageError("--clock, --clock-source and --clock-polarity go with --config");
  // These defaults are sent whenever --config is given. Configuring a port with --config input
  // alone therefore also sets its clock to off, imm and norm, instead of keeping what it had.
  const ViBoolean clock = options.clock ? kOnOff.parse(*options.clock, "clock") : MORVEK_OFF;
  const ViInt16 source = options.clockSource ? kClockSources.parse(*options.clockSource, "clock source") : MORVEK_CLOCK_IMM;
  const ViBoolean polarity = options.clockPolarity ? kPolarities.parse(*options.clockPolarity, "clock polarity") : MORVEK_POLARITY_NORM;

  Session &session = sessions.session(options);
  const ViSession vi = session.vi();
  // Configuration comes before the byte so that one line, such as port 2 --config output --write
  // 0x0F, can turn the port to output and then drive it. If the configuration fails, the byte must
  // not follow.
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
int trigger(const Options &options, SessionSource &sessions) {
  // Gives no value both for an option that was not given and for off. The code below has to look
  // at the option itself to tell "leave it alone" from "switch it off".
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

  Session &session = sessions.session(options);
  const ViSession vi = session.vi();
  if (options.triggerIn) {
    // With off there is no line to name, so 0 fills the argument while the state says MORVEK_OFF.
    // The same filling is used for TRIGOUT.
    check(morvek_configTRIGIN(vi, inLine ? MORVEK_ON : MORVEK_OFF, inLine.value_or(0)), "morvek_configTRIGIN", vi);
  }
  if (options.triggerOut) {
    check(morvek_configTRIGOUT(vi, outLine ? MORVEK_ON : MORVEK_OFF, outPolarity, outLine.value_or(0), outSource), "morvek_configTRIGOUT", vi);
  }
  // Runs after the --out configuration, so when both are given the polarity from --edge is the one
  // that stays. The immediate trigger comes last, after every setting of the same line has been
  // made.
  if (edge) check(morvek_triggerEdge(vi, *edge), "morvek_triggerEdge", vi);
  if (options.fire) check(morvek_triggerSeqImmediate(vi), "morvek_triggerSeqImmediate", vi);

  ViBoolean inState = 0, outState = 0, polarity = 0;
  ViInt16 inLineNow = 0, outLineNow = 0, source = -1;
  check(morvek_getTRIGINStatus(vi, &inState, &inLineNow), "morvek_getTRIGINStatus", vi);
  check(morvek_getTRIGOUTStatus(vi, &outState, &polarity, &outLineNow, &source), "morvek_getTRIGOUTStatus", vi);
  // Only the ext sources, codes 0 to 5, have a polarity to show, and only while TRIGOUT is on.
  // Both output forms below use this one answer.
  const bool outHasPolarity = outState == 1 && source >= 0 && source <= 5;
  // Line, source and polarity are null while the trigger is off, since the numbers the driver
  // returned would then describe nothing in use. The keys stay, so the shape is the same in either
  // state.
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

int status(const Options &options, SessionSource &sessions) {
  // Stays empty without --masks, so the module's masks are written only when asked. All three are
  // parsed before the session is opened, and a bad third value leaves the first two unsent.
  std::optional<std::array<ViInt16, 3>> masks;
  if (options.masks) {
    std::array<ViInt16, 3> values{};
    std::stringstream split(*options.masks);
    std::string field;
    // Takes exactly three fields: 32,16,0 gives service request 32, event status 16 and operation
    // 0. Running out early is an error here, and a fourth field is one just below.
    for (std::size_t i = 0; i < 3; ++i) {
      if (!std::getline(split, field, ',')) throw UsageError("--masks takes SRE,ESE,OPER");
      values[i] = static_cast<ViInt16>(parseNumber(field, 0, 255, "mask"));
    }
    if (std::getline(split, field, ',')) throw UsageError("--masks takes SRE,ESE,OPER");
    masks = values;
  }
  Session &session = sessions.session(options);
  const ViSession vi = session.vi();
  // Clearing and setting the masks both come before the reads, so the report shows the registers
  // as these steps left them.
  if (options.clear) check(morvek_clearStatusReg(vi), "morvek_clearStatusReg", vi);
  if (masks) {
    check(morvek_setStatusMask(vi, (*masks)[0], (*masks)[1], (*masks)[2]), "morvek_setStatusMask", vi);
  }
  // The status byte is read before the event status register. Under IEEE 488.2 reading the event
  // status register clears it, and with it the summary bit it feeds into the status byte, so the
  // other order could hide that bit.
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

int errors(const Options &options, SessionSource &sessions) {
  Session &session = sessions.session(options);
  Json entries = Json::array();
  std::ostringstream text;
  // A module that never empties its queue must not keep this going for ever.
  for (int i = 0; i < 100; ++i) {
    // Code and message are fresh in each turn, so nothing of a longer earlier message can remain
    // behind a shorter one.
    ViInt32 code = 0;
    ViChar message[MORVEK_RESPONSE_BUFFER_SIZE] = {};
    check(morvek_error_query(session.vi(), &code, message), "morvek_error_query", session.vi());
    // Code 0 is SCPI's "no error" and marks the end of the queue; it is not listed. If 100 entries
    // come without it, the loop ends and those 100 are printed.
    if (code == 0) break;
    const std::string description = errorDescription(message);
    entries.push_back({{"code", code}, {"message", description}});
    text << code << ",\"" << description << "\"\n";
  }
  print(options, {{"resource", session.resource()}, {"errors", entries}}, entries.empty() ? "no errors" : text.str());
  return kExitSuccess;
}

int selftest(const Options &options, SessionSource &sessions) {
  Session &session = sessions.session(options);
  ViInt16 result = 0;
  ViChar message[MORVEK_RESPONSE_BUFFER_SIZE] = {};
  check(morvek_self_test(session.vi(), &result, message), "morvek_self_test", session.vi());
  print(options, {{"resource", session.resource()}, {"result", result}, {"message", message}}, std::string(message) + (result ? " (code " + std::to_string(result) + ")" : ""));
  // Two kinds of failure are kept apart: a call that fails goes through check above, while a test
  // that ran and found a fault is printed like a success and shows only in this exit code.
  return result == 0 ? kExitSuccess : kExitSelfTestFailed;
}

int watchPorts(const Options &options, SessionSource &sessions) {
  // Written as a negated range so that NaN is refused too: every comparison with NaN is false, and
  // a test for below or above the limits would let it through.
  if (!(options.interval >= 0.01 && options.interval <= 3600)) {
    throw UsageError("--interval is 0.01 to 3600 seconds");
  }
  if (options.count < 0) throw UsageError("--count is 0 (never stop) or more");
  // In the shell a line prints one object: the refreshes are gathered, and
  // so they must end.
  const bool gathered = options.json && sessions.mode() == Mode::kShell;
  // Refused before the session opens. Without an end the gathered refreshes would grow for ever
  // and the one object would never be printed.
  if (gathered && options.count == 0) throw UsageError("watch --json in the shell prints its refreshes as one object: give --count N");
  Session &session = sessions.session(options);
  long refresh = 0;
  // Called once per refresh by watch. It reads all six ports and then the status byte before
  // building any output, so a driver error in the middle leaves no half-drawn screen. The counter
  // is raised first and so starts at 1.
  auto render = [&]() -> std::string {
    ++refresh;
    std::array<PortState, kLastPort + 1> ports;
    for (int p = 0; p <= kLastPort; ++p) ports[p] = readPort(session, p);
    const long stb = readRegister(session, MORVEK_REG_STB);
    if (options.json) {
      Json json{{"resource", session.resource()}, {"refresh", refresh}, {"ports", Json::array()}};
      for (int p = 0; p <= kLastPort; ++p) json["ports"].push_back(portJson(p, ports[p]));
      json["status_byte"] = {{"value", stb}, {"bits", setBits(stb, kStatusByteBits)}};
      return jsonText(json);
    }
    std::ostringstream screen;
    char interval[32];
    std::snprintf(interval, sizeof interval, "%.2f", options.interval);
    screen << "KD2700 " << session.resource() << "   every " << interval << " s   q or Ctrl-C quits\n\n";
    for (int p = 0; p <= kLastPort; ++p) screen << portLine(p, ports[p]) << "\n";
    screen << "\nstatus byte " << hexByte(stb) << "  " << joined(setBits(stb, kStatusByteBits)) << "\nrefresh " << refresh << "\n";
    return screen.str();
  };
  WatchOptions watching{options.interval, options.count, options.json, nullptr};
  Json refreshes = Json::array();
  // Each refresh arrives as JSON text and is parsed back into a value, so that it ends up as an
  // object inside the array and not as a quoted string.
  if (gathered) watching.emit = [&](const std::string &line) { refreshes.push_back(Json::parse(line)); };
  if (!watch(watching, render)) {
    throw UsageError("watch needs a terminal (or --json)");
  }
  // Only the gathered case has anything left to print. In the other cases watch has already shown
  // each refresh, and printing here would repeat them.
  if (gathered) print(options, {{"resource", session.resource()}, {"refreshes", refreshes}}, "");
  return kExitSuccess;
}

// Switches the driver's log on, runs the nested words through execute as if they had been typed
// alone, and switches the log off. The nested command's exit code becomes that of log.
int logCommand(const Options &options, SessionSource &sessions) {
  if (options.nested.empty()) throw UsageError("log FILE -- COMMAND...: no command");
  // The refusals come before the driver is told of the file, so a refused line does not create or
  // empty it.
  for (const char *refused : {"log", "shell"}) {
    if (options.nested.front() == refused) throw UsageError(std::string("log cannot run ") + refused);
  }
  // The flag works as a "disable" switch: VI_FALSE with a file name starts the log, and VI_TRUE
  // after the command stops it.
  check(morvek_enableDisableSCPILog(VI_FALSE, options.logFile.c_str()), "morvek_enableDisableSCPILog");
  // The nested command starts from fresh options with only --json carried over, so that log's own
  // words cannot leak into it. The session source is passed on unchanged, and in the shell that
  // means the same open session.
  Options nestedDefaults;
  nestedDefaults.json = options.json;
  // execute turns the errors it knows into an exit code instead of throwing them, so the log is
  // switched off on the next line after a failed command as well.
  const int code = execute(options.nested, sessions, nestedDefaults);
  morvek_enableDisableSCPILog(VI_TRUE, nullptr);
  return code;
}

int shellCommand(const Options &options, SessionSource &) { return runShell(options); }

// ---- the command line ----

// The command's own positional (PORT, TEXT) follows an optional RES. The
// parser fills positionals from the left, so both are optional to it: a
// lone one is the command's own (see takeOwnPositional).
struct OwnPositional {
  const char *name;
  const char *description;
  // A pointer to a member, not to a string: the constant table can name the field, and each parse
  // applies it to its own Options object.
  std::string Options::*value;
};

// One row feeds the parser, the help, the completion names and the dispatch in execute. The name
// is the key in all of them and must be unique.
struct Command {
  const char *name;
  const char *summary;
  bool inShell;
  bool takesResource;                                           // [RES] in the one-shot form
  std::optional<OwnPositional> own;                             // PORT or TEXT
  void (*define)(CLI::App &command, Options &options);          // the command's options
  int (*run)(const Options &options, SessionSource &sessions);  // none for help, which needs the parser
};

// Stands in for commands without options, so that defineCommandLine can call define on every row
// without testing for null.
void noOptions(CLI::App &, Options &) {}

constexpr OwnPositional kText{"TEXT", "SCPI text (quoted when it has blanks)", &Options::text};

// Row order is the order in which the help and the command lists show the names. The lambdas
// capture nothing, which is what lets them convert to the plain function pointers in Command.
const Command kCommands[] = {
    {"list", "List the KD2700 modules in the chassis", true, false, std::nullopt, noOptions, list},
    {"idn", "Show the module's identification (*IDN?)", true, true, std::nullopt, noOptions, idn},
    {"query", "Send a query (text with '?') and print the answer", true, true, kText, noOptions, queryCommand},
    {"send", "Send a command (text without '?'); the driver checks the module's error state", true, true, kText, noOptions, sendCommand},
    {"port", "Show a port (0..5); optionally configure it first, then write a byte to it", true, true, OwnPositional{"PORT", "Port number, 0..5", &Options::port},
     [](CLI::App &command, Options &options) {
       // Values are bound as text, so the parser accepts any word and the port command judges it.
       // That is how 0b1010 works and why a bad value gets the tool's own message.
       command.add_option("--write", options.write, "Byte to write (0..255; 0x.., 0b.. or decimal)")->type_name("VALUE");
       command.add_option("--config", options.config, "Set the direction: input or output")->type_name("DIRECTION");
       command.add_option("--clock", options.clock, "With --config: clock on or off (default off)")->type_name("on|off");
       command.add_option("--clock-source", options.clockSource, "With --config: imm, ttlt, glob or none (default imm)")->type_name("SOURCE");
       command.add_option("--clock-polarity", options.clockPolarity, "With --config: norm or inv, for ttlt and glob (default norm)")->type_name("norm|inv");
     },
     port},
    {"trigger", "Show TRIGIN and TRIGOUT; optionally set them first", true, true, std::nullopt,
     [](CLI::App &command, Options &options) {
       command.add_option("--in", options.triggerIn, "TRIGIN on TTL trigger line 0..7, or off")->type_name("LINE|off");
       command.add_option("--out", options.triggerOut, "TRIGOUT on TTL trigger line 0..7, or off")->type_name("LINE|off");
       command.add_option("--out-source", options.outSource, "TRIGOUT source: ext0..ext5, imm or none (default imm)")->type_name("SOURCE");
       command.add_option("--out-polarity", options.outPolarity, "TRIGOUT polarity for the ext sources: norm or inv (default norm)")->type_name("norm|inv");
       command.add_option("--edge", options.edge, "Set only the TRIGOUT polarity: norm or inv")->type_name("norm|inv");
       command.add_flag("--fire", options.fire, "Send an immediate trigger (TRIG:SEQ:IMM)");
     },
     trigger},
    {"status", "Show the status byte, the event status register, the masks and their bit names", true, true, std::nullopt,
     [](CLI::App &command, Options &options) {
       command.add_option("--masks", options.masks, "Set the masks first: SRE,ESE,OPER (each 0..255)")->type_name("SRE,ESE,OPER");
       command.add_flag("--clear", options.clear, "Clear the status registers first (*CLS)");
     },
     status},
    {"errors", "Read the module's error queue until it is empty", true, true, std::nullopt, noOptions, errors},
    {"selftest", "Run the module's self-test (about 5 s)", true, true, std::nullopt, noOptions, selftest},
    {"log", "Run another kd2700 command with the driver's SCPI command log written to FILE", true, false, std::nullopt,
     [](CLI::App &command, Options &options) {
       command.add_option("FILE", options.logFile, "Log file (created or emptied)")->required()->type_name("");
       // Collects all remaining words. The -- in front of them keeps options such as --write from
       // being taken as log's own.
       command.add_option("COMMAND", options.nested, "-- COMMAND...: the command to run, with its arguments")->required()->type_name("");
     },
     logCommand},
    {"watch", "Live view of the six ports and the status byte; q or Ctrl-C quits", true, true, std::nullopt,
     [](CLI::App &command, Options &options) {
       command.add_option("--interval", options.interval, "Seconds between refreshes (0.01..3600, default 0.5)")->type_name("SECONDS");
       command.add_option("--count", options.count, "Stop after this many refreshes (default 0: never)")->type_name("N");
     },
     watchPorts},
    {"shell", "Commands and raw SCPI lines on one session, with history and completion", false, true, std::nullopt, noOptions, shellCommand},
    {"help", "Show the commands, or one command's arguments and options", true, false, std::nullopt,
     [](CLI::App &command, Options &options) { command.add_option("COMMAND", options.helpTopic, "The command to show")->type_name(""); }, nullptr},
};

// Usage lines that show the own positional as required although the parser
// takes it as optional.
class Usage : public CLI::Formatter {
 public:
  // Keeps the pointer only. The options belong to the parser, which must outlive any use of this
  // formatter.
  void showRequired(const CLI::Option *option) { required_.push_back(option); }
  // The bare name stands for a required argument; CLI11's own form would put an optional one in
  // brackets. Options are recognised by address, so a TEXT of one command is not mistaken for that
  // of another.
  std::string make_option_usage(const CLI::Option *option) const override {
    if (std::find(required_.begin(), required_.end(), option) != required_.end()) return option->get_name();
    return CLI::Formatter::make_option_usage(option);
  }

 private:
  std::vector<const CLI::Option *> required_;
};

std::string commandPrefix(Mode mode) { return mode == Mode::kOneShot ? "kd2700 " : ""; }

// The one-shot form offers every row. The shell leaves out rows marked otherwise, which is what
// stops a shell from being started inside a shell.
bool available(const Command &command, Mode mode) { return mode == Mode::kOneShot || command.inShell; }

constexpr const char *kJsonHelp = "Print one JSON object (errors too) instead of text";
constexpr const char *kServerHelp = "Reach the chassis a kdsim-server serves at HOST[:PORT] (the simulated VISA's KDSIM_SERVER)";

// The parser of one mode, with --json (and in the one-shot form --server)
// on every command too.
void defineCommandLine(CLI::App &app, Options &options, Mode mode) {
  if (mode == Mode::kOneShot) {
    app.footer(kExitCodes);  // copied into each command's help
    app.add_flag("--json", options.json, kJsonHelp);
    app.add_option("--server", options.server, kServerHelp)->type_name("HOST[:PORT]");
    app.set_version_flag("--version", "kd2700 " KD2700_VERSION);
  }
  app.require_subcommand(1);
  auto usage = std::make_shared<Usage>();
  usage->label("SUBCOMMAND", "COMMAND");
  usage->label("Subcommands", "Commands");
  app.formatter(usage);  // shared by the commands added below
  for (const Command &command : kCommands) {
    if (!available(command, mode)) continue;
    CLI::App *sub = app.add_subcommand(command.name, command.summary);
    if (command.takesResource && mode == Mode::kOneShot) {
      // Added before the command's own positional, so it comes first in the usage line and is
      // filled first. A lone 3 in port 3 therefore lands here, and takeOwnPositional moves it.
      sub->add_option("RES", options.resource, "VISA resource name such as VXI0::55::INSTR; may be left out when the chassis holds one KD2700")->type_name("");
    }
    if (command.own) usage->showRequired(sub->add_option(command.own->name, options.*command.own->value, command.own->description)->type_name(""));
    command.define(*sub, options);
    // Declared again on the command although the tool has it too, so --json may stand before or
    // after the command's name; both set the same field.
    sub->add_flag("--json", options.json, kJsonHelp);
    if (mode == Mode::kOneShot) sub->add_option("--server", options.server, kServerHelp)->type_name("HOST[:PORT]");
  }
}

// A lone positional is the command's own, not RES, unless it names a
// resource.
void takeOwnPositional(const CLI::App &app, const Command &command, Options &options, Mode mode) {
  // Traced for port 3: the parser puts 3 into the resource and leaves PORT empty, so 3 moves to
  // PORT and the resource is cleared. With port VXI0::55::INSTR the lone word holds "::", so it is
  // a resource and PORT is reported missing.
  if (!command.own) return;
  const CLI::App *sub = app.get_subcommand(command.name);
  if (sub->get_option(command.own->name)->count() > 0) return;
  // A lone resource name is RES after all.
  if (!options.resource || options.resource->find("::") != std::string::npos)
    throw UsageError(std::string(command.own->name) + " is required; see '" + commandPrefix(mode) + command.name + " --help'");
  options.*command.own->value = *options.resource;
  // Must be cleared after the move, or the port number would also be used as the name of the
  // module to open.
  options.resource.reset();
}

std::string commandList(Mode mode) {
  std::string names;
  for (const std::string &name : commandNames(mode)) names += (names.empty() ? "" : ", ") + name;
  return names;
}

// Suggests one near name when there is one, and otherwise lists every command of this mode.
std::string unknownCommand(const std::string &word, Mode mode) {
  const std::optional<std::string> nearest = nearestName(word, commandNames(mode));
  if (nearest) return "unknown command '" + word + "'; did you mean '" + *nearest + "'?";
  return "unknown command '" + word + "'; the commands are " + commandList(mode);
}

// Names an unknown or missing command before the parser sees the line: it
// would only say that a subcommand is required.
void checkCommandName(const std::vector<std::string> &args, Mode mode) {
  const std::vector<std::string> names = commandNames(mode);
  // Steps over the tool's own options that may precede the command. --server takes the next word
  // with it, so in --server somehost port 3 the first word judged is port.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (mode == Mode::kOneShot && arg == "--json") continue;
    if (mode == Mode::kOneShot && arg == "--server") {
      ++i;
      continue;
    }
    if (!arg.empty() && arg[0] == '-') return;  // the parser's to judge
    if (std::find(names.begin(), names.end(), arg) == names.end()) throw UsageError(unknownCommand(arg, mode));
    return;
  }
  // Reached when the words are used up without a command, as with an empty line or --json alone.
  throw UsageError("no command given; the commands are " + commandList(mode));
}

// The options a word may name where it stands: the command's, or before
// the command those of the tool itself.
std::vector<std::string> optionNames(const CLI::App &app) {
  // CLI11 returns the names without their dashes, which are put back here so that they compare
  // equal to what the user typed.
  std::vector<std::string> names;
  for (const CLI::Option *option : app.get_options()) {
    for (const std::string &name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string &name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// Names an unknown option, with the nearest the command has, before the
// parser sees the line: it would list it among every word it did not take
// ("not expected: 1 --wirte"). Words after "--" are log's nested command's;
// a negative number is a value.
void checkOptionNames(const CLI::App &app, const std::vector<std::string> &args, Mode mode) {
  const std::vector<std::string> names = commandNames(mode);
  const CLI::App *command = nullptr;
  for (const std::string &arg : args) {
    if (arg == "--") return;
    // The first word that is a command's name fixes whose options are valid from there on. Before
    // it, options are checked against those of the tool.
    if (!command && std::find(names.begin(), names.end(), arg) != names.end()) {
      command = app.get_subcommand(arg);
      continue;
    }
    // Passes over plain words, a lone dash, and numbers such as -5 or -.5, which are values and
    // not options.
    if (arg.size() < 2 || arg[0] != '-' || std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.') continue;
    // Cuts off an attached value, so --write=5 is looked up as --write.
    const std::string name = arg.substr(0, arg.find('='));
    const std::vector<std::string> known = optionNames(command ? *command : app);
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    const std::string help = "see '" + commandPrefix(mode) + (command ? command->get_name() + " " : "") + "--help'";
    const std::string where = command ? " for " + command->get_name() : "";
    // The length test drops one-letter suggestions: -h has two characters, and a long misspelt
    // option should not be answered with it.
    if (const std::optional<std::string> nearest = nearestName(name, known); nearest && nearest->size() > 2) {
      throw UsageError("unknown option '" + name + "'" + where + "; did you mean '" + *nearest + "'? " + help);
    }
    throw UsageError("unknown option '" + name + "'" + where + "; " + help);
  }
}

// JSON carries only UTF-8 text: with --json a word that is not is refused
// before anything runs, as a usage error the JSON can report.
void checkJsonText(const std::vector<std::string> &words) {
  // dump throws on invalid UTF-8 in its default mode, which makes it the test. The error gives the
  // word's position, counted from 1, and not the word, since the message must itself fit in JSON.
  for (std::size_t i = 0; i < words.size(); ++i) {
    try {
      (void)Json(words[i]).dump();
    } catch (const Json::type_error &) {
      throw UsageError("word " + std::to_string(i + 1) + " of the command line is not UTF-8 text, which JSON cannot carry");
    }
  }
}

// Every error is JSON when --json is anywhere on the line, even one the
// parser stops at before it reaches the flag. (After "--" the words are the
// nested command's of log, which decides for itself.)
bool asksForJson(const std::vector<std::string> &args) {
  for (const std::string &arg : args) {
    if (arg == "--") return false;
    if (arg == "--json") return true;
  }
  return false;
}

// A mistake the parser found, with where to look for the right form.
std::string parseErrorText(const CLI::App &app, const CLI::ParseError &error, Mode mode) {
  // If the parser had already entered a command, the hint points to that command's help; otherwise
  // it points to the general one.
  std::string text = error.what();
  const std::vector<CLI::App *> selected = app.get_subcommands();
  const std::string command = selected.empty() ? "" : selected.front()->get_name() + " ";
  return text + "; see '" + commandPrefix(mode) + command + "--help'";
}

std::string shellHelp() {
  std::ostringstream text;
  text << "Commands, as in the one-shot form without RES (each takes --json and --help):\n";
  for (const Command &command : kCommands) {
    if (!available(command, Mode::kShell)) continue;
    char line[160];
    // Names are padded to nine columns so that the summaries line up. snprintf cuts a line that
    // would exceed the buffer instead of writing past it.
    std::snprintf(line, sizeof line, "  %-9s %s\n", command.name, command.summary);
    text << line;
  }
  text << "Any other line is sent to the module as SCPI; one with a '?' is a query, and its answer is printed.\n"
          "quit, exit or the end of the input (Ctrl-D) ends the shell.\n";
  return text.str();
}

int help(const CLI::App &app, const Options &options, Mode mode) {
  if (!options.helpTopic) {
    // Without a topic the shell gets its own short list, because the parser's general help does
    // not mention raw SCPI lines or how to leave.
    writeOutput(mode == Mode::kShell ? shellHelp() : app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal));
    return kExitSuccess;
  }
  const std::vector<std::string> names = commandNames(mode);
  if (std::find(names.begin(), names.end(), *options.helpTopic) == names.end()) throw UsageError(unknownCommand(*options.helpTopic, mode));
  writeOutput(app.get_subcommand(*options.helpTopic)->help(app.get_name()));
  return kExitSuccess;
}

// Runs body, reporting what it throws; the exit code either way.
template <typename Body>
int reported(bool json, Body body) {
  // Each error type gets its exit code and its kind for the JSON. Exceptions of other types pass
  // through to the caller.
  try {
    return body();
  } catch (const DriverError &error) {
    // A driver error that means no module is there is reported like NoModuleError, so a script
    // sees the same code and kind whichever way the absence was found.
    return reportError(json, error.missingModule() ? kExitNoModule : kExitDriverError, error.missingModule() ? "no_module" : "driver", error.what(), &error);
  } catch (const UsageError &error) {
    return reportError(json, kExitUsageError, "usage", error.what(), nullptr);
  } catch (const NoModuleError &error) {
    return reportError(json, kExitNoModule, "no_module", error.what(), nullptr);
  } catch (const OutputError &error) {
    // Goes to standard error only, even with --json, because the output is the very thing that
    // failed.
    std::cerr << "kd2700: " << error.what() << "\n";
    return kExitOutputError;
  }
}

}  // namespace

// A shared session wins and the resource in options is then ignored. Otherwise the module is
// chosen and opened on the first call and kept, so later calls return the same one whatever they
// name. Commands ask only after checking their values, which keeps usage errors from opening
// anything.
Session &SessionSource::session(const Options &options) {
  if (shared_ != nullptr) return *shared_;
  if (!own_) own_.emplace(chooseResource(options.resource));
  return *own_;
}

std::vector<std::string> commandNames(Mode mode) {
  std::vector<std::string> names;
  for (const Command &command : kCommands) {
    if (available(command, mode)) names.push_back(command.name);
  }
  return names;
}

std::vector<std::string> commandOptions(const std::string &command, Mode mode) {
  // A complete parser is built just to read its option names, which keeps completion in step with
  // the real command line. Nothing is parsed, so these options stay unused.
  Options options;
  CLI::App app;
  defineCommandLine(app, options, mode);
  std::vector<std::string> names;
  const CLI::App *sub = nullptr;
  try {
    sub = app.get_subcommand(command);
  } catch (const CLI::OptionNotFound &) {
    return names;
  }
  for (const CLI::Option *option : sub->get_options()) {
    for (const std::string &name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

std::vector<std::string> optionWords(const std::string &option) {
  // Built on the first call and kept. Where a keyword table exists its words are reused, so a new
  // keyword shows up here by itself; for --in and --out only off is a word, as the rest are
  // numbers.
  static const std::map<std::string, std::vector<std::string>> kWords{{"--config", kDirections.names()},
                                                                      {"--clock", kOnOff.names()},
                                                                      {"--clock-source", kClockSources.names()},
                                                                      {"--clock-polarity", kPolarities.names()},
                                                                      {"--out-polarity", kPolarities.names()},
                                                                      {"--edge", kPolarities.names()},
                                                                      {"--out-source", kTrigoutSources.names()},
                                                                      {"--in", {"off"}},
                                                                      {"--out", {"off"}}};
  const auto found = kWords.find(option);
  return found == kWords.end() ? std::vector<std::string>{} : found->second;
}

int execute(const std::vector<std::string> &args, SessionSource &sessions, const Options &defaults) {
  const Mode mode = sessions.mode();
  // Works on a copy, so options set by one line do not carry over to the caller's next one.
  Options options = defaults;
  // Settled from the raw words before parsing, because an error found by the parser must already
  // know which form to take.
  const bool json = defaults.json || asksForJson(args);
  CLI::App app{
      "kd2700: KD2700 digital I/O modules through the Morvek_32 driver.\n"
      "RES is a VISA resource name such as VXI0::55::INSTR; it may be left out when the\n"
      "chassis holds exactly one KD2700.",
      mode == Mode::kOneShot ? "kd2700" : ""};
  return reported(json, [&]() -> int {
    // The order matters: the text check comes first so that later messages can quote words in
    // JSON, and the parser must be defined before the option check can ask it for names. Both name
    // checks run ahead of the parse to give the clearer message.
    if (json) checkJsonText(args);
    defineCommandLine(app, options, mode);
    checkCommandName(args, mode);
    checkOptionNames(app, args, mode);
    try {
      // CLI11 takes a vector of arguments in reverse order, since it removes them from the end.
      std::vector<std::string> reversed(args.rbegin(), args.rend());
      app.parse(reversed);
    } catch (const CLI::CallForHelp &) {
      writeOutput(mode == Mode::kShell && app.get_subcommands().empty() ? shellHelp() : app.help());
      return kExitSuccess;
    } catch (const CLI::CallForAllHelp &) {
      writeOutput(app.help("", CLI::AppFormatMode::All));
      return kExitSuccess;
    } catch (const CLI::CallForVersion &version) {
      writeOutput(json ? jsonLine({{"program", "kd2700"}, {"version", KD2700_VERSION}}) : std::string(version.what()) + "\n");
      return kExitSuccess;
    } catch (const CLI::ParseError &error) {
      throw UsageError(parseErrorText(app, error, mode));
    }
    // Read by the simulated VISA library when the driver first reaches it.
    if (options.server) setenv("KDSIM_SERVER", options.server->c_str(), 1);
    // Handled apart from the table loop because help needs the parser and its row has no run
    // function, which the loop skips.
    if (app.got_subcommand("help")) return help(app, options, mode);
    for (const Command &command : kCommands) {
      if (!available(command, mode) || !command.run || !app.got_subcommand(command.name)) continue;
      // Happens after parsing and before the run, so every command finds its positional in the
      // right field.
      takeOwnPositional(app, command, options, mode);
      return command.run(options, sessions);
    }
    throw UsageError("no command given; the commands are " + commandList(mode));
  });
}

// The path for a raw line: the text goes to the module whole, without the parser, and errors are
// reported as they are for commands. The query test is left to exchangeText, so either kind is
// accepted.
int sendLine(const std::string &line, Session &session, const Options &options) {
  return reported(options.json, [&] {
    if (options.json) checkJsonText({line});
    return exchangeText(line, session, options);
  });
}

// Returns the code it was given so that a handler can report and return in one step. It runs
// inside the handlers of reported, where an exception thrown here would not be caught by the
// handlers beside them.
int reportError(bool json, int code, const std::string &kind, const std::string &text, const DriverError *driver) {
  if (json) {
    Json error{{"kind", kind}, {"message", text}};
    // driver is null for errors that did not come from the driver; the JSON then has only kind and
    // message. module_error appears only when an entry of the module's queue came with the error.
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
    tryWriteOutput(jsonLine(Json{{"error", error}}));
  }
  std::cerr << "kd2700: " << text;
  if (driver && driver->queueEntry) {
    std::cerr << "; module reports " << driver->queueEntry->first << ",\"" << driver->queueEntry->second << "\"";
  }
  std::cerr << "\n";
  return code;
}

}  // namespace kd2700
