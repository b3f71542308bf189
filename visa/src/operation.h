// How a VISA operation runs: under the one lock, on the loaded system, after
// any fault injected for it, with nothing thrown across the C interface, and
// with the event handlers it made due called once the lock is let go.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "live_system.h"
#include "resource_expression.h"

namespace simvisa {

using SystemLock = std::unique_lock<std::mutex>;

template <typename T>
T* objectAs(LiveSystem& system, ViObject handle) {
  auto found = system.objects.find(handle);
  if (found == system.objects.end()) return nullptr;
  return std::get_if<T>(&found->second);
}

// Registers a new object under the next handle. VI_ERROR_ALLOC once every
// 32-bit handle has been handed out: wrapping around would reuse them.
ViStatus addObject(LiveSystem& system, VisaObject object, ViObject* handle);

// Closes an object and everything that ends with it (a resource manager's
// sessions and find lists, a session's event contexts, locks and events).
void closeObject(LiveSystem& system, ViObject handle);

// The status an injected fault imposes on this call of `operation`, or
// VI_SUCCESS when the call proceeds. Counts the call.
ViStatus injectedFault(LiveSystem& system, const char* operation);

// The turn of a session object (nullptr for objects that are no session).
std::shared_ptr<SessionTurn> turnOf(const VisaObject& object);
// Whether an object's operations reach the network: a TCPIP session's, or
// an INSTR session's of a served module.
bool reachesNetwork(const LiveSystem& system, const VisaObject& object);
// Takes an object out of the table: at once, or once the operations in
// flight on it (holding its turn) have ended. Call with lock() held.
void dropObject(LiveSystem& system, std::map<ViObject, VisaObject>::iterator object);
// Ends the closed objects no operation holds any more. Call with lock() held.
void endLingering(LiveSystem& system);

// A session's turn held by an operation, which may then let go of the lock
// for a network exchange (see unlocked()).
class HeldTurn {
 public:
  HeldTurn() = default;
  // Takes the turn of `vi` when it reaches the network (none for any other
  // object: its operations never let go of the lock): at once when it is
  // free, else waiting for it with the lock let go. VI_ERROR_INV_OBJECT when
  // the session closed meanwhile.
  ViStatus take(LiveSystem& system, SystemLock& guard, ViSession vi) {
    auto found = system.objects.find(vi);
    if (found == system.objects.end() || !reachesNetwork(system, found->second)) return VI_SUCCESS;
    turn_ = turnOf(found->second);
    if (!turn_) return VI_SUCCESS;
    held_ = std::unique_lock<std::mutex>(turn_->mutex, std::try_to_lock);
    if (held_.owns_lock()) return VI_SUCCESS;
    guard.unlock();
    held_.lock();
    guard.lock();
    return turn_->closed ? VI_ERROR_INV_OBJECT : VI_SUCCESS;
  }
  // Gives the turn up; a session closed meanwhile ends now. Call with lock() held.
  void release(LiveSystem& system) {
    if (held_.owns_lock()) held_.unlock();
    if (turn_ && turn_->closed) {
      turn_.reset();
      endLingering(system);
    }
    turn_.reset();
  }
  SessionTurn* turn() const { return turn_.get(); }

