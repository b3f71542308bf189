// driver_fixture.h - a fresh simulated chassis, virtual time and the command
// log switched off for each test of the driver core.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Morvek.h"
#include "clock.h"
#include "kdsim/chassis.h"
#include "kdsim/control.h"
#include "kdsim/module.h"
#include "transport.h"
#include "visa.h"

namespace driver_test {

using Messages = std::vector<std::string>;

// Time that passes only when the driver sleeps. Starts on a whole second so
// that a 10-second limit lasts exactly 10000 sleeps of 1 ms. Shared by every
// thread that sleeps in the driver.
struct VirtualTime {
  static inline std::atomic<std::uint64_t> milliseconds = 0;
  // Called after every sleep with the virtual time reached.
  static inline std::function<void(std::uint64_t)> onSleep;

  static std::uint64_t nowSeconds() { return 1'700'000'000ULL + milliseconds / 1000; }
  static void sleep(std::uint32_t ms) {
    const std::uint64_t now = milliseconds += ms;
    if (onSleep) onSleep(now);
  }
};

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kdsim::control::installChassis(kdsim::defaultChassis());
    VirtualTime::milliseconds = 0;
    VirtualTime::onSleep = nullptr;
    morvek::setClock({&VirtualTime::nowSeconds, &VirtualTime::sleep});
    ASSERT_EQ(morvek_enableDisableSCPILog(1, nullptr), VI_SUCCESS);
  }
  void TearDown() override {
    morvek_enableDisableSCPILog(1, nullptr);
    morvek::setClock(morvek::realClock());
    VirtualTime::onSleep = nullptr;
    if (!tempDir_.empty()) std::filesystem::remove_all(tempDir_);
  }

  static kdsim::Module &module(std::int16_t la = 55) { return kdsim::control::module(la); }
  static const Messages &received(std::int16_t la = 55) { return module(la).received(); }
  static std::uint64_t elapsedMs() { return VirtualTime::milliseconds; }

  // A session to the KD2700 at LA 55 without reset; what init said is forgotten.
  ViSession open() {
    ViSession vi = VI_NULL;
    char resource[] = "VXI0::55::INSTR";
    EXPECT_EQ(morvek_init(resource, VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
    module().clearReceived();
    VirtualTime::milliseconds = 0;
    return vi;
  }

  // A directory of this test's own, removed afterwards.
  const std::filesystem::path &tempDir() {
    if (tempDir_.empty()) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "morvek-test-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
      tempDir_ = pattern;
    }
    return tempDir_;
  }

  static std::string fileText(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path tempDir_;
};

// DriverTest with a session to the KD2700 at LA 55, closed afterwards.
class SessionFixture : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    vi = open();
  }
  void TearDown() override {
    morvek_close(vi);
    DriverTest::TearDown();
  }
  ViSession vi = VI_NULL;
};

}  // namespace driver_test
