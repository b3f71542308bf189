// Any bytes as messages to a simulated KD2700: lines of the input are
// messages, each taken with END and its answer read to the end. The first
// byte picks how the bytes arrive (whole or in two pieces) and whether a read
// with nothing due follows each message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kdsim/module.h"

namespace {

// An answer longer than this many 1024-byte reads means the module keeps
// producing output for one message.
constexpr int kMaxReadsPerAnswer = 4096;

void drainAnswer(kdsim::Module &module) {
  int reads = 0;
  bool end = false;
  while (module.pollAnswer() && !end) {
    const std::string piece = module.takeAnswer(1024, &end);
    if (piece.size() > 1024 || ++reads > kMaxReadsPerAnswer) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);

  auto module = kdsim::makeModule(kdsim::ModuleConfig{});
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    const std::string_view message = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);

    if ((mode & 1) != 0 && message.size() > 1) {
      module->receive(message.substr(0, message.size() / 2), false);
      module->receive(message.substr(message.size() / 2), true);
    } else {
      module->receive(message, true);
    }
    drainAnswer(*module);
    if ((mode & 2) != 0) module->readWithNothingDue();
    std::uint16_t response = 0;
    module->readRegister16(kdsim::kRegResponse, &response);
    (void)module->statusByte();
  }
  // The error queue and the event status register as the driver reads them.
  module->receive("*ESR?", true);
  drainAnswer(*module);
  module->receive("SYST:ERR?", true);
  drainAnswer(*module);
  return 0;
}
