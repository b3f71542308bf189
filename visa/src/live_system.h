// The live chassis and the table of open VISA objects, shared by the VISA
// operations and the control API. Everything here is guarded by `lock()`.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kdsim/chassis.h"
#include "kdsim/stimulus.h"
#include "kdsim/waveform.h"
#include "simvisa/control.h"
#include "formatted_buffers.h"
#include "device.h"
#include "kdsim/module.h"
#include "kdsim/wiring.h"
#include "network_instr.h"
#include "resource_name.h"
#include "socket_instr.h"
#include "visa.h"

namespace simvisa {

// VI_ATTR_TMO_VALUE of a new session.
inline constexpr ViUInt32 kDefaultTimeoutMs = 2000;

struct ResourceManagerObject {
  ViUInt32 timeout = kDefaultTimeoutMs;
  ViUInt64 userData = 0;
};

// Lets a session's operations that let go of the lock for a network
// exchange run one at a time, in order; it outlives a session closed while
// one of them is in flight.
struct SessionTurn {
  std::mutex mutex;
  bool closed = false;  // guarded by lock()
};

struct InstrObject {
  ViSession resourceManager = 0;
  std::shared_ptr<SessionTurn> turn = std::make_shared<SessionTurn>();
  std::size_t moduleIndex = 0;  // into LiveSystem::modules / chassis.modules
  ViUInt32 timeout = kDefaultTimeoutMs;
  bool sendEnd = true;
  ViUInt8 termChar = '\n';
  bool termCharEnabled = false;
  ViUInt64 userData = 0;
  bool fileAppend = false;  // VI_ATTR_FILE_APPEND_EN: viReadToFile appends
  FormattedBuffers buffers;
};

// A TCPIP INSTR session: the settings and buffers of any message session,
// and its link to the device on the network.
struct TcpipInstrObject {
  InstrObject instr;
  std::shared_ptr<NetworkInstr> network;
};

// A TCPIP SOCKET session: the settings and buffers of any message session,
// and its connection to the instrument's socket.
struct SocketInstrObject {
  InstrObject instr;
  std::shared_ptr<SocketInstr> socket;
};

struct FindListObject {
  ViSession resourceManager = 0;
  std::vector<std::string> names;
  std::size_t next = 0;  // index of the name viFindNext returns
};

// A session to an interface's bus resource: VXI0::MEMACC (absolute
// addresses on the bus) or VXI0::BACKPLANE (the mainframe's trigger lines).
struct BusObject {
  ViSession resourceManager = 0;
  std::shared_ptr<SessionTurn> turn = std::make_shared<SessionTurn>();
  BusResource resource;
  ViUInt32 timeout = kDefaultTimeoutMs;
  ViUInt64 userData = 0;
};

// One occurrence of an event, with the attributes its context answers.
struct EventRecord {
  ViEventType type = 0;
  struct Attribute {
    ViAttr id;
    unsigned size;  // bytes of the attribute's type
    ViUInt64 value;
  };
  std::vector<Attribute> attributes;
  std::string operationName;  // VI_ATTR_OPER_NAME, for the events that have one
};

// An event context handed to the application (viWaitOnEvent) or a handler.
struct EventObject {
  ViSession session = 0;
  EventRecord event;
};

using VisaObject = std::variant<ResourceManagerObject, InstrObject, TcpipInstrObject, SocketInstrObject, FindListObject, BusObject, EventObject>;

// A resource's lock: one exclusive holder and any number of sessions
// sharing it under one key, each with its own nesting count.
struct ResourceLock {
  ViSession exclusiveOwner = 0;
  unsigned exclusiveCount = 0;
  std::string sharedKey;
  std::map<ViSession, unsigned> sharers;
};

struct InstalledHandler {
  ViEventType type;
  ViHndlr handler;
  ViAddr userHandle;
};

// Events held for a session, oldest first, with how many there are of each
// type (so that the length limit costs nothing however long the queue).
class EventQueue {
 public:
  std::size_t count(ViEventType type) const {
    auto found = counts_.find(type);
    return found == counts_.end() ? 0 : found->second;
  }
  std::size_t size() const { return events_.size(); }
  void push(EventRecord event) {
    ++counts_[event.type];
    events_.push_back(std::move(event));
  }
  // Takes the oldest event `matches` accepts.
  template <typename Matches>
  std::optional<EventRecord> take(Matches matches) {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if (!matches(*it)) continue;
      EventRecord event = std::move(*it);
      events_.erase(it);
      uncount(event.type);
      return event;
    }
    return std::nullopt;
  }
  // Drops every event `matches` accepts; returns how many.
  template <typename Matches>
  std::size_t drop(Matches matches) {
    return static_cast<std::size_t>(std::erase_if(events_, [&](const EventRecord& event) {
      if (!matches(event)) return false;
      uncount(event.type);
      return true;
    }));
  }

