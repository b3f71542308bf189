// Resource locks: viLock / viUnlock, the lock taken by viOpen, and the check
// the operations that touch a resource make against other sessions' locks.

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "operation.h"
#include "visa.h"

namespace simvisa {

namespace {

bool isSession(const VisaObject& object) {
  return std::holds_alternative<InstrObject>(object) || std::holds_alternative<TcpipInstrObject>(object) || std::holds_alternative<SocketInstrObject>(object) ||
         std::holds_alternative<BusObject>(object);
}

// The network link of a TCPIP session (nullptr for any other object), kept
// alive while the lock is let go.
std::shared_ptr<NetworkInstr> networkOf(LiveSystem& system, ViSession vi) {
  auto* tcpip = objectAs<TcpipInstrObject>(system, vi);
  return tcpip != nullptr ? tcpip->network : nullptr;
}

// Gives up one exclusive hold of the session's own lock entry.
void dropExclusive(LiveSystem& system, ViSession vi) {
  auto held = system.locks.find(resourceOf(system, vi));
  if (held == system.locks.end() || held->second.exclusiveOwner != vi) return;
  if (--held->second.exclusiveCount == 0) held->second.exclusiveOwner = 0;
  if (held->second.exclusiveOwner == 0 && held->second.sharers.empty()) system.locks.erase(held);
  systemChanged().notify_all();
}

// Whether `vi` may take a lock of `type` on `held` now, with `key` for a
// shared lock ("" for a key of its own making).
bool grantable(const ResourceLock& held, ViSession vi, ViAccessMode type, const std::string& key) {
  if (held.exclusiveOwner != 0 && held.exclusiveOwner != vi) return false;
  if (type == VI_EXCLUSIVE_LOCK) {
    // A sharer may take the exclusive lock as well; anyone else waits for the sharers.
    return held.sharers.empty() || held.sharers.count(vi) != 0;
  }
  if (held.sharers.empty() || held.sharers.count(vi) != 0) return true;
  return !key.empty() && key == held.sharedKey;
}

std::string newSharedKey(LiveSystem& system, ViSession vi) { return "simvisa-key-" + std::to_string(vi) + "-" + std::to_string(++system.lastSharedKey); }

// Takes the lock, waiting up to `timeoutMs` for other sessions to let it
// go. `key` is the shared key asked for ("" for none). On success the key
// of a shared lock is copied to `accessKey` when given.
ViStatus takeLock(LiveSystem& system, SystemLock& guard, ViSession vi, ViAccessMode type, ViUInt32 timeoutMs, const std::string& key, ViChar* accessKey) {
  const std::string resource = resourceOf(system, vi);
  auto ready = [&] {
    auto found = system.objects.find(vi);
    if (found == system.objects.end()) return true;  // closed meanwhile
    auto held = system.locks.find(resource);
    return held == system.locks.end() || grantable(held->second, vi, type, key);
  };
  if (!ready()) {
    if (timeoutMs == VI_TMO_IMMEDIATE) return VI_ERROR_RSRC_LOCKED;
    if (!waitFor(guard, timeoutMs, ready)) return VI_ERROR_TMO;
  }
  if (system.objects.find(vi) == system.objects.end()) return VI_ERROR_INV_OBJECT;
  ResourceLock& held = system.locks[resource];
  ViStatus status = VI_SUCCESS;
  if (type == VI_EXCLUSIVE_LOCK) {
    if (held.exclusiveOwner == vi) status = VI_SUCCESS_NESTED_EXCLUSIVE;
    held.exclusiveOwner = vi;
    ++held.exclusiveCount;
    return status;
  }
  unsigned& count = held.sharers[vi];
  if (count > 0) status = VI_SUCCESS_NESTED_SHARED;
  if (held.sharers.size() == 1 && count == 0) {
    held.sharedKey = key.empty() ? newSharedKey(system, vi) : key;
  }
  ++count;
  if (accessKey != nullptr) {
    std::memcpy(accessKey, held.sharedKey.c_str(), held.sharedKey.size() + 1);
  }
  return status;
}

}  // namespace

std::string resourceOf(LiveSystem& system, ViObject handle) {
  auto found = system.objects.find(handle);
  if (found == system.objects.end()) return {};
  if (auto* instr = std::get_if<InstrObject>(&found->second)) {
    return system.moduleResources[instr->moduleIndex];
  }
  if (auto* bus = std::get_if<BusObject>(&found->second)) return canonicalBusResourceName(bus->resource);
  if (auto* tcpip = std::get_if<TcpipInstrObject>(&found->second)) return canonicalTcpipName(tcpip->network->resource());
  // A socket's lock is this process's only: the instrument has none to take.
  if (auto* socket = std::get_if<SocketInstrObject>(&found->second)) return canonicalSocketName(socket->socket->resource());
  return {};
}

namespace {

ViStatus takeLockAndDevice(LiveSystem& system, SystemLock& guard, ViSession vi, ViAccessMode type, ViUInt32 timeoutMs, const std::string& key, ViChar* accessKey) {
  const auto started = std::chrono::steady_clock::now();
  ViStatus status = takeLock(system, guard, vi, type, timeoutMs, key, accessKey);
  std::shared_ptr<NetworkInstr> network = networkOf(system, vi);
  auto* instr = objectAs<InstrObject>(system, vi);
  std::shared_ptr<Device> device = instr != nullptr ? system.modules[instr->moduleIndex] : nullptr;
  // The sessions of this process share a lock entry; an exclusive lock is
  // also the device's, against every other client: a TCPIP session's, or a
  // served module's. A shared lock has no VXI-11 form and stays within this
  // process.
  if (status != VI_SUCCESS || type != VI_EXCLUSIVE_LOCK || (!network && (!device || !device->remote()))) return status;
  ViUInt32 left = timeoutMs;
  if (timeoutMs != VI_TMO_INFINITE) {
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    left = spent >= timeoutMs ? 0 : timeoutMs - static_cast<ViUInt32>(spent);
  }
  // Another client's lock may be held for long: the wait is not under the
  // lock, and only this session's other operations wait for it.
  HeldTurn turn;
  ViStatus locked = turn.take(system, guard, vi);
  if (locked == VI_SUCCESS) {
    locked = unlocked(guard, *turn.turn(), network ? nullptr : device.get(), [&] { return network ? network->lock(left) : device->lock(left); });
  }
  retire(system, network);
  retire(system, device);
  turn.release(system);
  if (locked != VI_SUCCESS) dropExclusive(system, vi);
  return locked;
}

}  // namespace

void forgetLostDeviceLocks(LiveSystem& system) {
  for (std::size_t i = 0; i < system.modules.size() && i < system.moduleResources.size(); ++i) {
    if (!system.modules[i] || !system.modules[i]->takeLostLock()) continue;
    auto held = system.locks.find(system.moduleResources[i]);
    if (held == system.locks.end() || held->second.exclusiveOwner == 0) continue;
    // Shared locks stay: they never were the device's.
    held->second.exclusiveOwner = 0;
    held->second.exclusiveCount = 0;
    if (held->second.sharers.empty()) system.locks.erase(held);
    systemChanged().notify_all();
  }
}

ViStatus lockBars(LiveSystem& system, ViSession vi) {
  auto held = system.locks.find(resourceOf(system, vi));
  if (held == system.locks.end()) return VI_SUCCESS;
  const ResourceLock& lock = held->second;
  if (lock.exclusiveOwner != 0) return lock.exclusiveOwner == vi ? VI_SUCCESS : VI_ERROR_RSRC_LOCKED;
  if (!lock.sharers.empty() && lock.sharers.count(vi) == 0) return VI_ERROR_RSRC_LOCKED;
  return VI_SUCCESS;
}

ViAccessMode lockStateOf(LiveSystem& system, ViSession vi) {
  auto held = system.locks.find(resourceOf(system, vi));
  if (held == system.locks.end()) return VI_NO_LOCK;
  if (held->second.exclusiveOwner != 0) return VI_EXCLUSIVE_LOCK;
  return held->second.sharers.empty() ? VI_NO_LOCK : VI_SHARED_LOCK;
}

ViStatus lockAtOpen(LiveSystem& system, SystemLock& guard, ViSession vi, ViAccessMode mode, ViUInt32 timeoutMs) {
  // A shared lock taken at open gets a key of its own making; the session
  // can hand it on only through a later viLock, which returns it.
  return takeLockAndDevice(system, guard, vi, mode, timeoutMs, {}, nullptr);
}

}  // namespace simvisa

