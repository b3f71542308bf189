// Any bytes as a chassis file. A file that cannot be understood must end in
// ChassisFileError and nothing else; one that loads must describe modules
// whose resource names can be formed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kdsim/chassis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  try {
    const kdsim::ChassisConfig config = kdsim::parseChassisText(text, "fuzz.toml");
    for (const kdsim::ModuleConfig &module : config.modules) (void)kdsim::resourceName(module);
  } catch (const kdsim::ChassisFileError &) {
  }
  return 0;
}
