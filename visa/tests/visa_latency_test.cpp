// A slow module, as hardware is: a program that does not wait for it fails.
#include <string>

#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

class SlowModuleTest : public ClockedVisaTest {
 protected:
  // The slow chassis is installed before the resource manager and the session are opened. Times
  // are in microseconds: a command takes 2000 to run and its answer another 3000.
  void SetUp() override {
    ClockedVisaTest::SetUp();
    now = 1000;
    kdsim::ChassisConfig chassis = testChassis();
    chassis.modules[0].acceptTimeUs = 2000;  // VXI0::55
    chassis.modules[0].answerTimeUs = 3000;
    chassis.modules[0].inputPins[0] = 0x5A;
    simvisa::control::installChassis(chassis);
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    vi = open("VXI0::55::INSTR");
  }
  ViSession vi = VI_NULL;
};

TEST_F(SlowModuleTest, AProgramThatDoesNotWaitForTheModuleFails) {
  ASSERT_EQ(write(vi, "*IDN?"), VI_SUCCESS);
  // Seeded with 99 so that the 0 expected below must have been stored by the refused write.
  ViUInt32 count = 99;
  EXPECT_EQ(write(vi, "*CLS", &count), VI_ERROR_TMO) << "the module still runs *IDN?";
  EXPECT_EQ(count, 0u);
  ViStatus status = VI_SUCCESS;
  EXPECT_EQ(read(vi, 256, &status), "");
  EXPECT_EQ(status, VI_ERROR_TMO);
  // The clock goes from 1000 to 3000, when the command has run but its answer is not due until
  // 6000.
  now += 2000;  // *IDN? ran; its answer comes 3 ms later
  EXPECT_EQ(read(vi, 256, &status), "");
  EXPECT_EQ(status, VI_ERROR_TMO);
  now += 3000;
  EXPECT_EQ(read(vi, 256, &status), "Morvek Instruments,KD2700,KD27-000001,A.02.04\n");
  EXPECT_EQ(status, VI_SUCCESS);
  EXPECT_TRUE(simvisa::control::module(55).state().status.errorQueue.empty()) << "reads that came early are no query error";
}

TEST_F(SlowModuleTest, APortUsedBeforeItsSettingRanIsStillAsItWas) {
  ASSERT_EQ(write(vi, "SOUR:DATA:ENAB 0,ON"), VI_SUCCESS);
  ASSERT_EQ(viOut8(vi, VI_A16_SPACE, 0x21, 0xC3), VI_SUCCESS);
  ViUInt8 pins = 0;
  // Reads the port while its enable command is still waiting to run, so the input pins answer and
  // not the byte just written.
  ASSERT_EQ(viIn8(vi, VI_A16_SPACE, 0x21, &pins), VI_SUCCESS);
  EXPECT_EQ(pins, 0x5A) << "still an input";
  now += 2000;
  ASSERT_EQ(viIn8(vi, VI_A16_SPACE, 0x21, &pins), VI_SUCCESS);
  EXPECT_EQ(pins, 0xC3) << "an output now, with the byte written meanwhile";
}

}  // namespace
}  // namespace simvisa::testing_support