 private:
  std::shared_ptr<SessionTurn> turn_;
  std::unique_lock<std::mutex> held_;
};

// Runs a network exchange, `exchange()`, with the library's lock let go:
// the operation holds its session's turn (`turn`), and `device`'s turn (a
// served module, shared by its sessions) is held for the exchange. The
// exchange may use only the device and what the operation holds itself.
// VI_ERROR_INV_OBJECT when the session closed meanwhile (its object stays
// valid until the operation gives up the turn).
template <typename Exchange>
ViStatus unlocked(SystemLock& guard, const SessionTurn& turn, Device* device, Exchange exchange) {
  struct Relock {
    SystemLock& guard;
    ~Relock() { guard.lock(); }
  };
  ViStatus status = VI_SUCCESS;
  {
    guard.unlock();
    Relock relock{guard};
    std::unique_lock<std::mutex> deviceTurn;
    if (device != nullptr) deviceTurn = std::unique_lock<std::mutex>(device->turn());
    status = exchange();
  }
  return turn.closed ? VI_ERROR_INV_OBJECT : status;
}

// Hands an operation's own reference to a device on the network (or a TCPIP
// link) to the lists ended once the lock is let go: the last reference may
// be the operation's, after the chassis was replaced or the session closed
// during its exchange. Call with lock() held.
inline void retire(LiveSystem& system, std::shared_ptr<Device>& device) {
  if (device && device->remote()) system.retiredDevices.push_back(std::move(device));
}
inline void retire(LiveSystem& system, std::shared_ptr<NetworkInstr>& network) {
  if (network) system.retiredNetworks.push_back(std::move(network));
}

// An open INSTR session and its device: a module of the chassis (in-process
// or served), or (for a TCPIP session) a link to one on the network, or a
// SOCKET session's connection. The operation holds the session's turn when
// `guard` is set.
struct Instr {
  ViSession vi = 0;
  InstrObject* session = nullptr;
  Device* device = nullptr;
  // Held while the lock may be let go: the chassis may be replaced, or the
  // session closed, meanwhile.
  std::shared_ptr<Device> heldDevice;
  std::shared_ptr<NetworkInstr> network;
  std::shared_ptr<SocketInstr> socket;
  SystemLock* guard = nullptr;
  SessionTurn* turn = nullptr;
  bool remote() const { return network != nullptr || socket != nullptr || (device != nullptr && device->remote()); }
};

// Runs `exchange()` with the device: for a device on the network with the
// lock let go (see unlocked()), for an in-process one under it.
template <typename Exchange>
ViStatus exchange(Instr& instr, Exchange exchange) {
  if (!instr.remote() || instr.guard == nullptr) return exchange();
  return unlocked(*instr.guard, *instr.turn, instr.network || instr.socket ? nullptr : instr.device, exchange);
}

// For an object whose class lacks the operation called: VI_ERROR_NSUP_OPER
// when it is open, VI_ERROR_INV_OBJECT when there is no such object.
ViStatus classLacksOperation(const LiveSystem& system, ViObject handle);

// VI_ERROR_INV_OBJECT for no object, VI_ERROR_NSUP_OPER for any object but
// an INSTR session. A TCPIP session has no module: only the message
// operations serve it.
ViStatus instrFor(LiveSystem& system, ViSession vi, Instr& instr);
// As instrFor, then VI_ERROR_NSUP_OPER for a module without a message
// interface and VI_ERROR_RSRC_LOCKED when another session's lock bars it.
ViStatus messageInstrFor(LiveSystem& system, ViSession vi, Instr& instr);

// One read of the module's answer into `buf` as viRead does it: stops at END
// (VI_SUCCESS), at the termination character when enabled
// (VI_SUCCESS_TERM_CHAR) or when `cnt` bytes came (VI_SUCCESS_MAX_CNT);
// VI_ERROR_TMO when nothing is due or the answer stops without END.
ViStatus readMessage(Instr& instr, ViByte* buf, ViUInt32 cnt, ViUInt32* got);
// Sends bytes of a message, END with the last one when `end`; *taken counts
// what the device took. VI_ERROR_TMO when it took fewer (its input buffer
// overran), or the network link's failure.
ViStatus sendMessage(Instr& instr, std::string_view bytes, bool end, std::size_t* taken);
// Whether more of an answer can be read now without waiting: for a network
// device, which cannot tell, always; false when the device cannot be asked.
bool answerPending(Instr& instr);

// Calls the handlers of each delivery, newest first, until one answers
// VI_SUCCESS_NCHAIN; then closes the delivery's event context. Call
// without the lock: handlers call VISA operations themselves.
void callHandlers(std::vector<HandlerDelivery>& deliveries);
// The handler calls of `deliveries` (taken from it) as one task, for an
// interrupt channel's own thread to run; empty when there are none. The
// thread that took the request may be a viWaitOnEvent's, which must not
// wait for handlers.
std::function<void()> handlerCallsOf(std::vector<HandlerDelivery>& deliveries);

// Waits on systemChanged() until `ready()` holds or `timeoutMs` has passed
// (VI_TMO_INFINITE: for ever). Returns whether `ready()` holds.
template <typename Ready>
bool waitFor(SystemLock& guard, ViUInt32 timeoutMs, Ready ready) {
  LiveSystem& system = liveSystem();
  if (!system.stimuli.empty()) {
    // A pattern's step may be what is waited for: it is played every
    // millisecond of the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      playStimuli(system);
      if (ready()) return true;
      if (system.stimuli.empty()) break;
      if (timeoutMs != VI_TMO_INFINITE && std::chrono::steady_clock::now() >= deadline) return false;
      systemChanged().wait_for(guard, std::chrono::milliseconds(1));
    }
    if (timeoutMs != VI_TMO_INFINITE) return systemChanged().wait_until(guard, deadline, ready);
  }
  if (timeoutMs == VI_TMO_INFINITE) {
    systemChanged().wait(guard, ready);
    return true;
  }
  return systemChanged().wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
}

