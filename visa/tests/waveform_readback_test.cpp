// The recording of $KDSIM_VCD read back by another program's VCD reader
// (sigrok-cli), its values compared with what the test drove.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kdsim/waveform.h"
#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

// One sample per microsecond: each channel's level at each time.
struct Samples {
  std::map<std::string, std::vector<bool>> channels;
  std::string error;
};

Samples readWithSigrok(const std::string& path) {
  Samples samples;
  // sigrok-cli reads the whole file at once; 20 s is far more than it takes.
  const std::string command = "timeout 20 sigrok-cli -I vcd -i '" + path + "' -O csv 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    samples.error = "cannot run sigrok-cli";
    return samples;
  }
  std::string output;
  char buffer[4096];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  if (const int status = pclose(pipe); status != 0) {
    samples.error = "sigrok-cli failed (" + std::to_string(status) + "): " + output;
    return samples;
  }
  std::istringstream lines(output);
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("; Channels", 0) == 0) {
      std::istringstream list(line.substr(line.find(':') + 1));
      for (std::string name; std::getline(list, name, ',');) names.push_back(name.substr(name.find_first_not_of(' ')));
    } else if (!line.empty() && (line[0] == '0' || line[0] == '1')) {
      for (std::size_t i = 0; i < names.size() && 2 * i < line.size(); ++i) samples.channels[names[i]].push_back(line[2 * i] == '1');
    }
  }
  if (names.empty()) samples.error = "no channels in sigrok-cli's output: " + output;
  return samples;
}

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

  // Port p's byte from its eight channels at time t.
  static int byteAt(const Samples& s, const std::string& prefix, int port, std::size_t t) {
    int value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const auto found = s.channels.find(prefix + "_p" + std::to_string(port) + "_" + std::to_string(bit));
      if (found == s.channels.end() || t >= found->second.size()) return -1;
      value |= found->second[t] ? 1 << bit : 0;
    }
    return value;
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
  const Expect expected[] = {{0, 0, 0, 0, 0},     {9, 0, 0, 0, 0},        {10, 0, 0xA5, 0, 0},    {19, 0, 0xA5, 0, 0},    {20, 0, 0xA5, 1, 0},   {21, 0, 0xA5, 0, 0},
                             {29, 0, 0xA5, 0, 0}, {30, 0x3C, 0xA5, 0, 0}, {40, 0x3C, 0xA5, 0, 1}, {41, 0x3C, 0xA5, 0, 0}, {50, 0x3C, 0xA5, 0, 0}};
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

}  // namespace
}  // namespace simvisa::testing_support
