// Triggers and word-serial commands: what the module receives.
#include <string>

#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

using TriggerTest = Kd2700SessionTest;

TEST_F(TriggerTest, SoftwareTriggerIsTheWordSerialTrigger) {
  auto& module = simvisa::control::module(55);
  // The module's counter only grows, so the checks compare with its value at the start.
  const unsigned before = module.state().trigger.immediateTriggers;
  EXPECT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
  EXPECT_EQ(module.state().trigger.immediateTriggers, before + 1);
  EXPECT_TRUE(module.received().empty());  // a command, not a message

  struct Case {
    const char* what;
    const char* resource;
    ViUInt16 protocol;
    ViStatus expected;
  };
  const Case cases[] = {
      {"a software trigger takes the default protocol only", "VXI0::55::INSTR", VI_TRIG_PROT_SYNC, VI_ERROR_INV_PROT},
      {"a register-based device has no word-serial trigger", "VXI0::40::INSTR", VI_TRIG_PROT_DEFAULT, VI_ERROR_NSUP_OPER},
      {"MEMACC has no trigger", "VXI0::MEMACC", VI_TRIG_PROT_DEFAULT, VI_ERROR_NSUP_OPER},
  };
  for (const Case& c : cases) {
    ViSession session = open(c.resource);
    EXPECT_EQ(viAssertTrigger(session, c.protocol), c.expected) << c.what;
  }
  // None of the refused triggers may have reached the KD2700, so the count is still the one from
  // the first call.
  EXPECT_EQ(module.state().trigger.immediateTriggers, before + 1);
}

TEST_F(TriggerTest, HardwareLinesReachTheModulesTriggerInput) {
  // The module's trigger input must be switched on and set to TTL2 before a pulse on that line
  // counts.
  ASSERT_EQ(write(vi, "INP:TTLT:STATE ON;:INP:TTLT 2"), VI_SUCCESS);
  auto& module = simvisa::control::module(55);
  ViSession other = open("VXI0::24::INSTR");
  ViSession backplane = open("VXI0::BACKPLANE");
  ASSERT_EQ(viSetAttribute(other, VI_ATTR_TRIG_ID, VI_TRIG_TTL2), VI_SUCCESS);
  // The steps build on each other: lineTriggers is a running total and held is the state the step
  // leaves behind, so their order cannot be changed.
  struct Step {
    ViSession from;
    ViUInt16 protocol;
    ViStatus status;
    unsigned lineTriggers;  // taken by the KD2700 so far
    ViUInt32 held;          // VI_ATTR_VXI_TRIG_STATUS afterwards
  };
  // SYNC and DEFAULT are pulses: the module takes a trigger and the line is free afterwards. ON
  // triggers once and keeps the line, which shows as 0x04, bit 2 for TTL2. OFF lets go of it
  // without a trigger.
  const Step steps[] = {
      {other, VI_TRIG_PROT_SYNC, VI_SUCCESS, 1, 0},     {other, VI_TRIG_PROT_DEFAULT, VI_SUCCESS, 2, 0},
      {other, VI_TRIG_PROT_ON, VI_SUCCESS, 3, 0x04},    {other, VI_TRIG_PROT_SYNC, VI_SUCCESS, 3, 0x04},  // held: no new edge
      {other, VI_TRIG_PROT_OFF, VI_SUCCESS, 3, 0},      {other, 3, VI_ERROR_INV_PROT, 3, 0},
      {backplane, VI_TRIG_PROT_SYNC, VI_SUCCESS, 3, 0},  // TTL0: not the input's line
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(viAssertTrigger(steps[i].from, steps[i].protocol), steps[i].status) << "step " << i;
    EXPECT_EQ(module.state().trigger.lineTriggers, steps[i].lineTriggers) << "step " << i;
    ViUInt32 held = 99;
    EXPECT_EQ(viGetAttribute(backplane, VI_ATTR_VXI_TRIG_STATUS, &held), VI_SUCCESS);
    EXPECT_EQ(held, steps[i].held) << "step " << i;
  }
  // The same pulse from the backplane had no effect while its line was TTL0. Moved to TTL2 it
  // gives the fourth trigger.
  ASSERT_EQ(viSetAttribute(backplane, VI_ATTR_TRIG_ID, VI_TRIG_TTL2), VI_SUCCESS);
  EXPECT_EQ(viAssertTrigger(backplane, VI_TRIG_PROT_SYNC), VI_SUCCESS);
  EXPECT_EQ(module.state().trigger.lineTriggers, 4u);
}

