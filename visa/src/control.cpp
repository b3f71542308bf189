// The control API of the simulated system, acting on the live chassis.
#include <stdexcept>

#include "kdsim/chassis.h"
#include "kdsim/module.h"
// Exported beside the VISA operations (the rest of the library stays hidden).
#pragma GCC visibility push(default)
#include "simvisa/control.h"
#pragma GCC visibility pop

#include "live_system.h"

namespace simvisa::control {

void installChassis(const kdsim::ChassisConfig& config) {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  simvisa::installLocked(config);
}

void restoreDefaultChassis() {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  simvisa::restoreDefaultLocked();
}

const kdsim::ChassisConfig& chassis() {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  return simvisa::liveSystem().chassis;
}

kdsim::Module& module(std::int16_t logicalAddress, kdsim::InterfaceKind kind, std::uint16_t interfaceNumber) {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  simvisa::LiveSystem& system = simvisa::liveSystem();
  for (auto& live : system.modules) {
    const kdsim::ModuleConfig& config = live->config();
    if (config.logicalAddress == logicalAddress && config.interfaceKind == kind && config.interfaceNumber == interfaceNumber) {
      if (kdsim::Module* simulated = live->simulated()) return *simulated;
      throw std::out_of_range("the module at logical address " + std::to_string(logicalAddress) + " is served by a kdsim-server: it has no in-process state");
    }
  }
  throw std::out_of_range("no simulated module at logical address " + std::to_string(logicalAddress));
}

VisaFaults& visaFaults() {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  return simvisa::liveSystem().faults;
}

void clearFaults() {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  simvisa::LiveSystem& system = simvisa::liveSystem();
  system.faults = {};
  for (auto& live : system.modules) {
    if (kdsim::Module* simulated = live->simulated()) simulated->faults() = kdsim::ModuleFaults{};
  }
}

std::string chassisSource() {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  return simvisa::liveSystem().chassisSource;
}

std::size_t openObjectCount() {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  return simvisa::liveSystem().objects.size();
}

}  // namespace simvisa::control
