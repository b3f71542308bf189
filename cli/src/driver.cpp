#include "driver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

namespace kd2700 {

DriverError::DriverError(std::string function_, ViStatus status_, std::string message_, std::optional<std::pair<std::int32_t, std::string>> queueEntry_, const std::string &hint)
    : std::runtime_error(function_ + ": " + message_ + " (status " + statusHex(status_) + ")" + (hint.empty() ? "" : "; " + hint)),
      function(std::move(function_)),
      status(status_),
      message(std::move(message_)),
      queueEntry(std::move(queueEntry_)) {}

bool DriverError::missingModule() const {
  return function == "morvek_init" && (status == VI_ERROR_RSRC_NFOUND || status == MORVEK_ERROR_INVALID_MANF_ID || status == MORVEK_ERROR_INVALID_MODEL_CODE);
}

bool servedModuleName(const std::string &resource) {
  std::string prefix;
  for (char c : resource.substr(0, 5)) prefix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return prefix == "TCPIP";
}

std::string statusHex(ViStatus status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

std::string errorMessage(ViStatus status) {
  ViChar message[MORVEK_MESSAGE_BUFFER_SIZE] = {};
  morvek_error_message(VI_NULL, status, message);
  return message;
}

std::string errorDescription(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

namespace {

// Failures after which the module cannot be asked: the session or the VISA
// library is gone, memory ran out, or the arguments never reached it.
constexpr ViStatus kModuleNotAsked[] = {VI_ERROR_INV_SESSION, VI_ERROR_LIBRARY_NFOUND, VI_ERROR_ALLOC,      VI_ERROR_CONN_LOST,  VI_ERROR_PARAMETER1,
                                        VI_ERROR_PARAMETER2,  VI_ERROR_PARAMETER3,     VI_ERROR_PARAMETER4, VI_ERROR_PARAMETER5, VI_ERROR_PARAMETER6};

bool moduleCanBeAsked(ViStatus status) { return std::find(std::begin(kModuleNotAsked), std::end(kModuleNotAsked), status) == std::end(kModuleNotAsked); }

// The resource name of a module on an interface of the given type.
std::string resourceName(bool gpibVxi, unsigned interfaceNumber, int logicalAddress) {
  return (gpibVxi ? "GPIB-VXI" : "VXI") + std::to_string(interfaceNumber) + "::" + std::to_string(logicalAddress) + "::INSTR";
}

// The status of opening name as a session (closed again at once).
ViStatus openStatus(const std::string &name) {
  ViSession vi = VI_NULL;
  const ViStatus status = morvek_init(name.c_str(), VI_FALSE, VI_FALSE, &vi);
  if (status >= VI_SUCCESS) morvek_close(vi);
  return status;
}

}  // namespace

ViStatus check(ViStatus status, const char *function, ViSession vi) {
  if (status >= VI_SUCCESS) return status;
  std::optional<std::pair<std::int32_t, std::string>> entry;
  if (vi != VI_NULL && moduleCanBeAsked(status)) {
    // A query the module refused is not answered: the transfer reports "not
    // ready", the queue says why. An instrument error names its entry even
    // when the queue is empty; anything else only the module's own error.
    ViInt32 code = 0;
    ViChar text[MORVEK_RESPONSE_BUFFER_SIZE] = {};
    if (morvek_error_query(vi, &code, text) >= VI_SUCCESS && (code != 0 || status == MORVEK_ERROR_INSTR_ERROR)) {
      entry.emplace(code, errorDescription(text));
    }
  }
  throw DriverError(function, status, errorMessage(status), std::move(entry));
}

Scan scanChassis() {
  static ViInt16 addresses[MORVEK_MAX_MODULES], slots[MORVEK_MAX_MODULES];
  static ViUInt16 interfaces[MORVEK_MAX_MODULES];
  ViInt16 count = 0, interfaceType = 0;
  const ViStatus status = morvek_scanChassis(addresses, slots, interfaces, &count, &interfaceType);
  Scan scan;
  // A chassis without any VXI resource is VISA's "resource not found".
  if (status == VI_ERROR_RSRC_NFOUND && count == 0) return scan;
  check(status, "morvek_scanChassis");
  scan.gpibVxi = interfaceType != 0;
  for (int i = 0; i < count; ++i) {
    Module module{resourceName(scan.gpibVxi, interfaces[i], addresses[i]), scan.gpibVxi, addresses[i], slots[i], interfaces[i]};
    if (openStatus(module.resource) == VI_ERROR_RSRC_NFOUND) {
      const std::string other = resourceName(!scan.gpibVxi, interfaces[i], addresses[i]);
      if (openStatus(other) >= VI_SUCCESS) module = {other, !scan.gpibVxi, addresses[i], slots[i], interfaces[i]};
    }
    scan.modules.push_back(module);
  }
  return scan;
}

std::string chooseResource(const std::optional<std::string> &given) {
  if (given) return *given;
  const Scan scan = scanChassis();
  if (scan.modules.empty()) throw NoModuleError("no KD2700 in the chassis");
  if (scan.modules.size() > 1) {
    std::string names;
    for (const Module &module : scan.modules) names += " " + module.resource;
    throw UsageError("the chassis has " + std::to_string(scan.modules.size()) + " KD2700 modules; name one of:" + names);
  }
  return scan.modules.front().resource;
}

Session::Session(const std::string &resource) : resource_(resource) {
  ViSession vi = VI_NULL;
  const ViStatus status = morvek_init(resource.c_str(), VI_TRUE, VI_FALSE, &vi);
  // The identity check reads VXI attributes (VI_ATTR_MANF_ID), which a
  // VXI-11 (TCPIP) session has not.
  if (status == VI_ERROR_NSUP_ATTR && servedModuleName(resource)) throw DriverError("morvek_init", status, errorMessage(status), std::nullopt, kServedModuleHint);
  check(status, "morvek_init");
  vi_ = vi;
}

Session::~Session() {
  if (vi_ != VI_NULL) morvek_close(vi_);
}

}  // namespace kd2700
