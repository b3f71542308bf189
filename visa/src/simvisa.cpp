// The VISA operations over the live simulated chassis.

// The VISA operations are the library's C interface; everything else stays hidden.
#define _VI_FUNC __attribute__((visibility("default")))

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>

#include "live_system.h"
#include "resource_expression.h"
#include "resource_name.h"
#include "status_description.h"
#include "visa.h"

namespace simvisa {

namespace {

// Version 1.0.0 in the VISA version layout (major bits 31-20, minor 19-8, sub 7-0).
constexpr ViUInt32 kImplementationVersion = 0x00100000;
constexpr const char* kImplementerName = "KD2700 simulated VISA";
// Not a registered VXI manufacturer: the project itself implements this VISA.
constexpr ViUInt16 kImplementerId = 0x0FFE;
constexpr ViUInt32 kMaxQueueLength = 50;
constexpr std::uint64_t kA16ConfigBase = 0xC000;

using Guard = std::lock_guard<std::mutex>;

template <typename T>
T* objectAs(LiveSystem& system, ViObject handle) {
  auto found = system.objects.find(handle);
  if (found == system.objects.end()) return nullptr;
  return std::get_if<T>(&found->second);
}

// Registers a new object under the next handle. VI_ERROR_ALLOC once every
// 32-bit handle has been handed out: wrapping around would reuse them.
ViStatus addObject(LiveSystem& system, VisaObject object, ViObject* handle) {
  if (system.lastHandle == std::numeric_limits<ViObject>::max()) return VI_ERROR_ALLOC;
  *handle = ++system.lastHandle;
  system.objects.emplace(*handle, std::move(object));
  return VI_SUCCESS;
}

bool sameFault(const kdsim::control::VisaFaults::OperationFault& a,
               const kdsim::control::VisaFaults::OperationFault& b) {
  return a.operation == b.operation && a.status == b.status && a.nthCall == b.nthCall;
}

// The status an injected fault imposes on this call of `operation`, or
// VI_SUCCESS when the call proceeds. Counts the call.
ViStatus injectedFault(LiveSystem& system, const char* operation) {
  const auto& wanted = system.faults.failOperations;
  bool changed = wanted.size() != system.countedOperationFaults.size() ||
                 !std::equal(wanted.begin(), wanted.end(), system.countedOperationFaults.begin(),
                             sameFault);
  if (changed) {
    system.countedOperationFaults = wanted;
    system.callsSinceFault.clear();
  }
  unsigned call = ++system.callsSinceFault[operation];
  for (const auto& fault : wanted) {
    if (fault.operation != operation) continue;
    if (fault.nthCall == 0 || fault.nthCall == call) return fault.status;
  }
  return VI_SUCCESS;
}

ViStatus injectedOpenFault(LiveSystem& system) {
  if (system.faults.failNthOpen != system.countedOpenFault) {
    system.countedOpenFault = system.faults.failNthOpen;
    system.opensSinceFault = 0;
  }
  if (!system.faults.failNthOpen) return VI_SUCCESS;
  ++system.opensSinceFault;
  if (system.opensSinceFault == system.faults.failNthOpen->first) {
    return system.faults.failNthOpen->second;
  }
  return VI_SUCCESS;
}

InstrAddress addressOf(const kdsim::ModuleConfig& module) {
  return {module.interfaceKind, module.interfaceNumber, module.logicalAddress};
}

std::optional<std::size_t> findModule(const LiveSystem& system, const InstrAddress& address) {
  for (std::size_t i = 0; i < system.chassis.modules.size(); ++i) {
    if (addressOf(system.chassis.modules[i]) == address) return i;
  }
  return std::nullopt;
}

// Parses a name and locates its module: VI_ERROR_INV_RSRC_NAME for a name of
// no form this layer serves, VI_ERROR_RSRC_NFOUND when nothing is there.
ViStatus locate(const LiveSystem& system, ViConstRsrc name, InstrAddress& address,
                std::size_t& moduleIndex) {
  if (name == nullptr) return VI_ERROR_INV_RSRC_NAME;
  auto parsed = parseInstrName(name);
  if (!parsed) return VI_ERROR_INV_RSRC_NAME;
  auto index = findModule(system, *parsed);
  if (!index) return VI_ERROR_RSRC_NFOUND;
  address = *parsed;
  moduleIndex = *index;
  return VI_SUCCESS;
}

void copyName(const std::string& name, ViChar* destination) {
  std::size_t length = std::min<std::size_t>(name.size(), VI_FIND_BUFLEN - 1);
  std::memcpy(destination, name.data(), length);
  destination[length] = '\0';
}

// An open INSTR session and its module.
struct Instr {
  InstrObject* session = nullptr;
  kdsim::Module* module = nullptr;
};

ViStatus instrFor(LiveSystem& system, ViSession vi, Instr& instr) {
  instr.session = objectAs<InstrObject>(system, vi);
  if (instr.session == nullptr) return VI_ERROR_INV_OBJECT;
  instr.module = system.modules[instr.session->moduleIndex].get();
  return VI_SUCCESS;
}

ViStatus messageInstrFor(LiveSystem& system, ViSession vi, Instr& instr) {
  if (ViStatus status = instrFor(system, vi, instr); status != VI_SUCCESS) return status;
  return instr.module->isMessageBased() ? VI_SUCCESS : VI_ERROR_NSUP_OPER;
}

// Checks a register access of `width` bytes at `offset` of the module's A16 block.
ViStatus checkRegisterAccess(ViUInt16 space, ViBusAddress offset, unsigned width) {
  if (space != VI_A16_SPACE) return VI_ERROR_INV_SPACE;
  if (offset >= kdsim::kRegisterBlockSize || offset + width > kdsim::kRegisterBlockSize) {
    return VI_ERROR_INV_OFFSET;
  }
  if (offset % width != 0) return VI_ERROR_NSUP_ALIGN_OFFSET;
  return VI_SUCCESS;
}

void closeObject(LiveSystem& system, ViObject handle) {
  auto found = system.objects.find(handle);
  if (found == system.objects.end()) return;
  if (std::holds_alternative<ResourceManagerObject>(found->second)) {
    // Every session and find list opened through a resource manager ends with it.
    std::erase_if(system.objects, [handle](const auto& entry) {
      if (auto* instr = std::get_if<InstrObject>(&entry.second)) {
        return instr->resourceManager == handle;
      }
      if (auto* list = std::get_if<FindListObject>(&entry.second)) {
        return list->resourceManager == handle;
      }
      return false;
    });
  }
  system.objects.erase(handle);
}

// ---- attributes

template <typename T>
ViStatus put(void* destination, T value) {
  std::memcpy(destination, &value, sizeof value);
  return VI_SUCCESS;
}

ViStatus putString(void* destination, const std::string& value) {
  copyName(value, static_cast<ViChar*>(destination));
  return VI_SUCCESS;
}

std::string interfaceName(const kdsim::ModuleConfig& module) {
  bool gpib = module.interfaceKind == kdsim::InterfaceKind::GpibVxi;
  return std::string(gpib ? "GPIB-VXI" : "VXI") + std::to_string(module.interfaceNumber) +
         (gpib ? " (simulated GPIB-VXI interface)" : " (simulated embedded VXI controller)");
}

// Attributes that every session kind answers alike; nullopt when `attribute`
// is not one of them.
std::optional<ViStatus> commonAttribute(ViSession self, ViSession resourceManager,
                                        ViAttr attribute, ViUInt32 timeout, ViUInt64 userData,
                                        void* value) {
  switch (attribute) {
    case VI_ATTR_RSRC_IMPL_VERSION: return put<ViVersion>(value, kImplementationVersion);
    case VI_ATTR_RSRC_SPEC_VERSION: return put<ViVersion>(value, VI_SPEC_VERSION);
    case VI_ATTR_RSRC_LOCK_STATE: return put<ViAccessMode>(value, VI_NO_LOCK);
    case VI_ATTR_RSRC_MANF_NAME: return putString(value, kImplementerName);
    case VI_ATTR_RSRC_MANF_ID: return put<ViUInt16>(value, kImplementerId);
    case VI_ATTR_MAX_QUEUE_LENGTH: return put<ViUInt32>(value, kMaxQueueLength);
    case VI_ATTR_USER_DATA: return put<ViUInt64>(value, userData);
    case VI_ATTR_TMO_VALUE: return put<ViUInt32>(value, timeout);
    case VI_ATTR_RM_SESSION: return put<ViSession>(value, resourceManager ? resourceManager : self);
    default: return std::nullopt;
  }
}

ViStatus instrAttribute(const InstrObject& session, const kdsim::Module& module, ViAttr attribute,
                        void* value) {
  const kdsim::ModuleConfig& config = module.config();
  bool gpib = config.interfaceKind == kdsim::InterfaceKind::GpibVxi;
  switch (attribute) {
    case VI_ATTR_RSRC_CLASS: return putString(value, "INSTR");
    case VI_ATTR_RSRC_NAME: return putString(value, kdsim::resourceName(config));
    case VI_ATTR_INTF_TYPE: return put<ViUInt16>(value, gpib ? VI_INTF_GPIB_VXI : VI_INTF_VXI);
    case VI_ATTR_INTF_NUM: return put<ViUInt16>(value, config.interfaceNumber);
    case VI_ATTR_INTF_INST_NAME: return putString(value, interfaceName(config));
    case VI_ATTR_MANF_ID: return put<ViUInt16>(value, config.manufacturerId);
    case VI_ATTR_MODEL_CODE: return put<ViUInt16>(value, config.modelCode);
    case VI_ATTR_MANF_NAME: return putString(value, config.manufacturerName);
    case VI_ATTR_MODEL_NAME: return putString(value, config.modelName);
    case VI_ATTR_VXI_LA: return put<ViInt16>(value, config.logicalAddress);
    case VI_ATTR_SLOT: return put<ViInt16>(value, config.slot);
    // The slot-0 controller of every simulated mainframe sits at LA 0.
    case VI_ATTR_MAINFRAME_LA: return put<ViInt16>(value, 0);
    case VI_ATTR_VXI_DEV_CLASS:
      return put<ViUInt16>(value, module.isMessageBased() ? VI_VXI_CLASS_MESSAGE
                                                          : VI_VXI_CLASS_REGISTER);
    case VI_ATTR_MEM_SPACE: return put<ViUInt16>(value, VI_A16_SPACE);
    case VI_ATTR_MEM_BASE:
      return put<ViBusAddress>(value, kA16ConfigBase + kdsim::kRegisterBlockSize *
                                                           static_cast<std::uint64_t>(config.logicalAddress));
    case VI_ATTR_MEM_SIZE: return put<ViBusSize>(value, kdsim::kRegisterBlockSize);
    case VI_ATTR_SEND_END_EN: return put<ViBoolean>(value, session.sendEnd ? VI_TRUE : VI_FALSE);
    case VI_ATTR_TERMCHAR: return put<ViUInt8>(value, session.termChar);
    case VI_ATTR_TERMCHAR_EN:
      return put<ViBoolean>(value, session.termCharEnabled ? VI_TRUE : VI_FALSE);
    case VI_ATTR_SUPPRESS_END_EN: return put<ViBoolean>(value, VI_FALSE);
    case VI_ATTR_IO_PROT: return put<ViUInt16>(value, VI_PROT_NORMAL);
    default: return VI_ERROR_NSUP_ATTR;
  }
}

bool isReadOnlyAttribute(ViAttr attribute) {
  switch (attribute) {
    case VI_ATTR_TMO_VALUE:
    case VI_ATTR_USER_DATA:
    case VI_ATTR_SEND_END_EN:
    case VI_ATTR_TERMCHAR:
    case VI_ATTR_TERMCHAR_EN:
      return false;
    default:
      return true;
  }
}

std::optional<bool> asBoolean(ViAttrState value) {
  if (value == VI_TRUE) return true;
  if (value == VI_FALSE) return false;
  return std::nullopt;
}

ViStatus setInstrAttribute(InstrObject& session, ViAttr attribute, ViAttrState value) {
  switch (attribute) {
    case VI_ATTR_TMO_VALUE:
      if (value > 0xFFFFFFFFu) return VI_ERROR_NSUP_ATTR_STATE;
      session.timeout = static_cast<ViUInt32>(value);
      return VI_SUCCESS;
    case VI_ATTR_USER_DATA:
      session.userData = value;
      return VI_SUCCESS;
    case VI_ATTR_SEND_END_EN:
    case VI_ATTR_TERMCHAR_EN: {
      auto flag = asBoolean(value);
      if (!flag) return VI_ERROR_NSUP_ATTR_STATE;
      (attribute == VI_ATTR_SEND_END_EN ? session.sendEnd : session.termCharEnabled) = *flag;
      return VI_SUCCESS;
    }
    case VI_ATTR_TERMCHAR:
      if (value > 0xFF) return VI_ERROR_NSUP_ATTR_STATE;
      session.termChar = static_cast<ViUInt8>(value);
      return VI_SUCCESS;
    default:
      return VI_ERROR_NSUP_ATTR;
  }
}

}  // namespace

// ---- the live system

// The lock and the system are never destroyed: clients may still close
// sessions from their own static destructors while the process exits.
std::mutex& lock() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

namespace {

LiveSystem& storage() {
  static auto* system = new LiveSystem;
  return *system;
}

}  // namespace

LiveSystem& liveSystem() {
  LiveSystem& system = storage();
  if (!system.loaded) restoreDefaultLocked();
  return system;
}

void installLocked(const kdsim::ChassisConfig& config) {
  LiveSystem& system = storage();
  system.objects.clear();
  system.faults = {};
  system.modules.clear();
  system.chassis = config;
  for (const auto& module : system.chassis.modules) system.modules.push_back(kdsim::makeModule(module));
  system.setupFailed = false;
  system.loaded = true;
}

void restoreDefaultLocked() {
  const char* path = std::getenv(kdsim::kChassisEnvVar);
  if (path == nullptr || *path == '\0') {
    installLocked(kdsim::defaultChassis());
    return;
  }
  try {
    installLocked(kdsim::loadChassisFile(path));
  } catch (const kdsim::ChassisFileError& error) {
    // Said once per attempt to load; every viOpenDefaultRM then fails with
    // VI_ERROR_INV_SETUP until a usable chassis is installed.
    std::cerr << error.what() << '\n';
    installLocked({});
    storage().setupFailed = true;
  }
}

}  // namespace simvisa