TEST_F(TriggerTest, TheControllerAssertsTheLinesItDrivesAndSeesTheLinesItIsConnectedTo) {
  ViSession backplane = open("VXI0::BACKPLANE");
  ViSession otherInterface = open("GPIB-VXI1::10::INSTR");
  ViUInt16 mask = 0;
  for (ViAttr attribute : {VI_ATTR_VXI_TRIG_LINES_EN, VI_ATTR_VXI_TRIG_DIR}) {
    EXPECT_EQ(viGetAttribute(vi, attribute, &mask), VI_SUCCESS);
    EXPECT_EQ(mask, 0xFF) << "every line connected and driven, as before these settings";
    // The masks have one bit for each of TTL0 to TTL7, and 0x100 is the first bit beyond them.
    EXPECT_EQ(viSetAttribute(backplane, attribute, 0x100), VI_ERROR_NSUP_ATTR_STATE) << "TTL0-7 only";
  }
  // One setting per interface: set on an INSTR session, read on the backplane's.
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_VXI_TRIG_LINES_EN, 0x0F), VI_SUCCESS);
  EXPECT_EQ(viGetAttribute(backplane, VI_ATTR_VXI_TRIG_LINES_EN, &mask), VI_SUCCESS);
  EXPECT_EQ(mask, 0x0F);
  EXPECT_EQ(viGetAttribute(otherInterface, VI_ATTR_VXI_TRIG_LINES_EN, &mask), VI_SUCCESS);
  EXPECT_EQ(mask, 0xFF) << "another interface's lines";

  // The KD2700 listens on TTL2 and pulses TTL2 at each *TRG.
  ASSERT_EQ(write(vi, "INP:TTLT 2;:INP:TTLT:STAT ON;:OUT:TTLT 2;:OUT:TTLT:SOUR IMM;:OUT:TTLT:STAT ON"), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(backplane, VI_ATTR_TRIG_ID, VI_TRIG_TTL2), VI_SUCCESS);
  ASSERT_EQ(viEnableEvent(backplane, VI_EVENT_TRIG, VI_QUEUE, VI_NULL), VI_SUCCESS);
  const kdsim::Module& module = simvisa::control::module(55);
  // enabled and driven are masks for the two attributes, with TTL2 at bit 2. Asserting needs the
  // bit in both, while seeing the module's pulse needs it in enabled only.
  struct Case {
    ViUInt16 enabled;
    ViUInt16 driven;
    ViStatus assertion;  // viAssertTrigger on TTL2
    bool sees;           // VI_EVENT_TRIG from the module's pulse on TTL2
  };
  // 0xFB is 0xFF without bit 2, so it takes away TTL2 alone. The last row keeps nothing but TTL2
  // and must work like the first.
  const Case cases[] = {
      {0xFF, 0xFF, VI_SUCCESS, true},
      {0xFB, 0xFF, VI_ERROR_NSUP_LINE, false},  // TTL2 not connected
      {0xFF, 0xFB, VI_ERROR_NSUP_LINE, true},   // TTL2 sensed only
      {0x04, 0x04, VI_SUCCESS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.enabled << "/" << c.driven);
    ASSERT_EQ(viSetAttribute(backplane, VI_ATTR_VXI_TRIG_LINES_EN, c.enabled), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(backplane, VI_ATTR_VXI_TRIG_DIR, c.driven), VI_SUCCESS);
    // Read afresh in each round, as the *TRG below pulses the very line the module listens on and
    // may move the count.
    const unsigned taken = module.state().trigger.lineTriggers;
    EXPECT_EQ(viAssertTrigger(backplane, VI_TRIG_PROT_SYNC), c.assertion);
    EXPECT_EQ(module.state().trigger.lineTriggers, taken + (c.assertion == VI_SUCCESS ? 1 : 0));
    ASSERT_EQ(write(vi, "*TRG"), VI_SUCCESS);
    ViEventType type = 0;
    // Does not wait, so the event must be queued by the time the write returns. One wait a round
    // has to empty the queue: an event left over from the first row would spoil the VI_ERROR_TMO
    // of the second.
    EXPECT_EQ(viWaitOnEvent(backplane, VI_EVENT_TRIG, VI_TMO_IMMEDIATE, &type, nullptr), c.sees ? VI_SUCCESS : VI_ERROR_TMO);
  }
  // A held line can be let go whatever the setting.
  ASSERT_EQ(viAssertTrigger(backplane, VI_TRIG_PROT_ON), VI_SUCCESS);
  // With no line driven a new assertion would be refused, yet the line held from before must still
  // be released.
  ASSERT_EQ(viSetAttribute(backplane, VI_ATTR_VXI_TRIG_DIR, 0), VI_SUCCESS);
  EXPECT_EQ(viAssertTrigger(backplane, VI_TRIG_PROT_OFF), VI_SUCCESS);
  ViUInt32 held = 99;
  EXPECT_EQ(viGetAttribute(backplane, VI_ATTR_VXI_TRIG_STATUS, &held), VI_SUCCESS);
  EXPECT_EQ(held, 0u);
}

