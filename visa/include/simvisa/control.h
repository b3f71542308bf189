// simvisa/control.h - control API of the simulated VXI system, for tests and
// tools. Not part of VISA: it is exported by the simulated VISA library
// (libsimvisa) beside the VISA operations, and acts on the same live chassis
// that VISA sessions reach.
//
// Each call takes the library's lock for itself only. The references that
// chassis(), module() and visaFaults() return reach state that VISA calls
// read and change under that lock: use them only between VISA calls, never
// while another thread is inside one. installChassis and
// restoreDefaultChassis destroy the modules that module() returned.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kdsim/chassis.h"
#include "kdsim/module.h"

namespace simvisa::control {

// Replaces the live chassis. Every open VISA session and find list is closed
// first (their handles become invalid) and all faults are cleared.
void installChassis(const kdsim::ChassisConfig& config);

// Back to the chassis named by $KDSIM_CHASSIS, or the built-in default.
void restoreDefaultChassis();

// The chassis the VISA layer serves now.
const kdsim::ChassisConfig& chassis();

// The live module at an address; throws std::out_of_range if there is none.
kdsim::Module& module(std::int16_t logicalAddress, kdsim::InterfaceKind kind = kdsim::InterfaceKind::Vxi, std::uint16_t interfaceNumber = 0);

// Faults of the VISA layer itself. Every switch starts off; installChassis and
// clearFaults switch them off again.
struct VisaFaults {
  // viWrite transfers only this many bytes (and reports that count).
  std::optional<std::uint32_t> shortWriteBytes;
  // viOpen of the Nth INSTR open (1-based, counted from now) fails with this status.
  std::optional<std::pair<unsigned, std::int32_t>> failNthOpen;
  // viGetAttribute of this attribute id fails with this status.
  std::optional<std::pair<std::uint32_t, std::int32_t>> failAttribute;
  // The named VISA operation ("viWrite", "viRead", "viIn16", "viOut8",
  // "viClear", "viClose", "viOpenDefaultRM", "viFindRsrc", ...) fails with
  // this status, on every call from now on, or only on the Nth call (1-based).
  struct OperationFault {
    std::string operation;
    std::int32_t status = 0;
    unsigned nthCall = 0;  // 0: every call
  };
  std::vector<OperationFault> failOperations;
};
VisaFaults& visaFaults();

// Switches off the VISA faults and the faults of every module.
void clearFaults();

// Number of open VISA objects (resource managers, sessions, find lists).
std::size_t openObjectCount();

// ---- stimulus: the chassis driven from outside its modules, as another
// instrument's wires or another controller would. Each call plays the
// patterns due first, and acts on in-process and served modules alike (a
// served one through its server).

// Puts `value` on the input pins of port `port` (0..5) of the KD2700 at an
// address: what the port reads while it is an input. Throws
// std::out_of_range when there is no KD2700 there or the port is not 0..5,
// std::runtime_error when its server does not take it.
void driveInputPins(std::int16_t logicalAddress, int port, std::uint8_t value, kdsim::InterfaceKind kind = kdsim::InterfaceKind::Vxi, std::uint16_t interfaceNumber = 0);

// Pulses TTL trigger line `line` (0..7) of an interface: every module on it
// sees the pulse, and its sessions get VI_EVENT_TRIG. A served interface's
// pulse is made by the server of its first module. Throws std::out_of_range
// for a line not 0..7 or an interface with no module.
void pulseTriggerLine(int line, kdsim::InterfaceKind kind = kdsim::InterfaceKind::Vxi, std::uint16_t interfaceNumber = 0);

// Starts a pattern now (its time 0 is the chassis clock's now); its steps
// are played before each VISA call and while one waits. Throws
// std::out_of_range when it names no KD2700 or interface of the chassis,
// std::invalid_argument when its times do not increase, its period is not
// after its last step, or the interface is served (a kdsim-server plays its
// chassis file's patterns itself; the kdsim tool plays others).
void startStimulus(const kdsim::Stimulus& stimulus);
// Stops every pattern, the chassis file's too.
void stopStimuli();

// The chassis clock: microseconds, steady. A test gives a source of its
// own (a virtual clock); an empty one is the process's steady clock. The
// chassis's patterns and its recording ($KDSIM_VCD) start again on the new
// clock, as at a new chassis.
void setChassisClock(std::function<std::uint64_t()> source);
std::uint64_t chassisTime();

// Where the VISA layer's modules are: "in-process", or "kdsim-server <list>"
// for the servers of $KDSIM_SERVER (with why they cannot be reached).
std::string chassisSource();

}  // namespace simvisa::control