using namespace simvisa;

namespace {

// Runs one VISA operation under the lock, on the loaded system, after any
// fault injected for it. Nothing may throw across the C interface: running
// out of memory is VI_ERROR_ALLOC, anything else unforeseen a system error.
template <typename Operation>
ViStatus withSystem(const char* name, Operation operation) {
  try {
    Guard guard(lock());
    LiveSystem& system = liveSystem();
    if (ViStatus fault = injectedFault(system, name)) return fault;
    return operation(system);
  } catch (const std::bad_alloc&) {
    return VI_ERROR_ALLOC;
  } catch (const std::exception&) {
    return VI_ERROR_SYSTEM_ERROR;
  }
}

// A message operation: withSystem, then a message-based INSTR session and,
// when `bufferMissing`, VI_ERROR_USER_BUF before `operation` runs.
template <typename Operation>
ViStatus withMessageSession(const char* name, ViSession vi, bool bufferMissing,
                            Operation operation) {
  return withSystem(name, [&](LiveSystem& system) -> ViStatus {
    Instr instr;
    if (ViStatus status = messageInstrFor(system, vi, instr); status != VI_SUCCESS) return status;
    if (bufferMissing) return VI_ERROR_USER_BUF;
    return operation(system, instr);
  });
}

}  // namespace

