// Every exported function that takes a session, with a session of 0, with one
// that was closed and with a handle that was never opened. The driver keeps no
// table of sessions: it refuses 0 itself; any other handle reaches VISA, whose
// refusal of the session ends the transport's readiness wait at once and is
// passed on unchanged.
#include <functional>
#include <string>
#include <vector>

#include "driver_session.h"
#include "failing_allocations.h"

namespace kd_test {
namespace {

struct SessionCase {
  std::string name;
  std::function<ViStatus(ViSession)> call;
  ViStatus nullSession;   // status for a session of 0
  ViStatus staleSession;  // status for a closed or never-opened handle
  // status when no memory can be had while the VISA library is bound
  ViStatus noMemory = VI_ERROR_ALLOC;
};

// Far below one readiness limit: a refused session is not waited for.
constexpr std::uint64_t kNoWaitMs = 1000;

ViBoolean b;
ViInt16 i16;
ViInt32 i32;
ViChar text[MORVEK_RESPONSE_BUFFER_SIZE];
char command[] = "*IDN?";

constexpr ViStatus kInvalid = VI_ERROR_INV_SESSION;
constexpr ViStatus kRefused = VI_ERROR_INV_OBJECT;  // VISA's word for an unknown session

const std::vector<SessionCase> &sessionCases() {
  static const std::vector<SessionCase> cases = {
      {"Reset", [](ViSession vi) { return morvek_reset(vi); }, kInvalid, kRefused},
      {"Close", [](ViSession vi) { return morvek_close(vi); }, kInvalid, VI_ERROR_CLOSING_FAILED},
      {"SelfTest", [](ViSession vi) { return morvek_self_test(vi, &i16, text); }, kInvalid, kRefused},
      {"SelfTestCamel", [](ViSession vi) { return morvek_selfTest(vi, &i16, text); }, kInvalid, kRefused},
      {"ErrorQuery", [](ViSession vi) { return morvek_error_query(vi, &i32, text); }, kInvalid, kRefused},
      {"ErrorQueryCamel", [](ViSession vi) { return morvek_errorQuery(vi, &i32, text); }, kInvalid, kRefused},
      {"RevisionQuery", [](ViSession vi) { return morvek_revision_query(vi, text, text); }, kInvalid, kRefused},
      {"RevisionQueryCamel", [](ViSession vi) { return morvek_revisionQuery(vi, text, text); }, kInvalid, kRefused},
      {"DirectIO", [](ViSession vi) { return morvek_directIO(vi, command, text); }, kInvalid, kRefused},
      // The message lookup needs no session.
      {"ErrorMessage", [](ViSession vi) { return morvek_error_message(vi, MORVEK_ERROR_NOT_READY, text); }, VI_SUCCESS, VI_SUCCESS, VI_SUCCESS},
      {"ErrorMessageCamel", [](ViSession vi) { return morvek_errorMessage(vi, VI_ERROR_INV_OBJECT, text); }, VI_SUCCESS, VI_SUCCESS},
      {"ConfigPort", [](ViSession vi) { return morvek_configPort(vi, 1, 1, 1, 1, 1); }, kInvalid, kRefused},
      {"GetPortParameters", [](ViSession vi) { return morvek_getPortParameters(vi, 1, &b, &b, &i16, &b); }, kInvalid, kRefused},
      {"SourceData", [](ViSession vi) { return morvek_sourceData(vi, 1, 0x55); }, kInvalid, kRefused},
      // The port register read comes first, and VISA's refusal is passed on.
      {"ReadInstrument", [](ViSession vi) { return morvek_readInstrument(vi, 1, &i16); }, kInvalid, VI_ERROR_INV_OBJECT},
      // The sequences say which step failed.
      {"SetupAndWriteData", [](ViSession vi) { return morvek_setupAndWriteData(vi, 1, 0, 0, 1); }, MORVEK_ERROR_SET_PORT, MORVEK_ERROR_SET_PORT, MORVEK_ERROR_SET_PORT},
      {"SetupAndReadData", [](ViSession vi) { return morvek_setupAndReadData(vi, 1, 0, 0, &i16); }, MORVEK_ERROR_SET_PORT, MORVEK_ERROR_SET_PORT, MORVEK_ERROR_SET_PORT},
      {"ConfigTrigIn", [](ViSession vi) { return morvek_configTRIGIN(vi, 1, 3); }, kInvalid, kRefused},
      {"ConfigTrigOut", [](ViSession vi) { return morvek_configTRIGOUT(vi, 1, 1, 3, 2); }, kInvalid, kRefused},
      {"GetTrigInStatus", [](ViSession vi) { return morvek_getTRIGINStatus(vi, &b, &i16); }, kInvalid, kRefused},
      {"GetTrigOutStatus", [](ViSession vi) { return morvek_getTRIGOUTStatus(vi, &b, &b, &i16, &i16); }, kInvalid, kRefused},
      {"TriggerEdge", [](ViSession vi) { return morvek_triggerEdge(vi, 1); }, kInvalid, kRefused},
      {"TriggerSeqImmediate", [](ViSession vi) { return morvek_triggerSeqImmediate(vi); }, kInvalid, kRefused},
      {"ConfigRegister", [](ViSession vi) { return morvek_configRegister(vi, 1, 1, 1); }, kInvalid, kRefused},
      {"GetRegisterStatus", [](ViSession vi) { return morvek_getRegisterStatus(vi, 1, &i16, &b); }, kInvalid, kRefused},
      {"ConfigInterrupt", [](ViSession vi) { return morvek_configInterrupt(vi, 6, 1); }, kInvalid, kRefused},
      {"GetInterruptStatus", [](ViSession vi) { return morvek_getInterruptStatus(vi, &i16, &b); }, kInvalid, kRefused},
      {"SetStatusMask", [](ViSession vi) { return morvek_setStatusMask(vi, 1, 2, 3); }, kInvalid, kRefused},
      {"SetOperComplete", [](ViSession vi) { return morvek_setOperComplete(vi); }, kInvalid, kRefused},
      {"GetOperComplete", [](ViSession vi) { return morvek_getOperComplete(vi, &i16); }, kInvalid, kRefused},
      {"ClearStatusReg", [](ViSession vi) { return morvek_clearStatusReg(vi); }, kInvalid, kRefused},
      {"QueryDeviceStatusReg", [](ViSession vi) { return morvek_queryDeviceStatusReg(vi, MORVEK_REG_ESR, &i32); }, kInvalid, kRefused},
  };
  return cases;
}

class UnusableSession : public DriverSession, public ::testing::WithParamInterface<SessionCase> {
 protected:
  // Nothing of any call may reach the module.
  void TearDown() override {
    EXPECT_TRUE(module().received().empty());
    DriverSession::TearDown();
  }
};

TEST_P(UnusableSession, NullSession) {
  module().clearReceived();
  EXPECT_EQ(GetParam().call(VI_NULL), GetParam().nullSession);
}

TEST_P(UnusableSession, ClosedSession) {
  ViSession closed = VI_NULL;
  const char *const resource = "VXI0::55::INSTR";
  ASSERT_EQ(morvek_init(resource, VI_FALSE, VI_FALSE, &closed), VI_SUCCESS);
  ASSERT_EQ(morvek_close(closed), VI_SUCCESS);
  module().clearReceived();
  EXPECT_EQ(GetParam().call(closed), GetParam().staleSession);
  EXPECT_LT(VirtualClock::milliseconds, kNoWaitMs);
}

TEST_P(UnusableSession, NeverOpenedHandle) {
  module().clearReceived();
  EXPECT_EQ(GetParam().call(0x7E57'0001U), GetParam().staleSession);
  EXPECT_LT(VirtualClock::milliseconds, kNoWaitMs);
}

// Binding the VISA library takes memory; without any, every function says so
// and nothing is thrown across the C interface.
TEST_P(UnusableSession, NoMemoryIsAStatus) {
  morvek::rebindVisaLibrary(SIMVISA_LIBRARY_FILE);
  ViStatus status = VI_SUCCESS;
  {
    FailingAllocations failing;
    status = GetParam().call(0x7E57'0001U);
  }
  EXPECT_EQ(status, GetParam().noMemory);
}

INSTANTIATE_TEST_SUITE_P(EveryFunction, UnusableSession, ::testing::ValuesIn(sessionCases()), [](const auto &info) { return info.param.name; });

TEST_F(DriverSession, NoMemoryIsAStatusBeforeAnySession) {
  ViInt16 las[MORVEK_MAX_MODULES], slots[MORVEK_MAX_MODULES], count = 0, type = 0;
  ViUInt16 interfaces[MORVEK_MAX_MODULES];
  const char *const resource = "VXI0::55::INSTR";
  ViSession opened = VI_NULL;
  const std::function<ViStatus()> calls[] = {
      [&] { return morvek_init(resource, VI_TRUE, VI_TRUE, &opened); },
      [&] { return morvek_scanChassis(las, slots, interfaces, &count, &type); },
  };
  for (const auto &call : calls) {
    morvek::rebindVisaLibrary(SIMVISA_LIBRARY_FILE);
    ViStatus status = VI_SUCCESS;
    {
      FailingAllocations failing;
      status = call();
    }
    EXPECT_EQ(status, VI_ERROR_ALLOC);
  }
  EXPECT_EQ(opened, VI_NULL);
  // With memory again the same calls work.
  EXPECT_EQ(calls[0](), VI_SUCCESS);
  EXPECT_EQ(morvek_close(opened), VI_SUCCESS);
}

// A session closed twice: the second close is refused and nothing else breaks.
TEST_F(DriverSession, SecondCloseIsRefusedAndOtherSessionsStayUsable) {
  ViSession first = VI_NULL;
  const char *const resource = "VXI0::55::INSTR";
  ASSERT_EQ(morvek_init(resource, VI_FALSE, VI_FALSE, &first), VI_SUCCESS);
  const ViSession other = vi();
  ASSERT_EQ(morvek_close(first), VI_SUCCESS);
  EXPECT_EQ(morvek_close(first), VI_ERROR_CLOSING_FAILED);
  EXPECT_EQ(morvek_triggerSeqImmediate(other), VI_SUCCESS);
}

}  // namespace
}  // namespace kd_test
