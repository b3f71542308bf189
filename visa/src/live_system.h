// The live chassis and the table of open VISA objects, shared by the VISA
// operations and the control API. Everything here is guarded by `lock()`.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kdsim/chassis.h"
#include "kdsim/control.h"
#include "formatted_buffers.h"
#include "kdsim/module.h"
#include "resource_name.h"
#include "visa.h"

namespace simvisa {

// VI_ATTR_TMO_VALUE of a new session.
inline constexpr ViUInt32 kDefaultTimeoutMs = 2000;

struct ResourceManagerObject {
  ViUInt32 timeout = kDefaultTimeoutMs;
  ViUInt64 userData = 0;
};

struct InstrObject {
  ViSession resourceManager = 0;
  std::size_t moduleIndex = 0;  // into LiveSystem::modules / chassis.modules
  ViUInt32 timeout = kDefaultTimeoutMs;
  bool sendEnd = true;
  ViUInt8 termChar = '\n';
  bool termCharEnabled = false;
  ViUInt64 userData = 0;
  bool fileAppend = false;  // VI_ATTR_FILE_APPEND_EN: viReadToFile appends
  FormattedBuffers buffers;
};

struct FindListObject {
  ViSession resourceManager = 0;
  std::vector<std::string> names;
  std::size_t next = 0;  // index of the name viFindNext returns
};

using VisaObject = std::variant<ResourceManagerObject, InstrObject, FindListObject>;

struct LiveSystem {
  bool loaded = false;
  // Set when $KDSIM_CHASSIS names a file that cannot be used; viOpenDefaultRM
  // then fails until another chassis is installed.
  bool setupFailed = false;
  kdsim::ChassisConfig chassis;
  std::vector<std::unique_ptr<kdsim::Module>> modules;

  std::map<ViObject, VisaObject> objects;
  ViObject lastHandle = 0;  // handles count up and are never reused

  kdsim::control::VisaFaults faults;
  // Counting for the faults that act on the Nth call: the setting they were
  // counted against, so that a changed setting counts from zero again.
  std::optional<std::pair<unsigned, std::int32_t>> countedOpenFault;
  unsigned opensSinceFault = 0;
  std::vector<kdsim::control::VisaFaults::OperationFault> countedOperationFaults;
  std::map<std::string, unsigned> callsSinceFault;
};

std::mutex& lock();
// The live system, loading the chassis on first use. Call with lock() held.
LiveSystem& liveSystem();

// Replaces the chassis: closes every object and clears every fault. Call
// with lock() held.
void installLocked(const kdsim::ChassisConfig& config);
// Chassis from $KDSIM_CHASSIS or the built-in default. Call with lock() held.
void restoreDefaultLocked();

}  // namespace simvisa