TEST_F(TriggerTest, TriggerIdTakesTheVxiLinesAndIsFixedWhileTriggerEventsAreOn) {
  ViSession backplane = open("VXI0::BACKPLANE");
  struct Case {
    ViSession session;
    ViAttrState value;
    ViStatus expected;
  };
  // The order matters for the check after the loop: 0xFFFF is the last value vi accepts, and the
  // refused ones after it must leave that setting alone.
  const Case cases[] = {
      {vi, VI_TRIG_TTL7, VI_SUCCESS},
      {vi, VI_TRIG_ECL1, VI_SUCCESS},
      {vi, static_cast<ViAttrState>(-1), VI_SUCCESS},  // VI_TRIG_SW
      {vi, 0xFFFF, VI_SUCCESS},                        // VI_TRIG_SW as a 16-bit pattern
      {vi, 10, VI_ERROR_NSUP_ATTR_STATE},
      {vi, VI_TRIG_PANEL_IN, VI_ERROR_NSUP_ATTR_STATE},
      {backplane, static_cast<ViAttrState>(-1), VI_ERROR_NSUP_ATTR_STATE},
  };
  for (const Case& c : cases) EXPECT_EQ(viSetAttribute(c.session, VI_ATTR_TRIG_ID, c.value), c.expected) << c.value;
  ViInt16 id = 0;
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TRIG_ID, &id), VI_SUCCESS);
  // The 16-bit pattern 0xFFFF reads back as -1, the same trigger id as the row that passes -1
  // itself.
  EXPECT_EQ(id, VI_TRIG_SW);
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_TRIG, VI_QUEUE, VI_NULL), VI_SUCCESS);
  // VI_TRIG_TTL1 is a valid value, so the refusal comes from the trigger events that were just
  // enabled.
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TRIG_ID, VI_TRIG_TTL1), VI_ERROR_ATTR_READONLY);
}