using namespace simvisa;

extern "C" {

ViStatus _VI_FUNC viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey, ViChar accessKey[]) {
  return withSystem("viLock", [&](LiveSystem& system, SystemLock& guard) -> ViStatus {
    auto found = system.objects.find(vi);
    if (found == system.objects.end() || !isSession(found->second)) return classLacksOperation(system, vi);
    if (lockType != VI_EXCLUSIVE_LOCK && lockType != VI_SHARED_LOCK) return VI_ERROR_INV_LOCK_TYPE;
    std::string key;
    if (lockType == VI_SHARED_LOCK) {
      if (accessKey == nullptr) return VI_ERROR_USER_BUF;
      if (requestedKey != nullptr) {
        // The key comes back in a VI_FIND_BUFLEN buffer, terminator included.
        std::size_t length = strnlen(requestedKey, VI_FIND_BUFLEN);
        if (length >= VI_FIND_BUFLEN) return VI_ERROR_INV_ACCESS_KEY;
        key.assign(requestedKey, length);
      }
      // A session already sharing the lock may only name its key.
      auto held = system.locks.find(resourceOf(system, vi));
      if (held != system.locks.end() && held->second.sharers.count(vi) != 0 && !key.empty() && key != held->second.sharedKey) {
        return VI_ERROR_INV_ACCESS_KEY;
      }
    }
    return takeLockAndDevice(system, guard, vi, lockType, timeout, key, accessKey);
  });
}

