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

std::uint64_t steadyMicros() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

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
    assertTriggerLine(system, s.interfaceKind, s.interfaceNumber, s.line, std::nullopt, 0);
    return;
  }
  const auto index = moduleAt(system, s.interfaceKind, s.interfaceNumber, s.logicalAddress);
  if (!index) return;
  if (kdsim::Module* module = system.modules[*index]->simulated()) module->setInputPins(s.port, due.step->value);
  if (system.waveform) recordPins(system);
}

// The recording ends with the process: what it saw last stays visible.
void finishAtExit() {
  std::unique_lock<std::mutex> guard(lock(), std::try_to_lock);
  if (!guard.owns_lock()) return;  // a thread still in an operation: stdio's flush at exit keeps the rest
  LiveSystem& system = liveSystem();
  if (system.waveform) system.waveform->finish(chassisNow(system));
}

}  // namespace

std::uint64_t chassisNow(const LiveSystem& system) { return system.clockSource ? system.clockSource() : steadyMicros(); }

void playStimuli(LiveSystem& system) {
  system.stimuli.play(chassisNow(system), [&](const kdsim::StimulusSchedule::Due& due) { play(system, due); });
}

void startWires(LiveSystem& system) {
  system.stimuli.clear();
  const std::uint64_t now = chassisNow(system);
  for (const kdsim::Stimulus& s : system.chassis.stimuli) system.stimuli.add(s, now);
  if (system.waveform) system.waveform->finish(now);
  system.waveform.reset();
  system.recordedPins.clear();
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
  for (const kdsim::ModuleConfig& m : system.chassis.modules) system.recordedPins.push_back(m.inputPins);
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(finishAtExit); });
}

void recordPins(LiveSystem& system) {
  if (!system.waveform) return;
  const std::uint64_t now = chassisNow(system);
  for (std::size_t i = 0; i < system.modules.size() && i < system.recordedPins.size(); ++i) {
    kdsim::Module* module = system.modules[i]->simulated();
    if (module == nullptr || module->config().kind != kdsim::ModuleKind::Kd2700) continue;
    for (int port = 0; port < kdsim::kPortCount; ++port) {
      const std::uint8_t pins = module->pins(port);
      if (pins == system.recordedPins[i][port]) continue;
      system.recordedPins[i][port] = pins;
      system.waveform->pins(i, port, pins, now);
    }
  }
}

void recordLinePulse(LiveSystem& system, kdsim::InterfaceKind kind, std::uint16_t number, int line) {
  if (!system.waveform) return;
  const std::uint64_t now = chassisNow(system);
  system.waveform->ttlLine(kind, number, line, true, now);
  system.waveform->ttlLine(kind, number, line, false, now + 1);
}

void recordModulePulse(LiveSystem& system, std::size_t moduleIndex, bool serviceRequest) {
  if (!system.waveform) return;
  const std::uint64_t now = chassisNow(system);
  if (serviceRequest) {
    system.waveform->serviceRequest(moduleIndex, true, now);
    system.waveform->serviceRequest(moduleIndex, false, now + 1);
  } else {
    system.waveform->interrupt(moduleIndex, true, now);
    system.waveform->interrupt(moduleIndex, false, now + 1);
  }
}

}  // namespace simvisa
