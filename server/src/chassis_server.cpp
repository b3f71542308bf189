// The VXI-11 device side of the chassis server.
#include "chassis_server.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <set>
#include <string_view>

#include "kdserved/protocol.h"

namespace kdserver {

namespace {

using vxi11::Bytes;
using vxi11::CallHeader;
using vxi11::Decoded;

// The largest link identifier XDR's 32-bit long carries.
constexpr Device_Link kMaxLinkId = 0x7FFFFFFF;

// The most a device_read answers at once, whatever it asks: the client
// reads on for the rest of a longer answer.
constexpr std::size_t kMaxReadPiece = 1024 * 1024;

// Word-serial commands the simulated message-based modules take.
constexpr std::uint16_t kByteAvailable = 0xBC00;     // | byte
constexpr std::uint16_t kByteAvailableEnd = 0xBD00;  // | byte, the last of a message
constexpr std::uint16_t kByteRequest = 0xDEFF;       // answer: byte, bit 8 END
constexpr std::uint16_t kClear = 0xFFFF;
constexpr std::uint16_t kTrigger = 0xEDFF;
constexpr std::uint16_t kReadStb = 0xCFFF;  // answer: the status byte
constexpr std::uint16_t kEndBit = 0x100;

// VI_INTF_VXI and VI_INTF_GPIB_VXI, as the module-info command reports the interface.
constexpr std::uint16_t kInterfaceVxi = 2;
constexpr std::uint16_t kInterfaceGpibVxi = 3;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char of 0x80 or more can be.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Gives names such as "vxi0,55" or "gpib-vxi0,55". They are in lower case because lookups lower
// the client's text before they search.
std::string deviceNameOf(const kdsim::ModuleConfig &config) {
  std::string interface = config.interfaceKind == kdsim::InterfaceKind::GpibVxi ? "gpib-vxi" : "vxi";
  return interface + std::to_string(config.interfaceNumber) + "," + std::to_string(config.logicalAddress);
}

// The bytes 12 34 (hex) give 0x1234 when bigEndian is set and 0x3412 when not. The caller must
// have checked that two bytes are there.
std::uint16_t get16(const std::uint8_t *bytes, bool bigEndian) {
  return bigEndian ? static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]) : static_cast<std::uint16_t>(bytes[1] << 8 | bytes[0]);
}

void put16(Bytes &out, std::uint16_t value, bool bigEndian) {
  std::uint8_t high = static_cast<std::uint8_t>(value >> 8);
  std::uint8_t low = static_cast<std::uint8_t>(value);
  if (bigEndian) {
    out.push_back(high);
    out.push_back(low);
  } else {
    out.push_back(low);
    out.push_back(high);
  }
}

// Decodes the arguments, runs `serve` on them and encodes its result; a
// call whose arguments do not decode is answered GARBAGE_ARGS.
template <typename Args, typename Result, typename Serve>
bool serveCall(const Bytes &record, const CallHeader &call, bool_t (*argsProc)(XDR *, Args *), bool_t (*resultProc)(XDR *, Result *), Bytes &reply, Serve serve) {
  // `args` owns the decoded arguments until the reply is encoded, so `serve` may use pointers into
  // them but must not keep them.
  Decoded<Args> args(reinterpret_cast<xdrproc_t>(argsProc));
  if (!vxi11::decodeArguments(record, call, args.proc(), &args.value)) return vxi11::encodeAcceptError(reply, call.xid, GARBAGE_ARGS);
  // `serve` has released the server's mutex by the time the result is encoded. Whatever the result
  // points to must therefore belong to the caller, not to shared state; read and docmd copy into
  // buffers of dispatchCore for this reason.
  Result result = serve(args.value);
  return vxi11::encodeSuccess(reply, call.xid, reinterpret_cast<xdrproc_t>(resultProc), &result);
}

// One device_docmd call as its command's handler sees it.
struct DocmdCall {
  kdsim::Module &module;
  const kdsim::ModuleConfig &config;
  const std::uint8_t *in;  // as many bytes as the command takes
  bool bigEndian;
  Bytes &out;
  std::uint16_t first() const { return get16(in, bigEndian); }
};

Device_ErrorCode a16Read8(DocmdCall &call) {
  std::uint8_t value = 0;
  if (!call.module.readRegister8(call.first(), &value)) return vxi11::kInvalidAddress;
  call.out.push_back(value);
  return vxi11::kNoError;
}

Device_ErrorCode a16Read16(DocmdCall &call) {
  std::uint16_t value = 0;
  if (!call.module.readRegister16(call.first(), &value)) return vxi11::kInvalidAddress;
  put16(call.out, value, call.bigEndian);
  return vxi11::kNoError;
}

Device_ErrorCode a16Write8(DocmdCall &call) { return call.module.writeRegister8(call.first(), call.in[2]) ? vxi11::kNoError : vxi11::kInvalidAddress; }

Device_ErrorCode a16Write16(DocmdCall &call) { return call.module.writeRegister16(call.first(), get16(call.in + 2, call.bigEndian)) ? vxi11::kNoError : vxi11::kInvalidAddress; }

Device_ErrorCode wordSerial(DocmdCall &call) {
  kdsim::Module &module = call.module;
  const std::uint16_t command = call.first();
  if ((command & 0xFE00) == kByteAvailable) {
    const char byte = static_cast<char>(command & 0xFF);
    return module.receive(std::string_view(&byte, 1), (command & 0xFF00) == kByteAvailableEnd) == 0 ? vxi11::kIoTimeout : vxi11::kNoError;
  }
  if (command == kByteRequest) {
    if (!module.pollAnswer()) {
      module.readWithNothingDue();
      return vxi11::kIoTimeout;
    }
    bool end = false;
    std::string piece = module.takeAnswer(1, &end);
    put16(call.out, static_cast<std::uint16_t>(static_cast<std::uint8_t>(piece.front()) | (end ? kEndBit : 0)), call.bigEndian);
  } else if (command == kReadStb) {
    put16(call.out, module.statusByte(), call.bigEndian);
  } else if (command == kClear) {
    module.deviceClear();
  } else if (command == kTrigger) {
    module.wordSerialTrigger();
  } else {
    return vxi11::kOperationNotSupported;
  }
  return vxi11::kNoError;
}