// ---- VISA operations. Each takes the one lock for its whole duration.

extern "C" {

ViStatus _VI_FUNC viOpenDefaultRM(ViPSession vi) {
  return withSystem("viOpenDefaultRM", [&](LiveSystem& system) -> ViStatus {
    if (vi == nullptr) return VI_ERROR_USER_BUF;
    if (system.setupFailed) return VI_ERROR_INV_SETUP;
    return addObject(system, ResourceManagerObject{}, vi);
  });
}

ViStatus _VI_FUNC viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                         ViPSession vi) {
  (void)timeout;  // opening never waits here
  return withSystem("viOpen", [&](LiveSystem& system) -> ViStatus {
    if (objectAs<ResourceManagerObject>(system, sesn) == nullptr) return VI_ERROR_INV_SESSION;
    if (vi == nullptr) return VI_ERROR_USER_BUF;
    *vi = VI_NULL;
    // No locking is simulated: a lock request cannot be honoured.
    if ((mode & ~static_cast<ViAccessMode>(VI_LOAD_CONFIG)) != VI_NO_LOCK) return VI_ERROR_INV_ACC_MODE;
    InstrAddress address;
    std::size_t moduleIndex = 0;
    if (ViStatus status = locate(system, name, address, moduleIndex); status != VI_SUCCESS) {
      return status;
    }
    if (ViStatus fault = injectedOpenFault(system)) return fault;
    InstrObject instr;
    instr.resourceManager = sesn;
    instr.moduleIndex = moduleIndex;
    return addObject(system, instr, vi);
  });
}

