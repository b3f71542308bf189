// driver_fixture.h - what every test of the driver starts from: a fresh
// default chassis, virtual time, the command log off, and a directory of the
// test's own when it needs files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Morvek.h"
#include "kdsim/chassis.h"
#include "kdsim/module.h"
#include "simvisa/control.h"
#include "virtual_clock.h"
#include "visa.h"

namespace kd_test {

// The KD2700 of the default chassis that the sessions go to.
inline constexpr std::int16_t kModuleAddress = 55;

class DriverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    simvisa::control::installChassis(kdsim::defaultChassis());
    VirtualClock::install();
    ASSERT_EQ(morvek_enableDisableSCPILog(1, nullptr), VI_SUCCESS);
  }
  void TearDown() override {
    morvek_enableDisableSCPILog(1, nullptr);
    VirtualClock::restore();
    if (!tempDir_.empty()) std::filesystem::remove_all(tempDir_);
  }

  static kdsim::Module &module(std::int16_t la = kModuleAddress) { return simvisa::control::module(la); }
  // What the module at `la` received, in order.
  static const std::vector<std::string> &received(std::int16_t la = kModuleAddress) { return module(la).received(); }
  static std::uint64_t elapsedMs() { return VirtualClock::milliseconds; }

  // A session to the KD2700 at kModuleAddress, without identity check or reset.
  static ViSession openModule() {
    ViSession vi = VI_NULL;
    EXPECT_EQ(morvek_init("VXI0::55::INSTR", VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
    return vi;
  }

  // openModule(), then what init said and the time it took are forgotten.
  static ViSession open() {
    const ViSession vi = openModule();
    module().clearReceived();
    VirtualClock::milliseconds = 0;
    return vi;
  }

  static std::string fileText(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A directory of this test's own, removed afterwards.
  const std::filesystem::path &tempDir() {
    if (tempDir_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "kd-test-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
      tempDir_ = pattern;
    }
    return tempDir_;
  }

 private:
  std::filesystem::path tempDir_;
};

}  // namespace kd_test
