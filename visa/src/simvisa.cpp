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
#include "operation.h"
#include "resource_expression.h"
#include "resource_name.h"
#include "status_description.h"
#include "visa.h"

namespace simvisa {

namespace {

// Version 1.0.0 in the VISA version layout (major bits 31-20, minor 19-8, sub 7-0).
constexpr ViUInt32 kImplementationVersion = 0x00100000;
// Reported as VI_ATTR_RSRC_MANF_NAME, the maker of this VISA layer; a module's own maker is
// VI_ATTR_MANF_NAME.
constexpr const char* kImplementerName = "KD2700 simulated VISA";
// Not a registered VXI manufacturer: the project itself implements this VISA.
constexpr ViUInt16 kImplementerId = 0x0FFE;
// What commonAttribute reports as queue length. It shows on resource managers, since INSTR and bus
// sessions are answered from their own state by serviceAttribute first.
constexpr ViUInt32 kMaxQueueLength = 50;

// Decides for injectedFault whether the settings changed. A field added to OperationFault has to
// be compared here too, or changing it alone would not restart the counts.
bool sameFault(const kdsim::control::VisaFaults::OperationFault& a, const kdsim::control::VisaFaults::OperationFault& b) {
  return a.operation == b.operation && a.status == b.status && a.nthCall == b.nthCall;
}

}  // namespace

// All kinds of object draw their handles from one rising counter, and installLocked does not reset
// it. A handle closed earlier, or one from a previous chassis, therefore finds nothing instead of
// somebody else's object. At the highest handle the call fails, as wrapping around would give out
// old numbers again.
ViStatus addObject(LiveSystem& system, VisaObject object, ViObject* handle) {
  if (system.lastHandle == std::numeric_limits<ViObject>::max()) return VI_ERROR_ALLOC;
  *handle = ++system.lastHandle;
  // The object is moved in, so an object that holds a list or a connection passes it on instead of
  // duplicating it.
  system.objects.emplace(*handle, std::move(object));
  return VI_SUCCESS;
}

// Gives the status the fault settings want for this call, or VI_SUCCESS to let it run. Each call
// is counted under its operation name, whether or not a fault applies, so nthCall means the nth
// call since the settings last changed.
ViStatus injectedFault(LiveSystem& system, const char* operation) {
  const auto& wanted = system.faults.failOperations;
  // The sizes are compared first because this form of std::equal reads as many elements from the
  // second range as the first one has.
  bool changed = wanted.size() != system.countedOperationFaults.size() || !std::equal(wanted.begin(), wanted.end(), system.countedOperationFaults.begin(), sameFault);
  if (changed) {
    system.countedOperationFaults = wanted;
    // One changed entry restarts the counts of all operations, including those whose own entries
    // stayed the same.
    system.callsSinceFault.clear();
  }
  unsigned call = ++system.callsSinceFault[operation];
  for (const auto& fault : wanted) {
    if (fault.operation != operation) continue;
    // An nthCall of 0 fails every call, while 2 fails the second alone. The first entry that
    // applies wins, so a 0 entry hides later entries for the same operation.
    if (fault.nthCall == 0 || fault.nthCall == call) return fault.status;
  }
  return VI_SUCCESS;
}

namespace {

// The count starts over when failNthOpen differs from the setting counted so far, clearing
// included. With an ordinal of 2 the first open passes, the second gets the paired status and the
// third passes again.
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

InstrAddress addressOf(const kdsim::ModuleConfig& module) { return {module.interfaceKind, module.interfaceNumber, module.logicalAddress}; }

// Linear search in chassis order, the first match winning. The position is also valid in
// system.modules, because installLocked creates one module per configuration in the same order.
std::optional<std::size_t> findModule(const LiveSystem& system, const InstrAddress& address) {
  for (std::size_t i = 0; i < system.chassis.modules.size(); ++i) {
    if (addressOf(system.chassis.modules[i]) == address) return i;
  }
  return std::nullopt;
}

// Parses a name and locates its module: VI_ERROR_INV_RSRC_NAME for a name of
// no form this layer serves, VI_ERROR_RSRC_NFOUND when nothing is there.
ViStatus locate(const LiveSystem& system, ViConstRsrc name, InstrAddress& address, std::size_t& moduleIndex) {
  // parseInstrName takes a string_view, and building one from a null pointer is undefined.
  if (name == nullptr) return VI_ERROR_INV_RSRC_NAME;
  auto parsed = parseInstrName(name);
  if (!parsed) return VI_ERROR_INV_RSRC_NAME;
  auto index = findModule(system, *parsed);
  if (!index) return VI_ERROR_RSRC_NFOUND;
  // Both outputs are filled together and only on success, so callers must look at the status
  // before using them.
  address = *parsed;
  moduleIndex = *index;
  return VI_SUCCESS;
}

// Both kind and number must match: VXI 0 and GPIB-VXI 0 are different interfaces.
bool hasInterface(const LiveSystem& system, kdsim::InterfaceKind kind, std::uint16_t number) {
  return std::any_of(system.chassis.interfaces.begin(), system.chassis.interfaces.end(),
                     [&](const auto& interface) { return interface.kind == kind && interface.number == number; });
}

}  // namespace

// Resolves a handle to its session and simulated module. Both pointers are borrowed from the live
// system, so they hold only under the lock and while the session stays open. Managers, find lists
// and unknown handles give VI_ERROR_INV_OBJECT.
ViStatus instrFor(LiveSystem& system, ViSession vi, Instr& instr) {
  instr.session = objectAs<InstrObject>(system, vi);
  if (instr.session == nullptr) {
    // A MEMACC or BACKPLANE session has no message or INSTR operations.
    return objectAs<BusObject>(system, vi) != nullptr ? VI_ERROR_NSUP_OPER : VI_ERROR_INV_OBJECT;
  }
  // The index needs no range check: it came from findModule at viOpen, and installLocked drops the
  // sessions before it replaces the modules.
  instr.module = system.modules[instr.session->moduleIndex].get();
  return VI_SUCCESS;
}

// The order of the checks decides the status: a register-based module gives VI_ERROR_NSUP_OPER
// even when a lock would also have barred the call.
ViStatus messageInstrFor(LiveSystem& system, ViSession vi, Instr& instr) {
  if (ViStatus status = instrFor(system, vi, instr); status != VI_SUCCESS) return status;
  if (!instr.module->isMessageBased()) return VI_ERROR_NSUP_OPER;
  return lockBars(system, vi);
}

// Takes up to cnt bytes of the pending answer and reports why it stopped: END, the termination
// character, a full buffer, or an answer that ran dry. A 10-byte answer closed by END and read
// with cnt 4, without a termination character, gives 4 and 4 bytes with VI_SUCCESS_MAX_CNT, then 2
// with VI_SUCCESS. *got is set in each case, time-outs included.
ViStatus readMessage(const InstrObject& session, kdsim::Module& module, ViByte* buf, ViUInt32 cnt, ViUInt32* got) {
  *got = 0;
  // Returns before module or buffer is touched, so buf may be null when cnt is 0.
  if (cnt == 0) return VI_SUCCESS_MAX_CNT;
  if (!module.hasAnswer()) {
    // The simulated modules answer synchronously: with nothing pending now
    // nothing can arrive later, so the time-out is reported at once.
    module.readWithNothingDue();
    return VI_ERROR_TMO;
  }
  bool end = false;
  while (*got < cnt && !end && module.hasAnswer()) {
    // With a termination character the answer is taken a byte at a time so
    // that what follows the character stays for the next read.
    std::size_t chunk = session.termCharEnabled ? 1 : cnt - *got;
    std::string part = module.takeAnswer(chunk, &end);
    // An empty part would leave *got unchanged and the loop running, and back() below needs at
    // least one byte.
    if (part.empty()) break;
    // Stays inside buf because no more than cnt - *got bytes are asked for.
    std::memcpy(buf + *got, part.data(), part.size());
    *got += static_cast<ViUInt32>(part.size());
    // With the termination character enabled the part is a single byte, so back() is the byte just
    // read. If that byte also carries END, the message is complete and END decides the status.
    if (session.termCharEnabled && static_cast<ViUInt8>(part.back()) == session.termChar) {
      return end ? VI_SUCCESS : VI_SUCCESS_TERM_CHAR;
    }
  }
  // Tested before the full buffer: an answer of exactly cnt bytes whose last one carries END is
  // complete, not cut off.
  if (end) return VI_SUCCESS;
  if (*got == cnt) return VI_SUCCESS_MAX_CNT;
  // The answer stopped without END and nothing more will come.
  return VI_ERROR_TMO;
}

namespace {

// The resource manager an object was opened through (0 for none).
ViSession ownerOf(const LiveSystem& system, const VisaObject& object) {
  if (auto* instr = std::get_if<InstrObject>(&object)) return instr->resourceManager;
  if (auto* list = std::get_if<FindListObject>(&object)) return list->resourceManager;
  if (auto* bus = std::get_if<BusObject>(&object)) return bus->resourceManager;
  // An event context stores its session, not a manager, so the owner is found through that
  // session. This lets closeObject pick up the contexts of a manager's sessions in the same pass.
  if (auto* event = std::get_if<EventObject>(&object)) {
    auto session = system.objects.find(event->session);
    return session == system.objects.end() ? 0 : ownerOf(system, session->second);
  }
  return 0;
}

// Gives up the session's locks and events.
void releaseSession(LiveSystem& system, ViSession vi) {
  for (auto& [name, held] : system.locks) {
    // Drops all nested exclusive locks at once, because the closing session will make no matching
    // unlock calls.
    if (held.exclusiveOwner == vi) {
      held.exclusiveOwner = 0;
      held.exclusiveCount = 0;
    }
    held.sharers.erase(vi);
  }
  // Entries nobody holds any more are removed after the loop, as erasing inside it would
  // invalidate its iterator.
  std::erase_if(system.locks, [](const auto& entry) { return entry.second.exclusiveOwner == 0 && entry.second.sharers.empty(); });
  system.sessionStates.erase(vi);
  // A viLock waiting for these locks, or a viWaitOnEvent on this session, wakes.
  systemChanged().notify_all();
}

}  // namespace

// Collects the handles first and erases them afterwards, since erasing from system.objects would
// disturb the loop over it. Closing a manager that has one INSTR session with one event context
// removes all three. An unknown handle is ignored.
void closeObject(LiveSystem& system, ViObject handle) {
  auto found = system.objects.find(handle);
  if (found == system.objects.end()) return;
  // Everything opened through a resource manager ends with it; a session's
  // event contexts end with the session.
  std::vector<ViObject> closing{handle};
  for (const auto& [other, object] : system.objects) {
    if (other == handle) continue;
    // Finds what belongs to a manager. The next test is for closing a session: the owner of its
    // event contexts is the manager, so they would not match here.
    if (ownerOf(system, object) == handle) closing.push_back(other);
    if (auto* event = std::get_if<EventObject>(&object); event != nullptr && event->session == handle) {
      closing.push_back(other);
    }
  }
  for (ViObject object : closing) {
    // Wakes waiters before the object is erased. That is sound because a waiter must get the lock
    // back before it can look, and the caller still holds it.
    releaseSession(system, object);
    system.objects.erase(object);
  }
}

namespace {

// ---- attributes

std::string interfaceName(const kdsim::ModuleConfig& module) {
  bool gpib = module.interfaceKind == kdsim::InterfaceKind::GpibVxi;
  return std::string(gpib ? "GPIB-VXI" : "VXI") + std::to_string(module.interfaceNumber) + (gpib ? " (simulated GPIB-VXI interface)" : " (simulated embedded VXI controller)");
}

// Attributes that every session kind answers alike; nullopt when `attribute`
// is not one of them.
std::optional<ViStatus> commonAttribute(ViSession self, ViSession resourceManager, ViAttr attribute, ViUInt32 timeout, ViUInt64 userData, void* value) {
  // viSetAttribute calls this with a scratch buffer and zeros just to see whether the attribute
  // exists, so it must have no effect beyond value.
  switch (attribute) {
    case VI_ATTR_RSRC_IMPL_VERSION: return put<ViVersion>(value, kImplementationVersion);
    case VI_ATTR_RSRC_SPEC_VERSION: return put<ViVersion>(value, VI_SPEC_VERSION);
    // Seen on resource managers; for INSTR and bus sessions serviceAttribute has already given the
    // real lock state.
    case VI_ATTR_RSRC_LOCK_STATE: return put<ViAccessMode>(value, VI_NO_LOCK);
    case VI_ATTR_RSRC_MANF_NAME: return putString(value, kImplementerName);
    case VI_ATTR_RSRC_MANF_ID: return put<ViUInt16>(value, kImplementerId);
    case VI_ATTR_MAX_QUEUE_LENGTH: return put<ViUInt32>(value, kMaxQueueLength);
    case VI_ATTR_USER_DATA: return put<ViUInt64>(value, userData);
    case VI_ATTR_TMO_VALUE: return put<ViUInt32>(value, timeout);
    // A resource manager passes 0 as its manager and gets its own handle back.
    case VI_ATTR_RM_SESSION: return put<ViSession>(value, resourceManager ? resourceManager : self);
    default: return std::nullopt;
  }
}

// Answers from the module's configuration and the session's settings. The attributes shared by the
// session kinds are not repeated here, so callers must consult commonAttribute as well:
// viGetAttribute asks it first, viSetAttribute combines both answers.
ViStatus instrAttribute(const InstrObject& session, const kdsim::Module& module, ViAttr attribute, void* value) {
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
    case VI_ATTR_VXI_DEV_CLASS: return put<ViUInt16>(value, module.isMessageBased() ? VI_VXI_CLASS_MESSAGE : VI_VXI_CLASS_REGISTER);
    // The slot-0 controller's memory is its shared A24 block; every other
    // module has only its A16 configuration registers.
    case VI_ATTR_MEM_SPACE: return put<ViUInt16>(value, config.logicalAddress == 0 ? VI_A24_SPACE : VI_A16_SPACE);
    case VI_ATTR_MEM_BASE:
      if (config.logicalAddress == 0) return put<ViBusAddress>(value, kSharedMemoryBase);
      // Configuration blocks lie one after another by logical address: address 55 starts 55 block
      // sizes above kA16ConfigBase. The cast widens the address to 64 bits before multiplying.
      return put<ViBusAddress>(value, kA16ConfigBase + kdsim::kRegisterBlockSize * static_cast<std::uint64_t>(config.logicalAddress));
    case VI_ATTR_MEM_SIZE: return put<ViBusSize>(value, config.logicalAddress == 0 ? kSharedMemorySize : kdsim::kRegisterBlockSize);
    case VI_ATTR_SEND_END_EN: return put<ViBoolean>(value, session.sendEnd ? VI_TRUE : VI_FALSE);
    case VI_ATTR_TERMCHAR: return put<ViUInt8>(value, session.termChar);
    case VI_ATTR_TERMCHAR_EN: return put<ViBoolean>(value, session.termCharEnabled ? VI_TRUE : VI_FALSE);
    case VI_ATTR_SUPPRESS_END_EN: return put<ViBoolean>(value, VI_FALSE);
    case VI_ATTR_IO_PROT: return put<ViUInt16>(value, VI_PROT_NORMAL);
    case VI_ATTR_FILE_APPEND_EN: return put<ViBoolean>(value, session.fileAppend ? VI_TRUE : VI_FALSE);
    default:
      // Formatted I/O buffers are asked last; nullopt from them means that nothing here knows the
      // attribute.
      if (auto status = bufferAttribute(session.buffers, attribute, value)) return *status;
      return VI_ERROR_NSUP_ATTR;
  }
}

// Lists the writable attributes and calls the rest read-only, unknown ones included, so
// viSetAttribute establishes first that the attribute exists. An attribute newly handled in
// setInstrAttribute must be added here, or it is refused before getting there.
bool isReadOnlyAttribute(ViAttr attribute) {
  switch (attribute) {
    case VI_ATTR_TMO_VALUE:
    case VI_ATTR_USER_DATA:
    case VI_ATTR_SEND_END_EN:
    case VI_ATTR_TERMCHAR:
    case VI_ATTR_TERMCHAR_EN:
    case VI_ATTR_WR_BUF_OPER_MODE:
    case VI_ATTR_RD_BUF_OPER_MODE:
    case VI_ATTR_FILE_APPEND_EN: return false;
    default: return true;
  }
}

// Takes exactly VI_TRUE and VI_FALSE. Another number, such as 2, gives nullopt and is refused as a
// state instead of counting as true.
std::optional<bool> asBoolean(ViAttrState value) {
  if (value == VI_TRUE) return true;
  if (value == VI_FALSE) return false;
  return std::nullopt;
}

// Expects viSetAttribute to have ruled out unknown and read-only attributes. What is left is
// checking the value, which is done before anything is stored, so a refused value leaves the
// session as it was.
ViStatus setInstrAttribute(InstrObject& session, ViAttr attribute, ViAttrState value) {
  switch (attribute) {
    case VI_ATTR_TMO_VALUE:
      if (value > 0xFFFFFFFFu) return VI_ERROR_NSUP_ATTR_STATE;
      session.timeout = static_cast<ViUInt32>(value);
      return VI_SUCCESS;
    case VI_ATTR_USER_DATA: session.userData = value; return VI_SUCCESS;
    case VI_ATTR_SEND_END_EN:
    case VI_ATTR_TERMCHAR_EN:
    case VI_ATTR_FILE_APPEND_EN: {
      auto flag = asBoolean(value);
      if (!flag) return VI_ERROR_NSUP_ATTR_STATE;
      // Binds to the one field the attribute stands for; with three attributes in this case, the
      // last arm can only be VI_ATTR_FILE_APPEND_EN.
      bool& setting = attribute == VI_ATTR_SEND_END_EN ? session.sendEnd : attribute == VI_ATTR_TERMCHAR_EN ? session.termCharEnabled : session.fileAppend;
      setting = *flag;
      return VI_SUCCESS;
    }
    case VI_ATTR_TERMCHAR:
      // Without this test 0x141 would be cut to 0x41 and set a different character from the one
      // asked for.
      if (value > 0xFF) return VI_ERROR_NSUP_ATTR_STATE;
      session.termChar = static_cast<ViUInt8>(value);
      return VI_SUCCESS;
    default:
      if (auto status = setBufferAttribute(session.buffers, attribute, value)) return *status;
      return VI_ERROR_NSUP_ATTR;
  }
}

}  // namespace