ViStatus _VI_FUNC viClose(ViObject vi) {
  return withSystem("viClose", [&](LiveSystem& system) -> ViStatus {
    if (system.objects.find(vi) == system.objects.end()) return VI_ERROR_INV_OBJECT;
    closeObject(system, vi);
    return VI_SUCCESS;
  });
}

ViStatus _VI_FUNC viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
  return withSystem("viSetAttribute", [&](LiveSystem& system) -> ViStatus {
    auto found = system.objects.find(vi);
    if (found == system.objects.end()) return VI_ERROR_INV_OBJECT;
    if (auto* instr = std::get_if<InstrObject>(&found->second)) {
      alignas(8) char scratch[VI_FIND_BUFLEN];
      ViStatus known = instrAttribute(*instr, *system.modules[instr->moduleIndex], attrName, scratch);
      bool common = commonAttribute(vi, instr->resourceManager, attrName, 0, 0, scratch).has_value();
      if (known != VI_SUCCESS && !common) return VI_ERROR_NSUP_ATTR;
      if (isReadOnlyAttribute(attrName)) return VI_ERROR_ATTR_READONLY;
      return setInstrAttribute(*instr, attrName, attrValue);
    }
    if (auto* manager = std::get_if<ResourceManagerObject>(&found->second)) {
      alignas(8) char scratch[VI_FIND_BUFLEN];
      if (!commonAttribute(vi, 0, attrName, 0, 0, scratch)) return VI_ERROR_NSUP_ATTR;
      if (attrName == VI_ATTR_TMO_VALUE) {
        if (attrValue > 0xFFFFFFFFu) return VI_ERROR_NSUP_ATTR_STATE;
        manager->timeout = static_cast<ViUInt32>(attrValue);
        return VI_SUCCESS;
      }
      if (attrName == VI_ATTR_USER_DATA) {
        manager->userData = attrValue;
        return VI_SUCCESS;
      }
      return VI_ERROR_ATTR_READONLY;
    }
    return VI_ERROR_NSUP_ATTR;
  });
}

