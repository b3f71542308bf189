// session_fixture.h - the driver core's tests: the common driver fixture, and
// one with an open session to the KD2700 at LA 55.
#pragma once

#include <string>
#include <vector>

#include "driver_fixture.h"
#include "transport.h"

namespace driver_test {

using Messages = std::vector<std::string>;
using VirtualTime = kd_test::VirtualClock;
using kd_test::DriverFixture;

// DriverFixture with a session to the KD2700 at LA 55, closed afterwards.
class SessionFixture : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    vi = open();
  }
  void TearDown() override {
    if (vi != VI_NULL) morvek_close(vi);
    DriverFixture::TearDown();
  }
  ViSession vi = VI_NULL;
};

}  // namespace driver_test
