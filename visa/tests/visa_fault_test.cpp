// The fault switches of the VISA layer.
#include <functional>

#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

using simvisa::control::visaFaults;

using FaultTest = Kd2700SessionTest;

TEST_F(FaultTest, ShortWriteTransfersOnlyPartAndNeverEndsTheMessage) {
  visaFaults().shortWriteBytes = 3;
  ViUInt32 count = 0;
  EXPECT_EQ(write(vi, "*IDN?\n", &count), VI_SUCCESS);
  EXPECT_EQ(count, 3u);
  EXPECT_TRUE(simvisa::control::module(55).received().empty());
  // A write within the limit goes through whole.
  EXPECT_EQ(write(vi, "\n", &count), VI_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_THAT(simvisa::control::module(55).received(), ::testing::ElementsAre("*ID\n"));
}

// Setting the switch starts the count at zero, so neither the open in SetUp nor the one below uses
// it up. With N = 2 the next open passes, the second fails and the third passes again.
TEST_F(FaultTest, NthOpenFailsCountingFromWhenItWasSet) {
  open("VXI0::24::INSTR");  // before the fault: not counted
  visaFaults().failNthOpen = std::make_pair(2u, VI_ERROR_RSRC_BUSY);
  ViSession other = 0xFFFF;
  EXPECT_EQ(viOpen(rm, "VXI0::24::INSTR", VI_NO_LOCK, 0, &other), VI_SUCCESS);
  EXPECT_EQ(viOpen(rm, "VXI0::24::INSTR", VI_NO_LOCK, 0, &other), VI_ERROR_RSRC_BUSY);
  // The open before this one left a session handle in `other`, so VI_NULL here shows that the
  // failing call itself overwrote it.
  EXPECT_EQ(other, VI_NULL);
  EXPECT_EQ(viOpen(rm, "VXI0::24::INSTR", VI_NO_LOCK, 0, &other), VI_SUCCESS);
}

// The switch pairs one attribute with the status to return for it. Both reads use the same
// session, so the attribute alone decides which one fails.
TEST_F(FaultTest, FailingAttributeFailsOnlyThatAttribute) {
  visaFaults().failAttribute = std::make_pair(VI_ATTR_MODEL_CODE, VI_ERROR_IO);
  ViUInt16 value = 0;
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_MODEL_CODE, &value), VI_ERROR_IO);
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_MANF_ID, &value), VI_SUCCESS);
  // testChassis() sets no manufacturer for the KD2700, so this value is the default of
  // ModuleConfig.
  EXPECT_EQ(value, 0xD27);
}

// One row of the table below. `operation` is both the key put into failOperations and the name
// shown for the case, so it must match the VISA function that `call` returns the status of.
struct OperationCase {
  const char* operation;
  // Gets both sessions and uses the one its operation needs. The test runs it five times on the
  // same fixture, so it must be repeatable and must succeed when no fault applies.
  std::function<ViStatus(ViSession rm, ViSession vi)> call;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OperationCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OperationCase& c, std::ostream* out) { *out << c.operation; }

class OperationFaultTest : public FaultTest, public ::testing::WithParamInterface<OperationCase> {};

TEST_P(OperationFaultTest, FailsOnEveryCallOrOnlyTheNth) {
  const OperationCase& c = GetParam();
  constexpr ViStatus kInjected = VI_ERROR_SYSTEM_ERROR;
  // The last field selects the call to fail; 0 means that every call fails.
  visaFaults().failOperations = {{c.operation, kInjected, 0}};
  EXPECT_EQ(c.call(rm, vi), kInjected);
  EXPECT_EQ(c.call(rm, vi), kInjected);

  // Assigning a new entry also starts a new count: the two failed calls above don't matter, and
  // with N = 2 only the second of the next three calls fails.
  visaFaults().failOperations = {{c.operation, kInjected, 2}};
  // VISA errors are negative and completion codes are zero or positive, so this accepts successes
  // other than VI_SUCCESS itself, such as VI_SUCCESS_MAX_CNT from a read.
  EXPECT_GE(c.call(rm, vi), VI_SUCCESS);
  EXPECT_EQ(c.call(rm, vi), kInjected);
  EXPECT_GE(c.call(rm, vi), VI_SUCCESS);
}

// A free function because the lambdas in the table can't reach the protected write() of the
// fixture.
ViStatus writeQuery(ViSession vi) {
  static const char text[] = "*IDN?\n";
  ViUInt32 count = 0;
  // sizeof counts the terminating NUL, so 7 - 1 sends just the six characters of the query.
  return viWrite(vi, reinterpret_cast<ViConstBuf>(text), sizeof text - 1, &count);
}