TEST_F(TriggerTest, WordSerialCommandsReachTheModule) {
  // "*IDN?" a byte at a time, END on the last byte.
  const std::string message = "*IDN?";
  for (std::size_t i = 0; i < message.size(); ++i) {
    // The low eight bits carry the character and bit 8 marks the end of the message: '*' goes out
    // as 0xBC2A and the closing '?' as 0xBD3F. The cast to unsigned char keeps a character from
    // being sign-extended into the command bits.
    ViUInt32 command = (i + 1 == message.size() ? 0xBD00 : 0xBC00) | static_cast<unsigned char>(message[i]);
    ASSERT_EQ(viVxiCommandQuery(vi, VI_VXI_CMD16, command, nullptr), VI_SUCCESS);
  }
  EXPECT_EQ(simvisa::control::module(55).received().back(), "*IDN?");
  std::string answer;
  // Fetches the answer one byte for each request. The low eight bits are the character, which is
  // stored before bit 8 is tested, so the last byte is kept too.
  for (;;) {
    ViUInt32 response = 0;
    ASSERT_EQ(viVxiCommandQuery(vi, VI_VXI_CMD16_RESP16, 0xDEFF, &response), VI_SUCCESS);
    answer.push_back(static_cast<char>(response & 0xFF));
    if ((response & 0x100) != 0) break;  // END
  }
  EXPECT_EQ(answer.rfind("Morvek Instruments,KD2700,", 0), 0u) << answer;

  struct Case {
    const char* what;
    ViUInt16 mode;
    ViUInt32 command;
    ViStatus expected;
    ViUInt32 response;
  };
  ViUInt32 response = 0;
  write(vi, "*SRE 32");
  // The rows run in order and share state. The first leaves an answer due, which makes the second
  // query an error; the third collects that answer, and the fourth then finds none.
  const Case cases[] = {
      {"Read STB sent alone", VI_VXI_CMD16, 0xCFFF, VI_SUCCESS, 0},
      {"a second query before the answer is read", VI_VXI_CMD16_RESP16, 0xCFFF, VI_ERROR_RESP_PENDING, 0},
      {"the answer of the earlier query", VI_VXI_RESP16, 0, VI_SUCCESS, 0},
      {"no answer due", VI_VXI_RESP16, 0, VI_ERROR_TMO, 0},
      {"Byte Request with nothing to send", VI_VXI_CMD16_RESP16, 0xDEFF, VI_ERROR_TMO, 0},
      {"an unsupported command", VI_VXI_CMD16, 0xCEFE, VI_ERROR_INP_PROT_VIOL, 0},
      {"longword serial", VI_VXI_CMD32, 0xCFFF, VI_ERROR_NSUP_MODE, 0},
      {"no such mode", 0x0300, 0xCFFF, VI_ERROR_INV_MODE, 0},
      {"a command wider than 16 bits", VI_VXI_CMD16, 0x1CFFF, VI_ERROR_INV_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    // A value no row expects, so the 0 checked for VI_VXI_RESP16 must have been written by the
    // call.
    response = 0xDEAD;
    EXPECT_EQ(viVxiCommandQuery(vi, c.mode, c.command, &response), c.expected) << c.what;
    if (c.expected == VI_SUCCESS && c.mode == VI_VXI_RESP16) {
      EXPECT_EQ(response, 0u) << c.what;
    }
  }
  // -420: the Byte Request found no answer due.
  EXPECT_EQ(query(vi, "SYST:ERR?"), "-420,\"Query UNTERMINATED\"\n");

  // Leaves the answer to *ESE? unread on purpose, so that the Clear command has something to
  // discard: pollAnswer() must then find nothing.
  write(vi, "*ESE 4;*ESE?");
  ASSERT_EQ(viVxiCommandQuery(vi, VI_VXI_CMD16, 0xFFFF, nullptr), VI_SUCCESS);  // Clear
  EXPECT_FALSE(simvisa::control::module(55).pollAnswer());
  const unsigned triggers = simvisa::control::module(55).state().trigger.immediateTriggers;
  ASSERT_EQ(viVxiCommandQuery(vi, VI_VXI_CMD16, 0xEDFF, nullptr), VI_SUCCESS);  // Trigger
  EXPECT_EQ(simvisa::control::module(55).state().trigger.immediateTriggers, triggers + 1);
  // The same Trigger command that just worked on the KD2700 is refused for the module at 40, which
  // the first test describes as register-based.
  EXPECT_EQ(viVxiCommandQuery(open("VXI0::40::INSTR"), VI_VXI_CMD16, 0xEDFF, nullptr), VI_ERROR_NSUP_OPER);
}

}  // namespace
}  // namespace simvisa::testing_support