// A stimulus: a KD2700's input pins take the value, as from a wire outside the chassis.
Device_ErrorCode drivePins(DocmdCall &call) {
  if (call.config.kind != kdsim::ModuleKind::Kd2700 || call.in[0] >= kdsim::kPortCount) return vxi11::kParameterError;
  call.module.setInputPins(call.in[0], call.in[1]);
  return vxi11::kNoError;
}

Device_ErrorCode moduleInfo(DocmdCall &call) {
  const kdsim::ModuleConfig &config = call.config;
  const bool gpib = config.interfaceKind == kdsim::InterfaceKind::GpibVxi;
  for (std::uint16_t value : {config.manufacturerId, config.modelCode, static_cast<std::uint16_t>(config.slot), static_cast<std::uint16_t>(config.logicalAddress),
                              gpib ? kInterfaceGpibVxi : kInterfaceVxi, config.interfaceNumber}) {
    put16(call.out, value, call.bigEndian);
  }
  return vxi11::kNoError;
}

// The device_docmd commands on a module: the data_in size each takes, and
// whether it may change what a waiting call waits for.
struct DocmdCommand {
  long code;
  std::size_t inSize;
  bool changesModule;
  Device_ErrorCode (*run)(DocmdCall &);
};
constexpr DocmdCommand kDocmdCommands[] = {
    {kdserved::kDocmdA16Read8, 2, false, a16Read8},    {kdserved::kDocmdA16Read16, 2, false, a16Read16},  {kdserved::kDocmdA16Write8, 3, true, a16Write8},
    {kdserved::kDocmdA16Write16, 4, true, a16Write16}, {kdserved::kDocmdWordSerial, 2, true, wordSerial}, {kdserved::kDocmdModuleInfo, 0, false, moduleInfo},
    {kdserved::kDocmdDrivePins, 2, true, drivePins},
};

// Where create_link's device name (its length word) starts in the
// arguments: after clientId, lockDevice and lock_timeout, 4 bytes each.
constexpr std::size_t kDeviceNameAt = 12;

// The length word of an XDR string at `at` in a decoded record.
std::size_t wireStringLength(const Bytes &record, std::size_t at) {
  if (at + 4 > record.size()) return 0;
  const std::uint8_t *word = record.data() + at;
  return std::size_t{word[0]} << 24 | std::size_t{word[1]} << 16 | std::size_t{word[2]} << 8 | word[3];
}

// Waiting ends in one of these.
enum Waited : Device_ErrorCode { kReady = 0, kTimedOut = -1, kAborted = vxi11::kAbort };

}  // namespace

std::optional<Network> parseNetwork(const std::string &text) {
  std::string address = text;
  int bits = 32;
  if (auto slash = text.find('/'); slash != std::string::npos) {
    address = text.substr(0, slash);
    std::string length = text.substr(slash + 1);
    if (length.empty() || length.size() > 2 || !std::all_of(length.begin(), length.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
    bits = std::stoi(length);
    if (bits > 32) return std::nullopt;
  }
  in_addr parsed{};
  if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return std::nullopt;
  Network network;
  // A prefix of 0 needs its own case: shifting a 32-bit value by 32 is undefined.
  network.mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  network.address = ntohl(parsed.s_addr) & network.mask;
  return network;
}

// ---- the interrupt channel

std::unique_ptr<InterruptChannel> InterruptChannel::connect(const sockaddr_in &client, std::string *error) {
  auto connection = vxi11::RpcConnection::open(client, vxi11::kInterruptProgram, vxi11::kVersion, vxi11::deadlineIn(2000), error);
  if (!connection) return nullptr;
  std::unique_ptr<InterruptChannel> channel(new InterruptChannel);
  channel->connection_ = std::move(connection);
  // The thread starts last because run uses connection_ as soon as a handle is queued.
  channel->thread_ = std::thread([raw = channel.get()] { raw->run(); });
  return channel;
}

// The order matters: the flag and the wake-up end a thread that waits in run, the shutdown cuts
// off one that is sending, and the join keeps the members alive until the thread is done with
// them. Handles still in queue_ are dropped.
InterruptChannel::~InterruptChannel() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  connection_->shutdown();
  thread_.join();
}

// Just queues the handle and never touches the network. onSignal calls it with the server's mutex_
// held, so a send here would make other clients wait for this one.
void InterruptChannel::post(const Bytes &handle) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // A client that does not take its requests does not grow the server.
    if (queue_.size() >= 1024) return;
    queue_.push_back(handle);
  }
  wake_.notify_one();
}

void InterruptChannel::run() {
  std::unique_lock<std::mutex> guard(mutex_);
  for (;;) {
    wake_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::vector<Bytes> due;
    // Takes the whole queue in one step, so the lock is free during the sends and post does not
    // have to wait for a slow client. Handles posted meanwhile are found in the next round.
    due.swap(queue_);
    guard.unlock();
    for (Bytes &handle : due) {
      Device_SrqParms parms{};
      parms.handle.handle_len = static_cast<u_int>(handle.size());
      parms.handle.handle_val = reinterpret_cast<char *>(handle.data());
      // A client that stopped reading loses its requests, not the server's time.
      connection_->send(vxi11::kDeviceIntrSrq, reinterpret_cast<xdrproc_t>(xdr_Device_SrqParms), &parms, vxi11::deadlineIn(1000));
    }
    guard.lock();
  }
}

