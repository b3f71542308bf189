// Modules of a served chassis, over VXI-11.
#include "remote_module.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <thread>

#include "network_instr.h"

#include "kdserved/protocol.h"

namespace simvisa {

namespace {

// The calls that no session's time-out bounds (the listing, an unlock) may
// take this long: the module answers at once, so only a server that stopped
// answering ever uses it up.
constexpr std::uint32_t kCallTimeoutMs = 2000;
// The most one read brings ahead: a longer answer comes in further reads.
constexpr std::size_t kReadAheadBytes = 64 * 1024;

// Bounds a call's I/O and asks for no wait on the lock, so a call does not queue behind another
// client's lock; lockLink builds its own timing for that.
vxi11::Link::Timing callTiming(std::uint32_t ioTimeoutMs = kCallTimeoutMs) { return vxi11::Link::Timing{ioTimeoutMs, 0, false}; }

std::string trimmed(std::string text) {
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), space));
  text.erase(std::find_if_not(text.rbegin(), text.rend(), space).base(), text.end());
  return text;
}

std::unique_ptr<vxi11::Link> linkTo(const ServerAddress& server, const std::string& device, std::string* error) {
  auto host = vxi11::resolveHost(server.host, error);
  if (!host) return nullptr;
  vxi11::Link::Options options;
  options.device = device;
  options.port = server.port;
  vxi11::Outcome outcome;
  return vxi11::Link::open(*host, options, &outcome, error);
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, kdserved::kChassisFieldSeparator)) fields.push_back(field);
  return fields;
}

}  // namespace

// One malformed item fails the whole list, while blank items are passed over: "lab1:1024, ,lab2"
// gives lab1 with port 1024 and lab2 with port 0, which leaves the port to the port mapper.
std::optional<std::vector<ServerAddress>> parseServerList(const std::string& text, std::string* error) {
  std::vector<ServerAddress> servers;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    item = trimmed(item);
    if (item.empty()) continue;
    ServerAddress server;
    server.host = item;
    if (auto colon = item.rfind(':'); colon != std::string::npos) {
      std::string port = item.substr(colon + 1);
      // At most five digits reach std::stoul, so it cannot throw: "lab1:70000" passes this check
      // and fails the range below, while "lab1:" and "lab1:x" fail here.
      bool digits = !port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
      if (!digits || std::stoul(port) == 0 || std::stoul(port) > 65535) {
        *error = "\"" + item + "\": the port must be a number from 1 to 65535";
        return std::nullopt;
      }
      server.host = item.substr(0, colon);
      server.port = static_cast<std::uint16_t>(std::stoul(port));
    }
    if (server.host.empty()) {
      *error = "\"" + item + "\": no host";
      return std::nullopt;
    }
    servers.push_back(server);
  }
  if (servers.empty()) *error = "no server named";
  if (servers.empty()) return std::nullopt;
  return servers;
}

// Opens a link just for the listing and reads the answer as text, one module a line. That link
// goes on return; connect opens another by the device name built here. An empty listing gives an
// empty vector, not nullopt.
std::optional<std::vector<ServedModule>> listServedModules(const ServerAddress& server, std::string* error) {
  // inst0 is every served chassis's default device; it answers the listing.
  auto link = linkTo(server, "inst0", error);
  if (!link) return std::nullopt;
  vxi11::Bytes listing;
  vxi11::Outcome outcome = link->docmd(kdserved::kDocmdChassis, true, 1, {}, &listing, callTiming());
  if (!outcome.ok()) {
    *error = "no chassis listing from " + server.text() + " (not a kdsim-server?)";
    return std::nullopt;
  }
  std::vector<ServedModule> modules;
  std::istringstream in(std::string(listing.begin(), listing.end()));
  std::string line;
  while (std::getline(in, line)) {
    auto fields = fieldsOf(line);
    if (fields.size() != 9) continue;
    // std::stoul and std::stoi throw on text that is no number. The module joins the list as the
    // last step, so a line that fails halfway adds nothing.
    try {
      ServedModule module;
      kdsim::ModuleConfig& config = module.config;
      config.interfaceKind = fields[0] == "gpib-vxi" ? kdsim::InterfaceKind::GpibVxi : kdsim::InterfaceKind::Vxi;
      config.interfaceNumber = static_cast<std::uint16_t>(std::stoul(fields[1]));
      config.logicalAddress = static_cast<std::int16_t>(std::stoi(fields[2]));
      config.slot = static_cast<std::int16_t>(std::stoi(fields[3]));
      config.manufacturerId = static_cast<std::uint16_t>(std::stoul(fields[4]));
      config.modelCode = static_cast<std::uint16_t>(std::stoul(fields[5]));
      config.kind = fields[6] == "kd2700" ? kdsim::ModuleKind::Kd2700 : kdsim::ModuleKind::MessageBased;
      config.manufacturerName = fields[7];
      config.modelName = fields[8];
      // Joined from the fields as sent, not from the parsed numbers: "gpib-vxi", "1" and "55" give
      // "gpib-vxi1,55".
      module.deviceName = fields[0] + fields[1] + "," + fields[2];
      modules.push_back(std::move(module));
    } catch (const std::exception&) {
      // A line this client does not understand is left out.
    }
  }
  return modules;
}

