// Answers a faulty module could give to the query functions: a number out of
// the setting's range, no number, or a word of no table is refused with
// MORVEK_ERROR_INVALID_RESPONSE and leaves the caller's variable as it was;
// every answer the setting can have still comes through.
#include <functional>

#include "instrument_fixture.h"

namespace instrument_test {
namespace {

using AnswerTest = InstrumentTest;

// Every output of a call starts at this value; a refused answer leaves it.
constexpr ViInt16 kUntouched = 0x5A5A;

struct Outputs {
  ViBoolean flagA = kUntouched, flagB = kUntouched, flagC = kUntouched;
  ViInt16 numberA = kUntouched, numberB = kUntouched;
  ViInt32 wide = kUntouched;
};

struct Case {
  const char *query;
  const char *answer;
  // The call, and the output it writes from that query's answer.
  std::function<ViStatus(ViSession, Outputs &)> call;
  std::function<long(const Outputs &)> output;
  long expected;  // the output after VI_SUCCESS; kRefused when refused
};
constexpr long kRefused = -1000000;

ViStatus portParameters(ViSession vi, Outputs &o) { return morvek_getPortParameters(vi, 0, &o.flagA, &o.flagB, &o.numberA, &o.flagC); }
ViStatus trigin(ViSession vi, Outputs &o) { return morvek_getTRIGINStatus(vi, &o.flagA, &o.numberA); }
ViStatus trigout(ViSession vi, Outputs &o) { return morvek_getTRIGOUTStatus(vi, &o.flagA, &o.flagB, &o.numberA, &o.numberB); }
ViStatus registers(ViSession vi, Outputs &o) { return morvek_getRegisterStatus(vi, 0, &o.numberA, &o.flagA); }
ViStatus interrupt(ViSession vi, Outputs &o) { return morvek_getInterruptStatus(vi, &o.numberA, &o.flagA); }
ViStatus operComplete(ViSession vi, Outputs &o) { return morvek_getOperComplete(vi, &o.numberA); }
std::function<ViStatus(ViSession, Outputs &)> statusRegister(ViInt16 code) {
  return [code](ViSession vi, Outputs &o) { return morvek_queryDeviceStatusReg(vi, code, &o.wide); };
}
long flagA(const Outputs &o) { return o.flagA; }
long flagB(const Outputs &o) { return o.flagB; }
long flagC(const Outputs &o) { return o.flagC; }
long numberA(const Outputs &o) { return o.numberA; }
long numberB(const Outputs &o) { return o.numberB; }
long wide(const Outputs &o) { return o.wide; }

TEST_F(AnswerTest, AnswersOutsideTheSettingAreRefusedAndLeaveTheOutput) {
  // TRIGIN and TRIGOUT on, so that their line and source are asked for; port
  // 0 clocked from TTLT, so that its polarity is; interrupt from EXT 2.
  ASSERT_EQ(morvek_configTRIGIN(vi, 1, 3), VI_SUCCESS);
  ASSERT_EQ(morvek_configTRIGOUT(vi, 1, 1, 2, 4), VI_SUCCESS);
  ASSERT_EQ(morvek_configPort(vi, 0, 0, 1, MORVEK_CLOCK_TTLT, 1), VI_SUCCESS);
  ASSERT_EQ(morvek_configRegister(vi, 0, MORVEK_REG_TTLT, 1), VI_SUCCESS);
  ASSERT_EQ(morvek_configInterrupt(vi, 2, MORVEK_EDGE_POSITIVE), VI_SUCCESS);

  const Case cases[] = {
      // A direction is 0 or 1: 7 must not land in the ViBoolean.
      {"SOUR:DATA:ENAB? 0", "7\n", portParameters, flagA, kRefused},
      {"SOUR:DATA:ENAB? 0", "-1\n", portParameters, flagA, kRefused},
      {"SOUR:DATA:ENAB? 0", "65537\n", portParameters, flagA, kRefused},  // once 1 by its low 16 bits
      {"SOUR:DATA:ENAB? 0", "ON\n", portParameters, flagA, kRefused},     // no number
      {"SOUR:DATA:ENAB? 0", "\n", portParameters, flagA, kRefused},
      {"SOUR:DATA:ENAB? 0", "99999999999999999999999\n", portParameters, flagA, kRefused},
      {"SOUR:DATA:ENAB? 0", " +0\n", portParameters, flagA, 0},
      {"SOUR:DATA:ENAB? 0", "1\n", portParameters, flagA, 1},
      {"OUT:CLOC:ENAB? 0", "2\n", portParameters, flagB, kRefused},
      // An unknown keyword is no longer VI_SUCCESS with the variable unwritten.
      {"OUT:CLOC:SOUR? 0", "GLOBAL\n", portParameters, numberA, kRefused},
      {"OUT:CLOC:SOUR? 0", "glob\n", portParameters, numberA, kRefused},
      {"OUT:CLOC:SOUR? 0", "\n", portParameters, numberA, kRefused},
      {"OUT:CLOC:SOUR? 0", "GLOB\n", portParameters, numberA, MORVEK_CLOCK_GLOB},
      {"OUT:CLOC:POL? 0", "INVERTED\n", portParameters, flagC, kRefused},
      {"OUT:CLOC:POL? 0", "INV\n", portParameters, flagC, MORVEK_POLARITY_INV},
      {"INP:TTLT:STATE?", "ON\n", trigin, flagA, kRefused},
      {"INP:TTLT?", "8\n", trigin, numberA, kRefused},
      {"INP:TTLT?", "-1\n", trigin, numberA, kRefused},
      {"INP:TTLT?", "7\n", trigin, numberA, 7},
      {"OUT:TTLT:STATE?", "3\n", trigout, flagA, kRefused},
      {"OUT:TTLT?", "12\n", trigout, numberA, kRefused},
      {"OUT:TTLT:SOUR?", "EXT 9\n", trigout, numberB, kRefused},
      {"OUT:TTLT:POL?", "NORMAL\n", trigout, flagB, kRefused},
      {"INP:REG:SOUR? 0", "EXTERNAL\n", registers, numberA, kRefused},
      {"INP:REG:POL? 0", "1\n", registers, flagA, kRefused},
      {"STAT:INT:ENAB?", "EXT 6\n", interrupt, numberA, kRefused},
      {"STAT:INT:PTR?", "-3\n", interrupt, flagA, kRefused},
      {"*OPC?", "2\n", operComplete, numberA, kRefused},
      {"*OPC?", "1\n", operComplete, numberA, 1},
      // An 8-bit register answering 70,000 is refused, not cut to 112.
      {"*STB?", "70000\n", statusRegister(MORVEK_REG_STB), wide, kRefused},
      {"*STB?", "256\n", statusRegister(MORVEK_REG_STB), wide, kRefused},
      {"*STB?", "255\n", statusRegister(MORVEK_REG_STB), wide, 255},
      {"*SRE?", "-1\n", statusRegister(MORVEK_REG_SRE), wide, kRefused},
      {"*ESE?", "x\n", statusRegister(MORVEK_REG_ESE), wide, kRefused},
      // The SCPI operation registers are 16 bits wide; their low 8 bits are handed on.
      {"STAT:OPER:COND?", "260\n", statusRegister(MORVEK_REG_OPER_COND), wide, 4},
      {"STAT:OPER:COND?", "32768\n", statusRegister(MORVEK_REG_OPER_COND), wide, kRefused},
      {"STAT:OPER:ENAB?", "ON\n", statusRegister(MORVEK_REG_OPER_ENAB), wide, kRefused},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.query) + " answered " + c.answer);
    module().faults().answerOverrides.clear();
    overrideAnswer(c.query, c.answer);
    Outputs outputs;
    const ViStatus status = c.call(vi, outputs);
    if (c.expected == kRefused) {
      EXPECT_EQ(status, MORVEK_ERROR_INVALID_RESPONSE);
      EXPECT_EQ(c.output(outputs), c.output(Outputs{}));
    } else {
      EXPECT_EQ(status, VI_SUCCESS);
      EXPECT_EQ(c.output(outputs), c.expected);
    }
  }
}