// ---- the chassis

ChassisServer::ChassisServer(const kdsim::ChassisConfig &chassis, ServerOptions options)
    : options_(std::move(options)), chassis_(chassis), wiring_(chassis_), lastLink_(options_.lastLinkId) {
  for (const kdsim::ModuleConfig &config : chassis_.modules) {
    modules_.push_back(kdsim::makeModule(config));
    modules_.back()->setSignalObserver(nullptr, clock_);
  }
  bool haveFirst = false;
  // A chassis without a KD2700 still has the VXI-11 default device: its first message-based module.
  const bool anyKd2700 = std::any_of(chassis_.modules.begin(), chassis_.modules.end(), [](const kdsim::ModuleConfig &m) { return m.kind == kdsim::ModuleKind::Kd2700; });
  for (std::size_t i = 0; i < modules_.size(); ++i) {
    devices_.emplace_back(modules_[i].get(), &chassis_.modules[i]);
    modules_[i]->setSignalListener([this, i](const kdsim::ModuleSignal &signal) { onSignal(i, signal); });
    const kdsim::ModuleConfig &config = chassis_.modules[i];
    if (config.kind == kdsim::ModuleKind::RegisterBased) continue;  // no message interface: no VXI-11 device
    if ((config.kind == kdsim::ModuleKind::Kd2700 || !anyKd2700) && !haveFirst) {
      haveFirst = true;
      names_["inst0"] = i;
      listing_.insert(listing_.begin(), "inst0");
    }
    std::string name = deviceNameOf(config);
    if (names_.emplace(name, i).second) listing_.push_back(name);
  }
  for (const kdsim::Stimulus &stimulus : chassis_.stimuli) stimuli_.add(stimulus, clock_.now());
  if (!stimuli_.empty()) stimulusThread_ = std::thread([this] { playStimuli(); });
}

ChassisServer::~ChassisServer() {
  stop();
  if (stimulusThread_.joinable()) stimulusThread_.join();
  finishRecording();
  // The modules outlive the recording they report to.
  for (auto &module : modules_) module->setSignalObserver(nullptr, clock_);
}

void ChassisServer::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    for (Device &device : devices_) device.wakeIf([](const Waiter &) { return true; });
  }
  stimulusWake_.notify_all();
}

void ChassisServer::startRecording(const std::string &path, std::uint64_t sizeLimit) {
  Lock lock(mutex_);
  auto waveform = std::make_unique<kdsim::ChassisWaveform>(chassis_, path, clock_.now(), sizeLimit);
  for (auto &module : modules_) module->setSignalObserver(waveform.get(), clock_);
  if (waveform_) waveform_->finish(clock_.now());
  waveform_ = std::move(waveform);
}

void ChassisServer::finishRecording() {
  Lock lock(mutex_);
  if (!waveform_) return;
  waveform_->finish(clock_.now());
  for (auto &module : modules_) module->setSignalObserver(nullptr, clock_);
  waveform_.reset();
}

void ChassisServer::pulseLine(kdsim::InterfaceKind kind, std::uint16_t number, int line) {
  if (waveform_) {
    const kdsim::ChassisClock::Pulse pulse = clock_.pulse();
    waveform_->ttlLine(kind, number, line, true, pulse.rise);
    waveform_->ttlLine(kind, number, line, false, pulse.fall);
  }
  for (Device &device : devices_) {
    const kdsim::ModuleConfig &config = device.config();
    if (config.interfaceKind == kind && config.interfaceNumber == number) device.module().triggerLineAsserted(line);
  }
}

void ChassisServer::playStimuli() {
  Lock lock(mutex_);
  while (!stopping_) {
    stimuli_.play(clock_.now(), [&](const kdsim::StimulusSchedule::Due &due) {
      const kdsim::Stimulus &s = *due.stimulus;
      if (s.target == kdsim::Stimulus::Target::TtlLine) {
        pulseLine(s.interfaceKind, s.interfaceNumber, s.line);
        return;
      }
      for (Device &device : devices_) {
        const kdsim::ModuleConfig &config = device.config();
        if (config.interfaceKind == s.interfaceKind && config.interfaceNumber == s.interfaceNumber && config.logicalAddress == s.logicalAddress) {
          device.module().setInputPins(s.port, due.step->value);
        }
      }
    });
    const std::optional<std::uint64_t> next = stimuli_.next();
    if (!next) return;
    const std::uint64_t now = clock_.now();
    stimulusWake_.wait_for(lock, std::chrono::microseconds(*next > now ? *next - now : 0));
  }
}

std::vector<std::string> ChassisServer::deviceNames() const { return listing_; }

std::string ChassisServer::chassisListing() const {
  // Names are the chassis file's text: no tab or line break may split a line.
  auto field = [](std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }, ' ');
    return text;
  };
  std::string text;
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const kdsim::ModuleConfig &config = devices_[i].config();
    if (config.kind == kdsim::ModuleKind::RegisterBased) continue;
    const char tab = kdserved::kChassisFieldSeparator;
    text += std::string(config.interfaceKind == kdsim::InterfaceKind::GpibVxi ? "gpib-vxi" : "vxi") + tab + std::to_string(config.interfaceNumber) + tab +
            std::to_string(config.logicalAddress) + tab + std::to_string(config.slot) + tab + std::to_string(config.manufacturerId) + tab + std::to_string(config.modelCode) +
            tab + (config.kind == kdsim::ModuleKind::Kd2700 ? "kd2700" : "message") + tab + field(config.manufacturerName) + tab + field(config.modelName) + "\n";
  }
  return text;
}

