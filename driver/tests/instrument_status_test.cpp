// Status registers, masks and operation complete through the public header,
// against the simulated KD2700.
#include "instrument_fixture.h"

namespace instrument_test {
namespace {

using StatusTest = InstrumentTest;

TEST_F(StatusTest, SetStatusMaskSendsTheThreeMasksInOrder) {
  // Zero masks are sent like any others, since zero is how a mask is switched off.
  EXPECT_EQ(morvek_setStatusMask(vi, 0, 0, 0), VI_SUCCESS);
  EXPECT_EQ(received(), checked({"*SRE 0", "*ESE 0", "STAT:OPER:ENAB 0"}));

  forget();
  // Three different values make an exchange of two masks visible, both in the messages and in the
  // module's state.
  EXPECT_EQ(morvek_setStatusMask(vi, 48, 255, 129), VI_SUCCESS);
  EXPECT_EQ(received(), checked({"*SRE 48", "*ESE 255", "STAT:OPER:ENAB 129"}));
  EXPECT_EQ(state().status.serviceRequestEnable, 48);
  EXPECT_EQ(state().status.eventStatusEnable, 255);
  EXPECT_EQ(state().status.operationEnable, 129);
}

TEST_F(StatusTest, SetStatusMaskChecksAllMasksBeforeSendingAny) {
  // Each call has one mask just outside 0 to 255. In the third the first two are valid, yet
  // nothing is sent, so the checks are complete before the first command.
  EXPECT_EQ(morvek_setStatusMask(vi, 256, 0, 0), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_setStatusMask(vi, 0, -1, 0), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_setStatusMask(vi, 0, 0, 256), VI_ERROR_PARAMETER4);
  EXPECT_EQ(morvek_setStatusMask(VI_NULL, 0, 0, 0), VI_ERROR_INV_SESSION);
  EXPECT_EQ(received(), Messages{});
}

TEST_F(StatusTest, SetStatusMaskStopsAtTheFirstModuleError) {
  // The first error check fails: the first mask stays applied, no other is sent.
  overrideAnswer(kEsr, "16\n");
  EXPECT_EQ(morvek_setStatusMask(vi, 7, 8, 9), MORVEK_ERROR_INSTR_ERROR);
  EXPECT_EQ(received(), checked({"*SRE 7"}));
  EXPECT_EQ(state().status.serviceRequestEnable, 7);
  // The second mask, 8, was not sent, so this register still holds 0 while the first already holds
  // 7.
  EXPECT_EQ(state().status.eventStatusEnable, 0);
}

TEST_F(StatusTest, MasksReadBackThroughQueryDeviceStatusReg) {
  ASSERT_EQ(morvek_setStatusMask(vi, 0x30, 0xA5, 0x5A), VI_SUCCESS);
  struct Case {
    ViInt16 registerSelect;
    const char *query;
    ViInt32 expected;
  };
  // Each selector must lead to its own query; the three masks differ, so reading the wrong
  // register cannot give the expected value.
  const Case cases[] = {{MORVEK_REG_SRE, "*SRE?", 0x30}, {MORVEK_REG_ESE, "*ESE?", 0xA5}, {MORVEK_REG_OPER_ENAB, "STAT:OPER:ENAB?", 0x5A}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.query);
    ViInt32 value = -1;
    forget();
    EXPECT_EQ(morvek_queryDeviceStatusReg(vi, c.registerSelect, &value), VI_SUCCESS);
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(received(), checked({c.query}));
  }
}

TEST_F(StatusTest, QueryDeviceStatusRegKeepsTheLowByte) {
  struct Case {
    ViInt16 registerSelect;
    const char *query;
    const char *answer;
    ViInt32 expected;
  };
  // The answer is cut to its low byte: 260 is 0x104 and gives 4, 32767 is 0x7FFF and gives 255. 68
  // already fits, and its plus sign is accepted.
  const Case cases[] = {
      {MORVEK_REG_OPER_COND, "STAT:OPER:COND?", "260\n", 4},
      {MORVEK_REG_STB, "*STB?", "+68\n", 68},
      {MORVEK_REG_OPER_ENAB, "STAT:OPER:ENAB?", "32767\n", 255},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    overrideAnswer(c.query, c.answer);
    // -7 cannot result from keeping a low byte, so it marks an output that was not written.
    ViInt32 value = -7;
    EXPECT_EQ(morvek_queryDeviceStatusReg(vi, c.registerSelect, &value), VI_SUCCESS);
    EXPECT_EQ(value, c.expected);
  }
}

TEST_F(StatusTest, EsrIsReadByItsOwnQueryBeforeTheErrorCheckClearsIt) {
  // A command error sets bit 5; the function's own "*ESR?" reports and clears
  // it, so the error check that follows finds nothing.
  module().mutableState().status.eventStatus = 0x21;
  ViInt32 value = -1;
  // Were an error check to run first, it would consume the register and report bit 5 as a module
  // error, and the caller would not get 0x21.
  EXPECT_EQ(morvek_queryDeviceStatusReg(vi, MORVEK_REG_ESR, &value), VI_SUCCESS);
  EXPECT_EQ(value, 0x21);
  // The two messages are identical but have different roles: the first fetches the value for the
  // caller, the second is the usual error check.
  EXPECT_EQ(received(), Messages({kEsr, kEsr}));
}

TEST_F(StatusTest, QueryDeviceStatusRegRefusals) {
  ViInt32 value = -7;
  // 6 and -1 lie just outside the accepted selectors, and the refusal comes before any query.
  EXPECT_EQ(morvek_queryDeviceStatusReg(vi, 6, &value), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_queryDeviceStatusReg(vi, -1, &value), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_queryDeviceStatusReg(vi, 0, nullptr), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_queryDeviceStatusReg(VI_NULL, 0, &value), VI_ERROR_INV_SESSION);
  EXPECT_EQ(received(), Messages{});

  // A module error leaves the output unwritten.
  overrideAnswer(kEsr, "4\n");
  // The status byte query itself is answered, but the error check after it fails, and the value is
  // handed over only when that check passes.
  EXPECT_EQ(morvek_queryDeviceStatusReg(vi, MORVEK_REG_STB, &value), MORVEK_ERROR_INSTR_ERROR);
  EXPECT_EQ(value, -7);
}

TEST_F(StatusTest, OperationCompleteAndClear) {
  EXPECT_EQ(morvek_setOperComplete(vi), VI_SUCCESS);
  EXPECT_EQ(morvek_clearStatusReg(vi), VI_SUCCESS);
  ViInt16 complete = -1;
  EXPECT_EQ(morvek_getOperComplete(vi, &complete), VI_SUCCESS);
  EXPECT_EQ(complete, 1);
  // There is no forget() between the three calls, so this one list also proves their order.
  EXPECT_EQ(received(), checked({"*OPC", "*CLS", "*OPC?"}));

  forget();
  EXPECT_EQ(morvek_getOperComplete(vi, nullptr), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_getOperComplete(VI_NULL, &complete), VI_ERROR_INV_SESSION);
  EXPECT_EQ(morvek_setOperComplete(VI_NULL), VI_ERROR_INV_SESSION);
  EXPECT_EQ(morvek_clearStatusReg(VI_NULL), VI_ERROR_INV_SESSION);
  EXPECT_EQ(received(), Messages{});

  // An answer of 0 is a valid result meaning not complete, so the call succeeds and passes the 0
  // on.
  overrideAnswer("*OPC?", "0\n");
  EXPECT_EQ(morvek_getOperComplete(vi, &complete), VI_SUCCESS);
  EXPECT_EQ(complete, 0);
}

TEST_F(StatusTest, ClearStatusRegEmptiesTheEventRegisterAndQueue) {
  // 0x20 is bit 5, the command error, which the error check would report if it were still set
  // after the command.
  module().mutableState().status.eventStatus = 0x20;
  module().mutableState().status.errorQueue.push_back({-113, "Undefined header"});
  // *CLS itself runs first, so its error check finds the register cleared.
  EXPECT_EQ(morvek_clearStatusReg(vi), VI_SUCCESS);
  EXPECT_EQ(state().status.eventStatus, 0);
  // The queue needs its own check because a cleared event register does not show that the stored
  // error is gone.
  EXPECT_TRUE(state().status.errorQueue.empty());
}

}  // namespace
}  // namespace instrument_test
