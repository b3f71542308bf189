// The recording of $KDSIM_VCD read back by another program's VCD reader
// (sigrok-cli), its values compared with what the test drove.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kdsim/waveform.h"
#include "sigrok_reader.h"
#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

class WaveformReadBack : public VisaTest {
 protected:
  static inline std::atomic<std::uint64_t> now{0};
  std::string path_ = (std::filesystem::temp_directory_path() / ("simvisa_wave_" + std::to_string(getpid()) + ".vcd")).string();

  void SetUp() override {
    now = 0;
    simvisa::control::setChassisClock([] { return now.load(); });
    setenv(kdsim::kWaveformEnvVar, path_.c_str(), 1);
    VisaTest::SetUp();  // installs the chassis: the recording starts at 0
  }
  void TearDown() override {
    VisaTest::TearDown();
    unsetenv(kdsim::kWaveformEnvVar);
    simvisa::control::setChassisClock({});
    std::filesystem::remove(path_);
  }
};

TEST_F(WaveformReadBack, SigrokSeesWhatTheTestDrove) {
  ViSession vi = open("VXI0::55::INSTR");
  now = 10;
  simvisa::control::driveInputPins(55, 1, 0xA5);
  now = 20;
  simvisa::control::pulseTriggerLine(3);
  now = 30;
  ASSERT_EQ(write(vi, "SOUR:DATA:ENAB 0,ON"), VI_SUCCESS);
  ASSERT_EQ(viOut8(vi, VI_A16_SPACE, 0x21, 0x3C), VI_SUCCESS);
  now = 40;
  ASSERT_EQ(write(vi, "*SRE 32;*ESE 1;*OPC"), VI_SUCCESS);  // the summary bit rises: a service request
  now = 45;
  EXPECT_EQ(query(vi, "*ESR?"), "1\n");  // reading the event register lowers it
  now = 50;
  // A chassis installed anew starts a recording anew: without the variable
  // the test chassis's recording just ends.
  unsetenv(kdsim::kWaveformEnvVar);
  simvisa::control::restoreDefaultChassis();

  const Samples s = readWithSigrok(path_);
  ASSERT_EQ(s.error, "");
  struct Expect {
    std::size_t time;
    int port0, port1, ttl3, srq;
  };
  const Expect expected[] = {{0, 0, 0, 0, 0},     {9, 0, 0, 0, 0},        {10, 0, 0xA5, 0, 0},    {19, 0, 0xA5, 0, 0},    {20, 0, 0xA5, 1, 0},    {21, 0, 0xA5, 0, 0},
                             {29, 0, 0xA5, 0, 0}, {30, 0x3C, 0xA5, 0, 0}, {40, 0x3C, 0xA5, 0, 1}, {44, 0x3C, 0xA5, 0, 1}, {45, 0x3C, 0xA5, 0, 0}, {50, 0x3C, 0xA5, 0, 0}};
  const auto level = [&](const std::string& name, std::size_t t) {
    const auto found = s.channels.find(name);
    return found == s.channels.end() || t >= found->second.size() ? -1 : int(found->second[t]);
  };
  for (const Expect& e : expected) {
    EXPECT_EQ(byteAt(s, "VXI0_55", 0, e.time), e.port0) << "at " << e.time;
    EXPECT_EQ(byteAt(s, "VXI0_55", 1, e.time), e.port1) << "at " << e.time;
    EXPECT_EQ(level("VXI0_ttl3", e.time), e.ttl3) << "at " << e.time;
    EXPECT_EQ(level("VXI0_55_srq", e.time), e.srq) << "at " << e.time;
    EXPECT_EQ(level("VXI0_ttl2", e.time), 0) << "at " << e.time;
  }
  // The other KD2700, on its own interface, saw nothing.
  EXPECT_EQ(byteAt(s, "GPIB-VXI1_10", 1, 45), 0);
}

TEST(WaveformSetup, AFileThatCannotBeWrittenFailsTheSetupUntilAnotherChassis) {
  setenv(kdsim::kWaveformEnvVar, "/nonexistent-dir/wave.vcd", 1);
  simvisa::control::installChassis(testChassis());
  ViSession rm = VI_NULL;
  EXPECT_EQ(viOpenDefaultRM(&rm), VI_ERROR_INV_SETUP);
  unsetenv(kdsim::kWaveformEnvVar);
  simvisa::control::restoreDefaultChassis();
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  viClose(rm);
}

}  // namespace
}  // namespace simvisa::testing_support