std::vector<std::pair<std::string, std::size_t>> ChassisServer::servedModules() const {
  std::vector<std::pair<std::string, std::size_t>> served;
  // inst0's module first: the default device keeps the first port.
  auto first = names_.find("inst0");
  for (const std::string &name : listing_) {
    if (name == "inst0") continue;
    const std::size_t index = names_.at(name);
    if (first != names_.end() && index == first->second) {
      served.emplace(served.begin(), name, index);
    } else {
      served.emplace_back(name, index);
    }
  }
  return served;
}

void ChassisServer::setSocketListing(std::string listing) {
  Lock lock(mutex_);
  socketListing_ = std::move(listing);
}

bool ChassisServer::socketExchange(std::size_t device, std::string_view message, std::string *answer) {
  answer->clear();
  Lock lock(mutex_);
  Device &target = devices_[device];
  // A socket client has no link to lock with: a link's lock keeps it out
  // as it keeps other links out, until the lock goes (in line with them).
  if (waitForLock(lock, target, Waiter::Kind::Pass, 0, nullptr, vxi11::kInfiniteTimeout, true) != kReady) return false;
  kdsim::Module &module = target.module();
  // A slow module takes the message once it has run the one before, and
  // answers once its answer time is over: the socket waits for it, as an
  // instrument's own socket does (each wait at most the longest latency).
  const auto settled = [&] {
    Waiter waiter;
    waitUntil(
        lock, waiter, kdsim::kLatencyLimitUs / 1000, [&] { return !module.nextChangeAt(); }, true, &module);
  };
  settled();
  module.receive(message, true);
  settled();
  bool end = false;
  while (!end && module.pollAnswer()) {
    std::string piece = module.takeAnswer(kMaxReadPiece, &end);
    if (piece.empty()) break;
    *answer += piece;
  }
  target.answerMayBeDue();
  return true;
}

kdsim::Module *ChassisServer::moduleNamed(const std::string &name) {
  auto found = names_.find(lowerCase(name));
  return found == names_.end() ? nullptr : &devices_[found->second].module();
}

std::size_t ChassisServer::linkCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return links_.size();
}

// createLink and releaseLink call this with mutex_ held. A log function that called back into a
// method taking the mutex, such as linkCount, would deadlock.
void ChassisServer::log(const std::string &line) const {
  if (options_.log) options_.log(line);
}

bool ChassisServer::handle(ClientConnection &client, const Bytes &record, Bytes &reply) {
  try {
    auto call = vxi11::decodeCall(record);
    if (!call) return false;
    if (!call->rpcVersionOk) return vxi11::encodeRpcMismatch(reply, call->xid);
    if (call->authError != AUTH_OK) return vxi11::encodeAuthError(reply, call->xid, call->authError);
    const rpcprog_t program = client.channel == ClientConnection::Channel::Core ? vxi11::kCoreProgram : vxi11::kAbortProgram;
    if (call->program != program) return vxi11::encodeAcceptError(reply, call->xid, PROG_UNAVAIL);
    if (call->version != vxi11::kVersion) return vxi11::encodeProgramMismatch(reply, call->xid, vxi11::kVersion, vxi11::kVersion);
    // Procedure 0, the no-op every RPC program answers (a client's ping).
    if (call->procedure == 0) return vxi11::encodeSuccess(reply, call->xid, nullptr, nullptr);
    bool served = client.channel == ClientConnection::Channel::Core ? dispatchCore(client, *call, record, reply) : dispatchAbort(client, *call, record, reply);
    return served || vxi11::encodeAcceptError(reply, call->xid, PROC_UNAVAIL);
  } catch (const std::bad_alloc &) {
    return false;  // out of memory: the connection goes, the server stays
  }
}

bool ChassisServer::dispatchAbort(ClientConnection &client, const CallHeader &call, const Bytes &record, Bytes &reply) {
  if (call.procedure != vxi11::kDeviceAbort) return false;
  serveCall(record, call, xdr_Device_Link, xdr_Device_Error, reply, [&](Device_Link lid) { return abortLink(client, lid); });
  return true;
}

bool ChassisServer::dispatchCore(ClientConnection &client, const CallHeader &call, const Bytes &record, Bytes &reply) {
  switch (call.procedure) {
    case vxi11::kCreateLink:
      return serveCall(record, call, xdr_Create_LinkParms, xdr_Create_LinkResp, reply, [&](const Create_LinkParms &parms) {
        // An XDR string may hold a NUL where the C string ends: "inst0\0junk" names no device.
        if (parms.device != nullptr && std::strlen(parms.device) != wireStringLength(record, call.argumentsOffset + kDeviceNameAt)) {
          Create_LinkResp refused{};
          refused.error = vxi11::kDeviceNotAccessible;
          return refused;
        }
        return createLink(client, parms);
      });
    case vxi11::kDeviceWrite:
      return serveCall(record, call, xdr_Device_WriteParms, xdr_Device_WriteResp, reply, [&](const Device_WriteParms &parms) { return write(client, parms); });
    case vxi11::kDeviceRead: {
      std::string data;  // outlives the encoding of the result that points into it
      return serveCall(record, call, xdr_Device_ReadParms, xdr_Device_ReadResp, reply, [&](const Device_ReadParms &parms) { return read(client, parms, data); });
    }
    case vxi11::kDeviceReadStb:
      return serveCall(record, call, xdr_Device_GenericParms, xdr_Device_ReadStbResp, reply, [&](const Device_GenericParms &parms) { return readStatusByte(client, parms); });
    case vxi11::kDeviceTrigger:
    case vxi11::kDeviceClear:
    case vxi11::kDeviceRemote:
    case vxi11::kDeviceLocal:
      return serveCall(record, call, xdr_Device_GenericParms, xdr_Device_Error, reply, [&](const Device_GenericParms &parms) { return generic(client, call.procedure, parms); });
    case vxi11::kDeviceLock:
      return serveCall(record, call, xdr_Device_LockParms, xdr_Device_Error, reply, [&](const Device_LockParms &parms) { return lockDevice(client, parms); });
    case vxi11::kDeviceUnlock: return serveCall(record, call, xdr_Device_Link, xdr_Device_Error, reply, [&](Device_Link lid) { return unlockDevice(client, lid); });
    case vxi11::kDeviceEnableSrq:
      return serveCall(record, call, xdr_Device_EnableSrqParms, xdr_Device_Error, reply, [&](const Device_EnableSrqParms &parms) { return enableServiceRequests(client, parms); });
    case vxi11::kDeviceDocmd: {
      Bytes out;
      return serveCall(record, call, xdr_Device_DocmdParms, xdr_Device_DocmdResp, reply, [&](const Device_DocmdParms &parms) { return docmd(client, parms, out); });
    }
    case vxi11::kDestroyLink: return serveCall(record, call, xdr_Device_Link, xdr_Device_Error, reply, [&](Device_Link lid) { return destroyLink(client, lid); });
    case vxi11::kCreateIntrChan:
      return serveCall(record, call, xdr_Device_RemoteFunc, xdr_Device_Error, reply, [&](const Device_RemoteFunc &parms) { return createInterruptChannel(client, parms); });
    case vxi11::kDestroyIntrChan: {
      Device_Error result = destroyInterruptChannel(client);
      return vxi11::encodeSuccess(reply, call.xid, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &result);
    }
    default: return false;
  }
}