std::unique_ptr<RemoteModule> RemoteModule::connect(const ServerAddress& server, const ServedModule& module, std::string* error) {
  auto link = linkTo(server, module.deviceName, error);
  if (!link) return nullptr;
  return std::unique_ptr<RemoteModule>(new RemoteModule(module.config, server, module.deviceName, std::move(link)));
}

RemoteModule::RemoteModule(kdsim::ModuleConfig config, ServerAddress server, std::string deviceName, std::unique_ptr<vxi11::Link> link)
    : Device(std::move(config)), server_(std::move(server)), deviceName_(std::move(deviceName)), link_(std::move(link)), readAhead_(new char[kReadAheadBytes]) {}

// The flag goes up first, so a waiting handler can see it and give up. The channel is then ended
// explicitly: requestHandler_ is declared after interrupts_ and would otherwise be destroyed
// before it, while the channel could still call it.
RemoteModule::~RemoteModule() {
  stopping_ = true;
  interrupts_.reset();
}

void RemoteModule::raiseServiceRequest() {
  if (listener_) listener_({.kind = kdsim::ModuleSignal::Kind::ServiceRequest});
}

void RemoteModule::runOnRequestThread(std::function<void()> task) {
  if (interrupts_) interrupts_->post(std::move(task));
}

bool RemoteModule::onRequestThread() const { return interrupts_ && std::this_thread::get_id() == interrupts_->threadId(); }

// The first step of the operations that talk to the server, unlock aside. A good link is used as
// it is; otherwise a new one is set up in a fixed order: open, lock, service requests. The
// time-out bounds the opening and the lock separately, not their sum.
ViStatus RemoteModule::usableLink(ViUInt32 timeoutMs) {
  if (link_ && !link_->lost() && !linkEnded_) return VI_SUCCESS;
  // What the old link had read ahead went with it.
  readLength_ = readAt_ = 0;
  // link_ stays null when the host is not resolved or the open fails, so the next call comes
  // through here again.
  link_.reset();
  linkEnded_ = false;
  auto host = vxi11::resolveHost(server_.host, nullptr);
  if (!host) return VI_ERROR_CONN_LOST;
  vxi11::Link::Options options;
  options.device = deviceName_;
  options.port = server_.port;
  options.timeoutMs = timeoutMs;
  vxi11::Outcome outcome;
  link_ = vxi11::Link::open(*host, options, &outcome, nullptr);
  if (!link_) {
    // No server to connect to at all is a lost connection, as a link it
    // lost on its way is.
    return outcome.call == vxi11::CallStatus::Ok || outcome.call == vxi11::CallStatus::TimedOut ? statusOf(outcome) : VI_ERROR_CONN_LOST;
  }
  // The old link's lock went with it. Taken again before anything else goes
  // over the new link: another client may have taken the module meanwhile.
  // An infinite time-out waits only as long as a call may.
  if (lockHeld_) {
    const ViUInt32 wait = timeoutMs == VI_TMO_INFINITE ? kCallTimeoutMs : timeoutMs;
    if (ViStatus status = lockLink(wait); status != VI_SUCCESS) {
      // A link that broke again leaves lockHeld_ set, so the next new link asks for the lock once
      // more. A failure over a link that still works means the lock is gone: later calls go on
      // without it, and lockLost_ keeps the news until takeLostLock fetches it.
      if (link_->lost() || linkEnded_) return status;  // tried again on the next call
      lockHeld_ = false;
      lockLost_ = true;
      return VI_ERROR_CONN_LOST;
    }
  }
  // The listener outlives the link, but the server's side of the channel belonged to the old link
  // and has to be set up again.
  return interrupts_ ? startServiceRequests() : VI_SUCCESS;
}

ViStatus RemoteModule::statusOfCall(const vxi11::Outcome& outcome) {
  // The call itself went through and the refusal came as a device error, so it is noted apart from
  // lost(). This call still fails; the flag makes usableLink replace the link on the next one.
  if (outcome.call == vxi11::CallStatus::Ok && outcome.error == vxi11::kInvalidLinkIdentifier) linkEnded_ = true;
  return statusOf(outcome);
}