ViStatus _VI_FUNC viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue) {
  return withSystem("viGetAttribute", [&](LiveSystem& system) -> ViStatus {
    auto found = system.objects.find(vi);
    if (found == system.objects.end()) return VI_ERROR_INV_OBJECT;
    if (attrValue == nullptr) return VI_ERROR_USER_BUF;
    if (system.faults.failAttribute && system.faults.failAttribute->first == attrName) {
      return system.faults.failAttribute->second;
    }
    if (auto* instr = std::get_if<InstrObject>(&found->second)) {
      if (auto status = commonAttribute(vi, instr->resourceManager, attrName, instr->timeout,
                                        instr->userData, attrValue)) {
        return *status;
      }
      return instrAttribute(*instr, *system.modules[instr->moduleIndex], attrName, attrValue);
    }
    if (auto* manager = std::get_if<ResourceManagerObject>(&found->second)) {
      if (auto status = commonAttribute(vi, 0, attrName, manager->timeout, manager->userData,
                                        attrValue)) {
        return *status;
      }
    }
    return VI_ERROR_NSUP_ATTR;
  });
}

ViStatus _VI_FUNC viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
  // The text does not depend on the object, so any handle (VI_NULL, or one
  // already closed) gets it: callers describe errors of failed opens too.
  (void)vi;
  if (desc == nullptr) return VI_ERROR_USER_BUF;
  if (const char* text = knownStatusDescription(status)) {
    copyName(text, desc);
    return VI_SUCCESS;
  }
  char text[VI_FIND_BUFLEN];
  std::snprintf(text, sizeof text, "Unknown status code 0x%08X.", static_cast<unsigned>(status));
  copyName(text, desc);
  return VI_WARN_UNKNOWN_STATUS;
}

