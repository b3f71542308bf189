/*
 * Turns the cables of a chassis configuration into a table of far ends for each output port, and
 * passes a module's drives and strobes along it. The constructor fills the table; carry() reads it
 * through cablesFrom() and calls the far modules. Modules are known by their position in the
 * configuration, so the caller's moduleAt must use the same numbering.
 */
#include "kdsim/wiring.h"

#include <map>
#include <tuple>

namespace kdsim {

Wiring::Wiring(const ChassisConfig& config) {
  std::map<std::tuple<InterfaceKind, std::uint16_t, std::int16_t>, std::size_t> byAddress;
  for (std::size_t i = 0; i < config.modules.size(); ++i) {
    const ModuleConfig& m = config.modules[i];
    byAddress.emplace(std::tuple{m.interfaceKind, m.interfaceNumber, m.logicalAddress}, i);
  }
  const auto find = [&](const PortAddress& a) { return byAddress.find({a.interfaceKind, a.interfaceNumber, a.logicalAddress}); };
  for (const Cable& cable : config.cables) {
    const auto from = find(cable.from);
    const auto to = find(cable.to);
    if (from == byAddress.end() || to == byAddress.end() || from->second == to->second) continue;
    if (cable.from.port < 0 || cable.from.port >= kPortCount || cable.to.port < 0 || cable.to.port >= kPortCount) continue;
    // One slot per port, module by module: with six ports, port 3 of module 2 has slot 15.
    const std::size_t slot = from->second * kPortCount + static_cast<std::size_t>(cable.from.port);
    if (from_.size() <= slot) from_.resize(slot + 1);
    from_[slot].push_back({to->second, cable.to.port});
  }
}

bool Wiring::carry(std::size_t from, const ModuleSignal& signal, const std::function<Module*(std::size_t)>& moduleAt) const {
  if (signal.kind != ModuleSignal::Kind::Drive && signal.kind != ModuleSignal::Kind::Strobe) return false;
  for (const PortEnd& end : cablesFrom(from, signal.port)) {
    Module* far = moduleAt(end.module);
    if (far == nullptr) continue;
    if (signal.kind == ModuleSignal::Kind::Drive) {
      far->cableDriven(end.port, signal.drive);
    } else {
      // A strobe arrives as a full pulse, so the far clock input ends low, ready for the next
      // rise.
      far->setClockInput(end.port, true);
      far->setClockInput(end.port, false);
    }
  }
  // Tells that the signal is of a kind cables carry, even if no cable is plugged in.
  return true;
}

std::span<const Wiring::PortEnd> Wiring::cablesFrom(std::size_t module, int port) const {
  if (port < 0 || port >= kPortCount) return {};
  const std::size_t slot = module * kPortCount + static_cast<std::size_t>(port);
  if (slot >= from_.size()) return {};
  return from_[slot];
}

}  // namespace kdsim
