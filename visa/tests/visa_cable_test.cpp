// Cables between modules: what one module drives reaches another's pins, and
// everything that follows those pins there (its interrupt, its trigger output).
#include <string>

#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

// The test chassis with a second KD2700 at VXI0::56, whose port 1 (at rest
// 0x5A) is cabled from port 0 of VXI0::55.
kdsim::ChassisConfig cabledChassis() {
  kdsim::ChassisConfig chassis = testChassis();
  kdsim::ModuleConfig second = chassis.modules[0];
  second.logicalAddress = 56;
  second.slot = 7;
  second.inputPins[1] = 0x5A;
  chassis.modules.push_back(second);
  chassis.cables.push_back({{kdsim::InterfaceKind::Vxi, 0, 55, 0}, {kdsim::InterfaceKind::Vxi, 0, 56, 1}});
  return chassis;
}

class CableTest : public VisaTest {
 protected:
  void SetUp() override {
    simvisa::control::installChassis(cabledChassis());
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    driver = open("VXI0::55::INSTR");
    receiver = open("VXI0::56::INSTR");
  }
  // Port 1 of the receiving module, as a program reads it (byte 0x20 of its block).
  ViUInt8 receiverPort1() {
    ViUInt8 value = 0;
    EXPECT_EQ(viIn8(receiver, VI_A16_SPACE, 0x20, &value), VI_SUCCESS);
    return value;
  }
  ViSession driver = VI_NULL;
  ViSession receiver = VI_NULL;
};

TEST_F(CableTest, TheInputPortCarriesWhatTheOutputPortDrives) {
  struct Step {
    const char* what;
    ViSession session;
    const char* command;  // SCPI, or nullptr for a write of `byte` to port 0's data register
    ViUInt8 byte;
    ViUInt8 seen;  // port 1 of VXI0::56 afterwards
  };
  const Step steps[] = {
      {"an input drives nothing: the pins rest", driver, "*CLS", 0, 0x5A},         {"an output drives its latch", driver, "SOUR:DATA:ENAB 0,ON", 0, 0x00},
      {"a register write reaches the far end", driver, nullptr, 0xC3, 0xC3},       {"an output at the far end reads itself", receiver, "SOUR:DATA:ENAB 1,ON", 0, 0x00},
      {"and an input again the cable", receiver, "SOUR:DATA:ENAB 1,OFF", 0, 0xC3}, {"a reset leaves the cable undriven", driver, "*RST", 0, 0x5A},
  };
  for (const Step& step : steps) {
    if (step.command != nullptr) {
      ASSERT_EQ(write(step.session, step.command), VI_SUCCESS) << step.what;
    } else {
      ASSERT_EQ(viOut8(step.session, VI_A16_SPACE, 0x21, step.byte), VI_SUCCESS) << step.what;
    }
    EXPECT_EQ(receiverPort1(), step.seen) << step.what;
    EXPECT_EQ(simvisa::control::module(56).pins(1), step.seen) << step.what;
  }
  // The cable runs one way: the far end's port 1 driving changes nothing here.
  ASSERT_EQ(write(receiver, "SOUR:DATA:ENAB 1,ON"), VI_SUCCESS);
  ASSERT_EQ(viOut8(receiver, VI_A16_SPACE, 0x20, 0x77), VI_SUCCESS);
  EXPECT_EQ(simvisa::control::module(55).pins(0), 0x00);
}

TEST_F(CableTest, TheFarModuleInterruptsAndTriggersOnWhatTheCableBrings) {
  ViSession backplane = open("VXI0::BACKPLANE");
  ASSERT_EQ(viEnableEvent(receiver, VI_EVENT_VXI_SIGP, VI_QUEUE, VI_NULL), VI_SUCCESS);
  ASSERT_EQ(viEnableEvent(backplane, VI_EVENT_TRIG, VI_QUEUE, VI_NULL), VI_SUCCESS);
  ASSERT_EQ(write(receiver, "STAT:INT:ENAB EXT 1;:OUT:TTLT:SOUR EXT 1;:OUT:TTLT 3;:OUT:TTLT:STAT ON"), VI_SUCCESS);
  ASSERT_EQ(write(driver, "SOUR:DATA:ENAB 0,ON"), VI_SUCCESS);  // 0x5A to 0x00: no bit rises
  ASSERT_EQ(viOut8(driver, VI_A16_SPACE, 0x21, 0x81), VI_SUCCESS);

  ViEventType type = 0;
  ViEvent context = VI_NULL;
  ASSERT_EQ(viWaitOnEvent(receiver, VI_EVENT_VXI_SIGP, VI_TMO_IMMEDIATE, &type, &context), VI_SUCCESS);
  ViUInt16 statusId = 0;
  EXPECT_EQ(viGetAttribute(context, VI_ATTR_SIGP_STATUS_ID, &statusId), VI_SUCCESS);
  EXPECT_EQ(statusId, 0x0100 | 56) << "port 1 of LA 56, rising";
  viClose(context);
  EXPECT_EQ(viWaitOnEvent(receiver, VI_EVENT_VXI_SIGP, VI_TMO_IMMEDIATE, &type, nullptr), VI_ERROR_TMO) << "one rising edge";

  // Its trigger output pulsed TTL3 at both changes of its port 1.
  for (int pulse = 0; pulse < 2; ++pulse) {
    ASSERT_EQ(viWaitOnEvent(backplane, VI_EVENT_TRIG, VI_TMO_IMMEDIATE, &type, &context), pulse == 0 ? VI_SUCCESS_QUEUE_NEMPTY : VI_SUCCESS) << pulse;
    ViInt16 line = -1;
    EXPECT_EQ(viGetAttribute(context, VI_ATTR_RECV_TRIG_ID, &line), VI_SUCCESS);
    EXPECT_EQ(line, VI_TRIG_TTL3);
    viClose(context);
  }
  EXPECT_EQ(viWaitOnEvent(backplane, VI_EVENT_TRIG, VI_TMO_IMMEDIATE, &type, nullptr), VI_ERROR_TMO);
}

TEST_F(CableTest, TheStrobeClocksTheFarInputRegisterWithTheByteItCameWith) {
  // The far port samples its pins at each rise of its external clock input.
  ASSERT_EQ(write(receiver, "INP:REG:SOUR 1,EXT"), VI_SUCCESS);
  ASSERT_EQ(write(driver, "SOUR:DATA:ENAB 0,ON;:OUT:CLOC:ENAB 0,ON"), VI_SUCCESS);
  EXPECT_EQ(simvisa::control::module(56).pins(1), 0x00);
  EXPECT_EQ(receiverPort1(), 0x5A) << "held since the source left IMM: no strobe yet";
  ASSERT_EQ(viOut8(driver, VI_A16_SPACE, 0x21, 0x3C), VI_SUCCESS);
  EXPECT_EQ(receiverPort1(), 0x3C) << "the byte, then the strobe that clocks it";
  ASSERT_EQ(write(driver, "OUT:CLOC:ENAB 0,OFF"), VI_SUCCESS);
  ASSERT_EQ(viOut8(driver, VI_A16_SPACE, 0x21, 0x77), VI_SUCCESS);
  EXPECT_EQ(simvisa::control::module(56).pins(1), 0x77);
  EXPECT_EQ(receiverPort1(), 0x3C) << "no strobe, no sample";
}

}  // namespace
}  // namespace simvisa::testing_support
