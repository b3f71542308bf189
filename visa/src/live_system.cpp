// The live system: the chassis loaded on first use, the table of open
// objects, injected faults, and what ends when an object is closed.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <chrono>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "remote_module.h"

#include "live_system.h"
#include "operation.h"
#include "visa.h"

namespace simvisa {

namespace {

bool sameFault(const simvisa::control::VisaFaults::OperationFault& a, const simvisa::control::VisaFaults::OperationFault& b) {
  return a.operation == b.operation && a.status == b.status && a.nthCall == b.nthCall;
}

}  // namespace

namespace {

// The object an object closes with (0 for none).
ViObject ownerOf(const VisaObject& object) {
  if (auto* instr = std::get_if<InstrObject>(&object)) return instr->resourceManager;
  if (auto* tcpip = std::get_if<TcpipInstrObject>(&object)) return tcpip->instr.resourceManager;
  if (auto* socket = std::get_if<SocketInstrObject>(&object)) return socket->instr.resourceManager;
  if (auto* list = std::get_if<FindListObject>(&object)) return list->resourceManager;
  if (auto* bus = std::get_if<BusObject>(&object)) return bus->resourceManager;
  if (auto* event = std::get_if<EventObject>(&object)) return event->session;
  return 0;
}

// The interface a session reaches, for INSTR and bus sessions.
std::optional<std::pair<kdsim::InterfaceKind, std::uint16_t>> interfaceOf(const LiveSystem& system, const VisaObject& object) {
  if (auto* instr = std::get_if<InstrObject>(&object)) {
    const kdsim::ModuleConfig& config = system.chassis.modules[instr->moduleIndex];
    return std::pair{config.interfaceKind, config.interfaceNumber};
  }
  if (auto* bus = std::get_if<BusObject>(&object)) return std::pair{bus->resource.interfaceKind, bus->resource.interfaceNumber};
  return std::nullopt;
}

// Adds an object to, or takes it out of, the indexes that find it by owner,
// module and interface.
template <typename Map, typename Key>
void updateIndex(Map& map, const Key& key, ViObject handle, bool add) {
  if (add) {
    map[key].insert(handle);
    return;
  }
  auto found = map.find(key);
  if (found == map.end()) return;
  found->second.erase(handle);
  if (found->second.empty()) map.erase(found);
}

void index(LiveSystem& system, ViObject handle, const VisaObject& object, bool add) {
  if (ViObject owner = ownerOf(object)) updateIndex(system.dependents, owner, handle, add);
  if (auto* instr = std::get_if<InstrObject>(&object)) {
    if (system.sessionsOfModule.size() <= instr->moduleIndex) system.sessionsOfModule.resize(instr->moduleIndex + 1);
    auto& sessions = system.sessionsOfModule[instr->moduleIndex];
    add ? (void)sessions.insert(handle) : (void)sessions.erase(handle);
  }
  if (auto interface = interfaceOf(system, object)) updateIndex(system.sessionsOfInterface, *interface, handle, add);
}

ViObject takeFreedHandle(LiveSystem& system) {
  ViObject handle = system.freedHandles.front();
  system.freedHandles.pop_front();
  return handle;
}

}  // namespace

ViStatus addObject(LiveSystem& system, VisaObject object, ViObject* handle) {
  if (system.freedHandles.size() > kHandleReuseDelay) {
    *handle = takeFreedHandle(system);
  } else if (system.lastHandle < std::numeric_limits<ViObject>::max()) {
    *handle = ++system.lastHandle;
  } else {
    return VI_ERROR_ALLOC;
  }
  auto [entry, added] = system.objects.emplace(*handle, std::move(object));
  index(system, *handle, entry->second, true);
  return VI_SUCCESS;
}

ViStatus classLacksOperation(const LiveSystem& system, ViObject handle) { return system.objects.count(handle) != 0 ? VI_ERROR_NSUP_OPER : VI_ERROR_INV_OBJECT; }

ViStatus injectedFault(LiveSystem& system, const char* operation) {
  const auto& wanted = system.faults.failOperations;
  // No faults, none before: nothing to count (the counts start afresh with
  // the next list), and no name to look up on every call.
  if (wanted.empty() && system.countedOperationFaults.empty()) return VI_SUCCESS;
  bool changed = wanted.size() != system.countedOperationFaults.size() || !std::equal(wanted.begin(), wanted.end(), system.countedOperationFaults.begin(), sameFault);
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

ViStatus instrFor(LiveSystem& system, ViSession vi, Instr& instr) {
  instr.vi = vi;
  if (auto* tcpip = objectAs<TcpipInstrObject>(system, vi)) {
    instr.session = &tcpip->instr;
    instr.network = tcpip->network;
    return VI_SUCCESS;
  }
  if (auto* socket = objectAs<SocketInstrObject>(system, vi)) {
    instr.session = &socket->instr;
    instr.socket = socket->socket;
    return VI_SUCCESS;
  }
  instr.session = objectAs<InstrObject>(system, vi);
  // Any other object (a resource manager, a MEMACC or BACKPLANE session, a
  // find list, an event context) has no message or INSTR operations.
  if (instr.session == nullptr) return classLacksOperation(system, vi);
  const std::shared_ptr<Device>& device = system.modules[instr.session->moduleIndex];
  instr.device = device.get();
  if (device->remote()) instr.heldDevice = device;
  return VI_SUCCESS;
}

ViStatus messageInstrFor(LiveSystem& system, ViSession vi, Instr& instr) {
  if (ViStatus status = instrFor(system, vi, instr); status != VI_SUCCESS) return status;
  if (instr.device != nullptr && !instr.device->isMessageBased()) return VI_ERROR_NSUP_OPER;
  return lockBars(system, vi);
}

namespace {

// Gives up the session's locks and events.
void releaseSession(LiveSystem& system, ViSession vi) {
  auto held = system.locks.find(resourceOf(system, vi));
  if (held != system.locks.end()) {
    ResourceLock& lock = held->second;
    if (lock.exclusiveOwner == vi) {
      lock.exclusiveOwner = 0;
      lock.exclusiveCount = 0;
    }
    lock.sharers.erase(vi);
    if (lock.exclusiveOwner == 0 && lock.sharers.empty()) system.locks.erase(held);
  }
  auto state = system.sessionStates.find(vi);
  if (state == system.sessionStates.end()) return;
  // What the session took of its controller's shared memory goes back.
  auto* instr = objectAs<InstrObject>(system, vi);
  if (instr != nullptr && !state->second.memoryAllocations.empty()) {
    const kdsim::ModuleConfig& config = system.chassis.modules[instr->moduleIndex];
    auto memory = system.sharedMemory.find({config.interfaceKind, config.interfaceNumber});
    for (ViBusAddress64 offset : state->second.memoryAllocations) {
      if (memory == system.sharedMemory.end()) break;
      auto piece = memory->second.allocations.find(offset);
      if (piece != memory->second.allocations.end() && piece->second.owner == vi) memory->second.allocations.erase(piece);
    }
  }
  system.sessionStates.erase(state);
}

}  // namespace

void closeObject(LiveSystem& system, ViObject handle) {
  if (system.objects.find(handle) == system.objects.end()) return;
  // Everything opened through a resource manager ends with it; a session's
  // event contexts end with the session. Only the objects closing are visited.
  std::vector<ViObject> closing{handle};
  for (std::size_t next = 0; next < closing.size(); ++next) {
    auto dependents = system.dependents.find(closing[next]);
    if (dependents == system.dependents.end()) continue;
    closing.insert(closing.end(), dependents->second.begin(), dependents->second.end());
    system.dependents.erase(dependents);
  }
  // Contexts first, then sessions, then the resource manager: each leaves
  // its owner's set while the owner is still there.
  for (auto object = closing.rbegin(); object != closing.rend(); ++object) {
    auto found = system.objects.find(*object);
    if (found == system.objects.end()) continue;
    releaseSession(system, *object);
    index(system, *object, found->second, false);
    if (auto* tcpip = std::get_if<TcpipInstrObject>(&found->second)) system.retiredNetworks.push_back(std::move(tcpip->network));
    // A read waiting on the socket without the lock returns at once.
    if (auto* socket = std::get_if<SocketInstrObject>(&found->second)) socket->socket->shutdown();
    dropObject(system, found);
    system.freedHandles.push_back(*object);
  }
  // A viLock waiting for these locks, or a viWaitOnEvent on these sessions, wakes.
  notifySystemChanged();
}

std::shared_ptr<SessionTurn> turnOf(const VisaObject& object) {
  if (auto* instr = std::get_if<InstrObject>(&object)) return instr->turn;
  if (auto* tcpip = std::get_if<TcpipInstrObject>(&object)) return tcpip->instr.turn;
  if (auto* socket = std::get_if<SocketInstrObject>(&object)) return socket->instr.turn;
  if (auto* bus = std::get_if<BusObject>(&object)) return bus->turn;
  return nullptr;
}

bool reachesNetwork(const LiveSystem& system, const VisaObject& object) {
  if (std::holds_alternative<TcpipInstrObject>(object) || std::holds_alternative<SocketInstrObject>(object)) return true;
  auto* instr = std::get_if<InstrObject>(&object);
  return instr != nullptr && system.modules[instr->moduleIndex]->remote();
}

void dropObject(LiveSystem& system, std::map<ViObject, VisaObject>::iterator object) {
  std::shared_ptr<SessionTurn> turn = turnOf(object->second);
  if (turn) turn->closed = true;
  // An operation in flight still holds the turn: it finds the session
  // closed once it has the lock again, and the object stays until it ends.
  if (turn && turn.use_count() > 2) {
    system.lingering.push_back(system.objects.extract(object));
  } else {
    system.objects.erase(object);
  }
}

void endLingering(LiveSystem& system) {
  std::erase_if(system.lingering, [](auto& node) { return turnOf(node.mapped()).use_count() <= 2; });
}

namespace {

// Ends what `ending` holds on a thread of its own where the calling thread
// is one it would wait for: a service-request handler that closed its own
// session runs on the interrupt thread, which cannot wait for itself to end.
template <typename T>
void endOffThread(std::shared_ptr<T>& ending, bool onItsThread) {
  if (!ending || !onItsThread) {
    ending.reset();
    return;
  }
  // The new thread must hold the last reference, so it gets the only one.
  auto* handed = new (std::nothrow) std::shared_ptr<T>(std::move(ending));
  if (handed == nullptr) return;
  try {
    std::thread([handed] { delete handed; }).detach();
  } catch (...) {
    // No thread to end it on: it stays, rather than wait for itself.
  }
}

}  // namespace

void endRetired(std::vector<std::shared_ptr<NetworkInstr>>& networks, std::vector<std::shared_ptr<Device>>& devices) {
  for (auto& network : networks) endOffThread(network, network && network->onInterruptThread());
  for (auto& device : devices) endOffThread(device, device && device->onRequestThread());
  networks.clear();
  devices.clear();
}

// The lock and the system are never destroyed: clients may still close
// sessions from their own static destructors while the process exits.
std::mutex& lock() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

LockTurns& lockTurns() {
  static auto* turns = new LockTurns;
  return *turns;
}

std::condition_variable& systemChanged() {
  static auto* changed = new std::condition_variable;
  return *changed;
}

namespace {

LiveSystem& storage() {
  static auto* system = new LiveSystem;
  return *system;
}

}  // namespace

void notifySystemChanged() {
  systemChanged().notify_all();
  // The thread raising the change may be the one serving a channel: it is
  // not waiting.
  for (const auto& [channel, thread] : storage().servedChannels) {
    if (thread != std::this_thread::get_id()) wakeServing(*channel);
  }
}

LiveSystem& liveSystem() {
  LiveSystem& system = storage();
  if (!system.loaded) restoreDefaultLocked();
  return system;
}

void installLocked(const kdsim::ChassisConfig& config, std::vector<std::shared_ptr<Device>> modules) {
  LiveSystem& system = storage();
  for (auto& [handle, object] : system.objects) {
    if (auto* tcpip = std::get_if<TcpipInstrObject>(&object)) system.retiredNetworks.push_back(std::move(tcpip->network));
    if (auto* socket = std::get_if<SocketInstrObject>(&object)) socket->socket->shutdown();
    system.freedHandles.push_back(handle);
  }
  while (!system.objects.empty()) dropObject(system, system.objects.begin());
  system.dependents.clear();
  system.sessionsOfModule.clear();
  system.sessionsOfInterface.clear();
  system.runningHandlers.clear();
  system.locks.clear();
  system.sessionStates.clear();
  system.handlerDeliveries.clear();
  system.heldTriggerLines.clear();
  system.controllerLines.clear();
  system.sharedMemory.clear();
  system.lastJobId = 0;  // every session, and so every job, ends here
  system.faults = {};
  for (auto& module : system.modules) {
    // A served module's request that comes while it ends reaches no session
    // of the new chassis.
    module->setSignalListener(nullptr);
    // Nor does it reach the recording, which ends with the chassis.
    if (kdsim::Module* simulated = module->simulated()) simulated->setSignalObserver(nullptr, *system.clock);
    system.retiredDevices.push_back(std::move(module));
  }
  system.modules.clear();
  system.chassis = config;
  system.moduleResources.clear();
  for (const auto& module : system.chassis.modules) system.moduleResources.push_back(kdsim::resourceName(module));
  system.wiring = kdsim::Wiring(system.chassis);
  system.chassisSource = "in-process";
  system.servedNetworkNames.clear();
  if (modules.empty()) {
    for (const auto& module : system.chassis.modules) modules.push_back(simulatedDevice(kdsim::makeModule(module)));
  }
  system.modules = std::move(modules);
  connectModuleSignals(system);
  system.setupFailed = false;
  system.loaded = true;
  startWires(system);
  // Whoever waits on a session of the old chassis wakes and finds it gone.
  notifySystemChanged();
}

namespace {

// A served module's service request, from its interrupt channel's thread or
// from a viWaitOnEvent's that takes the channel's requests itself: raised
// under the lock as an in-process module's is. On the channel's thread the
// lock is only tried, so that a module being closed (under the lock) never
// waits on it; a viWaitOnEvent holds the module, which cannot end meanwhile.
void onServedRequest(RemoteModule& module) {
  // The interrupt channel's thread ends with anything thrown out of it.
  try {
    std::vector<HandlerDelivery> deliveries;
    {
      std::unique_lock<std::mutex> guard(lock(), std::defer_lock);
      if (module.onRequestThread()) {
        // Short pauses first: the lock is mostly held only for a moment.
        auto pause = std::chrono::microseconds(20);
        while (!guard.try_lock()) {
          if (module.stopping()) return;
          std::this_thread::sleep_for(pause);
          pause = std::min(pause * 2, std::chrono::microseconds(1000));
        }
      } else {
        guard.lock();
      }
      module.raiseServiceRequest();
      deliveries.swap(storage().handlerDeliveries);
    }
    if (auto calls = handlerCallsOf(deliveries)) module.runOnRequestThread(std::move(calls));
  } catch (...) {
  }
}

// Installs the chassis of the servers named in `list`. On failure says why
// once on stderr, and viOpenDefaultRM then fails with VI_ERROR_INV_SETUP.
void installServedLocked(const std::string& list) {
  std::string error;
  kdsim::ChassisConfig config;
  std::vector<std::shared_ptr<Device>> modules;
  std::vector<std::string> networkNames;
  auto servers = parseServerList(list, &error);
  for (const ServerAddress& server : servers ? *servers : std::vector<ServerAddress>{}) {
    auto served = listServedModules(server, &error);
    if (!served) {
      servers.reset();
      break;
    }
    if (server.port == 0) {
      networkNames.push_back(canonicalTcpipName({0, server.host, "inst0"}));
      for (const ServedModule& module : *served) networkNames.push_back(canonicalTcpipName({0, server.host, module.deviceName}));
    }
    for (const ServedModule& module : *served) {
      // A second server's module at a name already served is left out.
      const std::string name = kdsim::resourceName(module.config);
      if (std::any_of(config.modules.begin(), config.modules.end(), [&](const kdsim::ModuleConfig& m) { return kdsim::resourceName(m) == name; })) continue;
      auto remote = RemoteModule::connect(server, module, &error);
      if (!remote) break;
      remote->setRequestHandler(onServedRequest);
      config.modules.push_back(module.config);
      modules.push_back(std::move(remote));
    }
    if (!error.empty()) {
      servers.reset();
      break;
    }
  }
  if (!servers) {
    std::cerr << kServerEnvVar << "=" << list << ": " << error << '\n';
    installLocked({});
    storage().setupFailed = true;
    storage().chassisSource = "kdsim-server " + list + " (not reachable: " + error + ")";
    return;
  }
  if (modules.empty()) {
    // An empty chassis would make in-process modules of nothing: no module is no module.
    installLocked(config, {});
  } else {
    installLocked(config, std::move(modules));
  }
  storage().chassisSource = "kdsim-server " + list;
  storage().servedNetworkNames = std::move(networkNames);
}

}  // namespace

void restoreDefaultLocked() {
  if (const char* servers = std::getenv(kServerEnvVar); servers != nullptr && *servers != '\0') {
    installServedLocked(servers);
    return;
  }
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