// Needs mutex_ held. A link of another connection is treated like one that does not exist, so a
// client cannot use a link by guessing its number. The pointer is good until the link is erased,
// which can happen whenever a wait lets go of the mutex.
ChassisServer::LinkState *ChassisServer::linkOf(ClientConnection &client, Device_Link lid) {
  auto found = links_.find(lid);
  if (found == links_.end() || found->second.owner != &client) return nullptr;
  return &found->second;
}

template <typename Ready>
Device_ErrorCode ChassisServer::waitUntil(Lock &lock, Waiter &waiter, std::uint32_t timeoutMs, Ready ready, bool uncapped, kdsim::Module *paced) {
  const std::uint32_t capped = uncapped ? timeoutMs : std::min(timeoutMs, options_.waitCapMs);
  const auto deadline = vxi11::Clock::now() + std::chrono::milliseconds(capped);
  const Device_Link lid = waiter.lid;
  if (lid != 0) {
    auto link = links_.find(lid);
    if (link != links_.end()) link->second.abortRequested = false;
  }
  bool timedOut = false;
  for (;;) {
    // Stopping, a lost connection and an abort come first: a lock set free
    // by a connection closing during stop goes to no waiter.
    if (stopping_) return kAborted;
    if (lid != 0) {
      auto link = links_.find(lid);
      if (link == links_.end() || link->second.owner->lost) return kAborted;
      if (link->second.abortRequested) {
        link->second.abortRequested = false;
        return kAborted;
      }
    }
    if (ready()) return kReady;
    if (timedOut) return kTimedOut;
    // A slow module's time is the chassis clock's: the steady clock's microseconds.
    std::optional<vxi11::Clock::time_point> change;
    if (paced != nullptr) {
      if (const auto at = paced->nextChangeAt()) change = vxi11::Clock::time_point(std::chrono::microseconds(*at));
    }
    if (change && (capped == vxi11::kInfiniteTimeout || *change < deadline)) {
      waiter.wake.wait_until(lock, *change);
    } else if (capped == vxi11::kInfiniteTimeout) {
      waiter.wake.wait(lock);
    } else {
      timedOut = waiter.wake.wait_until(lock, deadline) == std::cv_status::timeout;
    }
  }
}

Device_ErrorCode ChassisServer::waitForLock(Lock &lock, Device &device, Waiter::Kind kind, Device_Link lid, const ClientConnection *owner, std::uint32_t timeoutMs,
                                            bool uncapped) {
  Waiter waiter;
  waiter.kind = kind;
  waiter.lid = lid;
  waiter.owner = owner;
  auto free = [&] { return kind == Waiter::Kind::Acquire ? device.mayAcquire(lid) : device.mayPass(lid); };
  const bool queued = !free() && timeoutMs != 0;
  if (queued) device.enqueue(waiter);
  Device_ErrorCode waited = waitUntil(
      lock, waiter, timeoutMs, [&] { return queued ? waiter.granted : free(); }, uncapped);
  if (queued && waited == kReady) {
    // Granted: an Acquire waiter holds the lock already.
    if (kind == Waiter::Kind::Pass) device.passed();
  } else if (queued) {
    device.leave(waiter);
  } else if (waited == kReady && kind == Waiter::Kind::Acquire) {
    device.acquire(lid);
  }
  return waited;
}

template <typename Parms>
Device_ErrorCode ChassisServer::access(Lock &lock, ClientConnection &client, const Parms &parms, std::size_t *device) {
  // Common entry of the calls that work on a module: finds the link, gives its device index to the
  // caller and waits until no other link holds the lock. lockDevice and unlockDevice do not use
  // it, because they handle the lock themselves.
  LinkState *link = linkOf(client, parms.lid);
  if (link == nullptr) return vxi11::kInvalidLinkIdentifier;
  *device = link->device;
  return waitForAccess(lock, parms.lid, {parms.flags, static_cast<std::uint32_t>(parms.lock_timeout)});
}

Device_ErrorCode ChassisServer::waitForAccess(Lock &lock, Device_Link lid, const LockWait &wait) {
  const LinkState &link = links_.at(lid);
  const std::uint32_t timeout = (wait.flags & vxi11::kFlagWaitLock) != 0 ? wait.lockTimeoutMs : 0;
  Device_ErrorCode waited = waitForLock(lock, devices_[link.device], Waiter::Kind::Pass, lid, link.owner, timeout);
  return waited == kTimedOut ? vxi11::kDeviceLockedByAnotherLink : waited;
}

