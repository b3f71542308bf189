/*
 * Drives a simulated message-based instrument through its C++ interface and checks its command
 * parser, error queue, status registers, register block and the signals it raises. The fixture
 * owns one module, and its helpers hand over a complete message, take the answer, pop an error or
 * read the Response register. Tests then compare answers with the module's state, which they also
 * write directly to reach conditions no command sets. Derived fixtures add table-driven
 * parameters, a signal listener, or an observer with a hand-moved clock. Reading an error, the
 * event register or an answer consumes it, so the order of checks inside a test matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kdsim/module.h"

namespace kdsim {
namespace {

// Base fixture. GoogleTest builds a new fixture object for each test, so each test starts with a
// fresh default module and no settings, errors or records carry over.
class Kd2700Test : public ::testing::Test {
 protected:
  // Sends one message and returns the whole answer ("" when none is due).
  std::string ask(const std::string& message) {
    // The true marks the end of the message, which makes the module execute it at once under the
    // default configuration. A command without a query leaves nothing to poll, hence the empty
    // string.
    module->receive(message, true);
    bool end = false;
    return module->pollAnswer() ? module->takeAnswer(4096, &end) : std::string();
  }
  void send(const std::string& message) { module->receive(message, true); }
  // Pops the oldest queued error, so two calls in a row see two different entries. It is a message
  // like the others: it interrupts an unread answer and shows up in the received record.
  std::string nextError() { return ask("SYST:ERR?"); }
  std::uint16_t response() {
    std::uint16_t value = 0;
    // This read has side effects: it counts in responsePolls and uses up one pending
    // notReadyPolls.
    EXPECT_TRUE(module->readRegister16(kRegResponse, &value));
    return value;
  }

  std::unique_ptr<Module> module = makeModule(ModuleConfig{});
};

// ---- headers and messages

TEST_F(Kd2700Test, HeadersMatchLongAndShortFormsInAnyCase) {
  for (const char* command : {"SOUR:DATA:ENAB 2 ON", "source:data:enable 2,on", "SoUrCe:DaTa:EnAb 2 1", ":SOURCE:DATA:ENABLE 2, ON"}) {
    // Switched off again before each spelling. Otherwise the first accepted command would leave
    // the output on and hide a later spelling that the parser ignored.
    module->mutableState().ports[2].output = false;
    send(command);
    EXPECT_TRUE(module->state().ports[2].output) << command;
  }
  EXPECT_EQ(nextError(), "0,\"No error\"\n");
}

TEST_F(Kd2700Test, OptionalNodesMayBeLeftOut) {
  EXPECT_EQ(ask("SYST:ERR:NEXT?"), "0,\"No error\"\n");
  // Each later unit starts with a colon because the parser would otherwise continue below the TRIG
  // node of the unit before. The count of 3 shows that the forms with and without SEQ reach the
  // same command.
  send("TRIG:SEQ:IMM;:TRIG:IMM;:TRIGGER:SEQUENCE:IMMEDIATE");
  EXPECT_EQ(module->state().trigger.immediateTriggers, 3u);
  EXPECT_EQ(nextError(), "0,\"No error\"\n");
}

TEST_F(Kd2700Test, PartialOrMisspelledMnemonicsAreUndefinedHeaders) {
  // A mnemonic matches in its exact short or long form, so SOURC (between the two) and SOU (too
  // short) both fail. DATA:ENAB lacks its root node, and SOUR:DATA stops at a node that has no
  // command of its own.
  for (const char* command : {"SOURC:DATA:ENAB 0 ON", "SOU:DATA:ENAB 0 ON", "DATA:ENAB 0 ON", "SOUR:DATA 0", "*FOO"}) {
    send(command);
    EXPECT_EQ(nextError(), "-113,\"Undefined header\"\n") << command;
  }
}

TEST_F(Kd2700Test, CompoundMessagesContinueFromTheSubtreeOrTheRoot) {
  // After OUT:CLOC:ENAB the search continues under OUT:CLOC, so the bare SOUR and POL mean
  // OUT:CLOC:SOUR and OUT:CLOC:POL. GLOB is stored as code 2 and INV as code 1.
  send("OUT:CLOC:ENAB 0 ON;SOUR 0 GLOB;POL 0 INV");
  EXPECT_TRUE(module->state().ports[0].clockEnabled);
  EXPECT_EQ(module->state().ports[0].clockSource, 2);
  EXPECT_EQ(module->state().ports[0].clockPolarity, 1);
  send("OUT:CLOC:ENAB 1 ON;:OUT:CLOC:SOUR 1 TTLT;*OPC;:INP:TTLT:STATE ON;:INP:TTLT 4");
  EXPECT_EQ(module->state().ports[1].clockSource, 1);
  EXPECT_TRUE(module->state().trigger.inputOn);
  EXPECT_EQ(module->state().trigger.inputLine, 4);
  EXPECT_EQ(nextError(), "0,\"No error\"\n");
  // Without the colon the next header is looked up under OUT:TTLT.
  send("OUT:TTLT:STATE ON;OUT:TTLT 3");
  EXPECT_EQ(nextError(), "-113,\"Undefined header\"\n");
}

// Answers of one message are joined with semicolons and closed by a single newline. The middle 0
// is port 0's output, which starts switched off.
TEST_F(Kd2700Test, SeveralQueriesInOneMessageGiveOneAnswer) { EXPECT_EQ(ask("*OPC?;:SOUR:DATA:ENAB? 0;*IDN?"), "1;0;Morvek Instruments,KD2700,KD27-000001,A.02.04\n"); }

TEST_F(Kd2700Test, ACommandErrorDropsTheRestOfTheMessage) {
  // The unit before the bad header has already run and stays in effect, so port 0 is on. The unit
  // after it is never executed, even though it starts from the root.
  send("SOUR:DATA:ENAB 0 ON;:BOGUS;:SOUR:DATA:ENAB 1 ON");
  EXPECT_TRUE(module->state().ports[0].output);
  EXPECT_FALSE(module->state().ports[1].output);
}

TEST_F(Kd2700Test, ExecutionErrorsDoNotStopTheMessage) {
  // Port 9 is outside 0 to 5. The header itself was understood, so the parser still knows where
  // the next unit begins and goes on after queueing the error.
  send("SOUR:DATA:ENAB 9 ON;:SOUR:DATA:ENAB 1 ON");
  EXPECT_TRUE(module->state().ports[1].output);
  EXPECT_EQ(nextError(), "-222,\"Data out of range\"\n");
}

// ---- every setting: command, query, answer text and the state it lands in

struct RoundTrip {
  const char* command;
  const char* query;
  const char* answer;
  int (*read)(const Kd2700State&);
  int expected;
};

class SettingRoundTrip : public Kd2700Test, public ::testing::WithParamInterface<RoundTrip> {};

// The state is checked as well as the answer, because a setter and a query that shared the same
// wrong code would still agree with each other. Rows need a value different from the initial one:
// rising edges are on from the start, so the PTR row sends OFF, and ON would pass even if ignored.
TEST_P(SettingRoundTrip, SetsTheStateAndAnswersWhatTheDriverParses) {
  const RoundTrip& c = GetParam();
  send(c.command);
  EXPECT_EQ(nextError(), "0,\"No error\"\n") << c.command;
  EXPECT_EQ(c.read(module->state()), c.expected) << c.command;
  // The table holds answers without their terminator; the newline is added here.
  EXPECT_EQ(ask(c.query), std::string(c.answer) + "\n") << c.query;
}

// clang-format off
const RoundTrip kRoundTrips[] = {
    {"SOUR:DATA:ENAB 2 ON", "SOUR:DATA:ENAB? 2", "1", [](const Kd2700State& s) { return int(s.ports[2].output); }, 1},
    {"SOUR:DATA:ENAB 5 1", "SOUR:DATA:ENAB? 5", "1", [](const Kd2700State& s) { return int(s.ports[5].output); }, 1},
    {"OUT:CLOC:ENAB 3 ON", "OUT:CLOC:ENAB? 3", "1", [](const Kd2700State& s) { return int(s.ports[3].clockEnabled); }, 1},
    {"OUT:CLOC:SOUR 1 TTLT", "OUT:CLOC:SOUR? 1", "TTLT", [](const Kd2700State& s) { return s.ports[1].clockSource; }, 1},
    {"OUT:CLOC:SOUR 1 GLOBAL", "OUT:CLOC:SOUR? 1", "GLOB", [](const Kd2700State& s) { return s.ports[1].clockSource; }, 2},
    {"OUT:CLOC:SOUR 0 NONE", "OUT:CLOC:SOUR? 0", "NONE", [](const Kd2700State& s) { return s.ports[0].clockSource; }, 3},
    {"OUT:CLOC:POL 4 INVERTED", "OUT:CLOC:POL? 4", "INV", [](const Kd2700State& s) { return s.ports[4].clockPolarity; }, 1},
    {"INP:REG:SOUR 1 EXT", "INP:REG:SOUR? 1", "EXT", [](const Kd2700State& s) { return s.ports[1].inputRegisterSource; }, 4},
    {"INP:REG:POL 1 INV", "INP:REG:POL? 1", "INV", [](const Kd2700State& s) { return s.ports[1].inputRegisterPolarity; }, 1},
    {"OUT:REG:SOUR 4 EXTERNAL", "OUT:REG:SOUR? 4", "EXT", [](const Kd2700State& s) { return s.ports[4].outputRegisterSource; }, 4},
    {"OUT:REG:POL 4 INV", "OUT:REG:POL? 4", "INV", [](const Kd2700State& s) { return s.ports[4].outputRegisterPolarity; }, 1},
    {"INP:TTLT:STATE ON", "INP:TTLT:STATE?", "1", [](const Kd2700State& s) { return int(s.trigger.inputOn); }, 1},
    {"INP:TTLT 7", "INP:TTLT?", "7", [](const Kd2700State& s) { return s.trigger.inputLine; }, 7},
    {"OUT:TTLT:STATE ON", "OUT:TTLT:STATE?", "1", [](const Kd2700State& s) { return int(s.trigger.outputOn); }, 1},
    {"OUT:TTLT 3", "OUT:TTLT?", "3", [](const Kd2700State& s) { return s.trigger.outputLine; }, 3},
    {"OUT:TTLT:SOUR EXT 2", "OUT:TTLT:SOUR?", "EXT 2", [](const Kd2700State& s) { return s.trigger.outputSource; }, 2},
    {"OUT:TTLT:SOUR EXT,5", "OUT:TTLT:SOUR?", "EXT 5", [](const Kd2700State& s) { return s.trigger.outputSource; }, 5},
    {"OUT:TTLT:SOUR IMMEDIATE", "OUT:TTLT:SOUR?", "IMM", [](const Kd2700State& s) { return s.trigger.outputSource; }, 6},
    {"OUT:TTLT:POL INV", "OUT:TTLT:POL?", "INV", [](const Kd2700State& s) { return s.trigger.outputPolarity; }, 1},
    {"STAT:INT:ENAB EXT 3", "STAT:INT:ENAB?", "EXT 3", [](const Kd2700State& s) { return s.interrupt.source; }, 3},
    {"STAT:INT:ENAB GLOB", "STAT:INT:ENAB?", "GLOB", [](const Kd2700State& s) { return s.interrupt.source; }, 6},
    {"STAT:INT:PTR OFF", "STAT:INT:PTR?", "0", [](const Kd2700State& s) { return int(s.interrupt.positiveTransition); }, 0},
    {"STAT:INT:NTR ON", "STAT:INT:NTR?", "1", [](const Kd2700State& s) { return int(s.interrupt.negativeTransition); }, 1},
    {"*ESE 36", "*ESE?", "36", [](const Kd2700State& s) { return int(s.status.eventStatusEnable); }, 36},
    {"*SRE 255", "*SRE?", "255", [](const Kd2700State& s) { return int(s.status.serviceRequestEnable); }, 255},
    {"STAT:OPER:ENAB 65535", "STAT:OPER:ENAB?", "65535", [](const Kd2700State& s) { return int(s.status.operationEnable); }, 65535},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(AllSettings, SettingRoundTrip, ::testing::ValuesIn(kRoundTrips));

TEST_F(Kd2700Test, KeywordsAnswerAsTheDriverTablesSpellThem) {
  // Every code of the shared tables answers with its short form.
  const char* clockSources[] = {"IMM", "TTLT", "GLOB", "NONE"};
  // Register sources share codes 0 to 3 with the clock sources and add EXT as code 4. That is why
  // EXT is accepted for a register but refused for a clock source.
  const char* registerSources[] = {"IMM", "TTLT", "GLOB", "NONE", "EXT"};
  for (int code = 0; code < 4; ++code) {
    // Writing the code straight into the state tests the answer path alone, without relying on the
    // parser to produce that code.
    module->mutableState().ports[0].clockSource = code;
    EXPECT_EQ(ask("OUT:CLOC:SOUR? 0"), std::string(clockSources[code]) + "\n");
  }
  for (int code = 0; code < 5; ++code) {
    module->mutableState().ports[0].outputRegisterSource = code;
    EXPECT_EQ(ask("OUT:REG:SOUR? 0"), std::string(registerSources[code]) + "\n");
  }
  // Codes 0 to 5 are the port number behind EXT, 6 is the one shared keyword (IMM for the trigger,
  // GLOB for the interrupt) and 7 is NONE. Both tables use the same numbering, so one loop checks
  // both.
  const char* triggerSources[] = {"EXT 0", "EXT 1", "EXT 2", "EXT 3", "EXT 4", "EXT 5", "IMM", "NONE"};
  const char* interruptSources[] = {"EXT 0", "EXT 1", "EXT 2", "EXT 3", "EXT 4", "EXT 5", "GLOB", "NONE"};
  for (int code = 0; code < 8; ++code) {
    module->mutableState().trigger.outputSource = code;
    module->mutableState().interrupt.source = code;
    EXPECT_EQ(ask("OUT:TTLT:SOUR?"), std::string(triggerSources[code]) + "\n");
    EXPECT_EQ(ask("STAT:INT:ENAB?"), std::string(interruptSources[code]) + "\n");
  }
}

// A message the module has to refuse, with the error text it must queue, written without the
// closing newline.
struct BadParameter {
  const char* command;
  const char* error;
};

class BadParameters : public Kd2700Test, public ::testing::WithParamInterface<BadParameter> {};

TEST_P(BadParameters, AreRefusedWithTheirErrorAndChangeNothing) {
  // This must be a copy. A reference would show the state after the command, and each comparison
  // below would compare a value with itself.
  const Kd2700State before = module->state();
  send(GetParam().command);
  EXPECT_EQ(nextError(), std::string(GetParam().error) + "\n") << GetParam().command;
  const Kd2700State& after = module->state();
  for (int p = 0; p < kPortCount; ++p) {
    EXPECT_EQ(after.ports[p].output, before.ports[p].output);
    EXPECT_EQ(after.ports[p].clockSource, before.ports[p].clockSource);
  }
  EXPECT_EQ(after.trigger.outputSource, before.trigger.outputSource);
  EXPECT_EQ(after.trigger.inputLine, before.trigger.inputLine);
  EXPECT_EQ(after.status.eventStatusEnable, before.status.eventStatusEnable);
}

// Which error applies depends on how far the text gets: a malformed header gives -102, an unknown
// one -113, too few or too many parameters -109 or -108, a number outside its range -222 and a
// wrong word -224. INP:TTLT takes 0 to 7, so 8 is out of range, and a 23-digit number gets the
// same error instead of wrapping into range. OUT:TTLT:SOUR EXT is a valid keyword that still lacks
// its port, hence -109.
const BadParameter kBadParameters[] = {
    {"SOUR:DATA:ENAB", "-109,\"Missing parameter\""},
    {"SOUR:DATA:ENAB 2", "-109,\"Missing parameter\""},
    {"SOUR:DATA:ENAB? ", "-109,\"Missing parameter\""},
    {"OUT:TTLT:SOUR EXT", "-109,\"Missing parameter\""},
    {"SOUR:DATA:ENAB 2 ON 3", "-108,\"Parameter not allowed\""},
    {"SOUR:DATA:ENAB? 2 3", "-108,\"Parameter not allowed\""},
    {"*OPC 1", "-108,\"Parameter not allowed\""},
    {"INP:TTLT? 1", "-108,\"Parameter not allowed\""},
    {"SOUR:DATA:ENAB 6 ON", "-222,\"Data out of range\""},
    {"SOUR:DATA:ENAB -1 ON", "-222,\"Data out of range\""},
    {"INP:TTLT 8", "-222,\"Data out of range\""},
    {"OUT:TTLT:SOUR EXT 6", "-222,\"Data out of range\""},
    {"*ESE 256", "-222,\"Data out of range\""},
    {"INP:TTLT 99999999999999999999999", "-222,\"Data out of range\""},
    {"SOUR:DATA:ENAB 2 MAYBE", "-224,\"Illegal parameter value\""},
    {"SOUR:DATA:ENAB X ON", "-224,\"Illegal parameter value\""},
    {"OUT:CLOC:SOUR 0 EXT", "-224,\"Illegal parameter value\""},
    {"OUT:TTLT:SOUR GLOB", "-224,\"Illegal parameter value\""},
    {"OUT:TTLT:SOUR EXT X", "-224,\"Illegal parameter value\""},
    {"STAT:INT:ENAB IMM", "-224,\"Illegal parameter value\""},
    {"SOUR:DATA:ENAB, 2 ON", "-102,\"Syntax error\""},
    {"SOUR::DATA:ENAB 2 ON", "-102,\"Syntax error\""},
    {"*", "-102,\"Syntax error\""},
    {"SOUR:DATA\xff:ENAB 2 ON", "-102,\"Syntax error\""},
    {"SOUR:DATA:ENAB 1 2 3 4 5 6 7 8 9", "-108,\"Parameter not allowed\""},
    {"A:B:C:D:E:F:G", "-113,\"Undefined header\""},
};
INSTANTIATE_TEST_SUITE_P(Table, BadParameters, ::testing::ValuesIn(kBadParameters));

// ---- error queue and event status

TEST_F(Kd2700Test, ErrorQueueIsFirstInFirstOut) {
  // Three messages with three different error codes, so a queue that gave back the newest first,
  // or lost one, would be noticed.
  send("BOGUS");
  send("INP:TTLT 9");
  // The port is given but the ON or OFF is missing, which makes this -109.
  send("SOUR:DATA:ENAB 0");
  EXPECT_EQ(nextError(), "-113,\"Undefined header\"\n");
  EXPECT_EQ(nextError(), "-222,\"Data out of range\"\n");
  EXPECT_EQ(nextError(), "-109,\"Missing parameter\"\n");
  EXPECT_EQ(nextError(), "0,\"No error\"\n");
}

TEST_F(Kd2700Test, OverflowReplacesTheNewestEntry) {
  send("INP:TTLT 9");
  // The -222 and the first nine BOGUS errors fill the ten places. The tenth BOGUS turns the last
  // place into -350, and the remaining two add nothing. So the oldest entry survives, index 8
  // still holds -113 and index 9 holds the overflow.
  for (int i = 0; i < 12; ++i) send("BOGUS");
  const auto& queue = module->state().status.errorQueue;
  ASSERT_EQ(queue.size(), 10u);
  EXPECT_EQ(queue.front().first, -222);
  EXPECT_EQ(queue[8].first, -113);
  EXPECT_EQ(queue.back(), (std::pair<int, std::string>{-350, "Queue overflow"}));
}

TEST_F(Kd2700Test, NewMessageWhileAnAnswerIsUnreadInterruptsTheQuery) {
  send("*IDN?");
  // The unread identity is thrown away and the new message runs normally, so its own 1 is what
  // comes out next.
  send("*OPC?");
  bool end = false;
  // The answer has to be taken before the error is queried. Another message sent while it was
  // still waiting would interrupt again and queue a second -410.
  EXPECT_EQ(module->takeAnswer(100, &end), "1\n");
  EXPECT_TRUE(end);
  EXPECT_EQ(nextError(), "-410,\"Query INTERRUPTED\"\n");
  // A query error sets bit 2 of the event status register, which reads as 4.
  EXPECT_EQ(ask("*ESR?"), "4\n");
}

TEST_F(Kd2700Test, ReadWithNothingDueIsUnterminated) {
  // Asking for data when no query was sent queues -420 and sets the same query error bit, value 4,
  // as an interrupted query does.
  module->readWithNothingDue();
  EXPECT_EQ(ask("*ESR?"), "4\n");
  EXPECT_EQ(nextError(), "-420,\"Query UNTERMINATED\"\n");
}

TEST_F(Kd2700Test, EachErrorClassSetsItsEventBitAndReadingClearsIt) {
  struct Case {
    const char* command;
    const char* esr;
  };
  // A command error sets bit 5 (32), an execution error bit 4 (16) and *OPC sets bit 0 (1). The
  // first *ESR? returns the bit and clears it, so the second answers 0.
  const Case cases[] = {{"BOGUS", "32"}, {"INP:TTLT 9", "16"}, {"*OPC", "1"}};
  for (const Case& c : cases) {
    send(c.command);
    EXPECT_EQ(ask("*ESR?"), std::string(c.esr) + "\n") << c.command;
    EXPECT_EQ(ask("*ESR?"), "0\n") << c.command;
  }
  // The loop above left two errors unread. Eight more fill the queue to ten and the ninth
  // overflows it, so the register holds 32 for the commands plus 8 for the overflow.
  for (int i = 0; i < 11; ++i) send("BOGUS");
  EXPECT_EQ(ask("*ESR?"), "40\n");  // command error plus the overflow's device-dependent error
}

TEST_F(Kd2700Test, StatusByteSummarisesQueueAnswerEventsAndOperation) {
  StatusState& status = module->mutableState().status;
  // The status byte is worked out before this query's own answer is waiting, so *STB? does not
  // report bit 4 (message available) for itself.
  EXPECT_EQ(ask("*STB?"), "0\n");
  send("BOGUS");  // queue not empty, CME
  EXPECT_EQ(ask("*STB?"), "4\n");
  // The event bit 32 was already set by BOGUS; enabling it now makes the summary bit 5 appear, and
  // 4 + 32 gives 36. Masks act on events that came earlier too.
  send("*ESE 32");
  EXPECT_EQ(ask("*STB?"), "36\n");
  send("*SRE 4");
  // 36 now overlaps the enable mask 4, which adds the master summary of 64.
  EXPECT_EQ(ask("*STB?"), "100\n");  // MSS joins
  send("*SRE 64");                   // bit 6 of the enable mask is ignored
  EXPECT_EQ(ask("*STB?"), "36\n");
  status.operationCondition = 0x0010;
  // The condition bit is set, but its enable mask is still 0, so bit 7 stays out. Once 16 is
  // enabled the byte grows by 128, from 36 to 164.
  EXPECT_EQ(ask("*STB?"), "36\n");
  send("STAT:OPER:ENAB 16");
  EXPECT_EQ(ask("*STB?"), "164\n");
  send("*IDN?");
  // Read directly while the identity is still unread, so bit 4 is set this time: 128 + 32 + 16 +
  // 4. Bit 6 is missing because the enable mask has nothing usable in it.
  EXPECT_EQ(module->statusByte(), 0x80 | 0x20 | 0x10 | 0x04);
}

TEST_F(Kd2700Test, ResetRestoresSettingsButKeepsStatus) {
  // These four messages move the settings away from their initial values first; a reset that did
  // nothing would otherwise pass.
  send("SOUR:DATA:ENAB 1 ON;:OUT:CLOC:ENAB 1 ON;:OUT:CLOC:SOUR 1 GLOB;:OUT:CLOC:POL 1 INV");
  send("INP:REG:SOUR 2 EXT;:INP:REG:POL 2 INV;:OUT:REG:SOUR 2 TTLT;:OUT:REG:POL 2 INV");
  send("INP:TTLT:STATE ON;:INP:TTLT 5;:OUT:TTLT:STATE ON;:OUT:TTLT 6;:OUT:TTLT:SOUR EXT 1;:OUT:TTLT:POL INV");
  send("STAT:INT:ENAB GLOB;:STAT:INT:PTR OFF;:STAT:INT:NTR ON;*ESE 4;*SRE 16;:STAT:OPER:ENAB 7;:TRIG:IMM");
  // Leaves an error in the queue before the reset. The last check of the test finds it still
  // there.
  send("BOGUS");
  send("*RST");

  const Kd2700State& s = module->state();
  // A default-constructed port supplies the expected clock source, so this check follows the
  // initial value in the state type.
  const PortState defaults{};
  for (const PortState& p : s.ports) {
    EXPECT_FALSE(p.output);
    EXPECT_FALSE(p.clockEnabled);
    EXPECT_EQ(p.clockSource, defaults.clockSource);
    EXPECT_EQ(p.clockPolarity, 0);
    EXPECT_EQ(p.inputRegisterSource, 0);
    EXPECT_EQ(p.inputRegisterPolarity, 0);
    EXPECT_EQ(p.outputRegisterSource, 0);
    EXPECT_EQ(p.outputRegisterPolarity, 0);
  }
  // The trigger source returns to NONE and not to code 0, which would mean EXT 0 and tie the
  // output to port 0.
  EXPECT_EQ(ask("INP:TTLT:STATE?;:INP:TTLT?;:OUT:TTLT:STATE?;:OUT:TTLT?;:OUT:TTLT:SOUR?;:OUT:TTLT:POL?"), "0;0;0;0;NONE;NORM\n");
  EXPECT_EQ(ask("STAT:INT:ENAB?;:STAT:INT:PTR?;:STAT:INT:NTR?"), "NONE;1;0\n");
  // The count of triggers is a record of what happened, not a setting, so the one TRIG:IMM sent
  // before *RST is still counted.
  EXPECT_EQ(s.trigger.immediateTriggers, 1u);
  EXPECT_EQ(ask("*ESE?;*SRE?;:STAT:OPER:ENAB?"), "4;16;7\n");
  EXPECT_EQ(nextError(), "-113,\"Undefined header\"\n");
}

TEST_F(Kd2700Test, ClearEmptiesEventsQueueAndOperationEventButNotMasks) {
  send("*ESE 32;*SRE 32");
  // The condition stays at 1 after *CLS. The operation event nevertheless reads 0 afterwards,
  // because a bit is latched when it rises and not while it merely stays high.
  module->mutableState().status.operationCondition = 1;
  send("BOGUS");
  send("*CLS");
  EXPECT_EQ(ask("*ESR?;:STAT:OPER?;:SYST:ERR?;*ESE?;*SRE?"), "0;0;0,\"No error\";32;32\n");
}

TEST_F(Kd2700Test, OperationEventLatchesRisingConditionsUntilRead) {
  StatusState& status = module->mutableState().status;
  status.operationCondition = 0x0101;
  // This query runs while both bits are up: 0x0101 is 257. Bit 8 then drops, yet the event
  // register still reports 257.
  EXPECT_EQ(ask("STAT:OPER:COND?"), "257\n");
  status.operationCondition = 0x0001;
  EXPECT_EQ(ask("STAT:OPER:EVEN?"), "257\n");
  // Reading the event cleared it. Bit 0 of the condition is still high but has not risen again, so
  // nothing is latched anew.
  EXPECT_EQ(ask("STAT:OPER?"), "0\n");
}

TEST_F(Kd2700Test, IdentitySelfTestAndOperationComplete) {
  EXPECT_EQ(ask("*IDN?"), "Morvek Instruments,KD2700,KD27-000001,A.02.04\n");
  EXPECT_EQ(ask("*TST?"), "0\n");
  // The fault switch replaces the self-test result, and *TST? reports the number as it stands,
  // with 0 for a pass.
  module->faults().selfTestResult = 3;
  EXPECT_EQ(ask("*TST?"), "3\n");
  EXPECT_EQ(ask("*OPC?"), "1\n");
}

TEST_F(Kd2700Test, ArbitraryTextKeepsTheModuleConsistent) {
  // Fragments of real messages glued at random: whatever the parser meets, the
  // queue stays bounded and the Response register tells the truth about answers.
  const char* pieces[] = {"SOUR", ":",  "DATA", "ENAB", "?",   " ",    ",",  ";", ";:", "*", "IDN",  "ESR",
                          "2",    "ON", "EXT",  "\"",   "OUT", "TTLT", "\n", "9", "-",  "[", "\xff", "SYST:ERR?"};
  // The fixed seed gives the same 2000 messages on each run, so a failure can be repeated. The
  // failing text is printed with the assertion.
  std::uint32_t seed = 12345;
  auto random = [&seed](std::uint32_t n) {
    // Unsigned arithmetic wraps by definition here, which the generator relies on. The shift drops
    // the low bits, as they repeat with short periods in a generator of this kind.
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int message = 0; message < 2000; ++message) {
    std::string text;
    // Between 0 and 11 pieces are joined, so empty messages occur as well. The start value of k is
    // drawn once; the loop then counts down.
    for (std::uint32_t k = random(12); k > 0; --k) text += pieces[random(std::size(pieces))];
    module->receive(text, true);
    ASSERT_LE(module->state().status.errorQueue.size(), 10u) << text;
    ASSERT_EQ(response(), module->pollAnswer() ? 0x7F80 : kRespIdle) << text;
    // Some answers are deliberately left unread, so the next message meets the interrupted-query
    // path. The others are drained in pieces of 1 to 8 bytes, and the final piece must carry the
    // end mark.
    if (random(2) == 0 && module->pollAnswer()) {
      bool end = false;
      while (module->pollAnswer()) module->takeAnswer(1 + random(8), &end);
      ASSERT_TRUE(end) << text;
    }
  }
}

// ---- message transfer

TEST_F(Kd2700Test, MessageExecutesAtEndAndIsRecorded) {
  // Pieces are collected until one arrives with the end mark. That last piece may be empty: it
  // only closes the message, which then runs as a whole.
  module->receive("SOUR:DATA:", false);
  module->receive("ENAB 0 ON", false);
  EXPECT_FALSE(module->state().ports[0].output);
  module->receive("", true);
  EXPECT_TRUE(module->state().ports[0].output);
  send("*OPC\n");
  // The record keeps a message as one entry however many pieces it came in, and with its
  // terminator if it had one. It is checked before nextError, whose own query would be added to
  // it.
  EXPECT_EQ(module->received(), (std::vector<std::string>{"SOUR:DATA:ENAB 0 ON", "*OPC\n"}));
  EXPECT_EQ(nextError(), "0,\"No error\"\n");
}

TEST_F(Kd2700Test, AnswerComesInPiecesWithEndOnTheLast) {
  send("*IDN?");
  // Starts as true so that the first short read has to write false into it. A call that left the
  // flag alone would be caught.
  bool end = true;
  EXPECT_EQ(module->takeAnswer(10, &end), "Morvek Ins");
  EXPECT_FALSE(end);
  EXPECT_TRUE(module->pollAnswer());
  EXPECT_EQ(module->takeAnswer(1000, &end), "truments,KD2700,KD27-000001,A.02.04\n");
  EXPECT_TRUE(end);
  EXPECT_FALSE(module->pollAnswer());
}

TEST_F(Kd2700Test, DeviceClearEmptiesBothBuffersWithoutError) {
  // Without the clear this unfinished text would stay in front of *IDN? and spoil it.
  module->receive("SOUR:DATA:ENAB 0", false);
  module->deviceClear();
  send("*IDN?");
  // Here the clear discards an unread answer. The next message is therefore not an interruption,
  // and no -410 is queued.
  module->deviceClear();
  EXPECT_FALSE(module->pollAnswer());
  send("SOUR:DATA:ENAB 1 ON");
  EXPECT_TRUE(module->state().ports[1].output);
  EXPECT_EQ(nextError(), "0,\"No error\"\n");
}

TEST_F(Kd2700Test, AnswerOverrideReplacesTheAnswerAndExecutesNothing) {
  module->faults().answerOverrides["*ESR?"] = "36\n";
  module->faults().answerOverrides["SOUR:DATA:ENAB 0 ON"] = "garbage";
  // Sets bit 0 of the real event register. The overridden queries leave it there, so the final
  // *ESR? still answers 1 once the overrides are gone.
  send("*OPC");
  // The override was stored without a newline but also matches this message, which ends in one.
  EXPECT_EQ(ask("*ESR?\n"), "36\n");
  EXPECT_EQ(ask("*ESR?"), "36\n");  // the real register was never read
  module->faults().answerOverrides.clear();
  EXPECT_EQ(ask("*ESR?"), "1\n");
}

// ---- Response register

TEST_F(Kd2700Test, ResponseRegisterFollowsTheAnswer) {
  EXPECT_EQ(response(), kRespIdle);
  send("*IDN?");
  EXPECT_EQ(response(), 0x7F80);
  bool end = false;
  module->takeAnswer(5, &end);
  // Five bytes are gone but the rest is still waiting, so the register keeps saying that an answer
  // is ready. It returns to idle when the last byte has been taken.
  EXPECT_EQ(response(), 0x7F80);
  module->takeAnswer(500, &end);
  EXPECT_EQ(response(), kRespIdle);
  // The four reads above are counted as polls but stay out of the access log, so a polling loop
  // cannot crowd out the accesses a test wants to inspect.
  EXPECT_EQ(module->responsePolls(), 4u);
  EXPECT_TRUE(module->registerAccesses().empty());
}

TEST_F(Kd2700Test, FaultSwitchesShapeTheResponseRegister) {
  struct Case {
    const char* name;
    void (*apply)(ModuleFaults&);
    std::uint16_t idle;
    std::uint16_t answering;
  };
  // A waiting answer adds 0x2400 to the idle 0x5B80, giving 0x7F80. neverAcceptReady removes
  // 0x1200 from both values, errLow removes 0x0800, and neverAnswerReady leaves the idle value
  // even though an answer is there.
  const Case cases[] = {
      {"none", [](ModuleFaults&) {}, 0x5B80, 0x7F80},
      {"neverAcceptReady", [](ModuleFaults& f) { f.neverAcceptReady = true; }, 0x4980, 0x6D80},
      {"neverAnswerReady", [](ModuleFaults& f) { f.neverAnswerReady = true; }, 0x5B80, 0x5B80},
      {"errLow", [](ModuleFaults& f) { f.errLow = true; }, 0x5380, 0x7780},
  };
  for (const Case& c : cases) {
    // Fault switches stay set until changed, so each case gets a module of its own.
    module = makeModule(ModuleConfig{});
    c.apply(module->faults());
    EXPECT_EQ(response(), c.idle) << c.name;
    send("*OPC?");
    EXPECT_EQ(response(), c.answering) << c.name;
  }
}

TEST_F(Kd2700Test, NotReadyPollsCountDownThenReadNormally) {
  // Each Response read uses up one not-ready poll: two reads show kRespErrNot alone, then the
  // counter is 0 and the third read is normal.
  module->faults().notReadyPolls = 2;
  EXPECT_EQ(response(), kRespErrNot);
  EXPECT_EQ(response(), kRespErrNot);
  EXPECT_EQ(response(), kRespIdle);
  EXPECT_EQ(module->faults().notReadyPolls, 0u);
}

// ---- register block

TEST_F(Kd2700Test, ConfigurationRegistersIdentifyTheModule) {
  std::uint16_t id = 0;
  std::uint16_t type = 0;
  ASSERT_TRUE(module->readRegister16(kRegId, &id));
  ASSERT_TRUE(module->readRegister16(kRegDeviceType, &type));
  EXPECT_EQ(id, 0xBD27);  // message-based, A16 only, manufacturer 0xD27
  EXPECT_EQ(type, 258);
  std::uint8_t high = 0;
  // An 8-bit read at an even offset returns the high byte of the word, here 0xBD of 0xBD27.
  ASSERT_TRUE(module->readRegister8(kRegId, &high));
  EXPECT_EQ(high, 0xBD);
}

TEST_F(Kd2700Test, PortRegistersPackTwoPortsBigEndian) {
  // With the outputs on, the pins carry the latches, so the reads below return what was written.
  // An input port would return its pins instead.
  for (int p = 0; p < kPortCount; ++p) module->mutableState().ports[p].output = true;
  // The higher port of a pair sits in the high byte at the even offset: 0x20 is port 1 and 0x21
  // port 0, 0x22 is port 3 and 0x23 port 2, 0x24 is port 5 and 0x25 port 4.
  ASSERT_TRUE(module->writeRegister16(0x20, 0x12AB));
  EXPECT_EQ(module->state().ports[1].latch, 0x12);
  EXPECT_EQ(module->state().ports[0].latch, 0xAB);
  ASSERT_TRUE(module->writeRegister8(0x22, 0xA5));  // even byte: port 3
  ASSERT_TRUE(module->writeRegister8(0x25, 0x5A));  // odd byte: port 4
  EXPECT_EQ(module->state().ports[3].latch, 0xA5);
  EXPECT_EQ(module->state().ports[4].latch, 0x5A);
  std::uint16_t value = 0;
  ASSERT_TRUE(module->readRegister16(0x22, &value));
  // Port 3 supplies the 0xA5, and port 2, never written, supplies 00.
  EXPECT_EQ(value, 0xA500);
  ASSERT_TRUE(module->readRegister16(0x24, &value));
  EXPECT_EQ(value, 0x005A);
  std::uint8_t byte = 0;
  ASSERT_TRUE(module->readRegister8(0x21, &byte));
  EXPECT_EQ(byte, 0xAB);
  const auto& log = module->registerAccesses();
  // Three writes and three reads, logged in order. Entry 1 is the byte write to 0x22 and entry 5
  // the last byte read.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_TRUE(log[1].write);
  EXPECT_EQ(log[1].width, 8);
  EXPECT_EQ(log[1].offset, 0x22);
  EXPECT_EQ(log[1].value, 0xA5);
  EXPECT_FALSE(log[5].write);
  EXPECT_EQ(log[5].value, 0xAB);
}

TEST_F(Kd2700Test, InputPortsReadTheirPinsOrALoopback) {
  module->setInputPins(0, 0x3C);
  module->setInputPins(1, 0x11);
  module->writeRegister16(0x20, 0xFFFF);  // latches of input ports do not reach the pins
  std::uint16_t value = 0;
  module->readRegister16(0x20, &value);
  EXPECT_EQ(value, 0x113C);

  // Wires port 2 to port 1. Once port 2 is an output, its latch 0x77 replaces the outside level
  // 0x11 on port 1, while port 0 keeps 0x3C in the low byte.
  module->connectLoopback(2, 1);
  send("SOUR:DATA:ENAB 2 ON");
  module->writeRegister8(0x23, 0x77);
  module->readRegister16(0x20, &value);
  EXPECT_EQ(value, 0x773C);
  EXPECT_EQ(module->pins(1), 0x77);
  send("SOUR:DATA:ENAB 2 OFF");  // an input does not drive the wire
  // The outside level set earlier was kept underneath, so port 1 falls back to it as soon as the
  // wire is no longer driven.
  EXPECT_EQ(module->pins(1), 0x11);
}

TEST_F(Kd2700Test, LoopbacksFromTheConfigurationAreWired) {
  ModuleConfig config;
  // The pair reads as from port, to port: the byte written to port 0 turns up on the pins of port
  // 5.
  config.loopbacks = {{0, 5}};
  module = makeModule(config);
  send("SOUR:DATA:ENAB 0 ON");
  module->writeRegister8(0x21, 0x42);
  EXPECT_EQ(module->pins(5), 0x42);
}

TEST_F(Kd2700Test, OutputPortsDriveTheirCablesAndInputPortsReadWhatCablesBring) {
  ModuleConfig config;
  config.inputPins[4] = 0x0F;
  config.logicalAddress = 55;
  module = makeModule(config);
  std::vector<std::pair<int, std::optional<std::uint8_t>>> drives;
  std::vector<std::uint16_t> interrupts;
  module->setSignalListener([&](const ModuleSignal& s) {
    if (s.kind == ModuleSignal::Kind::Drive) drives.emplace_back(s.port, s.drive);
    if (s.kind == ModuleSignal::Kind::Interrupt) interrupts.push_back(s.statusId);
  });
  send("SOUR:DATA:ENAB 2,ON");
  module->writeRegister8(0x23, 0x44);
  module->writeRegister8(0x23, 0x44);  // no change, nothing new driven
  send("SOUR:DATA:ENAB 2,OFF");
  // Switching the output on drives the current latch, 0x00, and the write drives 0x44. The
  // repeated write changes nothing and is not reported, and switching off releases the cable,
  // shown as an empty optional.
  EXPECT_EQ(drives, (std::vector<std::pair<int, std::optional<std::uint8_t>>>{{2, 0x00}, {2, 0x44}, {2, std::nullopt}}));

  send("STAT:INT:ENAB EXT 4");
  // Port 4 goes from 0x0F to 0x8F, so one bit rises and one interrupt follows. Its status word has
  // the source code 4 in the high byte and the logical address 55 in the low byte.
  module->cableDriven(4, 0x8F);
  EXPECT_EQ(module->pins(4), 0x8F);
  EXPECT_EQ(interrupts, (std::vector<std::uint16_t>{0x0400 | 55})) << "the cable's rising bit";
  send("SOUR:DATA:ENAB 4,ON");
  EXPECT_EQ(module->pins(4), 0x00) << "an output drives its own pins";
  send("SOUR:DATA:ENAB 4,OFF");
  module->cableDriven(4, std::nullopt);
  EXPECT_EQ(module->pins(4), 0x0F) << "undriven: the level outside";
}

TEST_F(Kd2700Test, ASlowModuleTakesItsAcceptTimeToRunAMessageAndItsAnswerTimeToAnswer) {
  ModuleConfig config;
  config.acceptTimeUs = 2000;
  config.answerTimeUs = 3000;
  module = makeModule(config);
  std::uint64_t now = 100;
  ChassisClock clock([&now] { return now; });
  // Passes the clock without an observer. The configured delays are measured on this clock, which
  // moves only when the test changes now.
  module->setSignalObserver(nullptr, clock);
  unsigned requests = 0;
  module->setSignalListener([&](const ModuleSignal& s) { requests += s.kind == ModuleSignal::Kind::ServiceRequest ? 1 : 0; });
  const auto response = [&] {
    std::uint16_t value = 0;
    EXPECT_TRUE(module->readRegister16(kRegResponse, &value));
    return value;
  };
  const auto port0 = [&] {
    std::uint8_t value = 0;
    EXPECT_TRUE(module->readRegister8(0x21, &value));
    return value;
  };
  module->setInputPins(0, 0x11);
  const std::string message = "*SRE 16;:SOUR:DATA:ENAB 0,ON;*IDN?";
  ASSERT_EQ(module->receive(message, true), message.size());
  module->readWithNothingDue();  // a read that came early: no -420, an answer is due
  // Neither accepting input nor ready for a write: the idle 0x5B80 without 0x1200, which gives
  // 0x4980.
  constexpr std::uint16_t kBusy = kRespIdle & ~(kRespDir | kRespWriteReady);
  struct Step {
    std::uint64_t at;
    std::uint16_t response;
    std::uint8_t port0;  // the input pins 0x11 until the message ran, then the output latch 0
    bool answered;       // pollAnswer, MAV
    unsigned requests;
  };
  // The message arrives at 100 and runs at 100 + 2000 = 2100; its answer is due 3000 later, at
  // 5100. The rows one microsecond earlier, 2099 and 5099, pin both limits exactly.
  const Step steps[] = {
      {100, kBusy, 0x11, false, 0},      {2099, kBusy, 0x11, false, 0},
      {2100, kRespIdle, 0x00, false, 0},                                                                // ran: ready for a message, its answer on the way
      {5099, kRespIdle, 0x00, false, 0}, {5100, kRespIdle | kRespDor | kRespReadReady, 0x00, true, 1},  // answered: MAV requests service
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    now = step.at;
    if (step.response == kBusy) {
      EXPECT_EQ(module->receive("*CLS", true), 0u) << "no byte taken while executing";
    }
    // Changing now does nothing on its own; the accesses from here on let the module catch up with
    // the clock. The request count is therefore checked last.
    EXPECT_EQ(response(), step.response);
    EXPECT_EQ(port0(), step.port0);
    EXPECT_EQ(module->pollAnswer(), step.answered);
    EXPECT_EQ((module->statusByte() & 0x10) != 0, step.answered);
    EXPECT_EQ(requests, step.requests);
  }
  bool end = false;
  EXPECT_EQ(module->takeAnswer(4096, &end), "Morvek Instruments,KD2700,KD27-000001,A.02.04\n");
  EXPECT_TRUE(end);
  EXPECT_TRUE(module->state().status.errorQueue.empty());
  EXPECT_EQ(module->received(), (std::vector<std::string>{message})) << "the refused *CLS never arrived";

  // A device clear ends a message still executing.
  ASSERT_EQ(module->receive("SOUR:DATA:ENAB 1,ON", true), 19u);
  module->deviceClear();
  // Moves well past the accept time of 2000. Port 1 stays off because the clear dropped the
  // message, not because it was still waiting.
  now += 5000;
  EXPECT_FALSE(module->state().ports[1].output);
}

TEST_F(Kd2700Test, AccessesOutsideTheBlockOrMisalignedFail) {
  std::uint16_t word = 0;
  std::uint8_t byte = 0;
  // The block covers offsets 0x00 to 0x3F, and words need an even offset. 0x40 is just past the
  // end, while 0x3E is the last word and 0x3F the last byte, both of which work.
  EXPECT_FALSE(module->readRegister16(0x40, &word));
  EXPECT_FALSE(module->readRegister16(0x21, &word));
  EXPECT_FALSE(module->writeRegister16(0x23, 1));
  EXPECT_FALSE(module->writeRegister8(0x40, 1));
  EXPECT_FALSE(module->readRegister8(0xFFFF, &byte));
  EXPECT_TRUE(module->readRegister16(0x3E, &word));
  EXPECT_EQ(word, 0);
  EXPECT_TRUE(module->writeRegister8(0x3F, 1));
}

// ---- other module kinds

TEST(OtherModules, MessageBasedInstrumentKnowsOnlyCommonCommands) {
  ModuleConfig config;
  config.kind = ModuleKind::MessageBased;
  config.manufacturerId = 0x0F3A;
  config.modelCode = 0x311;
  config.manufacturerName = "Other";
  config.modelName = "Counter";
  config.serialNumber = "7";
  config.firmwareRevision = "1.0";
  auto module = makeModule(config);
  bool end = false;
  module->receive("*IDN?", true);
  EXPECT_EQ(module->takeAnswer(100, &end), "Other,Counter,7,1.0\n");
  // The port commands do not exist for this kind, so the query queues an error and leaves no
  // answer. SYST:ERR? is still understood, which makes that error readable.
  module->receive("SOUR:DATA:ENAB? 0", true);
  EXPECT_FALSE(module->pollAnswer());
  module->receive("SYST:ERR?", true);
  EXPECT_EQ(module->takeAnswer(100, &end), "-113,\"Undefined header\"\n");
  std::uint16_t id = 0;
  module->readRegister16(kRegId, &id);
  EXPECT_EQ(id, 0xBF3A);
  // There are no port latches behind 0x20 here: the written value is dropped and the offset reads
  // 0. The variable still held 0xBF3A, so the 0 really comes from the read.
  module->writeRegister16(0x20, 0x1234);
  module->readRegister16(0x20, &id);
  EXPECT_EQ(id, 0);
}

TEST(OtherModules, RegisterBasedDeviceHasNoMessageInterface) {
  ModuleConfig config;
  config.kind = ModuleKind::RegisterBased;
  config.manufacturerId = 0x0F3A;
  auto module = makeModule(config);
  EXPECT_FALSE(module->isMessageBased());
  // The text is not even recorded, unlike a message that is received and then refused with an
  // error.
  module->receive("*IDN?", true);
  EXPECT_FALSE(module->pollAnswer());
  EXPECT_TRUE(module->received().empty());
  // Preset to all ones so that the 0 read from the Response offset cannot be a leftover.
  std::uint16_t value = 0xFFFF;
  module->readRegister16(kRegResponse, &value);
  EXPECT_EQ(value, 0);
  module->readRegister16(kRegId, &value);
  // The top digit is F for this kind, where the message-based one has B; the lower twelve bits are
  // the manufacturer number in both.
  EXPECT_EQ(value, 0xFF3A);
}

// ---- records of what the module saw

TEST_F(Kd2700Test, RecordsKeepTheMostRecentEntriesOnly) {
  // Ten more than the limit, so the oldest entries have to go from both records.
  const std::size_t total = Module::kRecordLimit + 10;
  for (std::size_t i = 0; i < total; ++i) {
    send("*ESE " + std::to_string(i % 256));
    module->writeRegister8(0x21, static_cast<std::uint8_t>(i));
  }
  const auto& received = module->received();
  ASSERT_LE(received.size(), Module::kRecordLimit);
  // Old entries may be dropped in batches, so the exact size is left open. More than half the
  // limit must remain.
  ASSERT_GT(received.size(), Module::kRecordLimit / 2);
  EXPECT_EQ(received.back(), "*ESE " + std::to_string((total - 1) % 256));
  // With n entries left the oldest is number total - n, which shows that the record lost entries
  // from its front and has no gap in the count.
  EXPECT_EQ(received.front(), "*ESE " + std::to_string((total - received.size()) % 256));
  const auto& accesses = module->registerAccesses();
  ASSERT_LE(accesses.size(), Module::kRecordLimit);
  EXPECT_EQ(accesses.back().value, static_cast<std::uint8_t>(total - 1));
}

TEST_F(Kd2700Test, ReceivedRecordIsCappedInBytes) {
  // 40 messages of 1 MiB pass the byte limit long before the count limit.
  const std::string payload(Module::kInputBufferBytes - 16, 'x');
  // Each of the 400 messages carries up to 40000 filler bytes. The record holds the text as
  // received, so the filler counts towards the byte limit whatever the parser makes of it.
  for (int i = 0; i < 400; ++i) send("*ESE " + std::to_string(i % 256) + ";:" + payload.substr(0, 40000));
  std::size_t bytes = 0;
  for (const auto& message : module->received()) bytes += message.size();
  EXPECT_LE(bytes, Module::kRecordByteLimit);
  EXPECT_GT(bytes, Module::kRecordByteLimit / 4);
  // The last index is 399, and 399 % 256 is 143, so the newest message is still there after
  // trimming.
  EXPECT_EQ(module->received().back().substr(0, 8), "*ESE 143");
}

// ---- input buffer

TEST_F(Kd2700Test, InputPastTheBufferIsRefusedWithInputBufferOverrun) {
  send("*SRE 16");
  // One chunk fits into the buffer, but two exceed it by 2 bytes, even without the 7 bytes of
  // "*ESE 1;" in front.
  const std::string chunk(Module::kInputBufferBytes / 2 + 1, ' ');
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, bool>> pieces;  // bytes, END
    std::size_t lastTaken;
    const char* eseAfterNextMessage;  // the overrun message's own "*ESE 1" never runs
  };
  // In the second case the first piece occupies 7 bytes plus one chunk, and the second gets what
  // is left. No end mark has come yet, so the following "*ESE 2" counts as the tail of the overrun
  // message and is dropped with it, leaving the mask at 0. In the first case the end mark came
  // along, and the same "*ESE 2" runs.
  const Case cases[] = {
      {"one message too large, with END: the next message runs", {{"*ESE 1;" + std::string(Module::kInputBufferBytes, ' '), true}}, Module::kInputBufferBytes, "2\n"},
      {"pieces without END add up: the rest of the message up to END is dropped",
       {{"*ESE 1;" + chunk, false}, {chunk, false}},
       Module::kInputBufferBytes - 7 - chunk.size(),
       "0\n"},
  };
  for (const Case& c : cases) {
    send("*ESE 0");
    std::size_t taken = 0;
    // Keeps the byte count of the last piece, the one that hits the limit.
    for (const auto& [bytes, end] : c.pieces) taken = module->receive(bytes, end);
    EXPECT_EQ(taken, c.lastTaken) << c.what;
    send("*ESE 2");
    EXPECT_EQ(ask("*ESE?"), c.eseAfterNextMessage) << c.what;
    EXPECT_EQ(nextError(), "-363,\"Input buffer overrun\"\n") << c.what;
    // An overrun is reported once, however many bytes were refused.
    EXPECT_EQ(nextError(), "0,\"No error\"\n") << c.what;
  }
  // Nothing else was lost: earlier settings stand.
  EXPECT_EQ(ask("*SRE?"), "16\n");
}

// ---- signals to the chassis

struct SignalCase {
  const char* what;
  std::vector<std::string> setup;  // messages before the listener is set
  std::function<void(Module&)> act;
  std::vector<ModuleSignal> expected;
};

class Kd2700SignalTest : public Kd2700Test {
 protected:
  // Builds a new module for the case and attaches the listener after the setup, so the setup's own
  // signals are not recorded. Its effects remain, though: a summary that is already true raises no
  // further request.
  std::vector<ModuleSignal> run(const SignalCase& c) {
    module = makeModule(config);
    for (const auto& message : c.setup) send(message);
    std::vector<ModuleSignal> seen;
    // What ports drive onto cables has a test of its own.
    module->setSignalListener([&seen](const ModuleSignal& s) {
      if (s.kind != ModuleSignal::Kind::Drive) seen.push_back(s);
    });
    c.act(*module);
    return seen;
  }
  // The address 55 appears in the low byte of the expected interrupt words.
  ModuleConfig config = [] {
    ModuleConfig c;
    c.logicalAddress = 55;
    return c;
  }();
};

// Compares the fields used in the table. The driven value is left out, as drive signals are
// filtered away before this.
bool sameSignal(const ModuleSignal& a, const ModuleSignal& b) { return a.kind == b.kind && a.line == b.line && a.statusId == b.statusId && a.port == b.port; }

TEST_F(Kd2700SignalTest, RaisesServiceRequestTriggerAndInterruptAsItsSettingsSay) {
  using K = ModuleSignal::Kind;
  // The returned function holds its own copy of the text, because it runs long after this call has
  // ended.
  auto message = [](std::string text) { return [text](Module& m) { m.receive(text, true); }; };
  // A service request marks the summary going from false to true, checked after each command and
  // not once per message; so *CLS;*OPC makes it fall and rise again. Interrupt words hold the
  // source code in the high byte (4 for EXT 4, 6 for GLOB), with 0x8000 added for a falling edge.
  const SignalCase cases[] = {
      {"MAV enabled in *SRE: an answer requests service", {"*SRE 16"}, message("*IDN?"), {{K::ServiceRequest, 0, 0}}},
      {"no request while the summary stays true", {"*SRE 4", "BAD:HEADER"}, message("BAD:AGAIN"), {}},
      {"an error with the queue bit enabled", {"*SRE 4"}, message("BAD:HEADER"), {{K::ServiceRequest, 0, 0}}},
      {"nothing enabled, nothing requested", {}, message("*IDN?"), {}},
      {"a new request once the summary went false",
       {"*SRE 16", "*IDN?"},
       [](Module& m) {
         // Taking the whole answer clears message-available and the summary falls. The answer to
         // *OPC? then raises it again.
         bool end = false;
         m.takeAnswer(4096, &end);
         m.receive("*OPC?", true);
       },
       {{K::ServiceRequest, 0, 0}}},
      {"trigger output from IMM fires on TRIG:SEQ:IMM", {"OUT:TTLT:STATE ON;:OUT:TTLT 3;:OUT:TTLT:SOUR IMM"}, message("TRIG:SEQ:IMM"), {{K::Trigger, 3, 0}}},
      {"and on *TRG", {"OUT:TTLT:STATE ON;:OUT:TTLT 5;:OUT:TTLT:SOUR IMM"}, message("*TRG"), {{K::Trigger, 5, 0}}},
      {"and on the word-serial Trigger", {"OUT:TTLT:STATE ON;:OUT:TTLT 1;:OUT:TTLT:SOUR IMM"}, [](Module& m) { m.wordSerialTrigger(); }, {{K::Trigger, 1, 0}}},
      {"trigger output off: no trigger", {"OUT:TTLT:STATE OFF;:OUT:TTLT:SOUR IMM"}, message("*TRG"), {}},
      {"trigger output from EXT 2 follows port 2's pins",
       {"OUT:TTLT:STATE ON;:OUT:TTLT 7;:OUT:TTLT:SOUR EXT 2"},
       [](Module& m) {
         m.setInputPins(1, 0x10);  // another port: no trigger
         m.setInputPins(2, 0x01);
       },
       {{K::Trigger, 7, 0}}},
      {"interrupt from EXT 4 on a rising edge",
       {"STAT:INT:ENAB EXT 4"},
       [](Module& m) {
         m.setInputPins(4, 0x80);
         m.setInputPins(4, 0x00);  // falling: filtered out
       },
       {{K::Interrupt, 0, 0x0400 | 55}}},
      {"falling edge only with NTR on and PTR off",
       {"STAT:INT:ENAB EXT 0;PTR OFF;NTR ON", "SOUR:DATA:ENAB 0,ON"},
       [](Module& m) {
         // From 0x00 to 0x0F bits only rise, which PTR OFF filters out. The next write lowers bit
         // 0, and that gives the one interrupt.
         m.writeRegister8(0x21, 0x0F);
         m.writeRegister8(0x21, 0x0E);
       },
       {{K::Interrupt, 0, 0x8000 | 55}}},
      {"a 16-bit write reaches the port through its latch",
       {"STAT:INT:ENAB EXT 1", "SOUR:DATA:ENAB 1,ON"},
       [](Module& m) { m.writeRegister16(0x20, 0x0100); },
       {{K::Interrupt, 0, 0x0100 | 55}}},
      {"GLOB interrupts on an immediate trigger", {"STAT:INT:ENAB GLOB"}, message("TRIG:IMM"), {{K::Interrupt, 0, 0x0600 | 55}}},
      {"*CLS;*OPC in one message: the summary falls and rises again", {"*ESE 1;*SRE 32", "*OPC"}, message("*CLS;*OPC"), {{K::ServiceRequest, 0, 0}}},
      {"a strobe per global trigger while the clock is on",
       {"OUT:CLOC:ENAB 3 ON;SOUR 3 GLOB"},
       message("*TRG;*TRG"),
       {{.kind = K::Strobe, .port = 3}, {.kind = K::Strobe, .port = 3}}},
  };
  for (const SignalCase& c : cases) {
    auto seen = run(c);
    // Has to stop the test on a mismatch, since the loop below indexes both lists up to the same
    // length.
    ASSERT_EQ(seen.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(sameSignal(seen[i], c.expected[i])) << c.what;
  }
}

// ---- observed signals

struct Recorder : SignalObserver {
  void signalChanged(const SignalChange& change) override { changes.push_back(change); }
  // The changes of one signal as (time, value).
  std::vector<std::pair<Micros, unsigned>> of(SignalKind kind, int index = 0) const {
    std::vector<std::pair<Micros, unsigned>> seen;
    for (const SignalChange& c : changes) {
      if (c.kind == kind && c.index == index) seen.emplace_back(c.time, c.value);
    }
    return seen;
  }
  std::vector<SignalChange> changes;
};

class Kd2700ObservedTest : public Kd2700Test {
 protected:
  using Changes = std::vector<std::pair<Micros, unsigned>>;
  // Attaching reports the current level of the signals straight away. Those entries are cleared so
  // that a test sees just the changes that follow.
  void attach() {
    module->setSignalObserver(&recorder, clock);
    recorder.changes.clear();
  }
  Micros time = 100;
  unsigned clockReads = 0;
  // Returns the time the test has set and counts how often it was asked. The 2 is the width of a
  // pulse, so a trigger at 300 ends at 302.
  ChassisClock clock{[this] {
                       ++clockReads;
                       return time;
                     },
                     2};
  Recorder recorder;
};

TEST_F(Kd2700ObservedTest, AttachingReportsEveryLevelAndNoObserverReadsNoClock) {
  module->setInputPins(2, 0x5A);
  send("*SRE 16;*IDN?");
  EXPECT_EQ(clockReads, 0u);
  module->setSignalObserver(&recorder, clock);
  EXPECT_EQ(recorder.of(SignalKind::Pins, 2), (Changes{{100, 0x5A}}));
  EXPECT_EQ(recorder.of(SignalKind::ServiceRequest), (Changes{{100, 1}}));
  EXPECT_EQ(recorder.of(SignalKind::Strobe, 5), (Changes{{100, 0}}));
  module->setSignalObserver(nullptr);
  // Attaching read the clock, so the count starts again. The messages below set up clocked output
  // and trigger it, yet must not read the clock while no observer is attached.
  clockReads = 0;
  send("OUT:CLOC:ENAB 0 ON;SOUR 0 GLOB;:SOUR:DATA:ENAB 0 ON;:OUT:REG:SOUR 0 GLOB");
  module->writeRegister8(0x21, 0x11);
  send("*TRG");
  EXPECT_EQ(clockReads, 0u);
}

TEST_F(Kd2700ObservedTest, ServiceRequestFallsAndRisesWithinOneMessage) {
  send("*ESE 1;*SRE 32;*OPC");
  attach();
  time = 200;
  send("*CLS;*OPC");
  // Both changes carry the time 200: the fall is reported even though the level is back within the
  // same message.
  EXPECT_EQ(recorder.of(SignalKind::ServiceRequest), (Changes{{200, 0}, {200, 1}}));
}

TEST_F(Kd2700ObservedTest, ClockedBytesChangeThePinsAtTheirEdgeAndStrobesArePulses) {
  send("SOUR:DATA:ENAB 1 ON;:OUT:REG:SOUR 1 GLOB;POL 1 INV;:OUT:CLOC:ENAB 1 ON;SOUR 1 GLOB;POL 1 NORM");
  send("INP:TTLT:STAT ON;:INP:TTLT 4;:OUT:REG:SOUR 0 TTLT;:SOUR:DATA:ENAB 0 ON");
  // Puts 0x22 in port 1's latch and 0x11 in port 0's. Both output registers wait for a trigger, so
  // the pins still read 0 until their edge comes.
  module->writeRegister16(0x20, 0x2211);
  attach();
  EXPECT_EQ(module->pins(1), 0);
  time = 300;
  send("*TRG");
  // The global trigger is a pulse 300..302: the strobe (NORM) rises with its
  // leading edge, the output register (INV) moves at its trailing one.
  EXPECT_EQ(recorder.of(SignalKind::Strobe, 1), (Changes{{300, 1}, {302, 0}}));
  EXPECT_EQ(recorder.of(SignalKind::Pins, 1), (Changes{{302, 0x22}}));
  time = 400;
  module->triggerLineChanged(4, true);
  time = 450;
  module->triggerLineChanged(4, false);
  // Port 0 uses the normal polarity, so its byte appears when the line is asserted at 400; the
  // release at 450 changes nothing on its pins.
  EXPECT_EQ(recorder.of(SignalKind::Pins, 0), (Changes{{400, 0x11}}));
  // The end of a pulse is stamped later than the clock's present time, 302 against 300. Reports
  // must still arrive in order of time.
  for (std::size_t i = 1; i < recorder.changes.size(); ++i) EXPECT_LE(recorder.changes[i - 1].time, recorder.changes[i].time);
}

TEST_F(Kd2700Test, TriggerInputCountsTriggersOfItsLineOnly) {
  send("INP:TTLT:STATE ON;:INP:TTLT 2");
  module->triggerLineAsserted(1);
  module->triggerLineAsserted(2);
  send("INP:TTLT:STATE OFF");
  module->triggerLineAsserted(2);
  EXPECT_EQ(module->state().trigger.lineTriggers, 1u);
}

}  // namespace
}  // namespace kdsim
