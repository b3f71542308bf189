// viGetAttribute and viSetAttribute: one table says which attributes each
// kind of object has, how wide each value is and which ones can be set.

#if defined(_WIN32)
#include <winsock2.h>  // the TCP option names only: the Windows build opens no socket
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "live_system.h"
#include "operation.h"
#include "resource_expression.h"
#include "visa.h"

namespace simvisa {

namespace {

// Version 1.0.0 in the VISA version layout (major bits 31-20, minor 19-8, sub 7-0).
constexpr ViUInt32 kImplementationVersion = 0x00100000;
constexpr const char* kImplementerName = "KD2700 simulated VISA";
// Not a registered VXI manufacturer: the project itself implements this VISA.
constexpr ViUInt16 kImplementerId = 0x0FFE;
// What a resource manager reports; a session's own queue length can be set.
constexpr ViUInt32 kMaxQueueLength = 50;

// The kinds of object that have attributes of their own, as bits of a set.
// Find lists have none; event contexts carry their event's attributes.
enum Kind : unsigned {
  kManager = 1u << 0,
  kInstr = 1u << 1,
  kMemacc = 1u << 2,
  kBackplane = 1u << 3,
  kTcpip = 1u << 4,   // a TCPIP INSTR session
  kSocket = 1u << 5,  // a TCPIP SOCKET session
};
constexpr unsigned kBus = kMemacc | kBackplane;
constexpr unsigned kMessage = kInstr | kTcpip | kSocket;  // sessions with message transfers and formatted I/O
constexpr unsigned kSession = kMessage | kBus;
constexpr unsigned kEvery = kManager | kSession;

// The object an attribute is read from or set on.
struct Target {
  LiveSystem& system;
  ViObject handle;
  Kind kind;
  ViSession resourceManager;  // 0 for a resource manager itself
  ViUInt32& timeout;
  ViUInt64& userData;
  InstrObject* instr;       // for kInstr and kTcpip
  BusObject* bus;           // for kMemacc and kBackplane
  NetworkInstr* network{};  // for kTcpip
  SocketInstr* socket{};    // for kSocket