ViStatus RemoteModule::receive(std::string_view bytes, bool end, ViUInt32 timeoutMs, std::size_t* taken) {
  *taken = 0;
  if (ViStatus status = usableLink(timeoutMs); status != VI_SUCCESS) return status;
  // A new message ends the answer not read, as it does in the module.
  readLength_ = readAt_ = 0;
  ViStatus status = statusOfCall(link_->write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), end, callTiming(timeoutMs), taken));
  // A write can succeed in part: with 60 of 100 bytes taken the caller gets VI_ERROR_TMO and
  // *taken 60, and so knows what is left to send.
  if (status == VI_SUCCESS && *taken < bytes.size()) return VI_ERROR_TMO;
  return status;
}

// Needs a usable link, which answerReady sees to. It polls once, with an I/O time-out of 0, and
// overwrites the buffer, so it may run only when everything in there has been taken.
ViStatus RemoteModule::fill() {
  readLength_ = readAt_ = 0;
  long reason = 0;
  // Nothing ready now means nothing due: the served module answers at once.
  vxi11::Outcome outcome = link_->read(reinterpret_cast<std::uint8_t*>(readAhead_.get()), kReadAheadBytes, std::nullopt, callTiming(0), &readLength_, &reason);
  // The device's own time-out means it has nothing to say yet: success with an empty buffer. A
  // call that itself timed out has another CallStatus and is passed on as a failure.
  if (outcome.call == vxi11::CallStatus::Ok && outcome.error == vxi11::kIoTimeout) {
    readLength_ = 0;
    return VI_SUCCESS;
  }
  if (!outcome.ok()) readLength_ = 0;
  // A read that stops because the buffer is full comes without END: an answer of 100 KiB may
  // arrive as 64 KiB with this false, then 36 KiB with it true.
  readAheadEnds_ = (reason & vxi11::kReasonEnd) != 0;
  return statusOfCall(outcome);
}

ViStatus RemoteModule::answerReady(ViUInt32 timeoutMs, bool* ready) {
  *ready = readAt_ < readLength_;
  // Bytes already here are handed out without a look at the link, so an answer read ahead can
  // still be taken after the link is lost.
  if (*ready) return VI_SUCCESS;
  if (ViStatus status = usableLink(timeoutMs); status != VI_SUCCESS) return status;
  ViStatus status = fill();
  *ready = readAt_ < readLength_;
  return status;
}

ViStatus RemoteModule::takeAnswer(std::size_t max, ViUInt32 timeoutMs, std::string* piece, bool* end) {
  piece->clear();
  *end = false;
  bool ready = false;
  if (ViStatus status = answerReady(timeoutMs, &ready); status != VI_SUCCESS || !ready) return status;
  std::size_t count = std::min(max, readLength_ - readAt_);
  piece->assign(readAhead_.get() + readAt_, count);
  readAt_ += count;
  // END is held back until the buffer's last byte goes out. With 10 bytes buffered, END set and
  // max 4, the pieces are 4, 4 and 2 bytes long and *end is true for the third.
  if (readAt_ == readLength_) {
    *end = readAheadEnds_;
    readLength_ = readAt_ = 0;
  }
  return VI_SUCCESS;
}

ViStatus RemoteModule::clear(ViUInt32 timeoutMs) {
  readLength_ = readAt_ = 0;
  if (ViStatus status = usableLink(timeoutMs); status != VI_SUCCESS) return status;
  return statusOfCall(link_->clear(callTiming(timeoutMs)));
}

ViStatus RemoteModule::statusByte(ViUInt32 timeoutMs, std::uint8_t* statusByte) {
  if (ViStatus status = usableLink(timeoutMs); status != VI_SUCCESS) return status;
  return statusOfCall(link_->readStatusByte(callTiming(timeoutMs), statusByte));
}

ViStatus RemoteModule::trigger(ViUInt32 timeoutMs) {
  if (ViStatus status = usableLink(timeoutMs); status != VI_SUCCESS) return status;
  return statusOfCall(link_->trigger(callTiming(timeoutMs)));
}

ViStatus RemoteModule::serviceRequestsWanted(ViUInt32 timeoutMs) {
  if (interrupts_) return VI_SUCCESS;
  // This comes first because the listener needs the link's local address. interrupts_ is still
  // null, so usableLink does not start the requests itself.
  if (ViStatus status = usableLink(timeoutMs); status != VI_SUCCESS) return status;
  std::string error;
  interrupts_ = vxi11::InterruptListener::start(
      link_->localAddress(),
      [this](const vxi11::Bytes&) {
        // Runs on the channel's thread. The bytes sent with the request are ignored: this listener
        // serves one module, so there is nothing to look up.
        if (requestHandler_) requestHandler_(*this);
      },
      &error);
  if (!interrupts_) return VI_ERROR_SYSTEM_ERROR;
  ViStatus status = startServiceRequests();
  // Tried again the next time they are wanted.
  if (status != VI_SUCCESS) interrupts_.reset();
  return status;
}