// ---- the live system

// The lock and the system are never destroyed: clients may still close
// sessions from their own static destructors while the process exits.
std::mutex& lock() {
  // Created on the first call, which C++ makes safe between threads, so it can be used whatever
  // order static objects are constructed in.
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Notified when a session is released and when a chassis is installed. A waiter must check its
// condition again after waking, because the signal does not say what changed.
std::condition_variable& systemChanged() {
  static auto* changed = new std::condition_variable;
  return *changed;
}

namespace {

// Gives the system without loading a chassis. installLocked and restoreDefaultLocked must use this
// instead of liveSystem, which would call restoreDefaultLocked again while loaded is still false
// and never come back.
LiveSystem& storage() {
  static auto* system = new LiveSystem;
  return *system;
}

}  // namespace

// Call with lock() held, since the first use installs the chassis. A chassis file that fails to
// load still leaves loaded set, so the file is not tried again on each call.
LiveSystem& liveSystem() {
  LiveSystem& system = storage();
  if (!system.loaded) restoreDefaultLocked();
  return system;
}

// Swaps in a new chassis and ends everything that belonged to the old one; the caller holds
// lock(). Sessions go together with the modules because an InstrObject refers to its module by
// index, which could mean another instrument afterwards.
void installLocked(const kdsim::ChassisConfig& config) {
  LiveSystem& system = storage();
  system.objects.clear();
  system.locks.clear();
  system.sessionStates.clear();
  system.handlerDeliveries.clear();
  system.heldTriggerLines.clear();
  system.sharedMemory.clear();
  system.lastJobId = 0;  // every session, and so every job, ends here
  system.faults = {};
  system.modules.clear();
  system.chassis = config;
  // Reads the stored copy, which outlives the caller's config. The order must be kept: each
  // moduleIndex relies on modules and chassis.modules matching position by position.
  for (const auto& module : system.chassis.modules) system.modules.push_back(kdsim::makeModule(module));
  connectModuleSignals(system);
  system.setupFailed = false;
  system.loaded = true;
  // Whoever waits on a session of the old chassis wakes and finds it gone.
  systemChanged().notify_all();
}

// An unset and an empty variable both select the built-in chassis. The variable is read on each
// call, so a new value counts from the next restore on.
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
    // An empty chassis is installed, rather than nothing, so that sessions of the previous one end
    // and loaded becomes true.
    installLocked({});
    // Has to follow installLocked, which resets the flag.
    storage().setupFailed = true;
  }
}

}  // namespace simvisa