ViStatus _VI_FUNC viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt,
                             ViChar desc[]) {
  return withSystem("viFindRsrc", [&](LiveSystem& system) -> ViStatus {
    if (objectAs<ResourceManagerObject>(system, sesn) == nullptr) return VI_ERROR_INV_SESSION;
    if (vi != nullptr) *vi = VI_NULL;
    if (retCnt != nullptr) *retCnt = 0;
    if (expr == nullptr) return VI_ERROR_INV_EXPR;
    auto expression = ResourceExpression::compile(expr);
    if (!expression) return VI_ERROR_INV_EXPR;
    FindListObject list;
    list.resourceManager = sesn;
    for (const auto& module : system.chassis.modules) {
      std::string name = kdsim::resourceName(module);
      if (expression->matches(name)) list.names.push_back(std::move(name));
    }
    if (list.names.empty()) return VI_ERROR_RSRC_NFOUND;
    ViUInt32 count = static_cast<ViUInt32>(list.names.size());
    if (desc != nullptr) copyName(list.names.front(), desc);
    list.next = 1;
    if (vi != nullptr) {
      if (ViStatus status = addObject(system, std::move(list), vi); status != VI_SUCCESS) {
        return status;
      }
    }
    if (retCnt != nullptr) *retCnt = count;
    return VI_SUCCESS;
  });
}

ViStatus _VI_FUNC viFindNext(ViFindList vi, ViChar desc[]) {
  return withSystem("viFindNext", [&](LiveSystem& system) -> ViStatus {
    auto* list = objectAs<FindListObject>(system, vi);
    if (list == nullptr) return VI_ERROR_INV_OBJECT;
    if (desc == nullptr) return VI_ERROR_USER_BUF;
    if (list->next >= list->names.size()) return VI_ERROR_RSRC_NFOUND;
    copyName(list->names[list->next++], desc);
    return VI_SUCCESS;
  });
}

}  // extern "C"