// Ends the links of closed TCPIP sessions and the modules of a replaced
// chassis. Call without the lock.
void endRetired(std::vector<std::shared_ptr<NetworkInstr>>& networks, std::vector<std::shared_ptr<Device>>& devices);

// How many operations wait for the lock, and how many took it so far: what
// a long transfer looks at to let them in.
struct LockTurns {
  std::atomic<unsigned> waiting{0};
  std::atomic<std::uint64_t> taken{0};
};
LockTurns& lockTurns();

// Takes the lock for an operation, counted in lockTurns().
inline SystemLock takeSystemLock() {
  LockTurns& turns = lockTurns();
  turns.waiting.fetch_add(1);
  SystemLock guard(lock());
  turns.waiting.fetch_sub(1);
  turns.taken.fetch_add(1);
  return guard;
}

// Lets operations waiting for the lock in: gives it up until one of them
// has had it, then takes it again. Returns whether the lock was given up
// (and so whether anything may have changed).
inline bool giveWay(SystemLock& guard) {
  LockTurns& turns = lockTurns();
  if (turns.waiting.load() == 0) return false;
  const std::uint64_t seen = turns.taken.load();
  guard.unlock();
  while (turns.taken.load() == seen && turns.waiting.load() > 0) std::this_thread::yield();
  guard.lock();
  return true;
}

// Drops the exclusive lock held on a served module whose own lock was lost
// with its link and taken by another client. Call with lock() held.
void forgetLostDeviceLocks(LiveSystem& system);

// Runs `operation(system)` or `operation(system, guard)` (for operations
// that wait, or give way in long transfers) as described at the top; a
// null `name` injects no fault. Running out of memory is VI_ERROR_ALLOC,
// anything else unforeseen a system error.
template <typename Operation>
ViStatus withSystem(const char* name, Operation operation) {
  ViStatus status = VI_SUCCESS;
  std::vector<HandlerDelivery> deliveries;
  std::vector<std::shared_ptr<NetworkInstr>> retired;
  std::vector<std::shared_ptr<Device>> retiredDevices;
  try {
    SystemLock guard = takeSystemLock();
    LiveSystem& system = liveSystem();
    if (name != nullptr) {
      if (ViStatus fault = injectedFault(system, name)) return fault;
    }
    if (!system.stimuli.empty()) playStimuli(system);
    if constexpr (std::is_invocable_v<Operation, LiveSystem&, SystemLock&>) {
      status = operation(system, guard);
    } else {
      status = operation(system);
    }
    forgetLostDeviceLocks(system);
    deliveries.swap(system.handlerDeliveries);
    retired.swap(system.retiredNetworks);
    retiredDevices.swap(system.retiredDevices);
  } catch (const std::bad_alloc&) {
    return VI_ERROR_ALLOC;
  } catch (...) {
    // Nothing may cross the C interface, whatever it is.
    return VI_ERROR_SYSTEM_ERROR;
  }
  // The operation is done: what fails after it (a handler's call, ending a
  // link) is not its status, and crosses the C interface no more than it.
  try {
    if (!deliveries.empty()) callHandlers(deliveries);
  } catch (...) {
  }
  try {
    endRetired(retired, retiredDevices);
  } catch (...) {
  }
  return status;
}

// withSystem for an operation on the session `vi` that may let go of the
// lock for a network exchange: `operation(system, guard, turn)` runs with
// the session's turn held (`turn` is nullptr for an object without one).
template <typename Operation>
ViStatus withSessionTurn(const char* name, ViSession vi, Operation operation) {
  return withSystem(name, [&](LiveSystem& system, SystemLock& guard) -> ViStatus {
    HeldTurn turn;
    ViStatus status = turn.take(system, guard, vi);
    if (status == VI_SUCCESS) status = operation(system, guard, turn.turn());
    turn.release(system);
    return status;
  });
}