using namespace simvisa;

// ---- VISA operations. Each takes the one lock for its whole duration.

extern "C" {

// A successful installLocked clears setupFailed, after which this call works again. Each call
// gives a new manager; they share the chassis but are closed separately.
ViStatus _VI_FUNC viOpenDefaultRM(ViPSession vi) {
  return withSystem("viOpenDefaultRM", [&](LiveSystem& system) -> ViStatus {
    if (vi == nullptr) return VI_ERROR_USER_BUF;
    if (system.setupFailed) return VI_ERROR_INV_SETUP;
    return addObject(system, ResourceManagerObject{}, vi);
  });
}

// Checks the manager, the pointer and the mode, in that order, before the name is looked at. The
// object is then added, and only after that is a lock tried, because lockAtOpen works on an
// existing handle.
ViStatus _VI_FUNC viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi) {
  return withSystem("viOpen", [&](LiveSystem& system, SystemLock& guard) -> ViStatus {
    if (objectAs<ResourceManagerObject>(system, sesn) == nullptr) return VI_ERROR_INV_SESSION;
    if (vi == nullptr) return VI_ERROR_USER_BUF;
    *vi = VI_NULL;
    // Keeps only the lock bits; none set equals VI_NO_LOCK.
    const ViAccessMode lockMode = mode & (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK);
    // Refuses unknown bits as well as both locks together. VI_LOAD_CONFIG is accepted and has no
    // further effect in this function.
    if ((mode & ~static_cast<ViAccessMode>(VI_LOAD_CONFIG | VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK)) != 0 || lockMode == (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK)) {
      return VI_ERROR_INV_ACC_MODE;
    }
    ViStatus opened = VI_SUCCESS;
    if (auto bus = name != nullptr ? parseBusResourceName(name) : std::nullopt) {
      if (!hasInterface(system, bus->interfaceKind, bus->interfaceNumber)) return VI_ERROR_RSRC_NFOUND;
      BusObject session;
      session.resourceManager = sesn;
      session.resource = *bus;
      opened = addObject(system, session, vi);
      // A backplane session asserts and watches a hardware line: TTL0 to begin with.
      if (opened == VI_SUCCESS && bus->resourceClass == BusResource::Class::Backplane) {
        stateOf(system, *vi).triggerId = VI_TRIG_TTL0;
      }
    } else {
      InstrAddress address;
      std::size_t moduleIndex = 0;
      if (ViStatus status = locate(system, name, address, moduleIndex); status != VI_SUCCESS) {
        return status;
      }
      // Placed after locate, so names that lead nowhere do not use up the count, and neither do
      // bus resources.
      if (ViStatus fault = injectedOpenFault(system)) return fault;
      InstrObject instr;
      instr.resourceManager = sesn;
      instr.moduleIndex = moduleIndex;
      opened = addObject(system, instr, vi);
    }
    // A failed open must return here too: *vi is still VI_NULL and there is nothing to lock.
    if (opened != VI_SUCCESS || lockMode == VI_NO_LOCK) return opened;
    // The open timeout is for the lock only; the session keeps the default
    // VI_ATTR_TMO_VALUE. A lock not had in time closes the session again.
    ViStatus locked = lockAtOpen(system, guard, *vi, lockMode, timeout);
    // Only negative codes are errors, so a completion code above zero keeps the session open.
    if (locked < VI_SUCCESS) {
      // The session is already registered at this point and has to be taken out again, or it would
      // stay open under a handle the caller never receives.
      closeObject(system, *vi);
      *vi = VI_NULL;
      return locked;
    }
    return VI_SUCCESS;
  });
}

