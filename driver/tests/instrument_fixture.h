// instrument_fixture.h - an open session to the KD2700 at logical address 55
// for each test of the instrument functions.
#pragma once

#include <initializer_list>
#include <string>

#include "session_fixture.h"

namespace instrument_test {

using driver_test::Messages;

inline constexpr const char *kEsr = "*ESR?";

// The driver core's fixture (fresh chassis, virtual time, log off) plus an
// open session and what the module has seen of this test's calls only.
class InstrumentTest : public driver_test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    forget();
  }

  const kdsim::Kd2700State &state() { return module().state(); }
  const kdsim::PortState &portState(int port) { return state().ports.at(port); }

  // Forgets what the module has seen so far, so a test looks only at its call.
  void forget() {
    module().clearReceived();
    module().clearRegisterAccesses();
  }
  void overrideAnswer(const std::string &query, const std::string &answer) { module().faults().answerOverrides[query] = answer; }
  void setDirection(int port, bool output) { module().mutableState().ports.at(port).output = output; }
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