  SessionState& state() const { return stateOf(system, handle); }
  const Device& module() const { return *system.modules[instr->moduleIndex]; }
  const kdsim::ModuleConfig& config() const { return module().config(); }
  bool gpib() const { return (instr ? config().interfaceKind : bus->resource.interfaceKind) == kdsim::InterfaceKind::GpibVxi; }
  ControllerTriggerLines& controllerLines() const {
    if (instr != nullptr) return system.controllerLines[{config().interfaceKind, config().interfaceNumber}];
    return system.controllerLines[{bus->resource.interfaceKind, bus->resource.interfaceNumber}];
  }
};

std::optional<Target> targetOf(LiveSystem& system, ViObject handle, VisaObject& object) {
  if (auto* manager = std::get_if<ResourceManagerObject>(&object)) {
    return Target{system, handle, kManager, 0, manager->timeout, manager->userData, nullptr, nullptr};
  }
  if (auto* tcpip = std::get_if<TcpipInstrObject>(&object)) {
    return Target{system, handle, kTcpip, tcpip->instr.resourceManager, tcpip->instr.timeout, tcpip->instr.userData, &tcpip->instr, nullptr, tcpip->network.get()};
  }
  if (auto* socket = std::get_if<SocketInstrObject>(&object)) {
    return Target{system, handle, kSocket, socket->instr.resourceManager, socket->instr.timeout, socket->instr.userData, &socket->instr, nullptr, nullptr, socket->socket.get()};
  }
  if (auto* instr = std::get_if<InstrObject>(&object)) {
    return Target{system, handle, kInstr, instr->resourceManager, instr->timeout, instr->userData, instr, nullptr};
  }
  if (auto* bus = std::get_if<BusObject>(&object)) {
    Kind kind = bus->resource.resourceClass == BusResource::Class::Memacc ? kMemacc : kBackplane;
    return Target{system, handle, kind, bus->resourceManager, bus->timeout, bus->userData, nullptr, bus};
  }
  return std::nullopt;
}

// ---- setting a value

ViStatus setFlag(bool& field, ViAttrState value) {
  if (value != VI_TRUE && value != VI_FALSE) return VI_ERROR_NSUP_ATTR_STATE;
  field = value == VI_TRUE;
  return VI_SUCCESS;
}

// Increments and byte orders: 0 or 1.
template <typename Field>
ViStatus setZeroOrOne(Field& field, ViAttrState value) {
  if (value > 1) return VI_ERROR_NSUP_ATTR_STATE;
  field = static_cast<Field>(value);
  return VI_SUCCESS;
}

ViStatus setTimeout(const Target& target, ViAttrState value) {
  target.timeout = static_cast<ViUInt32>(value);
  return VI_SUCCESS;
}

ViStatus setMaxQueueLength(const Target& target, ViAttrState value) {
  SessionEvents& events = target.state().events;
  // Fixed once the session has enabled an event.
  if (events.everEnabled) return VI_ERROR_ATTR_READONLY;
  if (value == 0) return VI_ERROR_NSUP_ATTR_STATE;
  events.maxQueueLength = static_cast<ViUInt32>(value);
  return VI_SUCCESS;
}

// VI_ATTR_TRIG_ID values: VI_TRIG_SW (INSTR only), TTL0-7, ECL0-1.
ViStatus setTriggerId(const Target& target, ViAttrState value) {
  SessionState& state = target.state();
  if (state.events.enabled.count(VI_EVENT_TRIG) != 0) return VI_ERROR_ATTR_READONLY;
  // The value arrives cut to 16 bits: -1 is 0xFFFF however the caller passed it.
  const auto id = static_cast<ViInt16>(value);
  bool valid = (id == VI_TRIG_SW && target.kind == kInstr) || (id >= VI_TRIG_TTL0 && id <= VI_TRIG_ECL1);
  if (!valid) return VI_ERROR_NSUP_ATTR_STATE;
  state.triggerId = static_cast<ViInt16>(id);
  return VI_SUCCESS;
}

// VI_ATTR_VXI_TRIG_LINES_EN and VI_ATTR_VXI_TRIG_DIR: bits 0-7 for TTL0-7.
ViStatus setTtlLineMask(ViUInt16& field, ViAttrState value) {
  if (value > 0xFF) return VI_ERROR_NSUP_ATTR_STATE;
  field = static_cast<ViUInt16>(value);
  return VI_SUCCESS;
}

// The simulated bus has one privilege, data access.
ViStatus setAccessPrivilege(const Target&, ViAttrState value) { return value == VI_DATA_PRIV ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE; }

// ---- the table

// An attribute of the objects of `kinds`: `width` bytes, or kTextWidth for a
// string of up to VI_FIND_BUFLEN characters. Without `set` it is read-only.
using Value = AttributeValue;

struct AttributeEntry {
  ViAttr id;
  unsigned kinds;
  unsigned width;
  Value (*get)(const Target&);
  ViStatus (*set)(const Target&, ViAttrState) = nullptr;
};

std::string describedInterface(kdsim::InterfaceKind kind, std::uint16_t number) {
  const bool gpib = kind == kdsim::InterfaceKind::GpibVxi;
  return kdsim::interfaceName(kind, number) + (gpib ? " (simulated GPIB-VXI interface)" : " (simulated embedded VXI controller)");
}

std::string interfaceName(const Target& target) {
  if (target.network != nullptr) return "TCPIP" + std::to_string(target.network->resource().board) + " (VXI-11 network client)";
  if (target.socket != nullptr) return "TCPIP" + std::to_string(target.socket->resource().board) + " (TCP socket client)";
  if (target.instr != nullptr) return describedInterface(target.config().interfaceKind, target.config().interfaceNumber);
  return describedInterface(target.bus->resource.interfaceKind, target.bus->resource.interfaceNumber);
}

// The slot-0 controller at LA 0 is every other device's commander and has none itself.
bool isController(const Target& target) { return target.config().logicalAddress == 0; }

ViStatus setSocketOption(const Target& target, int level, int name, ViAttrState value) {
  if (value != VI_TRUE && value != VI_FALSE) return VI_ERROR_NSUP_ATTR_STATE;
  return target.socket->setOption(level, name, value == VI_TRUE);
}

// VI_PROT_NORMAL is the only protocol of the word-serial transfers here.
ViStatus setIoProtocol(const Target&, ViAttrState value) { return value == VI_PROT_NORMAL ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE; }

// END always ends a read: the modules answer whole messages at once, so a
// read that went on past END would only wait for what never comes.
ViStatus setSuppressEnd(const Target&, ViAttrState value) { return value == VI_FALSE ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE; }

// The slot-0 controller (LA 0) has its shared A24 block as memory; every
// other module has only its A16 configuration registers.
bool hasSharedMemory(const Target& target) { return target.config().logicalAddress == 0; }

constexpr AttributeEntry kAttributes[] = {
    // Every object: the implementation, and the settings each one keeps.
    {.id = VI_ATTR_RSRC_IMPL_VERSION, .kinds = kEvery, .width = sizeof(ViVersion), .get = [](const Target&) -> Value { return kImplementationVersion; }},
    {.id = VI_ATTR_RSRC_SPEC_VERSION, .kinds = kEvery, .width = sizeof(ViVersion), .get = [](const Target&) -> Value { return VI_SPEC_VERSION; }},
    {.id = VI_ATTR_RSRC_MANF_NAME, .kinds = kEvery, .width = kTextWidth, .get = [](const Target&) -> Value { return kImplementerName; }},
    {.id = VI_ATTR_RSRC_MANF_ID, .kinds = kEvery, .width = sizeof(ViUInt16), .get = [](const Target&) -> Value { return kImplementerId; }},
    {.id = VI_ATTR_RSRC_LOCK_STATE, .kinds = kManager, .width = sizeof(ViAccessMode), .get = [](const Target&) -> Value { return VI_NO_LOCK; }},
    {.id = VI_ATTR_RSRC_LOCK_STATE, .kinds = kSession, .width = sizeof(ViAccessMode), .get = [](const Target& t) -> Value { return lockStateOf(t.system, t.handle); }},
    {.id = VI_ATTR_MAX_QUEUE_LENGTH, .kinds = kManager, .width = sizeof(ViUInt32), .get = [](const Target&) -> Value { return kMaxQueueLength; }},
    {.id = VI_ATTR_MAX_QUEUE_LENGTH, .kinds = kSession, .width = sizeof(ViUInt32), .get = [](const Target& t) -> Value { return t.state().events.maxQueueLength; },
     .set = setMaxQueueLength},
    {.id = VI_ATTR_USER_DATA, .kinds = kEvery, .width = sizeof(ViUInt64), .get = [](const Target& t) -> Value { return t.userData; },
     .set = [](const Target& t, ViAttrState value) { t.userData = value; return VI_SUCCESS; }},
    {.id = VI_ATTR_TMO_VALUE, .kinds = kEvery, .width = sizeof(ViUInt32), .get = [](const Target& t) -> Value { return t.timeout; }, .set = setTimeout},
    {.id = VI_ATTR_RM_SESSION, .kinds = kEvery, .width = sizeof(ViSession), .get = [](const Target& t) -> Value { return t.resourceManager ? t.resourceManager : t.handle; }},

    // Sessions: the resource and its interface.
    {.id = VI_ATTR_RSRC_CLASS, .kinds = kSession, .width = kTextWidth,
     .get = [](const Target& t) -> Value { return t.kind == kSocket ? "SOCKET" : (t.kind & kMessage) != 0 ? "INSTR" : t.kind == kMemacc ? "MEMACC" : "BACKPLANE"; }},
    {.id = VI_ATTR_RSRC_NAME, .kinds = kSession, .width = kTextWidth, .get = [](const Target& t) -> Value {
       if (t.network) return canonicalTcpipName(t.network->resource());
       if (t.socket) return canonicalSocketName(t.socket->resource());
       return t.instr ? kdsim::resourceName(t.config()) : canonicalBusResourceName(t.bus->resource);
     }},
    {.id = VI_ATTR_INTF_TYPE, .kinds = kSession, .width = sizeof(ViUInt16),
     .get = [](const Target& t) -> Value { return t.network || t.socket ? VI_INTF_TCPIP : t.gpib() ? VI_INTF_GPIB_VXI : VI_INTF_VXI; }},
    {.id = VI_ATTR_INTF_NUM, .kinds = kSession, .width = sizeof(ViUInt16), .get = [](const Target& t) -> Value {
       if (t.network) return t.network->resource().board;
       if (t.socket) return t.socket->resource().board;
       return t.instr ? t.config().interfaceNumber : t.bus->resource.interfaceNumber;
     }},
    // The slot-0 controller of every simulated mainframe sits at LA 0.
    {.id = VI_ATTR_MAINFRAME_LA, .kinds = kInstr | kBackplane, .width = sizeof(ViInt16), .get = [](const Target&) -> Value { return 0; }},

    // INSTR sessions: the module.
    {.id = VI_ATTR_INTF_INST_NAME, .kinds = kSession, .width = kTextWidth, .get = [](const Target& t) -> Value { return interfaceName(t); }},
    {.id = VI_ATTR_MANF_ID, .kinds = kInstr, .width = sizeof(ViUInt16), .get = [](const Target& t) -> Value { return t.config().manufacturerId; }},
    {.id = VI_ATTR_MODEL_CODE, .kinds = kInstr, .width = sizeof(ViUInt16), .get = [](const Target& t) -> Value { return t.config().modelCode; }},
    {.id = VI_ATTR_MANF_NAME, .kinds = kInstr, .width = kTextWidth, .get = [](const Target& t) -> Value { return t.config().manufacturerName; }},
    {.id = VI_ATTR_MODEL_NAME, .kinds = kInstr, .width = kTextWidth, .get = [](const Target& t) -> Value { return t.config().modelName; }},
    {.id = VI_ATTR_VXI_LA, .kinds = kInstr, .width = sizeof(ViInt16), .get = [](const Target& t) -> Value { return t.config().logicalAddress; }},
    // A MEMACC session works through the slot-0 controller, at LA 0.
    {.id = VI_ATTR_VXI_LA, .kinds = kMemacc, .width = sizeof(ViInt16), .get = [](const Target&) -> Value { return 0; }},
    {.id = VI_ATTR_CMDR_LA, .kinds = kInstr, .width = sizeof(ViInt16), .get = [](const Target& t) -> Value { return isController(t) ? VI_UNKNOWN_LA : 0; }},
    {.id = VI_ATTR_IMMEDIATE_SERV, .kinds = kInstr, .width = sizeof(ViBoolean), .get = [](const Target& t) -> Value { return isController(t) ? VI_FALSE : VI_TRUE; }},
    // Message-based modules take the IEEE 488.2 common commands and status model.
    {.id = VI_ATTR_4882_COMPLIANT, .kinds = kInstr, .width = sizeof(ViBoolean), .get = [](const Target& t) -> Value { return t.module().isMessageBased() ? VI_TRUE : VI_FALSE; }},
    {.id = VI_ATTR_SLOT, .kinds = kInstr, .width = sizeof(ViInt16), .get = [](const Target& t) -> Value { return t.config().slot; }},
    {.id = VI_ATTR_VXI_DEV_CLASS, .kinds = kInstr, .width = sizeof(ViUInt16),
     .get = [](const Target& t) -> Value { return t.module().isMessageBased() ? VI_VXI_CLASS_MESSAGE : VI_VXI_CLASS_REGISTER; }},
    {.id = VI_ATTR_MEM_SPACE, .kinds = kInstr, .width = sizeof(ViUInt16), .get = [](const Target& t) -> Value { return hasSharedMemory(t) ? VI_A24_SPACE : VI_A16_SPACE; }},
    {.id = VI_ATTR_MEM_BASE, .kinds = kInstr, .width = sizeof(ViBusAddress), .get = [](const Target& t) -> Value {
       return hasSharedMemory(t) ? kSharedMemoryBase : kA16ConfigBase + kdsim::kRegisterBlockSize * static_cast<std::uint64_t>(t.config().logicalAddress);
     }},
    {.id = VI_ATTR_MEM_SIZE, .kinds = kInstr, .width = sizeof(ViBusSize),
     .get = [](const Target& t) -> Value { return hasSharedMemory(t) ? kSharedMemorySize : kdsim::kRegisterBlockSize; }},

    // TCPIP INSTR sessions: the device on the network.
    {.id = VI_ATTR_TCPIP_ADDR, .kinds = kTcpip | kSocket, .width = kTextWidth,
     .get = [](const Target& t) -> Value { return t.network ? t.network->address() : t.socket->address(); }},
    {.id = VI_ATTR_TCPIP_HOSTNAME, .kinds = kTcpip | kSocket, .width = kTextWidth,
     .get = [](const Target& t) -> Value { return t.network ? t.network->resource().host : t.socket->resource().host; }},
    {.id = VI_ATTR_TCPIP_DEVICE_NAME, .kinds = kTcpip, .width = kTextWidth, .get = [](const Target& t) -> Value { return t.network->resource().device; }},
    // TCPIP SOCKET sessions: the port and the connection's own options.
    {.id = VI_ATTR_TCPIP_PORT, .kinds = kSocket, .width = sizeof(ViUInt16), .get = [](const Target& t) -> Value { return t.socket->resource().port; }},
    {.id = VI_ATTR_TCPIP_NODELAY, .kinds = kSocket, .width = sizeof(ViBoolean),
     .get = [](const Target& t) -> Value { return t.socket->option(IPPROTO_TCP, TCP_NODELAY) ? VI_TRUE : VI_FALSE; },
     .set = [](const Target& t, ViAttrState value) { return setSocketOption(t, IPPROTO_TCP, TCP_NODELAY, value); }},
    {.id = VI_ATTR_TCPIP_KEEPALIVE, .kinds = kSocket, .width = sizeof(ViBoolean),
     .get = [](const Target& t) -> Value { return t.socket->option(SOL_SOCKET, SO_KEEPALIVE) ? VI_TRUE : VI_FALSE; },
     .set = [](const Target& t, ViAttrState value) { return setSocketOption(t, SOL_SOCKET, SO_KEEPALIVE, value); }},

    // INSTR sessions: message transfers and formatted I/O.
    {.id = VI_ATTR_SEND_END_EN, .kinds = kMessage, .width = sizeof(ViBoolean), .get = [](const Target& t) -> Value { return t.instr->sendEnd ? VI_TRUE : VI_FALSE; },
     .set = [](const Target& t, ViAttrState value) { return setFlag(t.instr->sendEnd, value); }},
    {.id = VI_ATTR_TERMCHAR, .kinds = kMessage, .width = sizeof(ViUInt8), .get = [](const Target& t) -> Value { return t.instr->termChar; },
     .set = [](const Target& t, ViAttrState value) {
       t.instr->termChar = static_cast<ViUInt8>(value);
       return VI_SUCCESS;
     }},
    {.id = VI_ATTR_TERMCHAR_EN, .kinds = kMessage, .width = sizeof(ViBoolean), .get = [](const Target& t) -> Value { return t.instr->termCharEnabled ? VI_TRUE : VI_FALSE; },
     .set = [](const Target& t, ViAttrState value) { return setFlag(t.instr->termCharEnabled, value); }},
    {.id = VI_ATTR_SUPPRESS_END_EN, .kinds = kInstr | kTcpip, .width = sizeof(ViBoolean), .get = [](const Target&) -> Value { return VI_FALSE; }, .set = setSuppressEnd},
    // A socket has no END: unsuppressed, a pause in what comes ends a read.
    {.id = VI_ATTR_SUPPRESS_END_EN, .kinds = kSocket, .width = sizeof(ViBoolean), .get = [](const Target& t) -> Value { return t.socket->suppressEnd ? VI_TRUE : VI_FALSE; },
     .set = [](const Target& t, ViAttrState value) { return setFlag(t.socket->suppressEnd, value); }},
    {.id = VI_ATTR_IO_PROT, .kinds = kMessage, .width = sizeof(ViUInt16), .get = [](const Target&) -> Value { return VI_PROT_NORMAL; }, .set = setIoProtocol},
    {.id = VI_ATTR_FILE_APPEND_EN, .kinds = kMessage, .width = sizeof(ViBoolean), .get = [](const Target& t) -> Value { return t.instr->fileAppend ? VI_TRUE : VI_FALSE; },
     .set = [](const Target& t, ViAttrState value) { return setFlag(t.instr->fileAppend, value); }},
    {.id = VI_ATTR_WR_BUF_OPER_MODE, .kinds = kMessage, .width = sizeof(ViUInt16), .get = [](const Target& t) -> Value { return t.instr->buffers.writeMode; },
     .set = [](const Target& t, ViAttrState value) {
       if (value != VI_FLUSH_ON_ACCESS && value != VI_FLUSH_WHEN_FULL) return VI_ERROR_NSUP_ATTR_STATE;
       t.instr->buffers.writeMode = static_cast<ViUInt16>(value);
       return VI_SUCCESS;
     }},
    {.id = VI_ATTR_RD_BUF_OPER_MODE, .kinds = kMessage, .width = sizeof(ViUInt16), .get = [](const Target& t) -> Value { return t.instr->buffers.readMode; },
     .set = [](const Target& t, ViAttrState value) {
       if (value != VI_FLUSH_ON_ACCESS && value != VI_FLUSH_DISABLE) return VI_ERROR_NSUP_ATTR_STATE;
       t.instr->buffers.readMode = static_cast<ViUInt16>(value);
       return VI_SUCCESS;
     }},
    // The sizes change only through viSetBuf.
    {.id = VI_ATTR_WR_BUF_SIZE, .kinds = kMessage, .width = sizeof(ViUInt32), .get = [](const Target& t) -> Value { return t.instr->buffers.writeSize; }},
    {.id = VI_ATTR_RD_BUF_SIZE, .kinds = kMessage, .width = sizeof(ViUInt32), .get = [](const Target& t) -> Value { return t.instr->buffers.readSize; }},

    // Triggers: the line an INSTR session fires and watches, or a backplane session asserts.
    {.id = VI_ATTR_TRIG_ID, .kinds = kInstr | kBackplane, .width = sizeof(ViInt16), .get = [](const Target& t) -> Value { return t.state().triggerId; },
     .set = setTriggerId},

    // Bus access of INSTR (relative) and MEMACC (absolute) sessions.
    {.id = VI_ATTR_SRC_INCREMENT, .kinds = kInstr | kMemacc, .width = sizeof(ViInt32), .get = [](const Target& t) -> Value { return t.state().sourceIncrement; },
     .set = [](const Target& t, ViAttrState value) { return setZeroOrOne(t.state().sourceIncrement, value); }},
    {.id = VI_ATTR_DEST_INCREMENT, .kinds = kInstr | kMemacc, .width = sizeof(ViInt32), .get = [](const Target& t) -> Value { return t.state().destinationIncrement; },
     .set = [](const Target& t, ViAttrState value) { return setZeroOrOne(t.state().destinationIncrement, value); }},
    {.id = VI_ATTR_SRC_BYTE_ORDER, .kinds = kInstr | kMemacc, .width = sizeof(ViUInt16), .get = [](const Target& t) -> Value { return t.state().sourceByteOrder; },
     .set = [](const Target& t, ViAttrState value) { return setZeroOrOne(t.state().sourceByteOrder, value); }},
    {.id = VI_ATTR_DEST_BYTE_ORDER, .kinds = kInstr | kMemacc, .width = sizeof(ViUInt16), .get = [](const Target& t) -> Value { return t.state().destinationByteOrder; },
     .set = [](const Target& t, ViAttrState value) { return setZeroOrOne(t.state().destinationByteOrder, value); }},
    {.id = VI_ATTR_WIN_BYTE_ORDER, .kinds = kInstr | kMemacc, .width = sizeof(ViUInt16), .get = [](const Target& t) -> Value { return t.state().windowByteOrder; },
     .set = [](const Target& t, ViAttrState value) {
       // A mapped window keeps the order it was mapped with.
       if (t.state().window) return VI_ERROR_NSUP_ATTR_STATE;
       return setZeroOrOne(t.state().windowByteOrder, value);
     }},
    {.id = VI_ATTR_SRC_ACCESS_PRIV, .kinds = kInstr | kMemacc, .width = sizeof(ViUInt16), .get = [](const Target&) -> Value { return VI_DATA_PRIV; }, .set = setAccessPrivilege},
    {.id = VI_ATTR_DEST_ACCESS_PRIV, .kinds = kInstr | kMemacc, .width = sizeof(ViUInt16), .get = [](const Target&) -> Value { return VI_DATA_PRIV; }, .set = setAccessPrivilege},
    {.id = VI_ATTR_WIN_ACCESS_PRIV, .kinds = kInstr | kMemacc, .width = sizeof(ViUInt16), .get = [](const Target&) -> Value { return VI_DATA_PRIV; }, .set = setAccessPrivilege},
    // Windows are reached through viPeek / viPoke only: the registers have
    // side effects no plain memory read could show.
    {.id = VI_ATTR_WIN_ACCESS, .kinds = kInstr | kMemacc, .width = sizeof(ViUInt16), .get = [](const Target& t) -> Value { return t.state().window ? VI_USE_OPERS : VI_NMAPPED; }},
    {.id = VI_ATTR_WIN_BASE_ADDR, .kinds = kInstr | kMemacc, .width = sizeof(ViBusAddress),
     .get = [](const Target& t) -> Value { return t.state().window ? t.state().window->base : 0; }},
    {.id = VI_ATTR_WIN_SIZE, .kinds = kInstr | kMemacc, .width = sizeof(ViBusSize), .get = [](const Target& t) -> Value { return t.state().window ? t.state().window->size : 0; }},

    // BACKPLANE sessions: the mainframe's lines.
    {.id = VI_ATTR_VXI_TRIG_STATUS, .kinds = kBackplane, .width = sizeof(ViUInt32), .get = [](const Target& t) -> Value {
       auto held = t.system.heldTriggerLines.find({t.bus->resource.interfaceKind, t.bus->resource.interfaceNumber});
       return held == t.system.heldTriggerLines.end() ? 0 : held->second;
     }},
    // TTL0-7 and ECL0-1 (bits 0-9): the lines VI_ATTR_TRIG_ID can name.
    {.id = VI_ATTR_VXI_TRIG_SUPPORT, .kinds = kInstr | kBackplane, .width = sizeof(ViUInt32), .get = [](const Target&) -> Value { return 0x3FF; }},
    // The controller's connection to the interface's TTL lines, one setting per interface.
    {.id = VI_ATTR_VXI_TRIG_LINES_EN, .kinds = kInstr | kBackplane, .width = sizeof(ViUInt16), .get = [](const Target& t) -> Value { return t.controllerLines().enabled; },
     .set = [](const Target& t, ViAttrState value) { return setTtlLineMask(t.controllerLines().enabled, value); }},
    {.id = VI_ATTR_VXI_TRIG_DIR, .kinds = kInstr | kBackplane, .width = sizeof(ViUInt16), .get = [](const Target& t) -> Value { return t.controllerLines().driven; },
     .set = [](const Target& t, ViAttrState value) { return setTtlLineMask(t.controllerLines().driven, value); }},
    {.id = VI_ATTR_VXI_VME_INTR_STATUS, .kinds = kBackplane, .width = sizeof(ViUInt16), .get = [](const Target&) -> Value { return 0; }},
    {.id = VI_ATTR_VXI_VME_SYSFAIL_STATE, .kinds = kBackplane, .width = sizeof(ViInt16), .get = [](const Target&) -> Value { return 0; }},  // not asserted
};

// Each attribute has one entry per kind of object, or a lookup would hide the second.
constexpr bool eachAttributeOncePerKind() {
  for (std::size_t i = 0; i < std::size(kAttributes); ++i) {
    for (std::size_t j = i + 1; j < std::size(kAttributes); ++j) {
      if (kAttributes[i].id == kAttributes[j].id && (kAttributes[i].kinds & kAttributes[j].kinds) != 0) return false;
    }
  }
  return true;
}
static_assert(eachAttributeOncePerKind(), "an attribute is listed twice for one kind of object");

// Of the type given: ViAttrState is 32 bits in the WINNT framework.
template <typename Value>
Value atWidth(unsigned width, Value value) {
  if (width == 0 || width >= sizeof(Value)) return value;
  return value & ((Value{1} << (8 * width)) - 1);
}

const AttributeEntry* entryOf(ViAttr id, Kind kind) {
  for (const AttributeEntry& entry : kAttributes) {
    if (entry.id == id && (entry.kinds & kind) != 0) return &entry;
  }
  return nullptr;
}

// The attributes that describe a resource rather than a session's
// settings: what a viFindRsrc attribute expression can name.
struct FindableAttribute {
  const char* name;
  ViAttr id;
  bool isSigned;  // compared as the signed number its bits make
};
#define KD_FINDABLE(name, isSigned) \
  { #name, name, isSigned }
constexpr FindableAttribute kFindable[] = {
    KD_FINDABLE(VI_ATTR_RSRC_CLASS, false),
    KD_FINDABLE(VI_ATTR_RSRC_NAME, false),
    KD_FINDABLE(VI_ATTR_RSRC_MANF_ID, false),
    KD_FINDABLE(VI_ATTR_RSRC_MANF_NAME, false),
    KD_FINDABLE(VI_ATTR_RSRC_IMPL_VERSION, false),
    KD_FINDABLE(VI_ATTR_RSRC_SPEC_VERSION, false),
    KD_FINDABLE(VI_ATTR_INTF_TYPE, false),
    KD_FINDABLE(VI_ATTR_INTF_NUM, false),
    KD_FINDABLE(VI_ATTR_INTF_INST_NAME, false),
    KD_FINDABLE(VI_ATTR_MANF_ID, false),
    KD_FINDABLE(VI_ATTR_MODEL_CODE, false),
    KD_FINDABLE(VI_ATTR_MANF_NAME, false),
    KD_FINDABLE(VI_ATTR_MODEL_NAME, false),
    KD_FINDABLE(VI_ATTR_VXI_LA, true),
    KD_FINDABLE(VI_ATTR_SLOT, true),
    KD_FINDABLE(VI_ATTR_MAINFRAME_LA, true),
    KD_FINDABLE(VI_ATTR_CMDR_LA, true),
    KD_FINDABLE(VI_ATTR_VXI_DEV_CLASS, false),
    KD_FINDABLE(VI_ATTR_MEM_SPACE, false),
    KD_FINDABLE(VI_ATTR_MEM_BASE, false),
    KD_FINDABLE(VI_ATTR_MEM_SIZE, false),
    KD_FINDABLE(VI_ATTR_IMMEDIATE_SERV, false),
    KD_FINDABLE(VI_ATTR_VXI_TRIG_SUPPORT, false),
    KD_FINDABLE(VI_ATTR_4882_COMPLIANT, false),
};
#undef KD_FINDABLE

const FindableAttribute* findable(std::string_view name) {
  for (const FindableAttribute& attribute : kFindable) {
    if (name == attribute.name) return &attribute;
  }
  return nullptr;
}

}  // namespace

bool isFindableAttribute(std::string_view name) { return findable(name) != nullptr; }

std::optional<ResourceExpression::Value> findableAttribute(LiveSystem& system, const VisaObject& resource, std::string_view name) {
  const FindableAttribute* attribute = findable(name);
  if (attribute == nullptr) return std::nullopt;
  // A stand-in object of the resource: none of these attributes reads a session's state.
  VisaObject standIn = resource;
  auto target = targetOf(system, 0, standIn);
  const AttributeEntry* entry = target ? entryOf(attribute->id, target->kind) : nullptr;
  if (entry == nullptr) return std::nullopt;
  AttributeValue value = entry->get(*target);
  if (value.isText) return value.text;
  std::uint64_t number = atWidth(entry->width, value.number);
  if (attribute->isSigned && entry->width < 8 && (number >> (8 * entry->width - 1)) != 0) number |= ~std::uint64_t{0} << (8 * entry->width);
  return static_cast<std::int64_t>(number);
}

ViStatus storeAttribute(unsigned width, const AttributeValue& value, void* destination) {
  if (value.isText) {
    copyName(value.text, static_cast<ViChar*>(destination));
    return VI_SUCCESS;
  }
  const ViUInt64 number = value.number;
  auto store = [destination](auto narrow) { std::memcpy(destination, &narrow, sizeof narrow); };
  switch (width) {
    case 1: store(static_cast<std::uint8_t>(number)); break;
    case 2: store(static_cast<std::uint16_t>(number)); break;
    case 4: store(static_cast<std::uint32_t>(number)); break;
    default: store(number); break;
  }
  return VI_SUCCESS;
}

}  // namespace simvisa

using namespace simvisa;

extern "C" {

ViStatus _VI_FUNC viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
  return withSystem("viSetAttribute", [&](LiveSystem& system) -> ViStatus {
    auto found = system.objects.find(vi);
    if (found == system.objects.end()) return VI_ERROR_INV_OBJECT;
    // An event context's attributes describe what happened: none can be set.
    if (auto* context = std::get_if<EventObject>(&found->second)) {
      return eventContextAttribute(*context, attrName) ? VI_ERROR_ATTR_READONLY : VI_ERROR_NSUP_ATTR;
    }
    auto target = targetOf(system, vi, found->second);
    const AttributeEntry* entry = target ? entryOf(attrName, target->kind) : nullptr;
    if (entry == nullptr) return VI_ERROR_NSUP_ATTR;
    if (entry->set == nullptr) return VI_ERROR_ATTR_READONLY;
    // The value is taken at the attribute's own width: a caller may pass a
    // 16-bit -1 as 0xFFFF, or as a 32-bit 0xFFFFFFFF, as pyvisa does.
    return entry->set(*target, atWidth(entry->width, attrValue));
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
    if (auto* context = std::get_if<EventObject>(&found->second)) {
      auto attribute = eventContextAttribute(*context, attrName);
      if (!attribute) return VI_ERROR_NSUP_ATTR;
      return storeAttribute(attribute->width, attribute->value, attrValue);
    }
    auto target = targetOf(system, vi, found->second);
    const AttributeEntry* entry = target ? entryOf(attrName, target->kind) : nullptr;
    if (entry == nullptr) return VI_ERROR_NSUP_ATTR;
    return storeAttribute(entry->width, entry->get(*target), attrValue);
  });
}

}  // extern "C"