// Each row runs as a test of its own on a freshly installed chassis. Helper calls inside a row
// aren't affected by its fault, because the fault applies to the named operation only.
INSTANTIATE_TEST_SUITE_P(Operations, OperationFaultTest,
                         ::testing::Values(OperationCase{"viOpenDefaultRM",
                                                         [](ViSession, ViSession) {
                                                           ViSession other = VI_NULL;
                                                           return viOpenDefaultRM(&other);
                                                         }},
                                           OperationCase{"viOpen",
                                                         [](ViSession rm, ViSession) {
                                                           ViSession other = VI_NULL;
                                                           return viOpen(rm, "VXI0::24::INSTR", VI_NO_LOCK, 0, &other);
                                                         }},
                                           OperationCase{"viClose",
                                                         [](ViSession rm, ViSession) {
                                                           ViSession other = VI_NULL;
                                                           // Every call closes a session of its own. Closing
                                                           // the fixture's `vi` would leave the later calls
                                                           // with nothing valid to close.
                                                           viOpen(rm, "VXI0::24::INSTR", VI_NO_LOCK, 0, &other);
                                                           return viClose(other);
                                                         }},
                                           OperationCase{"viFindRsrc", [](ViSession rm, ViSession) { return viFindRsrc(rm, "?*", nullptr, nullptr, nullptr); }},
                                           OperationCase{"viGetAttribute",
                                                         [](ViSession, ViSession vi) {
                                                           ViInt16 la = 0;
                                                           return viGetAttribute(vi, VI_ATTR_VXI_LA, &la);
                                                         }},
                                           OperationCase{"viSetAttribute", [](ViSession, ViSession vi) { return viSetAttribute(vi, VI_ATTR_TMO_VALUE, 100); }},
                                           OperationCase{"viWrite", [](ViSession, ViSession vi) { return writeQuery(vi); }},
                                           OperationCase{"viRead",
                                                         [](ViSession, ViSession vi) {
                                                           // The read needs an answer to fetch; without the
                                                           // query, even a call with no fault would end in
                                                           // VI_ERROR_TMO. If a failed read leaves an answer
                                                           // behind, the next query replaces it.
                                                           writeQuery(vi);
                                                           ViByte buffer[256];
                                                           ViUInt32 count = 0;
                                                           return viRead(vi, buffer, sizeof buffer, &count);
                                                         }},
                                           OperationCase{"viClear", [](ViSession, ViSession vi) { return viClear(vi); }},
                                           OperationCase{"viReadSTB",
                                                         [](ViSession, ViSession vi) {
                                                           ViUInt16 stb = 0;
                                                           return viReadSTB(vi, &stb);
                                                         }},
                                           OperationCase{"viIn16",
                                                         [](ViSession, ViSession vi) {
                                                           ViUInt16 value = 0;
                                                           return viIn16(vi, VI_A16_SPACE, 0x0A, &value);
                                                         }},
                                           OperationCase{"viIn8",
                                                         [](ViSession, ViSession vi) {
                                                           ViUInt8 value = 0;
                                                           return viIn8(vi, VI_A16_SPACE, 0x20, &value);
                                                         }},
                                           OperationCase{"viOut8", [](ViSession, ViSession vi) { return viOut8(vi, VI_A16_SPACE, 0x20, 1); }},
                                           OperationCase{"viOut16", [](ViSession, ViSession vi) { return viOut16(vi, VI_A16_SPACE, 0x20, 1); }},
                                           OperationCase{"viParseRsrc", [](ViSession rm, ViSession) {
                                                           ViUInt16 type = 0, number = 0;
                                                           return viParseRsrc(rm, "VXI0::55::INSTR", &type, &number);
                                                         }}));

TEST_F(FaultTest, FaultOnOneOperationLeavesTheOthersAlone) {
  visaFaults().failOperations = {{"viWrite", VI_ERROR_IO, 0}};
  ViUInt16 value = 0;
  EXPECT_EQ(viIn16(vi, VI_A16_SPACE, 0x0A, &value), VI_SUCCESS);
  EXPECT_EQ(writeQuery(vi), VI_ERROR_IO);
  EXPECT_TRUE(simvisa::control::module(55).received().empty());
}

TEST_F(FaultTest, ClearFaultsAndInstallChassisSwitchEverythingOff) {
  auto setAll = [] {
    visaFaults().shortWriteBytes = 1;
    visaFaults().failAttribute = std::make_pair(VI_ATTR_VXI_LA, VI_ERROR_IO);
    visaFaults().failOperations = {{"viWrite", VI_ERROR_IO, 0}};
    simvisa::control::module(55).faults().errLow = true;
  };
  setAll();
  simvisa::control::clearFaults();
  ViUInt32 count = 0;
  EXPECT_EQ(write(vi, "*IDN?\n", &count), VI_SUCCESS);
  EXPECT_EQ(count, 6u);
  ViUInt16 response = 0;
  ASSERT_EQ(viIn16(vi, VI_A16_SPACE, 0x0A, &response), VI_SUCCESS);
  EXPECT_NE(response & kdsim::kRespErrNot, 0);

  setAll();
  simvisa::control::installChassis(testChassis());
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  vi = open("VXI0::55::INSTR");
  ViInt16 la = 0;
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_VXI_LA, &la), VI_SUCCESS);
  EXPECT_EQ(write(vi, "*IDN?\n", &count), VI_SUCCESS);
  EXPECT_EQ(count, 6u);
}

}  // namespace
}  // namespace simvisa::testing_support