Create_LinkResp ChassisServer::createLink(ClientConnection &client, const Create_LinkParms &parms) {
  Create_LinkResp result{};
  result.abortPort = options_.abortPort;
  result.maxRecvSize = options_.maxRecvSize;
  const std::string peer = vxi11::addressText(client.peer);
  if (!allowed(client)) {
    log("refused a link for " + peer + ": not an allowed client");
    result.error = vxi11::kDeviceNotAccessible;
    return result;
  }
  const std::string name = lowerCase(parms.device == nullptr ? "" : parms.device);
  auto device = names_.find(name);
  if (device == names_.end()) {
    result.error = vxi11::kDeviceNotAccessible;
    return result;
  }
  Lock lock(mutex_);
  // Identifiers are XDR longs, signed 32 bits on the wire (Device_Link is a
  // C long, 64 bits here): after 2^31 - 1 links they start again at 1.
  // One still in use after a wrap-around is skipped.
  const Device_Link maxLinkId = std::clamp<Device_Link>(options_.maxLinkId, 1, kMaxLinkId);
  if (links_.size() >= static_cast<std::size_t>(maxLinkId)) {
    result.error = vxi11::kOutOfResources;
    return result;
  }
  Device_Link lid = lastLink_;
  do {
    lid = lid >= maxLinkId || lid < 0 ? 1 : lid + 1;
  } while (links_.count(lid) != 0);
  lastLink_ = lid;
  links_[lid] = LinkState{device->second, &client, {}, false, name};
  if (parms.lockDevice) {
    Device_ErrorCode waited = waitForLock(lock, devices_[device->second], Waiter::Kind::Acquire, lid, &client, static_cast<std::uint32_t>(parms.lock_timeout));
    if (waited != kReady) {
      links_.erase(lid);
      result.error = waited == kTimedOut ? vxi11::kDeviceLockedByAnotherLink : waited;
      return result;
    }
  }
  client.links.push_back(lid);
  result.lid = lid;
  log("link " + std::to_string(lid) + " to " + name + " created for " + peer);
  return result;
}

Device_WriteResp ChassisServer::write(ClientConnection &client, const Device_WriteParms &parms) {
  Device_WriteResp result{};
  Lock lock(mutex_);
  if (linkOf(client, parms.lid) == nullptr) return {vxi11::kInvalidLinkIdentifier, 0};
  // More than create_link announced: the client did not split its write.
  if (parms.data.data_len > options_.maxRecvSize) return {vxi11::kParameterError, 0};
  std::size_t device = 0;
  if (Device_ErrorCode error = access(lock, client, parms, &device)) return {error, 0};
  std::string_view bytes(parms.data.data_val == nullptr ? "" : parms.data.data_val, parms.data.data_len);
  kdsim::Module &module = devices_[device].module();
  const bool answerWaiting = module.pollAnswer();
  std::size_t taken = module.receive(bytes, (parms.flags & vxi11::kFlagEnd) != 0);
  // A message begun drops an answer left unread (488.2): what waits after
  // a whole message is that message's answer.
  if (!module.pollAnswer()) {
    devices_[device].answerFrom = 0;
  } else if (!answerWaiting || (parms.flags & vxi11::kFlagEnd) != 0) {
    devices_[device].answerFrom = parms.lid;
  }
  devices_[device].answerMayBeDue();  // for a reader on another link
  result.size = static_cast<u_long>(taken);
  // The module's input buffer overran: it stopped taking bytes.
  if (taken < bytes.size()) result.error = vxi11::kIoTimeout;
  return result;
}

Device_ReadResp ChassisServer::read(ClientConnection &client, const Device_ReadParms &parms, std::string &data) {
  Device_ReadResp result{};
  Lock lock(mutex_);
  std::size_t device = 0;
  if (Device_ErrorCode error = access(lock, client, parms, &device)) {
    result.error = error;
    return result;
  }
  kdsim::Module &module = devices_[device].module();
  // An answer can come from another link's query to the same module.
  Waiter waiter;
  waiter.lid = parms.lid;
  waiter.owner = &client;
  devices_[device].addAnswerWaiter(waiter);
  Device_ErrorCode waited = waitUntil(
      lock, waiter, static_cast<std::uint32_t>(parms.io_timeout), [&] { return module.pollAnswer(); }, false, &module);
  devices_[device].removeAnswerWaiter(waiter);
  if (waited != kReady) {
    if (waited == kTimedOut) module.readWithNothingDue();
    result.error = waited == kTimedOut ? vxi11::kIoTimeout : waited;
    return result;
  }
  const std::size_t request = std::min<std::size_t>(parms.requestSize, kMaxReadPiece);
  const bool termCharSet = (parms.flags & vxi11::kFlagTermCharSet) != 0;
  bool end = false;
  while (data.size() < request && !end && module.pollAnswer()) {
    // With a termination character the answer is taken a byte at a time,
    // so that what follows the character stays for the next read.
    std::string piece = module.takeAnswer(termCharSet ? 1 : request - data.size(), &end);
    if (piece.empty()) break;
    data += piece;
    if (termCharSet && piece.back() == parms.termChar) {
      result.reason |= vxi11::kReasonTermChar;
      break;
    }
  }
  noteAnswerTaken(devices_[device], parms.lid, !data.empty());
  if (end) result.reason |= vxi11::kReasonEnd;
  // The client's own size, not this server's cap on one reply: at the cap
  // the reply gives no reason and the client reads on.
  if (data.size() == parms.requestSize) result.reason |= vxi11::kReasonRequestCount;
  // The answer stopped short of END and nothing more will come.
  if (result.reason == 0 && data.size() < request) result.error = vxi11::kIoTimeout;
  result.data.data_len = static_cast<u_int>(data.size());
  result.data.data_val = data.data();
  return result;
}

