// The control API of the simulated system, acting on the live chassis.
#include <algorithm>
#include <stdexcept>

#include "kdsim/chassis.h"
#include "kdsim/module.h"
// Exported beside the VISA operations (the rest of the library stays hidden).
#pragma GCC visibility push(default)
#include "simvisa/control.h"
#pragma GCC visibility pop

#include "live_system.h"
#include "operation.h"

namespace simvisa::control {

// Here and in the other entry points that take a lock_guard, the library's one mutex is held for
// the whole body. std::mutex is not recursive, so these functions must reach the system through
// liveSystem() and the Locked helpers, not by calling one another.
void installChassis(const kdsim::ChassisConfig& config) {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  simvisa::installLocked(config);
}

void restoreDefaultChassis() {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  simvisa::restoreDefaultLocked();
}

// Returns the live configuration itself, not a copy. The lock covers the lookup, not what the
// caller later reads through the reference.
const kdsim::ChassisConfig& chassis() {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  return simvisa::liveSystem().chassis;
}

// Address, interface kind and interface number must all match, since the same logical address may
// occur on another interface. The two throws tell apart a module that exists but runs in a server
// from one that is not in the chassis.
kdsim::Module& module(std::int16_t logicalAddress, kdsim::InterfaceKind kind, std::uint16_t interfaceNumber) {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  simvisa::LiveSystem& system = simvisa::liveSystem();
  for (auto& live : system.modules) {
    const kdsim::ModuleConfig& config = live->config();
    if (config.logicalAddress == logicalAddress && config.interfaceKind == kind && config.interfaceNumber == interfaceNumber) {
      // A null simulated() marks a served module, which has no kdsim::Module here to hand out.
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
  // Faults live in two places: the library-wide set, reset here, and one set per in-process
  // module, reset in the loop.
  system.faults = {};
  for (auto& live : system.modules) {
    // Served modules have no in-process state, so their faults are left as they are.
    if (kdsim::Module* simulated = live->simulated()) simulated->faults() = kdsim::ModuleFaults{};
  }
}

namespace {

// Runs `act(system, guard)` as a VISA operation runs (patterns played
// first, the recording and the event handlers after), then throws what it
// found wrong: the exception `act` returned, if any.
template <typename Act>
void asOperation(Act act) {
  // Declared outside the lambda so that what `act` found wrong outlives withSystem and is thrown
  // only once the operation has finished.
  std::exception_ptr problem;
  const ViStatus status = simvisa::withSystem(nullptr, [&](simvisa::LiveSystem& system, simvisa::SystemLock& guard) -> ViStatus {
    problem = act(system, guard);
    // Success even when `problem` is set, so a bad argument does not pass for a failed operation;
    // `status` below then tells only of withSystem's own failures.
    return VI_SUCCESS;
  });
  // Checked before the status because it is the more precise account of what went wrong.
  if (problem) std::rethrow_exception(problem);
  if (status == VI_ERROR_ALLOC) throw std::bad_alloc();
  if (status != VI_SUCCESS) throw std::runtime_error("the chassis failed (status " + std::to_string(status) + ")");
}

// Runs a served module's call with the library's lock let go and the
// module's own turn held, as VISA operations do.
template <typename Call>
ViStatus onServedModule(simvisa::SystemLock& guard, std::shared_ptr<simvisa::Device> device, Call call) {
  // The device is held by a shared_ptr taken by value, so it stays alive even if another thread
  // replaces the chassis while the lock is let go. References into the system may be stale once
  // this function returns.
  guard.unlock();
  ViStatus status = VI_SUCCESS;
  {
    // The inner block ends the turn before the lock is taken again. Waiting for the library's lock
    // with the turn still held could deadlock against a thread that has the lock and wants the
    // turn.
    std::lock_guard<std::mutex> turn(device->turn());
    status = call(*device);
  }
  guard.lock();
  return status;
}

}  // namespace

void driveInputPins(std::int16_t logicalAddress, int port, std::uint8_t value, kdsim::InterfaceKind kind, std::uint16_t interfaceNumber) {
  asOperation([&](simvisa::LiveSystem& system, simvisa::SystemLock& guard) -> std::exception_ptr {
    if (port < 0 || port >= kdsim::kPortCount)
      return std::make_exception_ptr(std::out_of_range("port " + std::to_string(port) + " is not 0.." + std::to_string(kdsim::kPortCount - 1)));
    // system.modules and system.chassis.modules run in parallel: index i is the same module in
    // both, so their order must stay in step.
    for (std::size_t i = 0; i < system.modules.size(); ++i) {
      const kdsim::ModuleConfig& config = system.chassis.modules[i];
      if (config.logicalAddress != logicalAddress || config.interfaceKind != kind || config.interfaceNumber != interfaceNumber) continue;
      // The address was found but belongs to another kind of module, so the search ends and the
      // "no KD2700" error below is returned.
      if (config.kind != kdsim::ModuleKind::Kd2700) break;
      std::shared_ptr<simvisa::Device> device = system.modules[i];
      // Copied before the call because `config` refers into the chassis, which may change while
      // onServedModule has the lock released.
      const std::string name = kdsim::resourceName(config);
      auto drive = [&](simvisa::Device& d) { return d.driveInputPins(port, value); };
      // A served module is called with the lock released; an in-process one is driven directly
      // under it.
      const ViStatus status = device->remote() ? onServedModule(guard, device, drive) : drive(*device);
      if (status != VI_SUCCESS) return std::make_exception_ptr(std::runtime_error("the server of " + name + " did not take the pins (status " + std::to_string(status) + ")"));
      return nullptr;
    }
    return std::make_exception_ptr(std::out_of_range("no KD2700 at logical address " + std::to_string(logicalAddress) + " on " + kdsim::interfaceName(kind, interfaceNumber)));
  });
}

void pulseTriggerLine(int line, kdsim::InterfaceKind kind, std::uint16_t interfaceNumber) {
  asOperation([&](simvisa::LiveSystem& system, simvisa::SystemLock& guard) -> std::exception_ptr {
    if (line < 0 || line > 7) return std::make_exception_ptr(std::out_of_range("TTL line " + std::to_string(line) + " is not 0..7"));
    for (std::size_t i = 0; i < system.modules.size(); ++i) {
      const kdsim::ModuleConfig& config = system.chassis.modules[i];
      // The first module found on the interface stands for the whole interface: the loop body
      // returns on it, so a pulse is sent to at most one served device.
      if (config.interfaceKind != kind || config.interfaceNumber != interfaceNumber) continue;
      std::shared_ptr<simvisa::Device> device = system.modules[i];
      if (device->remote()) {
        const std::string name = kdsim::resourceName(config);
        const ViStatus status = onServedModule(guard, device, [&](simvisa::Device& d) { return d.pulseTriggerLine(line); });
        // A failed pulse returns here, before the line is recorded or asserted on this side.
        if (status != VI_SUCCESS) return std::make_exception_ptr(std::runtime_error("the server of " + name + " did not pulse the line (status " + std::to_string(status) + ")"));
      }
      simvisa::recordLinePulse(system, kind, interfaceNumber, line);
      simvisa::assertTriggerLine(system, kind, interfaceNumber, line, std::nullopt, 0);
      return nullptr;
    }
    return std::make_exception_ptr(std::out_of_range("no module on " + kdsim::interfaceName(kind, interfaceNumber)));
  });
}

// Every check comes before the pattern is added, so a rejected one never joins the running
// patterns.
void startStimulus(const kdsim::Stimulus& stimulus) {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  simvisa::LiveSystem& system = simvisa::liveSystem();
  // Patterns already running are brought up to date before the new one joins them.
  simvisa::playStimuli(system);
  const bool pins = stimulus.target == kdsim::Stimulus::Target::Pins;
  const bool known = std::any_of(system.chassis.modules.begin(), system.chassis.modules.end(), [&](const kdsim::ModuleConfig& m) {
    // A pin pattern needs a KD2700 at its exact address; a trigger line pattern needs only some
    // module on the interface.
    return m.interfaceKind == stimulus.interfaceKind && m.interfaceNumber == stimulus.interfaceNumber &&
           (!pins || (m.logicalAddress == stimulus.logicalAddress && m.kind == kdsim::ModuleKind::Kd2700));
  });
  const std::string interface = kdsim::interfaceName(stimulus.interfaceKind, stimulus.interfaceNumber);
  if (!known) throw std::out_of_range(pins ? "no KD2700 at logical address " + std::to_string(stimulus.logicalAddress) + " on " + interface : "no module on " + interface);
  // The conditional binds looser than ||, so this reads as the port range test for pins and the
  // line range test otherwise.
  if (pins ? stimulus.port < 0 || stimulus.port >= kdsim::kPortCount : stimulus.line < 0 || stimulus.line > 7) {
    throw std::out_of_range(pins ? "port " + std::to_string(stimulus.port) + " is not 0..5" : "TTL line " + std::to_string(stimulus.line) + " is not 0..7");
  }
  for (std::size_t i = 0; i < system.modules.size(); ++i) {
    const kdsim::ModuleConfig& m = system.chassis.modules[i];
    // One served module on the interface is enough to refuse the pattern, even when its target is
    // another module there.
    if (system.modules[i]->remote() && m.interfaceKind == stimulus.interfaceKind && m.interfaceNumber == stimulus.interfaceNumber) {
      // Played before each call, a served module's step would go over the
      // network under the library's lock: the server plays its own patterns.
      throw std::invalid_argument("the chassis is served: its patterns go in the server's chassis file, or `kdsim play` drives them");
    }
  }
  // Times must strictly increase: 0, 5, 5 is refused at i = 2. Starting at 1 lets empty and
  // single-step patterns through.
  for (std::size_t i = 1; i < stimulus.steps.size(); ++i) {
    if (stimulus.steps[i].at <= stimulus.steps[i - 1].at) throw std::invalid_argument("the times of a pattern's steps must increase");
  }
  // With a last step at 30, a period of 30 is refused and 31 accepted. A repeat of 0 skips the
  // check, and the empty test keeps back() from being called on no steps.
  if (stimulus.repeat != 0 && !stimulus.steps.empty() && stimulus.repeat <= stimulus.steps.back().at) {
    throw std::invalid_argument("a pattern's period must be after its last step");
  }
  // The present chassis time goes in with the pattern, so its start is tied to the chassis clock,
  // not the wall clock.
  system.stimuli.add(stimulus, simvisa::chassisNow(system));
}

// Unlike startStimulus, this does not play the patterns up to the present before dropping them.
void stopStimuli() {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  simvisa::liveSystem().stimuli.clear();
}

void setChassisClock(std::function<std::uint64_t()> source) {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  simvisa::LiveSystem& system = simvisa::liveSystem();
  // The modules let go of the old clock before it ends.
  const std::unique_ptr<kdsim::ChassisClock> old = std::move(system.clock);
  // `old` was declared after the guard, so it is destroyed at the end of the function, after
  // startWires has run and while the lock is still held.
  system.clock = std::make_unique<kdsim::ChassisClock>(std::move(source));
  // A new time base: the patterns and the recording start again on it.
  simvisa::startWires(system);
}

// The same reading of time that startStimulus passes on when it adds a pattern.
std::uint64_t chassisTime() {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  return simvisa::chassisNow(simvisa::liveSystem());
}

// Returned by value, so the text stays valid after the lock is released and the chassis changes.
std::string chassisSource() {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  return simvisa::liveSystem().chassisSource;
}

// A count taken at one moment; other threads may open or close objects as soon as the lock is
// released.
std::size_t openObjectCount() {
  std::lock_guard<std::mutex> guard(simvisa::lock());
  return simvisa::liveSystem().objects.size();
}

}  // namespace simvisa::control
