// driver.h - the driver calls of kd2700: statuses turned into DriverError,
// sessions that close themselves, and the choice of the module.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Morvek.h"

namespace kd2700 {

// Exit codes, documented in --help and the man page.
enum ExitCode : int {
  kExitSuccess = 0,
  kExitDriverError = 1,
  kExitUsageError = 2,
  kExitNoModule = 3,
  kExitSelfTestFailed = 4,
  kExitOutputError = 5,
};

// A driver function returned a negative status.
struct DriverError : std::runtime_error {
  // hint, when given, follows the message in what().
  DriverError(std::string function, ViStatus status, std::string message, std::optional<std::pair<std::int32_t, std::string>> queueEntry, const std::string &hint = {});
  std::string function;
  ViStatus status;
  std::string message;  // the driver's own text for the status
  // The entry of the module's error queue read right after the failure: an
  // instrument error, or a transfer that failed because the module refused
  // the command (a query it did not answer, a message that overran its input
  // buffer).
  std::optional<std::pair<std::int32_t, std::string>> queueEntry;
  // The module named is absent or not a KD2700.
  bool missingModule() const;
};

// A command line that names no usable module, or a malformed value.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// No KD2700 in the chassis, or none at the resource named.
struct NoModuleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A VISA name of the TCPIP interface: the driver does not reach a module
// that way; kServedModuleHint says how it does.
bool servedModuleName(const std::string &resource);
constexpr const char *kServedModuleHint =
    "the driver reaches a module that kdsim-server serves by its VXI name, such as VXI0::55::INSTR, "
    "with KDSIM_SERVER=HOST (kd2700 --server HOST), not by a TCPIP name";

std::string statusHex(ViStatus status);
// An error queue description as the driver hands it over ("\"Data out of
// range\"\n"), without its quotes and line feed.
std::string errorDescription(std::string text);
std::string errorMessage(ViStatus status);

// Throws DriverError for a negative status; returns the status otherwise.
// With a session, a failure also fetches the error queue's entry (see
// DriverError::queueEntry) unless the session itself is gone.
ViStatus check(ViStatus status, const char *function, ViSession vi = VI_NULL);

struct Module {
  std::string resource;  // a name that opens (see scanChassis)
  bool gpibVxi;          // the interface type of that name
  int logicalAddress;
  int slot;
  unsigned interfaceNumber;
};
struct Scan {
  bool gpibVxi = false;  // the type the driver's scan reports for its whole list
  std::vector<Module> modules;
};
// The KD2700 modules in the chassis (an empty chassis is no error here).
// The driver's scan names one interface type for the whole list, that of
// the first module VISA lists; a module whose name of that type does not
// open (VISA: resource not found) but whose name of the other type does is
// listed by the name that opens. Each module is opened once for that
// without the identity query and without a reset.
Scan scanChassis();

// The resource given, or the only KD2700 in the chassis.
std::string chooseResource(const std::optional<std::string> &given);

// A session opened with the identity check and without a reset (a reset
// would undo what the previous invocation set up), closed on destruction.
class Session {
 public:
  explicit Session(const std::string &resource);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;
  ViSession vi() const { return vi_; }
  const std::string &resource() const { return resource_; }

 private:
  std::string resource_;
  ViSession vi_ = VI_NULL;
};

}  // namespace kd2700
