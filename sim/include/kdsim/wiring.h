// kdsim/wiring.h - the cables between the modules of a chassis, resolved to
// the modules' places in its list, for whoever routes the modules' signals
// (the VISA layer, kdsim-server).
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "kdsim/chassis.h"
#include "kdsim/module.h"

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

  // Carries a signal of module `from` along its cables: a port's drive to
  // the far ports' pins, its strobe to their external clock input pins, on
  // the modules `moduleAt` gives (nullptr: one out of reach). Returns whether
  // the signal is one a cable carries.
  bool carry(std::size_t from, const ModuleSignal& signal, const std::function<Module*(std::size_t)>& moduleAt) const;

 private:
  std::vector<std::vector<PortEnd>> from_;  // by module * kPortCount + port
};

}  // namespace kdsim