 private:
  void uncount(ViEventType type) {
    if (--counts_[type] == 0) counts_.erase(type);
  }
  std::deque<EventRecord> events_;
  std::map<ViEventType, std::size_t> counts_;
};

// The event state of one session.
struct SessionEvents {
  std::map<ViEventType, ViUInt16> enabled;  // type -> mechanisms (VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR)
  EventQueue queue;                         // VI_QUEUE
  EventQueue suspended;                     // VI_SUSPEND_HNDLR
  bool lostToFullQueue = false;             // reported once by the next viWaitOnEvent
  std::vector<InstalledHandler> handlers;   // in order of installation; run newest first
  bool everEnabled = false;                 // VI_ATTR_MAX_QUEUE_LENGTH is fixed from then on
  ViUInt32 maxQueueLength = 50;
};

// A window of viMapAddress.
struct MappedWindow {
  ViUInt16 space = 0;
  ViBusAddress64 base = 0;
  ViBusAddress64 size = 0;
};

// What a session keeps beside its object: events, bus access settings,
// its window, an unread word-serial answer.
struct SessionState {
  SessionEvents events;
  ViInt16 triggerId = -1;  // VI_ATTR_TRIG_ID, VI_TRIG_SW
  ViInt32 sourceIncrement = 1;
  ViInt32 destinationIncrement = 1;
  ViUInt16 sourceByteOrder = 0;  // VI_BIG_ENDIAN
  ViUInt16 destinationByteOrder = 0;
  ViUInt16 windowByteOrder = 0;
  std::optional<MappedWindow> window;
  std::optional<ViUInt32> pendingResponse;        // answer of a word-serial query not yet read
  std::vector<ViBusAddress64> memoryAllocations;  // viMemAlloc offsets, freed by viClose
};

// A handler call due once the operation that raised its event has let go
// of the lock: the handlers of one session for one event, newest first.
struct HandlerDelivery {
  ViSession session = 0;
  ViEventType type = 0;
  ViEvent context = 0;
  std::vector<std::pair<ViHndlr, ViAddr>> handlers;
};

// A16 base of the configuration registers of LA 0; LA n's 64 bytes follow at 64 x n.
inline constexpr std::uint64_t kA16ConfigBase = 0xC000;
// The slot-0 controller (LA 0) of an interface offers this much shared
// memory in A24 at this base, to MEMACC sessions (absolute addresses), to
// its own INSTR sessions (relative) and to viMemAlloc.
inline constexpr ViBusAddress64 kSharedMemoryBase = 0x200000;
inline constexpr ViBusAddress64 kSharedMemorySize = 0x10000;

// Shared memory of an interface's slot-0 controller (A24, big-endian like
// the bus) and the pieces viMemAlloc has handed out of it.
struct SharedMemory {
  std::vector<std::uint8_t> bytes;
  struct Allocation {
    ViBusAddress64 size;
    ViSession owner;  // the session that allocated it; its viClose frees it
  };
  std::map<ViBusAddress64, Allocation> allocations;  // by offset
};

// A freed handle is handed out again only after this many other handles
// were freed after it, so a stale handle does not at once reach another
// object, while a client keeping one entry per handle stays bounded.
inline constexpr std::size_t kHandleReuseDelay = 4096;

// How the interface's controller meets its TTL trigger lines (bit n: TTLn):
// VI_ATTR_VXI_TRIG_LINES_EN, the lines it is connected to, and
// VI_ATTR_VXI_TRIG_DIR, of those the ones it drives (1) rather than only
// senses (0). It asserts only a connected line it drives, and sees
// VI_EVENT_TRIG only from connected lines.
struct ControllerTriggerLines {
  ViUInt16 enabled = 0xFF;
  ViUInt16 driven = 0xFF;
};

struct LiveSystem {
  bool loaded = false;
  // Set when $KDSIM_CHASSIS names a file that cannot be used; viOpenDefaultRM
  // then fails until another chassis is installed.
  bool setupFailed = false;
  // Where the modules are: "in-process", or the servers of $KDSIM_SERVER.
  std::string chassisSource = "in-process";
  // The servers' devices as TCPIP resources ("TCPIP0::host::vxi0,55::INSTR"),
  // listed by viFindRsrc after the chassis; servers named with a port are
  // not, as a TCPIP name reaches a server through its port mapper.
  std::vector<std::string> servedNetworkNames;
  kdsim::ChassisConfig chassis;
  // kdsim::resourceName of each module of the chassis, made with it: the
  // lock check of every operation looks its session's name up.
  std::vector<std::string> moduleResources;
  std::vector<std::shared_ptr<Device>> modules;
  kdsim::Wiring wiring;  // the chassis's cables

  std::map<ViObject, VisaObject> objects;
  ViObject lastHandle = 0;            // the highest handle handed out so far
  std::deque<ViObject> freedHandles;  // oldest first; reused once kHandleReuseDelay others were freed after them
  // What closes with an object: a resource manager's sessions and find
  // lists, a session's event contexts.
  std::map<ViObject, std::set<ViObject>> dependents;
  // The open INSTR sessions of each module (by module index), and the INSTR
  // and bus sessions of each interface: what a module signal reaches.
  std::vector<std::set<ViSession>> sessionsOfModule;
  std::map<std::pair<kdsim::InterfaceKind, std::uint16_t>, std::set<ViSession>> sessionsOfInterface;

