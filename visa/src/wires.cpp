// What drives the chassis's wires from outside its modules (the patterns of
// the chassis file and of the control API), and the recording of them all.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "live_system.h"
#include "operation.h"

namespace simvisa {

namespace {

std::optional<std::size_t> moduleAt(const LiveSystem& system, kdsim::InterfaceKind kind, std::uint16_t number, std::int16_t la) {
  for (std::size_t i = 0; i < system.chassis.modules.size(); ++i) {
    const kdsim::ModuleConfig& m = system.chassis.modules[i];
    if (m.interfaceKind == kind && m.interfaceNumber == number && m.logicalAddress == la) return i;
  }
  return std::nullopt;
}

void play(LiveSystem& system, const kdsim::StimulusSchedule::Due& due) {
  const kdsim::Stimulus& s = *due.stimulus;
  if (s.target == kdsim::Stimulus::Target::TtlLine) {
    recordLinePulse(system, s.interfaceKind, s.interfaceNumber, s.line);
    assertTriggerLine(system, s.interfaceKind, s.interfaceNumber, s.line, std::nullopt, 0);
    return;
  }
  const auto index = moduleAt(system, s.interfaceKind, s.interfaceNumber, s.logicalAddress);
  if (!index) return;
  if (kdsim::Module* module = system.modules[*index]->simulated()) module->setInputPins(s.port, due.step->value);
}

// The recording ends with the process: what it saw last stays visible.
void finishAtExit() {
  std::unique_lock<std::mutex> guard(lock(), std::try_to_lock);
  if (!guard.owns_lock()) return;  // a thread still in an operation: stdio's flush at exit keeps the rest
  LiveSystem& system = liveSystem();
  if (system.waveform) system.waveform->finish(chassisNow(system));
}

}  // namespace

std::uint64_t chassisNow(const LiveSystem& system) { return system.clock->now(); }

void playStimuli(LiveSystem& system) {
  system.stimuli.play(chassisNow(system), [&](const kdsim::StimulusSchedule::Due& due) { play(system, due); });
}

void startWires(LiveSystem& system) {
  system.stimuli.clear();
  const std::uint64_t now = chassisNow(system);
  for (const kdsim::Stimulus& s : system.chassis.stimuli) system.stimuli.add(s, now);
  if (system.waveform) system.waveform->finish(now);
  system.waveform.reset();
  attachClock(system);
  const char* path = std::getenv(kdsim::kWaveformEnvVar);
  if (path == nullptr || *path == '\0') return;
  try {
    system.waveform = std::make_unique<kdsim::ChassisWaveform>(system.chassis, path, now, kdsim::ChassisWaveform::sizeLimitFromEnvironment());
  } catch (const std::runtime_error& error) {
    // As a chassis file that cannot be used: said once, and viOpenDefaultRM
    // fails with VI_ERROR_INV_SETUP until another chassis is installed.
    std::cerr << kdsim::kWaveformEnvVar << ": " << error.what() << '\n';
    system.setupFailed = true;
    return;
  }
  attachClock(system);
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(finishAtExit); });
}

void attachClock(LiveSystem& system) {
  for (auto& device : system.modules) {
    if (kdsim::Module* module = device->simulated()) module->setSignalObserver(system.waveform.get(), *system.clock);
  }
}

void recordLinePulse(LiveSystem& system, kdsim::InterfaceKind kind, std::uint16_t number, int line) {
  if (!system.waveform) return;
  const kdsim::ChassisClock::Pulse pulse = system.clock->pulse();
  system.waveform->ttlLine(kind, number, line, true, pulse.rise);
  system.waveform->ttlLine(kind, number, line, false, pulse.fall);
}

void recordLineHeld(LiveSystem& system, kdsim::InterfaceKind kind, std::uint16_t number, int line, bool asserted) {
  if (system.waveform) system.waveform->ttlLine(kind, number, line, asserted, system.clock->now());
}

}  // namespace simvisa
