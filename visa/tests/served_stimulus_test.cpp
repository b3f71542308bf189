// Stimulus and recording on a served chassis: the control API's drives go
// to kdsim-server as docmds, the chassis file's patterns play on the
// server, and its --vcd recording is read back by sigrok-cli.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "served_session_fixture.h"
#include "sigrok_reader.h"
#include "simvisa/control.h"
#include "visa.h"

namespace simvisa::testing_support {
namespace {

std::string scratchFile(const char* ending) { return (std::filesystem::temp_directory_path() / ("served_stimulus_" + std::to_string(getpid()) + ending)).string(); }

class ServedStimulus : public ServedSessionTest {
 public:
  ServedStimulus() : ServedSessionTest(Chassis::Served, {"--chassis", chassis_, "--vcd", vcd_, "--scpi-port", "0", "--no-dnssd"}) {}

  void SetUp() override {
    std::ofstream(chassis_) << "[[interface]]\nkind = \"VXI\"\n"
                               "[[module]]\ninterface = \"VXI0\"\nla = 55\nslot = 6\n"
                               "[[module]]\ninterface = \"VXI0\"\nla = 10\nslot = 5\n"
                               "[[stimulus]]\ninterface = \"VXI0\"\nla = 10\nport = 2\nsteps = [[0, 0xC3]]\n";
    ServedSessionTest::SetUp();
  }
  void TearDown() override {
    ServedSessionTest::TearDown();
    std::filesystem::remove(chassis_);
    std::filesystem::remove(vcd_);
  }

  static int portByte(ViSession vi, int port) {
    ViUInt8 value = 0;
    if (viIn8(vi, VI_A16_SPACE, static_cast<ViBusAddress>(0x20 + (port / 2) * 2 + (port % 2 == 0 ? 1 : 0)), &value) != VI_SUCCESS) return -1;
    return value;
  }

  static inline const std::string chassis_ = scratchFile(".toml");
  static inline const std::string vcd_ = scratchFile(".vcd");
};

TEST_F(ServedStimulus, DrivesReachTheServedModulesAndItsRecording) {
  ViSession vi = open("VXI0::55::INSTR");
  // Port 1 samples its pins on each pulse of TTL line 2.
  ASSERT_EQ(write(vi, "INP:TTLT:STATE ON;:INP:TTLT 2;:INP:REG:SOUR 1,TTLT"), VI_SUCCESS);
  simvisa::control::driveInputPins(55, 1, 0x5A);
  EXPECT_EQ(portByte(vi, 1), 0x00);  // on the pins, not sampled yet
  simvisa::control::pulseTriggerLine(2);
  EXPECT_EQ(portByte(vi, 1), 0x5A);
  EXPECT_THROW(simvisa::control::driveInputPins(55, 7, 1), std::out_of_range);
  // The chassis file's pattern set LA 10's port 2 when the server started.
  EXPECT_EQ(portByte(open("VXI0::10::INSTR"), 2), 0xC3);

  ASSERT_EQ(server_->stop(SIGTERM), 0) << server_->errorOutput();  // the server ends its recording
  // Real time passed between the drives: idle stretches are compressed.
  const Samples s = readWithSigrok(vcd_, ":compress=5");
  ASSERT_EQ(s.error, "");
  const auto& ttl2 = s.channels.at("VXI0_ttl2");
  std::size_t pulse = 0;
  while (pulse < ttl2.size() && !ttl2[pulse]) ++pulse;
  ASSERT_LT(pulse, ttl2.size()) << "no pulse on TTL line 2";
  EXPECT_EQ(byteAt(s, "VXI0_55", 1, 0), 0x00);
  EXPECT_EQ(byteAt(s, "VXI0_55", 1, pulse), 0x5A);  // driven before the pulse
  EXPECT_EQ(byteAt(s, "VXI0_10", 2, pulse), 0xC3);
}

TEST_F(ServedStimulus, TheControllersTriggerLinesReachTheServedModules) {
  ViSession listening = open("VXI0::55::INSTR");
  ViSession asserting = open("VXI0::10::INSTR");
  // LA 55 samples port 1 on each pulse of TTL line 2, and counts it.
  ASSERT_EQ(write(listening, "INP:TTLT:STATE ON;:INP:TTLT 2;:INP:REG:SOUR 1,TTLT"), VI_SUCCESS);
  simvisa::control::driveInputPins(55, 1, 0x96);
  ASSERT_EQ(viSetAttribute(asserting, VI_ATTR_TRIG_ID, VI_TRIG_TTL2), VI_SUCCESS);
  ASSERT_EQ(viAssertTrigger(asserting, VI_TRIG_PROT_ON), VI_SUCCESS);
  EXPECT_EQ(portByte(listening, 1), 0x96);
  simvisa::control::driveInputPins(55, 1, 0x11);
  ASSERT_EQ(viAssertTrigger(asserting, VI_TRIG_PROT_SYNC), VI_SUCCESS);
  EXPECT_EQ(portByte(listening, 1), 0x96) << "a held line shows no new edge";
  ASSERT_EQ(viAssertTrigger(asserting, VI_TRIG_PROT_OFF), VI_SUCCESS);
  ASSERT_EQ(viAssertTrigger(asserting, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
  EXPECT_EQ(portByte(listening, 1), 0x11);
  // Not connected to the line: nothing goes to the server.
  ASSERT_EQ(viSetAttribute(asserting, VI_ATTR_VXI_TRIG_LINES_EN, 0), VI_SUCCESS);
  simvisa::control::driveInputPins(55, 1, 0x22);
  EXPECT_EQ(viAssertTrigger(asserting, VI_TRIG_PROT_SYNC), VI_ERROR_NSUP_LINE);
  EXPECT_EQ(portByte(listening, 1), 0x11);
}

}  // namespace
}  // namespace simvisa::testing_support