Device_ReadStbResp ChassisServer::readStatusByte(ClientConnection &client, const Device_GenericParms &parms) {
  Device_ReadStbResp result{};
  Lock lock(mutex_);
  std::size_t device = 0;
  if (Device_ErrorCode error = access(lock, client, parms, &device)) return {error, 0};
  result.stb = devices_[device].module().statusByte();
  return result;
}

Device_Error ChassisServer::generic(ClientConnection &client, rpcproc_t procedure, const Device_GenericParms &parms) {
  Lock lock(mutex_);
  std::size_t device = 0;
  if (Device_ErrorCode error = access(lock, client, parms, &device)) return {error};
  kdsim::Module &module = devices_[device].module();
  if (procedure == vxi11::kDeviceTrigger) module.wordSerialTrigger();
  if (procedure == vxi11::kDeviceClear) {
    module.deviceClear();
    devices_[device].answerFrom = 0;
  }
  // Remote and local: a VXI module has no front panel to lock out.
  devices_[device].answerMayBeDue();
  return {vxi11::kNoError};
}

Device_Error ChassisServer::lockDevice(ClientConnection &client, const Device_LockParms &parms) {
  Lock lock(mutex_);
  LinkState *link = linkOf(client, parms.lid);
  if (link == nullptr) return {vxi11::kInvalidLinkIdentifier};
  const std::uint32_t timeout = (parms.flags & vxi11::kFlagWaitLock) != 0 ? static_cast<std::uint32_t>(parms.lock_timeout) : 0;
  Device_ErrorCode waited = waitForLock(lock, devices_[link->device], Waiter::Kind::Acquire, parms.lid, &client, timeout);
  if (waited != kReady) return {waited == kTimedOut ? vxi11::kDeviceLockedByAnotherLink : waited};
  return {vxi11::kNoError};
}

Device_Error ChassisServer::unlockDevice(ClientConnection &client, Device_Link lid) {
  Lock lock(mutex_);
  LinkState *link = linkOf(client, lid);
  if (link == nullptr) return {vxi11::kInvalidLinkIdentifier};
  Device &device = devices_[link->device];
  if (device.lockOwner() != lid) return {vxi11::kNoLockHeldByThisLink};
  device.release();
  return {vxi11::kNoError};
}

Device_Error ChassisServer::enableServiceRequests(ClientConnection &client, const Device_EnableSrqParms &parms) {
  Lock lock(mutex_);
  LinkState *link = linkOf(client, parms.lid);
  if (link == nullptr) return {vxi11::kInvalidLinkIdentifier};
  std::set<Device_Link> &enabled = devices_[link->device].serviceRequestLinks;
  if (parms.enable) {
    enabled.insert(parms.lid);
  } else {
    enabled.erase(parms.lid);
  }
  const auto *handle = reinterpret_cast<const std::uint8_t *>(parms.handle.handle_val);
  link->srqHandle.assign(handle, handle + (handle == nullptr ? 0 : parms.handle.handle_len));
  return {vxi11::kNoError};
}

Device_DocmdResp ChassisServer::docmd(ClientConnection &client, const Device_DocmdParms &parms, Bytes &out) {
  Device_DocmdResp result{};
  auto answer = [&](Device_ErrorCode error) {
    result.error = error;
    result.data_out.data_out_len = static_cast<u_int>(out.size());
    result.data_out.data_out_val = reinterpret_cast<char *>(out.data());
    return result;
  };
  Lock lock(mutex_);
  // The chassis listing touches no module: another link's lock does not bar it.
  if (parms.cmd == kdserved::kDocmdChassis && linkOf(client, parms.lid) != nullptr) {
    std::string text = chassisListing();
    out.assign(text.begin(), text.end());
    return answer(vxi11::kNoError);
  }
  if (parms.cmd == kdserved::kDocmdSockets && linkOf(client, parms.lid) != nullptr) {
    out.assign(socketListing_.begin(), socketListing_.end());
    return answer(vxi11::kNoError);
  }
  std::size_t index = 0;
  if (Device_ErrorCode error = access(lock, client, parms, &index)) return answer(error);
  const auto *in = reinterpret_cast<const std::uint8_t *>(parms.data_in.data_in_val);
  const std::size_t inSize = in == nullptr ? 0 : parms.data_in.data_in_len;
  if (parms.cmd == kdserved::kDocmdPulseLine) {
    // A line of the module's interface: every module on it sees the pulse.
    if (inSize != 1 || in[0] > 7) return answer(vxi11::kParameterError);
    const kdsim::ModuleConfig &config = devices_[index].config();
    pulseLine(config.interfaceKind, config.interfaceNumber, in[0]);
    return answer(vxi11::kNoError);
  }
  const DocmdCommand *command = std::find_if(std::begin(kDocmdCommands), std::end(kDocmdCommands), [&](const DocmdCommand &each) { return each.code == parms.cmd; });
  if (command == std::end(kDocmdCommands)) return answer(vxi11::kOperationNotSupported);
  if (inSize != command->inSize) return answer(vxi11::kParameterError);
  DocmdCall call{devices_[index].module(), devices_[index].config(), in, parms.network_order != 0, out};
  const Device_ErrorCode error = command->run(call);
  if (error == vxi11::kNoError && command->changesModule) devices_[index].answerMayBeDue();
  return answer(error);
}

void ChassisServer::noteAnswerTaken(Device &device, Device_Link reader, bool tookSome) {
  // One output queue serves every link of a module (as on the instrument):
  // without a lock, two programs' queries and reads cross.
  if (tookSome && device.answerFrom != 0 && device.answerFrom != reader) {
    auto link = links_.find(reader);
    log("link " + std::to_string(reader) + " to " + (link == links_.end() ? std::string("?") : link->second.deviceName) + " read an answer to a query of link " +
        std::to_string(device.answerFrom) + " (unlocked queries of two links crossed; a lock keeps them apart)");
  }
  if (!device.module().pollAnswer()) device.answerFrom = 0;
}

