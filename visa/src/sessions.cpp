// The resource manager, sessions, the search for resources and the parsing
// of their names.

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "live_system.h"
#include "operation.h"
#include "resource_expression.h"
#include "resource_name.h"
#include "visa.h"

namespace simvisa {

namespace {

// Makes one chosen open fail, for fault injection. With failNthOpen at {3, status} the first two
// opens pass, the third returns that status and later ones pass again, as the count has moved
// beyond 3. A changed setting starts the count anew.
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

std::optional<std::size_t> findModule(const LiveSystem& system, const InstrAddress& address) {
  for (std::size_t i = 0; i < system.chassis.modules.size(); ++i) {
    if (addressOf(system.chassis.modules[i]) == address) return i;
  }
  return std::nullopt;
}

// A BACKPLANE name of the form "VXI0::5::BACKPLANE", well formed but naming a
// mainframe other than the one (LA 0) each interface has.
bool namesAbsentMainframe(ViConstRsrc name) {
  constexpr std::string_view kSuffix = "::BACKPLANE";
  std::string_view text(name);
  if (text.size() <= kSuffix.size()) return false;
  std::string_view suffix = text.substr(text.size() - kSuffix.size());
  bool backplane = std::equal(suffix.begin(), suffix.end(), kSuffix.begin(), [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
  // What stands before the suffix is read as an INSTR name: "VXI0::5::BACKPLANE" leaves "VXI0::5",
  // which parses. The callers of locate try parseBusResourceName first, so the mainframe at 0 is
  // already dealt with.
  return backplane && parseInstrName(text.substr(0, text.size() - kSuffix.size())).has_value();
}

// The resource manager `sesn` is: VI_ERROR_NSUP_OPER for another kind of
// object (it has no viOpen, viFindRsrc or viParseRsrc).
ViStatus resourceManager(const LiveSystem& system, ViSession sesn) {
  auto found = system.objects.find(sesn);
  if (found == system.objects.end()) return VI_ERROR_INV_SESSION;
  return std::holds_alternative<ResourceManagerObject>(found->second) ? VI_SUCCESS : VI_ERROR_NSUP_OPER;
}

// Parses a name and locates its module: VI_ERROR_INV_RSRC_NAME for a name of
// no form this layer serves, VI_ERROR_RSRC_NFOUND when nothing is there.
ViStatus locate(const LiveSystem& system, ViConstRsrc name, InstrAddress& address, std::size_t& moduleIndex) {
  // Must come before the parsing, since a string_view cannot be made from a null pointer. The two
  // outputs are written on success alone.
  if (name == nullptr) return VI_ERROR_INV_RSRC_NAME;
  auto parsed = parseInstrName(name);
  if (!parsed) return namesAbsentMainframe(name) ? VI_ERROR_RSRC_NFOUND : VI_ERROR_INV_RSRC_NAME;
  auto index = findModule(system, *parsed);
  if (!index) return VI_ERROR_RSRC_NFOUND;
  address = *parsed;
  moduleIndex = *index;
  return VI_SUCCESS;
}

// Bus resources belong to an interface, not to a module, so they exist even where the interface
// has no modules.
bool hasInterface(const LiveSystem& system, kdsim::InterfaceKind kind, std::uint16_t number) {
  return std::any_of(system.chassis.interfaces.begin(), system.chassis.interfaces.end(),
                     [&](const auto& interface) { return interface.kind == kind && interface.number == number; });
}

}  // namespace

namespace {

// Serves both parse calls. The name is tried as a bus resource, a TCPIP instrument, a socket and
// last as a module, and the first form that fits fills in the outputs that are not null. Nothing
// is opened, and on failure no output is written.
ViStatus parseResource(const char* operation, ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum, ViChar rsrcClass[], ViChar expandedUnaliasedName[],
                       ViChar aliasIfExists[]) {
  // What the caller asked for, of a name that parsed; there are no aliases here.
  auto describe = [&](ViUInt16 type, ViUInt16 number, const char* resourceClass, const std::string& canonical) {
    if (intfType != nullptr) *intfType = type;
    if (intfNum != nullptr) *intfNum = number;
    if (rsrcClass != nullptr) copyName(resourceClass, rsrcClass);
    if (expandedUnaliasedName != nullptr) copyName(canonical, expandedUnaliasedName);
    if (aliasIfExists != nullptr) aliasIfExists[0] = '\0';
    return VI_SUCCESS;
  };
  return withSystem(operation, [&](LiveSystem& system) -> ViStatus {
    if (ViStatus status = resourceManager(system, rmSesn); status != VI_SUCCESS) return status;
    // A null name skips this parser and the two network ones, and locate then answers it with
    // VI_ERROR_INV_RSRC_NAME.
    if (auto bus = rsrcName != nullptr ? parseBusResourceName(rsrcName) : std::nullopt) {
      if (!hasInterface(system, bus->interfaceKind, bus->interfaceNumber)) return VI_ERROR_RSRC_NFOUND;
      bool gpib = bus->interfaceKind == kdsim::InterfaceKind::GpibVxi;
      return describe(gpib ? VI_INTF_GPIB_VXI : VI_INTF_VXI, bus->interfaceNumber, bus->resourceClass == BusResource::Class::Memacc ? "MEMACC" : "BACKPLANE",
                      canonicalBusResourceName(*bus));
    }
    // Network names are parsed as written: whether the device is there only viOpen finds out.
    if (auto tcpip = rsrcName != nullptr ? parseTcpipName(rsrcName) : std::nullopt) return describe(VI_INTF_TCPIP, tcpip->board, "INSTR", canonicalTcpipName(*tcpip));
    if (auto socket = rsrcName != nullptr ? parseSocketName(rsrcName) : std::nullopt) return describe(VI_INTF_TCPIP, socket->board, "SOCKET", canonicalSocketName(*socket));
    InstrAddress address;
    std::size_t moduleIndex = 0;
    if (ViStatus status = locate(system, rsrcName, address, moduleIndex); status != VI_SUCCESS) {
      return status;
    }
    bool gpib = address.interfaceKind == kdsim::InterfaceKind::GpibVxi;
    return describe(gpib ? VI_INTF_GPIB_VXI : VI_INTF_VXI, address.interfaceNumber, "INSTR", canonicalInstrName(address));
  });
}

}  // namespace

}  // namespace simvisa

using namespace simvisa;

// ---- VISA operations. Each takes the one lock for its whole duration.

extern "C" {

ViStatus _VI_FUNC viOpenDefaultRM(ViPSession vi) {
  return withSystem("viOpenDefaultRM", [&](LiveSystem& system) -> ViStatus {
    if (vi == nullptr) return VI_ERROR_USER_BUF;
    if (system.setupFailed) return VI_ERROR_INV_SETUP;
    // Each call makes a new resource manager, even when others are open. Sessions opened from it
    // record its handle.
    return addObject(system, ResourceManagerObject{}, vi);
  });
}

// Checks the arguments, adds a session of the kind the name calls for, then takes the lock if the
// mode asks for one. It receives the guard itself because two of the branches must let the system
// lock go while they connect, and lockAtOpen is handed it too.
ViStatus _VI_FUNC viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi) {
  return withSystem("viOpen", [&](LiveSystem& system, SystemLock& guard) -> ViStatus {
    if (ViStatus status = resourceManager(system, sesn); status != VI_SUCCESS) return status;
    if (vi == nullptr) return VI_ERROR_USER_BUF;
    *vi = VI_NULL;
    const ViAccessMode lockMode = mode & (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK);
    // Unknown bits are refused, and so are both lock kinds at once. VI_LOAD_CONFIG is accepted but
    // changes nothing here.
    if ((mode & ~static_cast<ViAccessMode>(VI_LOAD_CONFIG | VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK)) != 0 || lockMode == (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK)) {
      return VI_ERROR_INV_ACC_MODE;
    }
    ViStatus opened = VI_SUCCESS;
    if (auto bus = name != nullptr ? parseBusResourceName(name) : std::nullopt) {
      // This branch does not call injectedOpenFault, so opening a bus resource does not move the
      // fault count.
      if (!hasInterface(system, bus->interfaceKind, bus->interfaceNumber)) return VI_ERROR_RSRC_NFOUND;
      BusObject session;
      session.resourceManager = sesn;
      session.resource = *bus;
      opened = addObject(system, session, vi);
      // A backplane session asserts and watches a hardware line: TTL0 to begin with.
      if (opened == VI_SUCCESS && bus->resourceClass == BusResource::Class::Backplane) {
        // Set after addObject because the state is found by the new session's handle.
        stateOf(system, *vi).triggerId = VI_TRIG_TTL0;
      }
    } else if (auto tcpip = name != nullptr ? parseTcpipName(name) : std::nullopt) {
      // Asked while the lock is held, as it changes counters in the system, and before connecting,
      // so an injected failure costs no wait.
      if (ViStatus fault = injectedOpenFault(system)) return fault;
      // Connecting waits on the network: not under the lock.
      std::shared_ptr<NetworkInstr> network;
      // Other threads may change the system until the lock is back, so anything learned from it
      // before this point has to be looked up again.
      guard.unlock();
      ViStatus connected = NetworkInstr::open(*tcpip, kDefaultTimeoutMs, &network);
      guard.lock();
      if (connected != VI_SUCCESS) return connected;
      if (objectAs<ResourceManagerObject>(system, sesn) == nullptr) {
        // Dropping the last reference here would destroy the connection with the lock held; the
        // list takes it over instead.
        system.retiredNetworks.push_back(std::move(network));
        return VI_ERROR_INV_SESSION;  // closed meanwhile
      }
      TcpipInstrObject session;
      session.instr.resourceManager = sesn;
      session.network = std::move(network);
      opened = addObject(system, std::move(session), vi);
    } else if (auto socketName = name != nullptr ? parseSocketName(name) : std::nullopt) {
      if (ViStatus fault = injectedOpenFault(system)) return fault;
      std::shared_ptr<SocketInstr> socket;
      // The same order as for a TCPIP instrument: unlock, connect, lock, then make sure the
      // resource manager is still there before adding the session.
      guard.unlock();
      ViStatus connected = SocketInstr::open(*socketName, kDefaultTimeoutMs, &socket);
      guard.lock();
      if (connected != VI_SUCCESS) return connected;
      if (objectAs<ResourceManagerObject>(system, sesn) == nullptr) return VI_ERROR_INV_SESSION;  // closed meanwhile
      SocketInstrObject session;
      session.instr.resourceManager = sesn;
      session.socket = std::move(socket);
      opened = addObject(system, std::move(session), vi);
    } else {
      InstrAddress address;
      std::size_t moduleIndex = 0;
      if (ViStatus status = locate(system, name, address, moduleIndex); status != VI_SUCCESS) {
        return status;
      }
      // Asked after locate, so names that are not found do not count. With a fault set for the
      // second open, trying an absent module and then two present ones fails on the last of the
      // three.
      if (ViStatus fault = injectedOpenFault(system)) return fault;
      InstrObject instr;
      instr.resourceManager = sesn;
      instr.moduleIndex = moduleIndex;
      opened = addObject(system, instr, vi);
    }
    if (opened != VI_SUCCESS || lockMode == VI_NO_LOCK) return opened;
    // The open timeout is for the lock only; the session keeps the default
    // VI_ATTR_TMO_VALUE. A lock not had in time closes the session again.
    ViStatus locked = lockAtOpen(system, guard, *vi, lockMode, timeout);
    // VISA errors are negative and completion codes positive, so a lock gained with a completion
    // code is kept, and the open then returns plain VI_SUCCESS.
    if (locked < VI_SUCCESS) {
      closeObject(system, *vi);
      *vi = VI_NULL;
      return locked;
    }
    return VI_SUCCESS;
  });
}

ViStatus _VI_FUNC viClose(ViObject vi) {
  return withSystem("viClose", [&](LiveSystem& system) -> ViStatus {
    if (vi == VI_NULL) return VI_WARN_NULL_OBJECT;  // nothing to close, and no error
    if (system.objects.find(vi) == system.objects.end()) return VI_ERROR_INV_OBJECT;
    closeObject(system, vi);
    return VI_SUCCESS;
  });
}
// Compiles the expression, then collects the fitting names in a fixed order: modules, served
// network devices, bus resources. The first name is returned at once and viFindNext hands out the
// others from the stored list, which later changes do not touch.
ViStatus _VI_FUNC viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt, ViChar desc[]) {
  return withSystem("viFindRsrc", [&](LiveSystem& system) -> ViStatus {
    if (ViStatus status = resourceManager(system, sesn); status != VI_SUCCESS) return status;
    // Cleared before the expression is looked at, so a failed search leaves a null list and a
    // count of 0.
    if (vi != nullptr) *vi = VI_NULL;
    if (retCnt != nullptr) *retCnt = 0;
    if (expr == nullptr) return VI_ERROR_INV_EXPR;
    auto expression = ResourceExpression::compile(expr);
    if (!expression) return VI_ERROR_INV_EXPR;
    const auto& named = expression->attributeNames();
    // Without this check a misspelt attribute would just make its comparison false, and the caller
    // would see an empty search, not a bad expression.
    if (!std::all_of(named.begin(), named.end(), [](const std::string& name) { return isFindableAttribute(name); })) return VI_ERROR_INV_EXPR;
    FindListObject list;
    list.resourceManager = sesn;
    // The pattern is tested first, so attributes are looked up only for names that fit it.
    // `resource` is a temporary object that is never added to the system; it lets
    // findableAttribute answer without an open session.
    auto consider = [&](std::string name, const VisaObject& resource) {
      if (!expression->matches(name)) return;
      if (!expression->accepts([&](std::string_view attribute) { return findableAttribute(system, resource, attribute); })) return;
      list.names.push_back(std::move(name));
    };
    for (std::size_t i = 0; i < system.chassis.modules.size(); ++i) {
      InstrObject instr;
      instr.moduleIndex = i;
      consider(kdsim::resourceName(system.chassis.modules[i]), instr);
    }
    // Then the servers' devices by their TCPIP names. Their attributes are
    // the link's, known once one is open: an attribute filter leaves them out.
    for (const std::string& name : system.servedNetworkNames) {
      // The lookup knows no attribute, so each comparison is false; without an attribute
      // expression the pattern alone decides.
      if (expression->matches(name) && expression->accepts([](std::string_view) { return std::optional<ResourceExpression::Value>{}; })) list.names.push_back(name);
    }
    // Then each interface's bus resources.
    for (const auto& interface : system.chassis.interfaces) {
      for (auto resourceClass : {BusResource::Class::Memacc, BusResource::Class::Backplane}) {
        BusObject bus;
        bus.resource = {interface.kind, interface.number, resourceClass};
        consider(canonicalBusResourceName(bus.resource), bus);
      }
    }
    if (list.names.empty()) return VI_ERROR_RSRC_NFOUND;
    // Taken now because the list may be moved into the system below.
    ViUInt32 count = static_cast<ViUInt32>(list.names.size());
    if (desc != nullptr) copyName(list.names.front(), desc);
    // The first name is used up by this call even when desc is null. Of three names, viFindNext
    // gives the second and third, then VI_ERROR_RSRC_NFOUND.
    list.next = 1;
    // A caller that passes no place for a list still gets the count and the first name, and has
    // nothing to close.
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
    if (list == nullptr) return classLacksOperation(system, vi);
    // Returns before `next` moves, so a call without a buffer does not skip a name.
    if (desc == nullptr) return VI_ERROR_USER_BUF;
    if (list->next >= list->names.size()) return VI_ERROR_RSRC_NFOUND;
    copyName(list->names[list->next++], desc);
    return VI_SUCCESS;
  });
}
ViStatus _VI_FUNC viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum, ViChar rsrcClass[], ViChar expandedUnaliasedName[],
                                ViChar aliasIfExists[]) {
  return parseResource("viParseRsrcEx", rmSesn, rsrcName, intfType, intfNum, rsrcClass, expandedUnaliasedName, aliasIfExists);
}

ViStatus _VI_FUNC viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum) {
  // The null outputs are those this shorter call does not offer; parseResource leaves them out.
  return parseResource("viParseRsrc", rmSesn, rsrcName, intfType, intfNum, nullptr, nullptr, nullptr);
}
}  // extern "C"