  std::map<std::string, ResourceLock> locks;        // by canonical resource name
  std::map<ViSession, SessionState> sessionStates;  // of INSTR and bus sessions
  std::vector<HandlerDelivery> handlerDeliveries;   // due when the lock is let go
  // Links of closed TCPIP sessions, ended once the lock is let go: ending
  // one talks to its server and stops its interrupt thread, which may be
  // waiting for the lock.
  std::vector<std::shared_ptr<NetworkInstr>> retiredNetworks;
  // Modules of a replaced chassis, ended once the lock is let go, as links are.
  std::vector<std::shared_ptr<Device>> retiredDevices;
  // Interrupt channels whose requests a thread waiting in viWaitOnEvent
  // takes itself, and that thread: woken with systemChanged().
  std::vector<std::pair<vxi11::InterruptListener*, std::thread::id>> servedChannels;
  // Sessions closed while an operation of theirs was in flight (with the
  // lock let go): kept until the last such operation has ended.
  std::vector<std::map<ViObject, VisaObject>::node_type> lingering;
  // Sessions whose handlers are running, with the deliveries raised for them
  // meanwhile: those run after the running handler returns, not inside it.
  std::map<ViSession, std::deque<HandlerDelivery>> runningHandlers;
  std::map<std::pair<kdsim::InterfaceKind, std::uint16_t>, std::uint32_t> heldTriggerLines;
  std::map<std::pair<kdsim::InterfaceKind, std::uint16_t>, ControllerTriggerLines> controllerLines;
  std::map<std::pair<kdsim::InterfaceKind, std::uint16_t>, SharedMemory> sharedMemory;
  ViJobId lastJobId = 0;
  unsigned lastSharedKey = 0;  // numbers the shared lock keys made here

  // The chassis clock: a test's source, or the process's steady clock. Made
  // anew with a new source (its times never go back) and given to every
  // in-process module.
  std::unique_ptr<kdsim::ChassisClock> clock = std::make_unique<kdsim::ChassisClock>();
  // Patterns driven into the chassis, played before each operation.
  kdsim::StimulusSchedule stimuli;
  // The recording of $KDSIM_VCD, of the chassis installed last: it observes
  // every in-process module.
  std::unique_ptr<kdsim::ChassisWaveform> waveform;

  simvisa::control::VisaFaults faults;
  // Counting for the faults that act on the Nth call: the setting they were
  // counted against, so that a changed setting counts from zero again.
  std::optional<std::pair<unsigned, std::int32_t>> countedOpenFault;
  unsigned opensSinceFault = 0;
  std::vector<simvisa::control::VisaFaults::OperationFault> countedOperationFaults;
  std::map<std::string, unsigned> callsSinceFault;
};

std::mutex& lock();
// Notified whenever a lock is released or an event queued, for the
// operations that wait on either (with lock() held).
std::condition_variable& systemChanged();
// Wakes every thread that waits for an event or a lock: those on
// systemChanged(), and those taking an interrupt channel's requests
// themselves. Call with lock() held.
void notifySystemChanged();
// The live system, loading the chassis on first use. Call with lock() held.
LiveSystem& liveSystem();

// Replaces the chassis: closes every object and clears every fault. Call
// with lock() held. Without `modules` each module is made in-process.
void installLocked(const kdsim::ChassisConfig& config, std::vector<std::shared_ptr<Device>> modules = {});
// Microseconds on the chassis clock.
std::uint64_t chassisNow(const LiveSystem& system);
// Plays the steps of the patterns due by now. Call with lock() held.
void playStimuli(LiveSystem& system);
// Starts the chassis's own patterns and, with $KDSIM_VCD set, its recording
// (a file that cannot be written fails the setup, as a bad chassis file does).
void startWires(LiveSystem& system);
// Gives every in-process module the chassis clock and the recording.
void attachClock(LiveSystem& system);
// Notes in the recording a TTL line the controller or a pattern drives: a
// pulse, or a level held.
void recordLinePulse(LiveSystem& system, kdsim::InterfaceKind kind, std::uint16_t number, int line);
void recordLineHeld(LiveSystem& system, kdsim::InterfaceKind kind, std::uint16_t number, int line, bool asserted);

// Environment variable naming kdsim-servers ("host[:port]", comma-separated)
// whose chassis the VXI and GPIB-VXI resources then are.
inline constexpr const char* kServerEnvVar = "KDSIM_SERVER";

// Chassis served by $KDSIM_SERVER, else from $KDSIM_CHASSIS, else the
// built-in default. Call with lock() held.
void restoreDefaultLocked();

}  // namespace simvisa
