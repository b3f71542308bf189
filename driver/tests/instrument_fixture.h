// instrument_fixture.h - a fresh simulated chassis and an open session to the
// KD2700 at logical address 55 for each test of the instrument functions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Morvek.h"
#include "kdsim/chassis.h"
#include "kdsim/control.h"
#include "kdsim/module.h"
#include "visa.h"

namespace instrument_test {

using Messages = std::vector<std::string>;

inline constexpr const char *kEsr = "*ESR?";

class InstrumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kdsim::control::installChassis(kdsim::defaultChassis());
    char resource[] = "VXI0::55::INSTR";
    ASSERT_EQ(morvek_init(resource, VI_TRUE, VI_TRUE, &vi), VI_SUCCESS);
    forget();
  }
  void TearDown() override {
    if (vi != VI_NULL) morvek_close(vi);
  }

  kdsim::Module &module() { return kdsim::control::module(55); }
  const kdsim::Kd2700State &state() { return module().state(); }
  const kdsim::PortState &portState(int port) { return state().ports.at(port); }
  const Messages &received() { return module().received(); }

  // Forgets what the module has seen so far, so a test looks only at its call.
  void forget() {
    module().clearReceived();
    module().clearRegisterAccesses();
  }
  void overrideAnswer(const std::string &query, const std::string &answer) {
    module().faults().answerOverrides[query] = answer;
  }
  void setDirection(int port, bool output) {
    module().mutableState().ports.at(port).output = output;
  }

  ViSession vi = VI_NULL;
};

// Every command is followed by the error check's "*ESR?".
inline Messages checked(std::initializer_list<std::string> commands) {
  Messages messages;
  for (const std::string &command : commands) {
    messages.push_back(command);
    messages.push_back(kEsr);
  }
  return messages;
}

}  // namespace instrument_test
