// Any bytes as an INSTR resource name. A name that parses must come back to
// the same address from its canonical form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "resource_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char *>(data), size);
  const auto address = simvisa::parseInstrName(name);
  if (!address) return 0;
  const auto again = simvisa::parseInstrName(simvisa::canonicalInstrName(*address));
  if (!again || !(*again == *address)) std::abort();
  return 0;
}
