// driver_fixture.h - a fresh simulated chassis, virtual time and the command
// log switched off for each test of the driver core.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session_fixture.h"
#include "transport.h"

namespace driver_test {

using Messages = std::vector<std::string>;
using VirtualTime = kd_test::VirtualClock;

class DriverTest : public kd_test::DriverFixture {
 protected:
  static const Messages &received(std::int16_t la = kd_test::kModuleAddress) { return module(la).received(); }
  static std::uint64_t elapsedMs() { return VirtualTime::milliseconds; }

  // A session to the KD2700 at LA 55 without reset; what init said is forgotten.
  static ViSession open() {
    const ViSession vi = openModule();
    module().clearReceived();
    VirtualTime::milliseconds = 0;
    return vi;
  }

  static std::string fileText(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// DriverTest with a session to the KD2700 at LA 55, closed afterwards.
class SessionFixture : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    vi = open();
  }
  void TearDown() override {
    if (vi != VI_NULL) morvek_close(vi);
    DriverTest::TearDown();
  }
  ViSession vi = VI_NULL;
};

}  // namespace driver_test
