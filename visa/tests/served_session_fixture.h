// A kdsim-server of each test's own (its network namespace is the test
// program's, see tests/netns/run-in-netns.sh), a resource manager, and the
// message transfers the TCPIP tests make. With Chassis::Served the resource
// manager's chassis is the server's ($KDSIM_SERVER), for the whole test;
// `serverArguments` start the server on a chassis file of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server_process.h"
#include "simvisa/control.h"
#include "visa.h"

class ServedSessionTest : public ::testing::Test {
 public:
  enum class Chassis { Local, Served };
  explicit ServedSessionTest(Chassis chassis = Chassis::Local, std::vector<std::string> serverArguments = {}) : chassis_(chassis), serverArguments_(std::move(serverArguments)) {}

  void SetUp() override {
    std::string error;
    server_ = kdserver_testing::ServerProcess::start(serverArguments_, &error);
    ASSERT_NE(server_, nullptr) << error;
    ASSERT_FALSE(server_->exited()) << server_->errorOutput();
    if (chassis_ == Chassis::Served) {
      ::setenv("KDSIM_SERVER", ("127.0.0.1:" + std::to_string(server_->port())).c_str(), 1);
      simvisa::control::restoreDefaultChassis();
    }
    ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS) << simvisa::control::chassisSource();
  }
  void TearDown() override {
    viClose(rm_);
    if (chassis_ == Chassis::Served) {
      ::unsetenv("KDSIM_SERVER");
      simvisa::control::restoreDefaultChassis();
    }
  }

  ViSession open(const char* name) {
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm_, name, VI_NO_LOCK, 0, &vi), VI_SUCCESS) << name;
    return vi;
  }
  static ViStatus write(ViSession vi, const std::string& text) {
    ViUInt32 count = 0;
    return viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &count);
  }
  static std::string read(ViSession vi, ViStatus* status = nullptr, ViUInt32 count = 256) {
    std::string buffer(count, '\0');
    ViUInt32 got = 0;
    ViStatus result = viRead(vi, reinterpret_cast<ViPBuf>(buffer.data()), count, &got);
    if (status != nullptr) *status = result;
    buffer.resize(got);
    return buffer;
  }
  static std::string text(ViSession vi, ViAttr attribute) {
    ViChar value[VI_FIND_BUFLEN] = "";
    EXPECT_EQ(viGetAttribute(vi, attribute, value), VI_SUCCESS);
    return value;
  }

  std::unique_ptr<kdserver_testing::ServerProcess> server_;
  ViSession rm_ = VI_NULL;

 private:
  Chassis chassis_;
  std::vector<std::string> serverArguments_;
};
