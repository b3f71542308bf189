// Every exported function of the driver with arguments out of range, null
// pointers, and empty or over-long strings: each case ends in its exact
// status, on an open session to the simulated KD2700.
#include <functional>
#include <string>
#include <vector>

#include "driver_session.h"

namespace kd_test {
namespace {

// One row of the tables below. The call gets the fixture's open session, which rows for functions
// that open their own session, or take none, leave unused.
struct Case {
  std::string name;
  // std::function can be called through the const row GetParam() returns even when the lambda in
  // it is mutable, which portCases relies on.
  std::function<ViStatus(ViSession)> call;
  ViStatus expected;
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique
// within one instantiation, so a new row needs a name of its own.
std::string caseName(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

// DriverSession supplies the session and the simulated module, WithParamInterface the row. The
// four instantiations Ports, Codes, NullPointers and Strings share the one test body below.
class BadArgument : public DriverSession, public ::testing::WithParamInterface<Case> {};

// Puts the simulated module into a state where the getters have something to report for each
// output, then makes the row's call. The state is written straight into the simulation, not sent
// through the driver, so the setup doesn't depend on the functions under test.
TEST_P(BadArgument, EndsInItsStatus) {
  // Later outputs are asked, and their pointers checked, only when an earlier
  // answer makes them meaningful: a clock or register with a polarity, a
  // trigger line that is on, an interrupt source that is set.
  kdsim::Kd2700State &state = module().mutableState();
  // PortClockPolarity is a row that needs this: it passes null as the sixth argument of
  // morvek_getPortParameters and expects VI_ERROR_PARAMETER6, which takes a clock source that has
  // a polarity. RegisterPolarity needs the register source in the same way.
  for (kdsim::PortState &port : state.ports) {
    port.clockSource = MORVEK_CLOCK_TTLT;
    port.inputRegisterSource = MORVEK_REG_EXT;
  }
  // With these left off, the null pointers of TrigInLine and TrigOutLine would not be looked at,
  // and those rows would not end in their status.
  state.trigger.inputOn = true;
  state.trigger.outputOn = true;
  state.trigger.outputSource = 2;
  // InterruptEdge passes null for the edge, which is asked for only when a source is set.
  state.interrupt.source = MORVEK_INTERRUPT_GLOB;
  EXPECT_EQ(GetParam().call(vi()), GetParam().expected);
}

// ---- codes out of range -------------------------------------------------------

constexpr ViInt16 kBadPorts[] = {-1, 6, 32767, -32768};

// Crosses the four bad ports with eight functions, 32 rows in all. The ports are the two values
// next to the range 0..5 and the two ends of ViInt16.
std::vector<Case> portCases() {
  std::vector<Case> cases;
  for (const ViInt16 port : kBadPorts) {
    // A minus sign isn't allowed in a test name, so -1 gives "PortMinus1" and 6 gives "Port6". The
    // negation is done in int because 32768, the result for -32768, doesn't fit in a ViInt16.
    const std::string suffix = "Port" + std::string(port < 0 ? "Minus" : "") + std::to_string(port < 0 ? -static_cast<int>(port) : port);
    // These are copied into the lambdas by [=], and `mutable` lets a lambda pass the address of
    // its own copy. The copies live as long as the row; a reference capture would dangle, as the
    // loop body ends before a test runs.
    ViBoolean b = 0;
    ViInt16 i = 0;
    // The session counts as parameter 1, so the port is parameter 2. The remaining arguments are 0
    // here, so that the port is what gets refused.
    cases.push_back({"ConfigPort" + suffix, [=](ViSession vi) { return morvek_configPort(vi, port, 0, 0, 0, 0); }, VI_ERROR_PARAMETER2});
    cases.push_back({"GetPortParameters" + suffix, [=](ViSession vi) mutable { return morvek_getPortParameters(vi, port, &b, &b, &i, &b); }, VI_ERROR_PARAMETER2});
    cases.push_back({"SourceData" + suffix, [=](ViSession vi) { return morvek_sourceData(vi, port, 1); }, VI_ERROR_PARAMETER2});
    cases.push_back({"ReadInstrument" + suffix, [=](ViSession vi) mutable { return morvek_readInstrument(vi, port, &i); }, VI_ERROR_PARAMETER2});
    cases.push_back({"ConfigRegister" + suffix, [=](ViSession vi) { return morvek_configRegister(vi, port, 0, 0); }, VI_ERROR_PARAMETER2});
    cases.push_back({"GetRegisterStatus" + suffix, [=](ViSession vi) mutable { return morvek_getRegisterStatus(vi, port, &i, &b); }, VI_ERROR_PARAMETER2});
    // The sequences report which step failed, not which argument.
    cases.push_back({"SetupAndWriteData" + suffix, [=](ViSession vi) { return morvek_setupAndWriteData(vi, port, 0, 0, 1); }, MORVEK_ERROR_SET_PORT});
    cases.push_back({"SetupAndReadData" + suffix, [=](ViSession vi) mutable { return morvek_setupAndReadData(vi, port, 0, 0, &i); }, MORVEK_ERROR_SET_PORT});
  }
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Ports, BadArgument, ::testing::ValuesIn(portCases()), caseName);

// A ViBoolean of 0xFFFF reads as -1 in the 16-bit range check.
constexpr ViBoolean kAllBits = 0xFFFF;

// Each row has one argument out of range, and the status gives its position with the session as
// parameter 1: in morvek_configPort(vi, 0, 1, 1, 4, 0) the clock source 4 is the fifth, so
// VI_ERROR_PARAMETER5. Many values sit just past a limit, such as 256 and -1 for a byte or 8 for a
// trigger line. morvek_setupAndWriteData answers with its own codes instead, and
// morvek_enableDisableSCPILog takes no session, so its switch is parameter 1. That last row also
// passes a null name, which shows that the switch is checked first.
INSTANTIATE_TEST_SUITE_P(Codes, BadArgument,
                         ::testing::Values(Case{"ConfigPortDirection", [](ViSession vi) { return morvek_configPort(vi, 0, 2, 0, 0, 0); }, VI_ERROR_PARAMETER3},
                                           Case{"ConfigPortClockEnable", [](ViSession vi) { return morvek_configPort(vi, 0, 1, kAllBits, 0, 0); }, VI_ERROR_PARAMETER4},
                                           Case{"ConfigPortClockSource", [](ViSession vi) { return morvek_configPort(vi, 0, 1, 1, 4, 0); }, VI_ERROR_PARAMETER5},
                                           Case{"ConfigPortClockPolarity", [](ViSession vi) { return morvek_configPort(vi, 0, 1, 1, MORVEK_CLOCK_GLOB, 2); }, VI_ERROR_PARAMETER6},
                                           Case{"SourceDataAbove255", [](ViSession vi) { return morvek_sourceData(vi, 0, 256); }, VI_ERROR_PARAMETER3},
                                           Case{"SourceDataNegative", [](ViSession vi) { return morvek_sourceData(vi, 0, -1); }, VI_ERROR_PARAMETER3},
                                           Case{"SetupAndWriteDataAbove255", [](ViSession vi) { return morvek_setupAndWriteData(vi, 0, 0, 0, 300); }, MORVEK_ERROR_OUT_OF_RANGE},
                                           Case{"SetupAndWriteDataClockSource", [](ViSession vi) { return morvek_setupAndWriteData(vi, 0, 9, 0, 1); }, MORVEK_ERROR_SET_PORT},
                                           Case{"ConfigTrigInState", [](ViSession vi) { return morvek_configTRIGIN(vi, 2, 0); }, VI_ERROR_PARAMETER2},
                                           Case{"ConfigTrigInLine", [](ViSession vi) { return morvek_configTRIGIN(vi, 1, 8); }, VI_ERROR_PARAMETER3},
                                           Case{"ConfigTrigOutState", [](ViSession vi) { return morvek_configTRIGOUT(vi, kAllBits, 0, 0, 0); }, VI_ERROR_PARAMETER2},
                                           Case{"ConfigTrigOutPolarity", [](ViSession vi) { return morvek_configTRIGOUT(vi, 1, 2, 0, 0); }, VI_ERROR_PARAMETER3},
                                           Case{"ConfigTrigOutLine", [](ViSession vi) { return morvek_configTRIGOUT(vi, 1, 0, -1, 0); }, VI_ERROR_PARAMETER4},
                                           Case{"ConfigTrigOutSource", [](ViSession vi) { return morvek_configTRIGOUT(vi, 1, 0, 0, 8); }, VI_ERROR_PARAMETER5},
                                           Case{"TriggerEdge", [](ViSession vi) { return morvek_triggerEdge(vi, 2); }, VI_ERROR_PARAMETER2},
                                           Case{"ConfigRegisterSource", [](ViSession vi) { return morvek_configRegister(vi, 0, 5, 0); }, VI_ERROR_PARAMETER3},
                                           Case{"ConfigRegisterPolarity", [](ViSession vi) { return morvek_configRegister(vi, 0, MORVEK_REG_EXT, kAllBits); },
                                                VI_ERROR_PARAMETER4},
                                           Case{"ConfigInterruptSource", [](ViSession vi) { return morvek_configInterrupt(vi, 8, 0); }, VI_ERROR_PARAMETER2},
                                           Case{"ConfigInterruptEdge", [](ViSession vi) { return morvek_configInterrupt(vi, 0, 2); }, VI_ERROR_PARAMETER3},
                                           Case{"StatusMaskServiceRequest", [](ViSession vi) { return morvek_setStatusMask(vi, 256, 0, 0); }, VI_ERROR_PARAMETER2},
                                           Case{"StatusMaskEventStatus", [](ViSession vi) { return morvek_setStatusMask(vi, 0, -1, 0); }, VI_ERROR_PARAMETER3},
                                           Case{"StatusMaskOperation", [](ViSession vi) { return morvek_setStatusMask(vi, 0, 0, 32767); }, VI_ERROR_PARAMETER4},
                                           Case{"QueryDeviceStatusRegisterSelect",
                                                [](ViSession vi) {
                                                  ViInt32 value = 0;
                                                  return morvek_queryDeviceStatusReg(vi, 6, &value);
                                                },
                                                VI_ERROR_PARAMETER2},
                                           Case{"InitIdQuery",
                                                [](ViSession) {
                                                  ViSession session = VI_NULL;
                                                  // morvek_init has no session going in, so the
                                                  // resource name is parameter 1 and the 2 here, for
                                                  // the identity query, is parameter 2.
                                                  return morvek_init("VXI0::55::INSTR", 2, 0, &session);
                                                },
                                                VI_ERROR_PARAMETER2},
                                           Case{"InitReset",
                                                [](ViSession) {
                                                  ViSession session = VI_NULL;
                                                  return morvek_init("VXI0::55::INSTR", 0, kAllBits, &session);
                                                },
                                                VI_ERROR_PARAMETER3},
                                           Case{"LogSwitch", [](ViSession) { return morvek_enableDisableSCPILog(2, nullptr); }, VI_ERROR_PARAMETER1}),
                         caseName);

// ---- null pointers --------------------------------------------------------------

ViBoolean b;
// These outputs are at namespace scope, so lambdas without a capture can take their addresses. The
// rows share them; what the driver leaves there is not read back by a test, which compares the
// status alone.
ViInt16 i16;
ViInt32 i32;
ViInt16 table[MORVEK_MAX_MODULES];
ViUInt16 numbers[MORVEK_MAX_MODULES];
ViChar text[MORVEK_RESPONSE_BUFFER_SIZE];
char idn[] = "*IDN?";

// Each row passes one null pointer and expects that pointer's position: in
// morvek_getTRIGOUTStatus(vi, &b, &b, nullptr, &i16) it is the fourth. Rows for outputs that
// follow an earlier answer depend on the state set in the test body, so a change there can break
// them. Where a function has two spellings, such as morvek_self_test and morvek_selfTest, each is
// given a different null pointer, so that both are exercised. morvek_scanChassis takes no session,
// and its positions start at 1 with the addresses.
INSTANTIATE_TEST_SUITE_P(NullPointers, BadArgument,
                         ::testing::Values(Case{"InitResourceName",
                                                [](ViSession) {
                                                  ViSession session = VI_NULL;
                                                  return morvek_init(nullptr, 0, 0, &session);
                                                },
                                                VI_ERROR_PARAMETER1},
                                           Case{"InitSession", [](ViSession) { return morvek_init("VXI0::55::INSTR", 0, 0, nullptr); }, VI_ERROR_PARAMETER4},
                                           Case{"SelfTestResult", [](ViSession vi) { return morvek_self_test(vi, nullptr, text); }, VI_ERROR_PARAMETER2},
                                           Case{"SelfTestMessage", [](ViSession vi) { return morvek_selfTest(vi, &i16, nullptr); }, VI_ERROR_PARAMETER3},
                                           Case{"ErrorQueryCode", [](ViSession vi) { return morvek_error_query(vi, nullptr, text); }, VI_ERROR_PARAMETER2},
                                           Case{"ErrorQueryMessage", [](ViSession vi) { return morvek_errorQuery(vi, &i32, nullptr); }, VI_ERROR_PARAMETER3},
                                           Case{"RevisionDriver", [](ViSession vi) { return morvek_revision_query(vi, nullptr, text); }, VI_ERROR_PARAMETER2},
                                           Case{"RevisionInstrument", [](ViSession vi) { return morvek_revisionQuery(vi, text, nullptr); }, VI_ERROR_PARAMETER3},
                                           Case{"DirectIOCommand", [](ViSession vi) { return morvek_directIO(vi, nullptr, text); }, VI_ERROR_PARAMETER2},
                                           Case{"DirectIOResponse", [](ViSession vi) { return morvek_directIO(vi, idn, nullptr); }, VI_ERROR_PARAMETER3},
                                           Case{"ErrorMessageText", [](ViSession) { return morvek_error_message(VI_NULL, VI_ERROR_PARAMETER1, nullptr); }, VI_ERROR_PARAMETER3},
                                           Case{"ScanAddresses", [](ViSession) { return morvek_scanChassis(nullptr, table, numbers, &i16, &i16); }, VI_ERROR_PARAMETER1},
                                           Case{"ScanSlots", [](ViSession) { return morvek_scanChassis(table, nullptr, numbers, &i16, &i16); }, VI_ERROR_PARAMETER2},
                                           Case{"ScanInterfaces", [](ViSession) { return morvek_scanChassis(table, table, nullptr, &i16, &i16); }, VI_ERROR_PARAMETER3},
                                           Case{"ScanCount", [](ViSession) { return morvek_scanChassis(table, table, numbers, nullptr, &i16); }, VI_ERROR_PARAMETER4},
                                           Case{"ScanInterfaceType", [](ViSession) { return morvek_scanChassis(table, table, numbers, &i16, nullptr); }, VI_ERROR_PARAMETER5},
                                           Case{"LogFileName", [](ViSession) { return morvek_enableDisableSCPILog(0, nullptr); }, VI_ERROR_PARAMETER2},
                                           Case{"PortDirection", [](ViSession vi) { return morvek_getPortParameters(vi, 0, nullptr, &b, &i16, &b); }, VI_ERROR_PARAMETER3},
                                           Case{"PortClockEnable", [](ViSession vi) { return morvek_getPortParameters(vi, 0, &b, nullptr, &i16, &b); }, VI_ERROR_PARAMETER4},
                                           Case{"PortClockSource", [](ViSession vi) { return morvek_getPortParameters(vi, 0, &b, &b, nullptr, &b); }, VI_ERROR_PARAMETER5},
                                           Case{"PortClockPolarity", [](ViSession vi) { return morvek_getPortParameters(vi, 0, &b, &b, &i16, nullptr); }, VI_ERROR_PARAMETER6},
                                           Case{"ReadInstrumentData", [](ViSession vi) { return morvek_readInstrument(vi, 0, nullptr); }, VI_ERROR_PARAMETER3},
                                           // The read step names its own argument: the port was set up before.
                                           Case{"SetupAndReadData", [](ViSession vi) { return morvek_setupAndReadData(vi, 0, 0, 0, nullptr); }, VI_ERROR_PARAMETER3},
                                           Case{"TrigInState", [](ViSession vi) { return morvek_getTRIGINStatus(vi, nullptr, &i16); }, VI_ERROR_PARAMETER2},
                                           Case{"TrigInLine", [](ViSession vi) { return morvek_getTRIGINStatus(vi, &b, nullptr); }, VI_ERROR_PARAMETER3},
                                           Case{"TrigOutState", [](ViSession vi) { return morvek_getTRIGOUTStatus(vi, nullptr, &b, &i16, &i16); }, VI_ERROR_PARAMETER2},
                                           Case{"TrigOutPolarity", [](ViSession vi) { return morvek_getTRIGOUTStatus(vi, &b, nullptr, &i16, &i16); }, VI_ERROR_PARAMETER3},
                                           Case{"TrigOutLine", [](ViSession vi) { return morvek_getTRIGOUTStatus(vi, &b, &b, nullptr, &i16); }, VI_ERROR_PARAMETER4},
                                           Case{"TrigOutSource", [](ViSession vi) { return morvek_getTRIGOUTStatus(vi, &b, &b, &i16, nullptr); }, VI_ERROR_PARAMETER5},
                                           Case{"RegisterSource", [](ViSession vi) { return morvek_getRegisterStatus(vi, 0, nullptr, &b); }, VI_ERROR_PARAMETER3},
                                           Case{"RegisterPolarity", [](ViSession vi) { return morvek_getRegisterStatus(vi, 0, &i16, nullptr); }, VI_ERROR_PARAMETER4},
                                           Case{"InterruptSource", [](ViSession vi) { return morvek_getInterruptStatus(vi, nullptr, &b); }, VI_ERROR_PARAMETER2},
                                           Case{"InterruptEdge", [](ViSession vi) { return morvek_getInterruptStatus(vi, &i16, nullptr); }, VI_ERROR_PARAMETER3},
                                           Case{"OperComplete", [](ViSession vi) { return morvek_getOperComplete(vi, nullptr); }, VI_ERROR_PARAMETER2},
                                           Case{"DeviceStatusValue", [](ViSession vi) { return morvek_queryDeviceStatusReg(vi, 0, nullptr); }, VI_ERROR_PARAMETER3}),
                         caseName);

// ---- empty and over-long strings ------------------------------------------------

std::string repeated(const std::string &unit, std::size_t length) {
  // Adds whole units while they fit, so the result can be shorter than `length`: "*CLS;" fills
  // 5000 exactly with 1000 copies, but 5003 would also give 5000 characters. The unit must not be
  // empty, or the loop wouldn't end.
  std::string text;
  while (text.size() + unit.size() <= length) text += unit;
  return text;
}

// Takes the name by value, so data() points to a writable, null-terminated copy that lives through
// the call. An empty name thus arrives as a pointer to a terminator, not as null.
ViStatus initWith(std::string name) {
  ViSession session = VI_NULL;
  const ViStatus status = morvek_init(name.data(), 1, 1, &session);
  // The rows below expect no session, but one that does open is closed again, so it can't reach
  // into the next test. The status returned is still that of morvek_init.
  if (session != VI_NULL) morvek_close(session);
  return status;
}

ViStatus directIOWith(ViSession vi, std::string command) {
  ResponseBuffer response;
  return morvek_directIO(vi, command.data(), response.data());
}

// For resource names the status tells three faults apart: an empty name is a bad parameter, a name
// of the wrong form or interface kind is VI_ERROR_INV_RSRC_NAME, and a well-formed one with
// nothing at its address, LA 99, is VI_ERROR_RSRC_NFOUND. A logical address of 10000 digits falls
// in the second group. For morvek_directIO the length isn't the fault: 5000 characters of "*CLS;"
// succeed, while 5000 of 'X' end in MORVEK_ERROR_INSTR_ERROR.
INSTANTIATE_TEST_SUITE_P(
    Strings, BadArgument,
    ::testing::Values(Case{"InitEmptyName", [](ViSession) { return initWith(""); }, VI_ERROR_PARAMETER1},
                      Case{"InitLongName", [](ViSession) { return initWith(std::string(10000, 'V')); }, VI_ERROR_INV_RSRC_NAME},
                      Case{"InitLongNameAfterValidOne", [](ViSession) { return initWith("VXI0::55::INSTR" + std::string(10000, ':')); }, VI_ERROR_INV_RSRC_NAME},
                      Case{"InitOtherInterfaceKind", [](ViSession) { return initWith("GPIB0::1::INSTR"); }, VI_ERROR_INV_RSRC_NAME},
                      Case{"InitNothingAtTheAddress", [](ViSession) { return initWith("VXI0::99::INSTR"); }, VI_ERROR_RSRC_NFOUND},
                      Case{"InitLongLogicalAddress", [](ViSession) { return initWith("VXI0::" + std::string(10000, '5') + "::INSTR"); }, VI_ERROR_INV_RSRC_NAME},
                      Case{"LogEmptyName",
                           [](ViSession) {
                             char empty[] = "";
                             return morvek_enableDisableSCPILog(0, empty);
                           },
                           VI_ERROR_PARAMETER2},
                      Case{"LogLongName",
                           [](ViSession) {
                             std::string name = "/tmp/" + std::string(10000, 'l');
                             return morvek_enableDisableSCPILog(0, name.data());
                           },
                           VI_ERROR_PARAMETER2},
                      // The log stays on and names a file that cannot be made: a command
                      // is still delivered, and the failure to log it is reported.
                      Case{"LogFileInMissingDirectory",
                           [](ViSession vi) {
                             char name[] = "/nonexistent-kd-dir/soak.log";
                             const ViStatus status = morvek_enableDisableSCPILog(0, name);
                             // Any other answer is returned as it is and fails the row, since the
                             // expected status is MORVEK_ERROR_LOG_OPEN.
                             if (status != MORVEK_ERROR_LOG_OPEN) return status;
                             // This status has to be MORVEK_ERROR_LOG_OPEN as well, as it is what
                             // the row returns in the end.
                             const ViStatus sent = morvek_triggerSeqImmediate(vi);
                             const auto &received = simvisa::control::module(kModuleAddress).received();
                             // One status has to carry two checks: if the module received nothing,
                             // a different error is returned on purpose, so the row fails even
                             // when `sent` has the expected value.
                             return received.empty() ? VI_ERROR_SYSTEM_ERROR : sent;
                           },
                           MORVEK_ERROR_LOG_OPEN},
                      Case{"DirectIOEmptyCommand", [](ViSession vi) { return directIOWith(vi, ""); }, VI_ERROR_PARAMETER2},
                      Case{"DirectIOLongCommand", [](ViSession vi) { return directIOWith(vi, repeated("*CLS;", 5000)); }, VI_SUCCESS},
                      Case{"DirectIOLongUnknownCommand", [](ViSession vi) { return directIOWith(vi, std::string(5000, 'X')); }, MORVEK_ERROR_INSTR_ERROR}),
    caseName);

}  // namespace
}  // namespace kd_test
