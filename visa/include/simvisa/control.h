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

// Where the VISA layer's modules are: "in-process", or "kdsim-server <list>"
// for the servers of $KDSIM_SERVER (with why they cannot be reached).
std::string chassisSource();

}  // namespace simvisa::control