bool ChassisServer::allowed(const ClientConnection &client) const {
  return options_.allowed.empty() || std::any_of(options_.allowed.begin(), options_.allowed.end(), [&](const Network &network) { return network.contains(client.peer.sin_addr); });
}

void ChassisServer::releaseLink(Device_Link lid, const char *why) {
  auto link = links_.find(lid);
  if (link == links_.end()) return;
  Device &device = devices_[link->second.device];
  device.serviceRequestLinks.erase(lid);
  // Its own waits end (they find the link gone), and its lock goes on.
  device.wakeIf([lid](const Waiter &waiter) { return waiter.lid == lid; });
  if (device.lockOwner() == lid) device.release();
  try {
    log("link " + std::to_string(lid) + " to " + link->second.deviceName + " destroyed (" + why + ")");
  } catch (const std::bad_alloc &) {  // the link goes all the same
  }
  links_.erase(link);
}

Device_Error ChassisServer::destroyLink(ClientConnection &client, Device_Link lid) {
  Lock lock(mutex_);
  if (linkOf(client, lid) == nullptr) return {vxi11::kInvalidLinkIdentifier};
  releaseLink(lid, "destroy_link");
  client.links.erase(std::remove(client.links.begin(), client.links.end(), lid), client.links.end());
  return {vxi11::kNoError};
}

void ChassisServer::connectionLost(ClientConnection &client) {
  {
    Lock lock(mutex_);
    client.lost = true;
    for (Device &device : devices_) device.wakeIf([&](const Waiter &waiter) { return waiter.owner == &client; });
  }
}

void ChassisServer::connectionClosed(ClientConnection &client) {
  std::unique_ptr<InterruptChannel> interrupts;
  {
    Lock lock(mutex_);
    // Releases the locks of a client that went away without unlocking, so they do not block the
    // other links.
    for (Device_Link lid : client.links) releaseLink(lid, "connection closed");
    client.links.clear();
    interrupts = std::move(client.interrupts);
  }
  // Stopped without the lock: its thread may still be sending.
  interrupts.reset();
}

Device_Error ChassisServer::createInterruptChannel(ClientConnection &client, const Device_RemoteFunc &parms) {
  {
    Lock lock(mutex_);
    if (client.interrupts) return {vxi11::kChannelAlreadyEstablished};
  }
  // A client refused links gets no connection back from the server either.
  if (!allowed(client)) {
    log("refused an interrupt channel for " + vxi11::addressText(client.peer) + ": not an allowed client");
    return {vxi11::kDeviceNotAccessible};
  }
  // XDR decodes any 32-bit number into the enum; read as a number, a value
  // outside the enum's range is no undefined behaviour.
  std::int32_t family = 0;
  static_assert(sizeof family == sizeof parms.progFamily);
  std::memcpy(&family, &parms.progFamily, sizeof family);
  if (family != DEVICE_TCP || parms.progNum != vxi11::kInterruptProgram || parms.progVers != vxi11::kVersion) return {vxi11::kOperationNotSupported};
  // The channel goes back to the client's own host only: a client cannot
  // make the server connect anywhere else on its behalf.
  if (parms.hostAddr != ntohl(client.peer.sin_addr.s_addr)) return {vxi11::kParameterError};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = client.peer.sin_addr;
  address.sin_port = htons(static_cast<std::uint16_t>(parms.hostPort));
  auto channel = InterruptChannel::connect(address, nullptr);
  if (!channel) return {vxi11::kChannelNotEstablished};
  Lock lock(mutex_);
  client.interrupts = std::move(channel);
  return {vxi11::kNoError};
}

Device_Error ChassisServer::destroyInterruptChannel(ClientConnection &client) {
  // Declared outside the locked block so that the channel is destroyed after the mutex is
  // released: its destructor joins a thread that may be in the middle of a send.
  std::unique_ptr<InterruptChannel> channel;
  {
    Lock lock(mutex_);
    if (!client.interrupts) return {vxi11::kChannelNotEstablished};
    channel = std::move(client.interrupts);
  }
  return {vxi11::kNoError};
}

Device_Error ChassisServer::abortLink(ClientConnection &client, Device_Link lid) {
  Lock lock(mutex_);
  auto link = links_.find(lid);
  // Only the link's own host may abort its calls.
  if (link == links_.end() || link->second.owner->peer.sin_addr.s_addr != client.peer.sin_addr.s_addr) return {vxi11::kInvalidLinkIdentifier};
  link->second.abortRequested = true;
  devices_[link->second.device].wakeIf([lid](const Waiter &waiter) { return waiter.lid == lid; });
  return {vxi11::kNoError};
}

void ChassisServer::onSignal(std::size_t device, const kdsim::ModuleSignal &signal) {
  // Called inside a module's call, with mutex_ held.
  if (signal.kind == kdsim::ModuleSignal::Kind::Trigger) {
    const kdsim::ModuleConfig &source = devices_[device].config();
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      const kdsim::ModuleConfig &other = devices_[i].config();
      if (i != device && other.interfaceKind == source.interfaceKind && other.interfaceNumber == source.interfaceNumber) devices_[i].module().triggerLineAsserted(signal.line);
    }
    return;
  }
  if (wiring_.carry(device, signal, [this](std::size_t i) { return &devices_[i].module(); })) return;
  if (signal.kind != kdsim::ModuleSignal::Kind::ServiceRequest) return;
  for (Device_Link lid : devices_[device].serviceRequestLinks) {
    auto link = links_.find(lid);
    if (link != links_.end() && link->second.owner->interrupts) link->second.owner->interrupts->post(link->second.srqHandle);
  }
}

}  // namespace kdserver