namespace {

ViStatus parseResource(const char* operation, ViSession rmSesn, ViConstRsrc rsrcName,
                       ViPUInt16 intfType, ViPUInt16 intfNum, ViChar rsrcClass[],
                       ViChar expandedUnaliasedName[], ViChar aliasIfExists[]) {
  return withSystem(operation, [&](LiveSystem& system) -> ViStatus {
    if (objectAs<ResourceManagerObject>(system, rmSesn) == nullptr) return VI_ERROR_INV_SESSION;
    InstrAddress address;
    std::size_t moduleIndex = 0;
    if (ViStatus status = locate(system, rsrcName, address, moduleIndex); status != VI_SUCCESS) {
      return status;
    }
    bool gpib = address.interfaceKind == kdsim::InterfaceKind::GpibVxi;
    if (intfType != nullptr) *intfType = gpib ? VI_INTF_GPIB_VXI : VI_INTF_VXI;
    if (intfNum != nullptr) *intfNum = address.interfaceNumber;
    if (rsrcClass != nullptr) copyName("INSTR", rsrcClass);
    if (expandedUnaliasedName != nullptr) copyName(canonicalInstrName(address), expandedUnaliasedName);
    if (aliasIfExists != nullptr) aliasIfExists[0] = '\0';  // no aliases here
    return VI_SUCCESS;
  });
}

}  // namespace

extern "C" {

ViStatus _VI_FUNC viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                                ViPUInt16 intfNum, ViChar rsrcClass[],
                                ViChar expandedUnaliasedName[], ViChar aliasIfExists[]) {
  return parseResource("viParseRsrcEx", rmSesn, rsrcName, intfType, intfNum, rsrcClass,
                       expandedUnaliasedName, aliasIfExists);
}

ViStatus _VI_FUNC viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                              ViPUInt16 intfNum) {
  return parseResource("viParseRsrc", rmSesn, rsrcName, intfType, intfNum, nullptr, nullptr,
                       nullptr);
}

ViStatus _VI_FUNC viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (retCnt != nullptr) *retCnt = 0;
  return withMessageSession("viWrite", vi, buf == nullptr && cnt > 0,
                            [&](LiveSystem& system, Instr& instr) -> ViStatus {
    ViUInt32 count = cnt;
    if (system.faults.shortWriteBytes) count = std::min(count, *system.faults.shortWriteBytes);
    if (count > 0) {
      // A transfer cut short never carries END, so the module does not execute it.
      bool end = instr.session->sendEnd && count == cnt;
      std::size_t taken =
          instr.module->receive(std::string_view(reinterpret_cast<const char*>(buf), count), end);
      if (taken < count) {
        // The module's input buffer overran: it stops taking bytes, and the
        // transfer runs out of time with the count it took.
        if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(taken);
        return VI_ERROR_TMO;
      }
    }
    if (retCnt != nullptr) *retCnt = count;
    return VI_SUCCESS;
  });
}

ViStatus _VI_FUNC viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (retCnt != nullptr) *retCnt = 0;
  return withMessageSession("viRead", vi, buf == nullptr && cnt > 0,
                            [&](LiveSystem&, Instr& instr) -> ViStatus {
    if (cnt == 0) return VI_SUCCESS_MAX_CNT;
    if (!instr.module->hasAnswer()) {
      // The simulated modules answer synchronously: with nothing pending now
      // nothing can arrive later, so the time-out is reported at once.
      instr.module->readWithNothingDue();
      return VI_ERROR_TMO;
    }
    ViUInt32 got = 0;
    bool end = false;
    while (got < cnt && !end && instr.module->hasAnswer()) {
      // With a termination character the answer is taken a byte at a time so
      // that what follows the character stays for the next read.
      std::size_t chunk = instr.session->termCharEnabled ? 1 : cnt - got;
      std::string part = instr.module->takeAnswer(chunk, &end);
      if (part.empty()) break;
      std::memcpy(buf + got, part.data(), part.size());
      got += static_cast<ViUInt32>(part.size());
      if (instr.session->termCharEnabled && static_cast<ViUInt8>(part.back()) == instr.session->termChar) {
        if (retCnt != nullptr) *retCnt = got;
        return end ? VI_SUCCESS : VI_SUCCESS_TERM_CHAR;
      }
    }
    if (retCnt != nullptr) *retCnt = got;
    if (end) return VI_SUCCESS;
    if (got == cnt) return VI_SUCCESS_MAX_CNT;
    // The answer stopped without END and nothing more will come.
    return VI_ERROR_TMO;
  });
}

