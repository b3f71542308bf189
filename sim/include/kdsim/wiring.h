// kdsim/wiring.h - the cables between the modules of a chassis, resolved to
// the modules' places in its list, for whoever routes the modules' signals
// (the VISA layer, kdsim-server).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "kdsim/chassis.h"

namespace kdsim {

class Wiring {
 public:
  // A port of the module at `module` in ChassisConfig::modules.
  struct PortEnd {
    std::size_t module = 0;
    int port = 0;
  };

  Wiring() = default;
  // A cable whose ends name no module of `config`, or one module twice, is left out.
  explicit Wiring(const ChassisConfig& config);

  // The ports the cables from port `port` of module `module` reach.
  std::span<const PortEnd> cablesFrom(std::size_t module, int port) const;

 private:
  std::vector<std::vector<PortEnd>> from_;  // by module * kPortCount + port
};

}  // namespace kdsim