ViStatus RemoteModule::startServiceRequests() {
  // The channel has to exist before the server can send requests over it, so it is created ahead
  // of the enabling. Both link_ and interrupts_ must be set.
  if (ViStatus status = statusOfCall(link_->createInterruptChannel(interrupts_->address())); status != VI_SUCCESS) return status;
  Device_Link id = link_->id();
  vxi11::Bytes handle(reinterpret_cast<const std::uint8_t*>(&id), reinterpret_cast<const std::uint8_t*>(&id) + sizeof id);
  return statusOfCall(link_->enableServiceRequests(true, handle));
}

ViStatus RemoteModule::lockLink(ViUInt32 timeoutMs) {
  // With VI_TMO_IMMEDIATE the server is told not to wait, and a held lock gives
  // VI_ERROR_RSRC_LOCKED. With 5000 it may wait five seconds, and a lock still held then gives
  // VI_ERROR_TMO. Setting lockHeld_ is left to the callers.
  vxi11::Outcome outcome = link_->lock(vxi11::Link::Timing{0, timeoutMs, timeoutMs != VI_TMO_IMMEDIATE});
  // Still held by another client when the wait ran out.
  if (outcome.call == vxi11::CallStatus::Ok && outcome.error == vxi11::kDeviceLockedByAnotherLink) {
    return timeoutMs == VI_TMO_IMMEDIATE ? VI_ERROR_RSRC_LOCKED : VI_ERROR_TMO;
  }
  return statusOfCall(outcome);
}

ViStatus RemoteModule::lock(ViUInt32 timeoutMs) {
  // Immediate is meant for the lock alone: making a link takes time, so that part gets the usual
  // call limit.
  if (ViStatus status = usableLink(timeoutMs == VI_TMO_IMMEDIATE ? kCallTimeoutMs : timeoutMs); status != VI_SUCCESS) return status;
  ViStatus status = lockLink(timeoutMs);
  if (status == VI_SUCCESS) lockHeld_ = true;
  return status;
}

ViStatus RemoteModule::unlock() {
  // Cleared before the call, so that no new link asks for the lock even if the call fails.
  // usableLink is left out, as it would make a link merely to unlock it.
  lockHeld_ = false;
  // A lost link's lock went with it: nothing is left to let go.
  if (!link_ || link_->lost() || linkEnded_) return VI_SUCCESS;
  return statusOfCall(link_->unlock());
}

ViStatus RemoteModule::docmd(long command, const vxi11::Bytes& in, ViUInt32 timeoutMs, vxi11::Bytes* out) {
  if (ViStatus status = usableLink(timeoutMs); status != VI_SUCCESS) return status;
  return statusOfCall(link_->docmd(command, true, 1, in, out, callTiming(timeoutMs)));
}

// Registers travel big-endian, the bus's own order.
ViStatus RemoteModule::readRegister(std::uint16_t offset, unsigned width, ViUInt32 timeoutMs, std::uint16_t* value) {
  vxi11::Bytes out;
  const long command = width == 1 ? kdserved::kDocmdA16Read8 : kdserved::kDocmdA16Read16;
  // The offset goes high byte first: 0x1234 is sent as 0x12, 0x34, and a two-byte answer of 0xAB,
  // 0xCD becomes 0xABCD.
  if (ViStatus status = docmd(command, {static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset)}, timeoutMs, &out); status != VI_SUCCESS) return status;
  if (out.size() != width) return VI_ERROR_IO;  // a server answering out of turn
  *value = width == 1 ? out[0] : static_cast<std::uint16_t>(out[0] << 8 | out[1]);
  return VI_SUCCESS;
}

ViStatus RemoteModule::writeRegister(std::uint16_t offset, unsigned width, ViUInt32 timeoutMs, std::uint16_t value) {
  vxi11::Bytes in{static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset)};
  // The offset comes first, then the value: 0x1234 at offset 0x0020 goes as 00 20 12 34. With
  // width 1 the high byte is dropped, giving 00 20 34.
  if (width == 2) in.push_back(static_cast<std::uint8_t>(value >> 8));
  in.push_back(static_cast<std::uint8_t>(value));
  return docmd(width == 1 ? kdserved::kDocmdA16Write8 : kdserved::kDocmdA16Write16, in, timeoutMs, nullptr);
}

ViStatus RemoteModule::driveInputPins(int port, std::uint8_t value) { return docmd(kdserved::kDocmdDrivePins, {static_cast<std::uint8_t>(port), value}, kCallTimeoutMs, nullptr); }

ViStatus RemoteModule::pulseTriggerLine(int line) { return docmd(kdserved::kDocmdPulseLine, {static_cast<std::uint8_t>(line)}, kCallTimeoutMs, nullptr); }

}  // namespace simvisa