ViStatus _VI_FUNC viClear(ViSession vi) {
  return withMessageSession("viClear", vi, false, [&](LiveSystem&, Instr& instr) -> ViStatus {
    instr.module->deviceClear();
    return VI_SUCCESS;
  });
}

ViStatus _VI_FUNC viReadSTB(ViSession vi, ViPUInt16 status) {
  return withMessageSession("viReadSTB", vi, status == nullptr,
                            [&](LiveSystem&, Instr& instr) -> ViStatus {
    *status = instr.module->statusByte();
    return VI_SUCCESS;
  });
}

}  // extern "C"

namespace {

// One register access: fault, session, space/offset/alignment checks, then `access`.
template <typename Access>
ViStatus registerAccess(const char* operation, ViSession vi, ViUInt16 space, ViBusAddress offset,
                        unsigned width, Access access) {
  return withSystem(operation, [&](LiveSystem& system) -> ViStatus {
    Instr instr;
    if (ViStatus status = instrFor(system, vi, instr); status != VI_SUCCESS) return status;
    if (ViStatus status = checkRegisterAccess(space, offset, width); status != VI_SUCCESS) {
      return status;
    }
    return access(*instr.module, static_cast<std::uint16_t>(offset)) ? VI_SUCCESS
                                                                     : VI_ERROR_INV_OFFSET;
  });
}

}  // namespace

extern "C" {

ViStatus _VI_FUNC viIn8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt8 val8) {
  if (val8 == nullptr) return VI_ERROR_USER_BUF;
  return registerAccess("viIn8", vi, space, offset, 1, [val8](kdsim::Module& module, std::uint16_t at) {
    return module.readRegister8(at, val8);
  });
}

ViStatus _VI_FUNC viIn16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt16 val16) {
  if (val16 == nullptr) return VI_ERROR_USER_BUF;
  return registerAccess("viIn16", vi, space, offset, 2, [val16](kdsim::Module& module, std::uint16_t at) {
    return module.readRegister16(at, val16);
  });
}

ViStatus _VI_FUNC viOut8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt8 val8) {
  return registerAccess("viOut8", vi, space, offset, 1, [val8](kdsim::Module& module, std::uint16_t at) {
    return module.writeRegister8(at, val8);
  });
}

ViStatus _VI_FUNC viOut16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt16 val16) {
  return registerAccess("viOut16", vi, space, offset, 2, [val16](kdsim::Module& module, std::uint16_t at) {
    return module.writeRegister16(at, val16);
  });
}

}  // extern "C"

namespace {

// No event can be enabled here, so there is never one to disable or discard;
// VISA clients (pyvisa among them) still call these when a session closes.
ViStatus noEventsToAct(const char* operation, ViSession vi, ViStatus alreadyDone) {
  return withSystem(operation, [&](LiveSystem& system) -> ViStatus {
    if (system.objects.find(vi) == system.objects.end()) return VI_ERROR_INV_OBJECT;
    return alreadyDone;
  });
}

}  // namespace

extern "C" {

ViStatus _VI_FUNC viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
  (void)eventType;
  (void)mechanism;
  return noEventsToAct("viDisableEvent", vi, VI_SUCCESS_EVENT_DIS);
}

ViStatus _VI_FUNC viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
  (void)eventType;
  (void)mechanism;
  return noEventsToAct("viDiscardEvents", vi, VI_SUCCESS_QUEUE_EMPTY);
}

}  // extern "C"