ViStatus _VI_FUNC viUnlock(ViSession vi) {
  return withSessionTurn("viUnlock", vi, [&](LiveSystem& system, SystemLock& guard, SessionTurn* turn) -> ViStatus {
    auto found = system.objects.find(vi);
    if (found == system.objects.end() || !isSession(found->second)) return classLacksOperation(system, vi);
    auto held = system.locks.find(resourceOf(system, vi));
    if (held == system.locks.end()) return VI_ERROR_SESN_NLOCKED;
    ViStatus status = VI_ERROR_SESN_NLOCKED;
    // The exclusive lock, taken over a shared one, goes first.
    if (held->second.exclusiveOwner == vi) {
      if (held->second.exclusiveCount > 1) {
        --held->second.exclusiveCount;
        return VI_SUCCESS_NESTED_EXCLUSIVE;
      }
      // The device's lock goes first, on the network with the lock let go;
      // the session keeps its own meanwhile, so no other takes it in between.
      std::shared_ptr<NetworkInstr> network = networkOf(system, vi);
      auto* instr = objectAs<InstrObject>(system, vi);
      std::shared_ptr<Device> device = instr != nullptr ? system.modules[instr->moduleIndex] : nullptr;
      if (network || (device && device->remote())) {
        ViStatus released = unlocked(guard, *turn, network ? nullptr : device.get(), [&] { return network ? network->unlock() : device->unlock(); });
        retire(system, network);
        retire(system, device);
        if (released == VI_ERROR_INV_OBJECT) return released;
        held = system.locks.find(resourceOf(system, vi));
        if (held == system.locks.end()) return VI_ERROR_SESN_NLOCKED;
      }
      held->second.exclusiveCount = 0;
      held->second.exclusiveOwner = 0;
      status = VI_SUCCESS;
    }
    ResourceLock& lock = held->second;
    if (status == VI_SUCCESS) {
      // The shared lock under it, if any, stays.
    } else if (auto sharer = lock.sharers.find(vi); sharer != lock.sharers.end()) {
      if (--sharer->second > 0) return VI_SUCCESS_NESTED_SHARED;
      lock.sharers.erase(sharer);
      status = VI_SUCCESS;
    }
    if (lock.exclusiveOwner == 0 && lock.sharers.empty()) system.locks.erase(held);
    if (status == VI_SUCCESS) systemChanged().notify_all();
    return status;
  });
}

}  // extern "C"