// A message operation: withSystem, then a message-based INSTR session that
// no other session's lock bars and, when `bufferMissing`, VI_ERROR_USER_BUF
// before `operation` runs.
template <typename Operation>
ViStatus withMessageSession(const char* name, ViSession vi, bool bufferMissing, Operation operation) {
  return withSessionTurn(name, vi, [&](LiveSystem& system, SystemLock& guard, SessionTurn* turn) -> ViStatus {
    Instr instr;
    if (ViStatus status = messageInstrFor(system, vi, instr); status != VI_SUCCESS) return status;
    if (bufferMissing) return VI_ERROR_USER_BUF;
    instr.guard = &guard;
    instr.turn = turn;
    ViStatus status = operation(system, instr);
    retire(system, instr.heldDevice);
    retire(system, instr.network);
    return status;
  });
}

// A later step of a message operation that lets go of the lock between
// steps (a file transfer, whose file is read or written outside it): the
// session is looked up again; no fault is injected and the call is not
// counted again.
template <typename Operation>
ViStatus continueMessageSession(ViSession vi, Operation operation) {
  return withMessageSession(nullptr, vi, false, operation);
}

// VI_ERROR_RSRC_LOCKED when another session's lock bars `vi` from the
// operations that need access to its resource, else VI_SUCCESS.
ViStatus lockBars(LiveSystem& system, ViSession vi);

// VI_ATTR_RSRC_LOCK_STATE of the session's resource.
ViAccessMode lockStateOf(LiveSystem& system, ViSession vi);

// Raises an event on one session: queued, suspended or handed to the
// handlers (after the lock is let go) as the session enabled it.
void deliverEvent(LiveSystem& system, ViSession vi, const EventRecord& event);

// Asserts a TTL trigger line of an interface: the modules listening on it
// take the trigger, and VI_EVENT_TRIG reaches the sessions watching the line
// (INSTR sessions whose VI_ATTR_TRIG_ID is the line, and BACKPLANE
// sessions), `except` excluded.
void assertTriggerLine(LiveSystem& system, kdsim::InterfaceKind kind, std::uint16_t number, int line, std::optional<std::size_t> sourceModule, ViSession except);

// The canonical name of the resource a session reaches ("" for objects that
// are no session of a resource).
std::string resourceOf(LiveSystem& system, ViObject handle);

// The session's own state, made on first use. Call for INSTR and bus sessions only.
SessionState& stateOf(LiveSystem& system, ViSession vi);

// Takes the lock a viOpen mode asks for (VI_EXCLUSIVE_LOCK or VI_SHARED_LOCK),
// waiting up to `timeoutMs`.
ViStatus lockAtOpen(LiveSystem& system, SystemLock& guard, ViSession vi, ViAccessMode mode, ViUInt32 timeoutMs);

// Connects every live module's signals to the sessions' events. Call after
// the modules are made, with lock() held.
void connectModuleSignals(LiveSystem& system);

// Copies a name or text into a caller's buffer of VI_FIND_BUFLEN
// characters, cut to fit and always terminated.
inline void copyName(const std::string& name, ViChar* destination) {
  std::size_t length = std::min<std::size_t>(name.size(), VI_FIND_BUFLEN - 1);
  std::memcpy(destination, name.data(), length);
  destination[length] = '\0';
}

// An attribute's value: a number, stored at the attribute's width, or a text.
struct AttributeValue {
  // Signed values keep their bit pattern: -1 stored in two bytes is 0xFFFF.
  template <std::integral Number>
  AttributeValue(Number value) : number(static_cast<ViUInt64>(value)) {}
  AttributeValue(std::string value) : isText(true), text(std::move(value)) {}
  AttributeValue(const char* value) : isText(true), text(value) {}

  bool isText = false;
  ViUInt64 number = 0;
  std::string text;
};

// The width of an attribute whose value is a text.
inline constexpr unsigned kTextWidth = 0;

// Writes an attribute into the caller's buffer: a number as `width` bytes
// (1, 2, 4 or 8), a text as copyName does.
ViStatus storeAttribute(unsigned width, const AttributeValue& value, void* destination);

// For viFindRsrc attribute expressions: whether `name` (as "VI_ATTR_MANF_ID")
// is an attribute that describes a resource, and its value for a resource
// given as a stand-in object (nullopt when the resource lacks it).
bool isFindableAttribute(std::string_view name);
std::optional<ResourceExpression::Value> findableAttribute(LiveSystem& system, const VisaObject& resource, std::string_view name);

// An attribute of an event context and its width; nullopt when the event
// has no such attribute.
struct EventAttribute {
  unsigned width;
  AttributeValue value;
};
std::optional<EventAttribute> eventContextAttribute(const EventObject& context, ViAttr attribute);

}  // namespace simvisa
