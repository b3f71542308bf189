// A small chassis installed for each VISA test, and helpers to talk to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "simvisa/control.h"
#include "visa.h"

namespace simvisa::testing_support {

// In chassis order (the order viFindRsrc lists):
//   VXI0::55::INSTR      KD2700, slot 6
//   VXI0::24::INSTR      message-based instrument of another maker, slot 3
//   VXI0::40::INSTR      register-based device, slot 4
//   GPIB-VXI1::10::INSTR KD2700 behind a GPIB-VXI interface, slot 2
inline kdsim::ChassisConfig testChassis() {
  using kdsim::InterfaceKind;
  using kdsim::ModuleKind;
  kdsim::ChassisConfig chassis;
  chassis.interfaces = {{InterfaceKind::Vxi, 0}, {InterfaceKind::GpibVxi, 1}};
  kdsim::ModuleConfig kd2700;
  kd2700.logicalAddress = 55;
  kd2700.slot = 6;
  kdsim::ModuleConfig other;
  other.logicalAddress = 24;
  other.slot = 3;
  other.kind = ModuleKind::MessageBased;
  other.manufacturerId = 0xF3A;
  other.modelCode = 0x311;
  other.manufacturerName = "Halvard Test Systems";
  other.modelName = "HT-311 Counter";
  kdsim::ModuleConfig registerBased = other;
  registerBased.logicalAddress = 40;
  registerBased.slot = 4;
  registerBased.kind = ModuleKind::RegisterBased;
  registerBased.modelCode = 0x120;
  registerBased.modelName = "HT-120 Relay";
  kdsim::ModuleConfig behindGpib = kd2700;
  behindGpib.interfaceKind = InterfaceKind::GpibVxi;
  behindGpib.interfaceNumber = 1;
  behindGpib.logicalAddress = 10;
  behindGpib.slot = 2;
  chassis.modules = {kd2700, other, registerBased, behindGpib};
  return chassis;
}

// The test chassis with a slot-0 controller at LA 0 (a message-based
// device, with shared memory), as VXI0::0::INSTR.
inline kdsim::ChassisConfig testChassisWithController() {
  kdsim::ChassisConfig chassis = testChassis();
  kdsim::ModuleConfig controller = chassis.modules[1];
  controller.logicalAddress = 0;
  controller.slot = 0;
  chassis.modules.push_back(controller);
  return chassis;
}

class VisaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simvisa::control::installChassis(testChassis());
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  }
  void TearDown() override { simvisa::control::restoreDefaultChassis(); }

  ViSession open(const char* name) {
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm, name, VI_NO_LOCK, 0, &vi), VI_SUCCESS) << name;
    return vi;
  }

  ViStatus write(ViSession vi, const std::string& text, ViUInt32* count = nullptr) {
    ViUInt32 written = 0;
    ViStatus status = viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &written);
    if (count != nullptr) *count = written;
    return status;
  }

  // One viRead of at most `max` bytes.
  std::string read(ViSession vi, ViUInt32 max, ViStatus* status) {
    std::string buffer(max, '\0');
    ViUInt32 got = 0;
    *status = viRead(vi, reinterpret_cast<ViPBuf>(buffer.data()), max, &got);
    buffer.resize(got);
    return buffer;
  }

  std::string query(ViSession vi, const std::string& text) {
    EXPECT_EQ(write(vi, text), VI_SUCCESS);
    ViStatus status = VI_SUCCESS;
    std::string answer = read(vi, 1024, &status);
    EXPECT_EQ(status, VI_SUCCESS) << text;
    return answer;
  }

  ViSession rm = VI_NULL;
};

// VisaTest on a chassis clock of the test's own: `now`, in microseconds,
// from 0.
class ClockedVisaTest : public VisaTest {
 protected:
  static inline std::atomic<std::uint64_t> now{0};

  void SetUp() override {
    now = 0;
    simvisa::control::setChassisClock([] { return now.load(); });
    VisaTest::SetUp();
  }
  void TearDown() override {
    VisaTest::TearDown();
    simvisa::control::setChassisClock({});
  }
};

// With a session `vi` open to the KD2700 at VXI0::55.
class Kd2700SessionTest : public VisaTest {
 protected:
  void SetUp() override {
    VisaTest::SetUp();
    vi = open("VXI0::55::INSTR");
  }
  ViSession vi = VI_NULL;
};

}  // namespace simvisa::testing_support
