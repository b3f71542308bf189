// The module's SCPI settings: one descriptor per setting serves the command
// and its query. The keyword tables, the conversion between a setting's
// value words and its code, and the SCPI errors a bad value reports. The
// register and signal model (module.cpp) only sees the codes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "kdsim/module.h"

namespace kdsim {

enum ErrorCode : int {
  kSyntaxError = -102,
  kParameterNotAllowed = -108,
  kMissingParameter = -109,
  kUndefinedHeader = -113,
  kDataOutOfRange = -222,
  kIllegalParameterValue = -224,
  kQueueOverflow = -350,
  kInputBufferOverrun = -363,
  kQueryInterrupted = -410,
  kQueryUnterminated = -420,
};

// ---- keyword tables: the code of a setting indexes its table. Words are
// written in SCPI long form; the upper-case part is the short form the
// module answers with.
using Keywords = std::span<const std::string_view>;
inline constexpr std::string_view kClockSourceWords[] = {"IMMediate", "TTLTrg", "GLOBal", "NONE"};
inline constexpr std::string_view kRegisterSourceWords[] = {"IMMediate", "TTLTrg", "GLOBal", "NONE", "EXTernal"};
inline constexpr std::string_view kPolarityWords[] = {"NORMal", "INVerted"};
// After the six "EXT n" codes (0..5) of a trigger output or interrupt source.
inline constexpr std::string_view kTriggerOutTailWords[] = {"IMMediate", "NONE"};
inline constexpr std::string_view kInterruptTailWords[] = {"GLOBal", "NONE"};
inline constexpr int kExternalSources = kPortCount;  // "EXT 0".."EXT 5"

// ---- settings: one descriptor serves the command and its query
enum class ValueKind { Boolean, Keyword, ExternalOrKeyword, Integer };

struct Setting {
  ValueKind kind;
  bool perPort;  // first parameter is the port number 0..5
  Keywords words;
  int minimum;
  int maximum;
  int (*get)(const Kd2700State&, int port);
  void (*set)(Kd2700State&, int port, int value);
};

template <auto Member>
int getPort(const Kd2700State& s, int port) {
  return static_cast<int>(s.ports[port].*Member);
}
template <auto Member>
void setPort(Kd2700State& s, int port, int value) {
  using T = std::remove_reference_t<decltype(s.ports[0].*Member)>;
  s.ports[port].*Member = static_cast<T>(value);
}
template <auto Group, auto Member>
int getField(const Kd2700State& s, int) {
  return static_cast<int>((s.*Group).*Member);
}
template <auto Group, auto Member>
void setField(Kd2700State& s, int, int value) {
  using T = std::remove_reference_t<decltype((s.*Group).*Member)>;
  (s.*Group).*Member = static_cast<T>(value);
}

template <auto Member>
inline constexpr Setting portSetting(ValueKind kind, Keywords words = {}) {
  return {kind, true, words, 0, 0, &getPort<Member>, &setPort<Member>};
}
template <auto Group, auto Member>
inline constexpr Setting setting(ValueKind kind, Keywords words = {}, int minimum = 0, int maximum = 0) {
  return {kind, false, words, minimum, maximum, &getField<Group, Member>, &setField<Group, Member>};
}

using K = Kd2700State;
using V = ValueKind;
inline constexpr Setting kOutputEnable = portSetting<&PortState::output>(V::Boolean);
inline constexpr Setting kClockEnable = portSetting<&PortState::clockEnabled>(V::Boolean);
inline constexpr Setting kClockSource = portSetting<&PortState::clockSource>(V::Keyword, kClockSourceWords);
inline constexpr Setting kClockPolarity = portSetting<&PortState::clockPolarity>(V::Keyword, kPolarityWords);
inline constexpr Setting kInputRegSource = portSetting<&PortState::inputRegisterSource>(V::Keyword, kRegisterSourceWords);
inline constexpr Setting kInputRegPolarity = portSetting<&PortState::inputRegisterPolarity>(V::Keyword, kPolarityWords);
inline constexpr Setting kOutputRegSource = portSetting<&PortState::outputRegisterSource>(V::Keyword, kRegisterSourceWords);
inline constexpr Setting kOutputRegPolarity = portSetting<&PortState::outputRegisterPolarity>(V::Keyword, kPolarityWords);
inline constexpr Setting kTrigInState = setting<&K::trigger, &TriggerState::inputOn>(V::Boolean);
inline constexpr Setting kTrigInLine = setting<&K::trigger, &TriggerState::inputLine>(V::Integer, {}, 0, 7);
inline constexpr Setting kTrigOutState = setting<&K::trigger, &TriggerState::outputOn>(V::Boolean);
inline constexpr Setting kTrigOutLine = setting<&K::trigger, &TriggerState::outputLine>(V::Integer, {}, 0, 7);
inline constexpr Setting kTrigOutSource = setting<&K::trigger, &TriggerState::outputSource>(V::ExternalOrKeyword, kTriggerOutTailWords);
inline constexpr Setting kTrigOutPolarity = setting<&K::trigger, &TriggerState::outputPolarity>(V::Keyword, kPolarityWords);
inline constexpr Setting kInterruptSource = setting<&K::interrupt, &InterruptState::source>(V::ExternalOrKeyword, kInterruptTailWords);
inline constexpr Setting kInterruptPositive = setting<&K::interrupt, &InterruptState::positiveTransition>(V::Boolean);
inline constexpr Setting kInterruptNegative = setting<&K::interrupt, &InterruptState::negativeTransition>(V::Boolean);
inline constexpr Setting kEventStatusEnable = setting<&K::status, &StatusState::eventStatusEnable>(V::Integer, {}, 0, 255);
inline constexpr Setting kServiceRequestEnable = setting<&K::status, &StatusState::serviceRequestEnable>(V::Integer, {}, 0, 255);
inline constexpr Setting kOperationEnable = setting<&K::status, &StatusState::operationEnable>(V::Integer, {}, 0, 65535);

// A decimal integer with an optional sign; more digits than a long holds
// give LONG_MIN or LONG_MAX (a number, out of every range).
std::optional<long> parseInteger(std::string_view word);
void appendNumber(std::string& out, long value);

// A number within [minimum, maximum]; else no value and the error: a word
// that is no number is illegal, a number outside the range out of range.
std::optional<int> parseInRange(std::string_view word, int minimum, int maximum, ErrorCode& error);
// The code of a setting's value words; else no value and the error.
std::optional<int> parseSetting(const Setting& s, std::span<const std::string_view> words, ErrorCode& error);
// A setting's code as the query answers it (short keyword forms).
void appendSettingValue(std::string& out, const Setting& s, int value);

}  // namespace kdsim
