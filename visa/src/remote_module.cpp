// Modules of a served chassis, over VXI-11.
#include "remote_module.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "kdserved/protocol.h"

namespace simvisa {

namespace {

// Each call to a served module may take this long: the module answers at
// once, so only a server that stopped answering ever uses it up.
constexpr std::uint32_t kCallTimeoutMs = 2000;
// The most one read brings ahead: a longer answer comes in further reads.
constexpr std::size_t kReadAheadBytes = 64 * 1024;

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
  return std::unique_ptr<RemoteModule>(new RemoteModule(module.config, std::move(link)));
}

RemoteModule::RemoteModule(kdsim::ModuleConfig config, std::unique_ptr<vxi11::Link> link)
    : kdsim::Module(std::move(config)), link_(std::move(link)), readAhead_(new char[kReadAheadBytes]) {}

RemoteModule::~RemoteModule() {
  stopping_ = true;
  interrupts_.reset();
}

void RemoteModule::raiseServiceRequest() { signal({kdsim::ModuleSignal::Kind::ServiceRequest, 0, 0}); }

std::size_t RemoteModule::receive(std::string_view bytes, bool end) {
  // A new message ends the answer not read, as it does in the module.
  readLength_ = readAt_ = 0;
  std::size_t taken = 0;
  link_->write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), end, callTiming(), &taken);
  return taken;
}

void RemoteModule::fill() {
  readLength_ = readAt_ = 0;
  long reason = 0;
  // Nothing ready now means nothing due: the served module answers at once.
  link_->read(reinterpret_cast<std::uint8_t*>(readAhead_.get()), kReadAheadBytes, std::nullopt, callTiming(0), &readLength_, &reason);
  readAheadEnds_ = (reason & vxi11::kReasonEnd) != 0;
}

bool RemoteModule::pollAnswer() {
  if (readAt_ < readLength_) return true;
  fill();
  return readAt_ < readLength_;
}

std::string RemoteModule::takeAnswer(std::size_t max, bool* end) {
  *end = false;
  if (!pollAnswer()) return {};
  std::size_t count = std::min(max, readLength_ - readAt_);
  std::string piece(readAhead_.get() + readAt_, count);
  readAt_ += count;
  if (readAt_ == readLength_) {
    *end = readAheadEnds_;
    readLength_ = readAt_ = 0;
  }
  return piece;
}

void RemoteModule::deviceClear() {
  readLength_ = readAt_ = 0;
  link_->clear(callTiming());
}

std::uint8_t RemoteModule::statusByte() {
  std::uint8_t stb = 0;
  link_->readStatusByte(callTiming(), &stb);
  return stb;
}

void RemoteModule::wordSerialTrigger() { link_->trigger(callTiming()); }

void RemoteModule::serviceRequestsWanted() {
  if (interrupts_ || link_->lost()) return;
  std::string error;
  auto listener = vxi11::InterruptListener::start(
      link_->localAddress(),
      [this](const vxi11::Bytes&) {
        if (requestHandler_) requestHandler_(*this);
      },
      &error);
  if (!listener || !link_->createInterruptChannel(listener->address()).ok()) return;
  Device_Link id = link_->id();
  vxi11::Bytes handle(reinterpret_cast<const std::uint8_t*>(&id), reinterpret_cast<const std::uint8_t*>(&id) + sizeof id);
  if (!link_->enableServiceRequests(true, handle).ok()) return;
  interrupts_ = std::move(listener);
}

bool RemoteModule::lockDevice(std::uint32_t timeoutMs) { return link_->lock(vxi11::Link::Timing{0, timeoutMs, timeoutMs != 0}).ok(); }

void RemoteModule::unlockDevice() { link_->unlock(); }

bool RemoteModule::docmd(long command, const vxi11::Bytes& in, vxi11::Bytes* out) { return link_->docmd(command, true, 1, in, out, callTiming()).ok(); }

// Registers travel big-endian, the bus's own order.
bool RemoteModule::readRegister16(std::uint16_t offset, std::uint16_t* value) {
  vxi11::Bytes out;
  if (!docmd(kdserved::kDocmdA16Read16, {static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset)}, &out) || out.size() != 2) return false;
  *value = static_cast<std::uint16_t>(out[0] << 8 | out[1]);
  return true;
}

bool RemoteModule::readRegister8(std::uint16_t offset, std::uint8_t* value) {
  vxi11::Bytes out;
  if (!docmd(kdserved::kDocmdA16Read8, {static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset)}, &out) || out.size() != 1) return false;
  *value = out[0];
  return true;
}

bool RemoteModule::writeRegister16(std::uint16_t offset, std::uint16_t value) {
  return docmd(kdserved::kDocmdA16Write16,
               {static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}, nullptr);
}

bool RemoteModule::writeRegister8(std::uint16_t offset, std::uint8_t value) {
  return docmd(kdserved::kDocmdA16Write8, {static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset), value}, nullptr);
}

}  // namespace simvisa