TEST_F(AnswerTest, ARefusedAnswerEndsTheCallAfterItsExchange) {
  // The direction is refused: the exchange is finished (its "*ESR?" read),
  // and nothing that depends on the answer is asked or sent.
  overrideAnswer("SOUR:DATA:ENAB? 2", "7\n");
  EXPECT_EQ(morvek_configRegister(vi, 2, MORVEK_REG_NONE, 0), MORVEK_ERROR_INVALID_RESPONSE);
  EXPECT_EQ(received(), checked({"SOUR:DATA:ENAB? 2"}));
  forget();
  EXPECT_EQ(morvek_sourceData(vi, 2, 0x11), MORVEK_ERROR_INVALID_RESPONSE);
  EXPECT_TRUE(module().registerAccesses().empty());

  // A module error comes first: its status, not the parse's.
  overrideAnswer(kEsr, "32\n");
  EXPECT_EQ(morvek_configRegister(vi, 2, MORVEK_REG_NONE, 0), MORVEK_ERROR_INSTR_ERROR);
}

TEST_F(AnswerTest, SelfTestKeepsTheLowByteOfAnyAnswer) {
  struct SelfTestCase {
    const char *answer;
    ViInt16 result;
  };
  for (const SelfTestCase &c : {SelfTestCase{"256\n", 0}, SelfTestCase{"-1\n", 255}, SelfTestCase{"70000\n", 112}, SelfTestCase{"PASS\n", 0}}) {
    SCOPED_TRACE(c.answer);
    overrideAnswer("*TST?", c.answer);
    ViInt16 result = kUntouched;
    ViChar message[8] = "";
    ASSERT_EQ(morvek_self_test(vi, &result, message), VI_SUCCESS);
    EXPECT_EQ(result, c.result);
  }
}

}  // namespace
}  // namespace instrument_test