// A session that ended with its manager is unknown by now, so closing it afterwards gives
// VI_ERROR_INV_OBJECT.
ViStatus _VI_FUNC viClose(ViObject vi) {
  return withSystem("viClose", [&](LiveSystem& system) -> ViStatus {
    if (system.objects.find(vi) == system.objects.end()) return VI_ERROR_INV_OBJECT;
    closeObject(system, vi);
    return VI_SUCCESS;
  });
}

// setServiceAttribute has the first say, then the kind of object decides. An attribute that exists
// but cannot be set gives VI_ERROR_ATTR_READONLY and one that does not exist VI_ERROR_NSUP_ATTR;
// the two are told apart by running the getters into a scratch buffer whose content is thrown
// away.
ViStatus _VI_FUNC viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
  return withSystem("viSetAttribute", [&](LiveSystem& system) -> ViStatus {
    auto found = system.objects.find(vi);
    if (found == system.objects.end()) return VI_ERROR_INV_OBJECT;
    if (auto status = setServiceAttribute(system, vi, attrName, attrValue)) return *status;
    if (auto* bus = std::get_if<BusObject>(&found->second)) {
      switch (attrName) {
        case VI_ATTR_TMO_VALUE:
          if (attrValue > 0xFFFFFFFFu) return VI_ERROR_NSUP_ATTR_STATE;
          bus->timeout = static_cast<ViUInt32>(attrValue);
          return VI_SUCCESS;
        case VI_ATTR_USER_DATA: bus->userData = attrValue; return VI_SUCCESS;
        default: {
          alignas(8) char scratch[VI_FIND_BUFLEN];
          bool known = commonAttribute(vi, bus->resourceManager, attrName, 0, 0, scratch).has_value() || busAttribute(system, *bus, attrName, scratch) == VI_SUCCESS;
          return known ? VI_ERROR_ATTR_READONLY : VI_ERROR_NSUP_ATTR;
        }
      }
    }
    if (auto* instr = std::get_if<InstrObject>(&found->second)) {
      alignas(8) char scratch[VI_FIND_BUFLEN];
      ViStatus known = instrAttribute(*instr, *system.modules[instr->moduleIndex], attrName, scratch);
      bool common = commonAttribute(vi, instr->resourceManager, attrName, 0, 0, scratch).has_value();
      // Existence is settled before writability, because isReadOnlyAttribute would call an unknown
      // attribute read-only.
      if (known != VI_SUCCESS && !common) return VI_ERROR_NSUP_ATTR;
      if (isReadOnlyAttribute(attrName)) return VI_ERROR_ATTR_READONLY;
      return setInstrAttribute(*instr, attrName, attrValue);
    }
    if (auto* manager = std::get_if<ResourceManagerObject>(&found->second)) {
      alignas(8) char scratch[VI_FIND_BUFLEN];
      // A manager has just the common attributes, and of those only the timeout and the user data
      // can be set.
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

// Sources are asked from the most specific to the general: serviceAttribute, then commonAttribute,
// then the object's own kind. The order matters for the lock state and the queue length, which the
// first two both know; only the first has the live values.
ViStatus _VI_FUNC viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue) {
  return withSystem("viGetAttribute", [&](LiveSystem& system) -> ViStatus {
    auto found = system.objects.find(vi);
    if (found == system.objects.end()) return VI_ERROR_INV_OBJECT;
    if (attrValue == nullptr) return VI_ERROR_USER_BUF;
    // An injected failure applies to this attribute on any object, but a bad handle or a null
    // pointer keeps its own error.
    if (system.faults.failAttribute && system.faults.failAttribute->first == attrName) {
      return system.faults.failAttribute->second;
    }
    if (auto status = serviceAttribute(system, vi, attrName, attrValue)) return *status;
    if (auto* bus = std::get_if<BusObject>(&found->second)) {
      if (auto status = commonAttribute(vi, bus->resourceManager, attrName, bus->timeout, bus->userData, attrValue)) {
        return *status;
      }
      return busAttribute(system, *bus, attrName, attrValue);
    }
    if (auto* instr = std::get_if<InstrObject>(&found->second)) {
      if (auto status = commonAttribute(vi, instr->resourceManager, attrName, instr->timeout, instr->userData, attrValue)) {
        return *status;
      }
      return instrAttribute(*instr, *system.modules[instr->moduleIndex], attrName, attrValue);
    }
    if (auto* manager = std::get_if<ResourceManagerObject>(&found->second)) {
      if (auto status = commonAttribute(vi, 0, attrName, manager->timeout, manager->userData, attrValue)) {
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
  // The cast gives %X the unsigned argument it expects; error codes are negative, and -1 for
  // instance prints as 0xFFFFFFFF.
  std::snprintf(text, sizeof text, "Unknown status code 0x%08X.", static_cast<unsigned>(status));
  copyName(text, desc);
  return VI_WARN_UNKNOWN_STATUS;
}

// Lists modules in chassis order, then the two bus resources of each interface. The caller gets
// the first name at once and the others through viFindNext. Passing null for vi is allowed: the
// first match and the count are still reported, but no list is kept.
ViStatus _VI_FUNC viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt, ViChar desc[]) {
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
    // Then each interface's bus resources.
    for (const auto& interface : system.chassis.interfaces) {
      for (auto resourceClass : {BusResource::Class::Memacc, BusResource::Class::Backplane}) {
        std::string name = canonicalBusResourceName({interface.kind, interface.number, resourceClass});
        if (expression->matches(name)) list.names.push_back(std::move(name));
      }
    }
    if (list.names.empty()) return VI_ERROR_RSRC_NFOUND;
    // Read before std::move hands the names to the stored list.
    ViUInt32 count = static_cast<ViUInt32>(list.names.size());
    if (desc != nullptr) copyName(list.names.front(), desc);
    // The first name has been dealt with through desc, so viFindNext starts at the second.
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

// Reads and advances the position stored in the list object. A null desc is refused before the
// position moves, so no name is lost.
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

// Works for viParseRsrc and viParseRsrcEx, which differ in the operation name and the last three
// pointers. Resources must exist in the chassis to parse: a bus name needs its interface, an INSTR
// name its module. Outputs are written only after that check, each just where the caller gave a
// pointer.
ViStatus parseResource(const char* operation, ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum, ViChar rsrcClass[], ViChar expandedUnaliasedName[],
                       ViChar aliasIfExists[]) {
  return withSystem(operation, [&](LiveSystem& system) -> ViStatus {
    if (objectAs<ResourceManagerObject>(system, rmSesn) == nullptr) return VI_ERROR_INV_SESSION;
    if (auto bus = rsrcName != nullptr ? parseBusResourceName(rsrcName) : std::nullopt) {
      if (!hasInterface(system, bus->interfaceKind, bus->interfaceNumber)) return VI_ERROR_RSRC_NFOUND;
      bool gpib = bus->interfaceKind == kdsim::InterfaceKind::GpibVxi;
      if (intfType != nullptr) *intfType = gpib ? VI_INTF_GPIB_VXI : VI_INTF_VXI;
      if (intfNum != nullptr) *intfNum = bus->interfaceNumber;
      if (rsrcClass != nullptr) {
        copyName(bus->resourceClass == BusResource::Class::Memacc ? "MEMACC" : "BACKPLANE", rsrcClass);
      }
      if (expandedUnaliasedName != nullptr) copyName(canonicalBusResourceName(*bus), expandedUnaliasedName);
      if (aliasIfExists != nullptr) aliasIfExists[0] = '\0';
      return VI_SUCCESS;
    }
    InstrAddress address;
    std::size_t moduleIndex = 0;
    if (ViStatus status = locate(system, rsrcName, address, moduleIndex); status != VI_SUCCESS) {
      return status;
    }
    bool gpib = address.interfaceKind == kdsim::InterfaceKind::GpibVxi;
    if (intfType != nullptr) *intfType = gpib ? VI_INTF_GPIB_VXI : VI_INTF_VXI;
    if (intfNum != nullptr) *intfNum = address.interfaceNumber;
    if (rsrcClass != nullptr) copyName("INSTR", rsrcClass);
    // Spells the name out in full: "vxi::55" comes back as "VXI0::55::INSTR".
    if (expandedUnaliasedName != nullptr) copyName(canonicalInstrName(address), expandedUnaliasedName);
    if (aliasIfExists != nullptr) aliasIfExists[0] = '\0';  // no aliases here
    return VI_SUCCESS;
  });
}

}  // namespace

extern "C" {

ViStatus _VI_FUNC viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum, ViChar rsrcClass[], ViChar expandedUnaliasedName[],
                                ViChar aliasIfExists[]) {
  return parseResource("viParseRsrcEx", rmSesn, rsrcName, intfType, intfNum, rsrcClass, expandedUnaliasedName, aliasIfExists);
}

ViStatus _VI_FUNC viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum) {
  return parseResource("viParseRsrc", rmSesn, rsrcName, intfType, intfNum, nullptr, nullptr, nullptr);
}

ViStatus _VI_FUNC viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  // Done ahead of the session checks, so the count is 0 also when the handle or a lock stops the
  // call.
  if (retCnt != nullptr) *retCnt = 0;
  // A null buffer is an error only when there are bytes to send.
  return withMessageSession("viWrite", vi, buf == nullptr && cnt > 0, [&](LiveSystem& system, Instr& instr) -> ViStatus {
    ViUInt32 count = cnt;
    // Caps the transfer: with a limit of 4 and cnt 10 the module gets 4 bytes without END, and the
    // call returns VI_SUCCESS with a count of 4.
    if (system.faults.shortWriteBytes) count = std::min(count, *system.faults.shortWriteBytes);
    if (count > 0) {
      // A transfer cut short never carries END, so the module does not execute it.
      bool end = instr.session->sendEnd && count == cnt;
      // The length is passed explicitly, so binary data with zero bytes goes through whole.
      std::size_t taken = instr.module->receive(std::string_view(reinterpret_cast<const char*>(buf), count), end);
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
  return withMessageSession("viRead", vi, buf == nullptr && cnt > 0, [&](LiveSystem&, Instr& instr) -> ViStatus {
    ViUInt32 got = 0;
    ViStatus status = readMessage(*instr.session, *instr.module, buf, cnt, &got);
    // Stored whatever the status is: when an answer stops without END, the caller still learns how
    // many bytes are in buf.
    if (retCnt != nullptr) *retCnt = got;
    return status;
  });
}

// Clears both ends, the module and this session's formatted buffers; buffers of other sessions to
// the same module are not touched here.
ViStatus _VI_FUNC viClear(ViSession vi) {
  return withMessageSession("viClear", vi, false, [&](LiveSystem&, Instr& instr) -> ViStatus {
    instr.module->deviceClear();
    // A device clear also throws away what the formatted buffers still hold.
    instr.session->buffers.write.clear();
    instr.session->buffers.discardRead();
    return VI_SUCCESS;
  });
}

ViStatus _VI_FUNC viReadSTB(ViSession vi, ViPUInt16 status) {
  // The null test is handed to withMessageSession, as the body writes through status without
  // looking.
  return withMessageSession("viReadSTB", vi, status == nullptr, [&](LiveSystem&, Instr& instr) -> ViStatus {
    *status = instr.module->statusByte();
    return VI_SUCCESS;
  });
}

}  // extern "C"
