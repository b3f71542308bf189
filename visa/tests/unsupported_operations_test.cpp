// Operations with no meaning on the simulated VXI system answer
// VI_ERROR_NSUP_OPER on a valid session and VI_ERROR_INV_OBJECT otherwise.
#include <functional>
#include <string>

#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

// Runs a table of VISA calls through one parameterized test, which tries each on the device
// session, on the resource manager and on a number that is no session. An Operation pairs the name
// shown in the test output with a wrapper that fixes every argument but the session, so the three
// results differ by the session alone. Wrappers that check an output parameter fold it into the
// returned status, so comparing that status covers both. The buffers the wrappers pass are shared
// at namespace scope.
struct Operation {
  const char* name;
  std::function<ViStatus(ViSession)> call;
};

class UnsupportedOperationTest : public Kd2700SessionTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(UnsupportedOperationTest, IsRefusedAfterTheSessionIsChecked) {
  EXPECT_EQ(GetParam().call(vi), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(GetParam().call(rm), VI_ERROR_NSUP_OPER);
  // The offset has to lead to a handle that was not given out. The arguments are the same as
  // above, so this status shows that the session is looked at before the operation is refused.
  EXPECT_EQ(GetParam().call(vi + 1000), VI_ERROR_INV_OBJECT);
}

// Eight bytes match the largest count the wrappers pass. The buffer is not const because the read
// calls take a writable pointer.
ViByte buffer[8];
// One element for each of the two arrays viPxiReserveTriggers takes with a count of 1: lines and
// lines + 1.
ViInt16 lines[2];

INSTANTIATE_TEST_SUITE_P(Operations, UnsupportedOperationTest,
                         ::testing::Values(Operation{"viGpibControlREN", [](ViSession s) { return viGpibControlREN(s, VI_GPIB_REN_ASSERT); }},
                                           Operation{"viGpibControlATN", [](ViSession s) { return viGpibControlATN(s, VI_GPIB_ATN_ASSERT); }},
                                           Operation{"viGpibSendIFC", [](ViSession s) { return viGpibSendIFC(s); }},
                                           Operation{"viGpibCommand",
                                                     [](ViSession s) {
                                                       // Starts at a value other than 0 so that a call
                                                       // which leaves it alone is noticed: count stays 99,
                                                       // the wrapper returns VI_ERROR_SYSTEM_ERROR and the
                                                       // test fails. This holds for the invalid session
                                                       // too, where the count must also be cleared.
                                                       ViUInt32 count = 99;
                                                       ViStatus status = viGpibCommand(s, buffer, 1, &count);
                                                       return count == 0 ? status : VI_ERROR_SYSTEM_ERROR;
                                                     }},
                                           Operation{"viGpibPassControl", [](ViSession s) { return viGpibPassControl(s, 1, VI_NO_SEC_ADDR); }},
                                           Operation{"viUsbControlOut", [](ViSession s) { return viUsbControlOut(s, 0x40, 1, 0, 0, 0, buffer); }},
                                           Operation{"viUsbControlIn",
                                                     [](ViSession s) {
                                                       ViUInt16 count = 99;
                                                       // Asks for 8 bytes, the whole buffer. The refused
                                                       // transfer must report 0 bytes, which replaces the
                                                       // 99 above.
                                                       ViStatus status = viUsbControlIn(s, 0xC0, 1, 0, 0, 8, buffer, &count);
                                                       return count == 0 ? status : VI_ERROR_SYSTEM_ERROR;
                                                     }},
                                           Operation{"viPxiReserveTriggers",
                                                     [](ViSession s) {
                                                       // Needed as an output argument; its value is not
                                                       // checked, just the status.
                                                       ViInt16 failure = 0;
                                                       return viPxiReserveTriggers(s, 1, lines, lines + 1, &failure);
                                                     }},
                                           Operation{"viAssertUtilSignal", [](ViSession s) { return viAssertUtilSignal(s, VI_UTIL_ASSERT_SYSRESET); }},
                                           Operation{"viAssertIntrSignal", [](ViSession s) { return viAssertIntrSignal(s, VI_ASSERT_IRQ1, 0); }},
                                           Operation{"viMapTrigger", [](ViSession s) { return viMapTrigger(s, VI_TRIG_TTL0, VI_TRIG_TTL1, VI_NULL); }},
                                           Operation{"viUnmapTrigger", [](ViSession s) { return viUnmapTrigger(s, VI_TRIG_TTL0, VI_TRIG_TTL1); }},
                                           Operation{"viReadAsync",
                                                     [](ViSession s) {
                                                       // A refused asynchronous call must hand back VI_NULL
                                                       // as its job, so that a caller has no stale
                                                       // identifier to wait for or terminate. The 99 makes
                                                       // a job left unset visible.
                                                       ViJobId job = 99;
                                                       ViStatus status = viReadAsync(s, buffer, 8, &job);
                                                       return job == VI_NULL ? status : VI_ERROR_SYSTEM_ERROR;
                                                     }},
                                           Operation{"viWriteAsync",
                                                     [](ViSession s) {
                                                       ViJobId job = 99;
                                                       ViStatus status = viWriteAsync(s, buffer, 8, &job);
                                                       // Same rule as for viReadAsync: the status counts
                                                       // only if the job was reset.
                                                       return job == VI_NULL ? status : VI_ERROR_SYSTEM_ERROR;
                                                     }},
                                           Operation{"viTerminate", [](ViSession s) { return viTerminate(s, VI_NULL, 1); }}),
                         [](const ::testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simvisa::testing_support
