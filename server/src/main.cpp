// kdsim-server: serves a simulated VXI chassis over VXI-11, so that every
// program on this host or another reaches the same modules.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "chassis_server.h"
#include "dnssd_announcer.h"
#include "kdsim/chassis.h"
#include "kdsim/waveform.h"
#include "log.h"
#include "network_server.h"
#include "socket_server.h"
#include "vxi11/client.h"
#include "vxi11/protocol.h"

namespace {

// Turns the command line into a running server and takes it down again when a stop signal arrives.
// Options are parsed into one settings object, checked, and then used to build the network side,
// the chassis server, the SCPI sockets and the DNS-SD announcement, in that order, because each
// step uses what the one before produced, such as a bound port. The main thread then only waits
// for SIGINT or SIGTERM, while other threads serve the clients. Startup problems found here end
// the process through one function that also undoes the port mapper registration, so a flag shared
// by the whole file records whether there is one.
struct Settings {
  std::string chassisFile;
  std::string listen = "127.0.0.1";
  std::uint16_t port = 0;
  std::vector<std::string> allow;
  bool refuseLoopback = false;
  std::string portFile;
  bool noPortMapper = false;
  std::uint16_t scpiPort = kdserver::kScpiSocketPort;
  bool noDnsSd = false;
  std::size_t maxConnections = kdserver::NetworkOptions().maxConnections;
  std::string vcdFile;
  std::uint64_t vcdLimit = kdsim::kDefaultWaveformLimit;
};

// Registered with the port mapper: to be undone on every way out.
bool registered = false;

// Standard error through a queue of its own: a log nobody reads never
// holds up a client.
kdserver::Log &serverLog() {
  // Made at the first call, which also starts its thread, and destroyed while the process exits,
  // when its destructor gives the queued lines up to a second to go out.
  static kdserver::Log log(STDERR_FILENO, "kdsim-server: ");
  return log;
}
void say(const std::string &line) { serverLog().write(line); }

// Exiting this way destroys static objects, so the log still writes its queue, but not the local
// objects of main: their destructors never run. A caller whose network or socket threads are
// already running must therefore stop them first, or they could log while the log is being
// destroyed.
[[noreturn]] void fail(const std::string &problem) {
  if (registered) pmap_unset(vxi11::kCoreProgram, vxi11::kVersion);
  say(problem);
  std::exit(1);
}

kdsim::ChassisConfig loadChassis(const Settings &settings) {
  std::string file = settings.chassisFile;
  if (file.empty()) {
    const char *fromEnvironment = std::getenv(kdsim::kChassisEnvVar);
    // A variable that is set but empty counts as unset and leads to the built-in chassis.
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') file = fromEnvironment;
  }
  if (file.empty()) return kdsim::defaultChassis();
  try {
    return kdsim::loadChassisFile(file);
  } catch (const kdsim::ChassisFileError &error) {
    // Does not return, so no value is needed after the catch. Exceptions of other types pass
    // through to the caller.
    fail(error.what());
  }
}

std::string joined(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// The core port of another server registered with this host's port mapper
// that still takes connections (on loopback), if there is one.
std::optional<std::uint16_t> registeredServer() {
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  std::string ignored;
  // The lookup and the connection below each get a deadline of their own, so an unresponsive port
  // mapper or server delays the start by about two seconds at most. Error texts are discarded,
  // since either failure just means that no other server is there.
  auto port = vxi11::portOf(loopback, vxi11::kCoreProgram, vxi11::kVersion, vxi11::deadlineIn(1000), &ignored);
  if (!port) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = loopback;
  address.sin_port = htons(*port);
  // An entry in the port mapper can outlive its server, so only a port that accepts a connection
  // counts. The connection itself is not kept.
  if (!vxi11::connectTcp(address, vxi11::deadlineIn(1000), &ignored)) return std::nullopt;
  return port;
}

// The index of the interface that has `address`, for announcing there only;
// every interface for 0.0.0.0.
int interfaceOf(in_addr address) {
  if (address.s_addr == htonl(INADDR_ANY)) return kdserver::DnsSdAnnouncer::kEveryInterface;
  // Stays the answer when the interfaces cannot be listed or none has the address, so the modules
  // are then announced everywhere rather than nowhere.
  int index = kdserver::DnsSdAnnouncer::kEveryInterface;
  ifaddrs *interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return index;
  for (ifaddrs *entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    // Interfaces without an address are listed with a null pointer, and other address families
    // would not fit the cast below.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr == address.s_addr) index = static_cast<int>(::if_nametoindex(entry->ifa_name));
  }
  ::freeifaddrs(interfaces);
  return index;
}

// What DNS-SD announces of each served module: its SCPI socket and, when
// VXI-11 clients can find the core channel through the port mapper, VXI-11.
std::vector<kdserver::DnsSdService> servicesOf(kdserver::ChassisServer &server, const kdserver::SocketServer *sockets, bool portMapped) {
  // Zero-filled and passed one byte short, so the text ends in a zero byte even if a long host
  // name is cut.
  char host[256] = "";
  ::gethostname(host, sizeof host - 1);
  std::vector<kdserver::DnsSdService> services;
  for (const auto &[name, device] : server.servedModules()) {
    const kdsim::ModuleConfig &config = server.moduleNamed(name)->config();
    // DNS-SD instance names are at most 63 bytes.
    const std::string instance = (config.modelName + " " + name + " on " + host).substr(0, 63);
    const std::vector<std::string> txt{"Manufacturer=" + config.manufacturerName, "Model=" + config.modelName};
    // The port given is the port mapper's, not the core channel's: VXI-11 clients ask there for
    // the core port, which can differ from run to run.
    if (portMapped) services.push_back({instance, "_vxi-11._tcp", vxi11::kPortMapperPort, txt});
    if (sockets == nullptr) continue;
    for (const kdserver::SocketServer::Served &served : sockets->served()) {
      if (served.deviceName == name) services.push_back({instance, "_scpi-raw._tcp", served.port, txt});
    }
  }
  return services;
}

// Binds each option to a field by reference, so the settings must outlive the parsing. A field
// whose option is not given keeps its initial value.
void addOptions(CLI::App &app, Settings &settings) {
  app.add_option("--chassis", settings.chassisFile, "Chassis file to serve (default: $KDSIM_CHASSIS, else the built-in chassis)");
  app.add_option("--listen", settings.listen, "IPv4 address to listen on (default 127.0.0.1; 0.0.0.0 for every interface)");
  app.add_option("--port", settings.port, "TCP port of the core channel (default: any free port, found through the port mapper)");
  app.add_option("--allow", settings.allow, "Client network allowed to create links, as ADDR or ADDR/BITS; repeatable (default: every client); loopback clients stay allowed");
  app.add_flag("--refuse-loopback", settings.refuseLoopback, "With --allow: refuse loopback clients (127.0.0.0/8) too, unless an --allow network holds them");
  app.add_option("--port-file", settings.portFile, "Write the core channel's port to FILE once the server is ready");
  app.add_flag("--no-portmap", settings.noPortMapper, "Do not register with the port mapper (clients must then be given the port)");
  app.add_option("--scpi-port", settings.scpiPort, "First port of the raw SCPI sockets, one per module (default 5025; 0 serves none)");
  app.add_flag("--no-dnssd", settings.noDnsSd, "Do not announce the modules through Avahi (DNS-SD)");
  app.add_option("--vcd", settings.vcdFile, "Record every TTL line, pin, strobe, interrupt and service request of the chassis to FILE (a VCD waveform, microsecond stamps)");
  // Sizes outside 1024 bytes to 2^40 bytes (1 TiB) are refused while parsing, before anything is
  // opened.
  app.add_option("--vcd-limit", settings.vcdLimit, "Largest recording in bytes; past it the recording stops with a note in the file (default 64 MiB)")
      ->check(CLI::Range(std::uint64_t{1024}, std::uint64_t{1} << 40));
  app.add_option("--max-connections", settings.maxConnections, "Most client connections served at once; more are closed at once (default 256)")->check(CLI::Range(1, 1 << 20));
}

// Programs on this host (Ardwin, kd2700) keep their access when other
// hosts are limited to some networks.
const kdserver::Network &loopbackClients() {
  static const kdserver::Network network = *kdserver::parseNetwork("127.0.0.0/8");
  return network;
}

// The client networks of --allow (none: every client).
std::vector<kdserver::Network> allowedClients(const Settings &settings) {
  std::vector<kdserver::Network> allowed;
  for (const std::string &text : settings.allow) {
    auto network = kdserver::parseNetwork(text);
    if (!network) fail("--allow " + text + ": not an IPv4 address or ADDR/BITS network");
    allowed.push_back(*network);
  }
  // An empty list means every client, so there would be nothing for the flag to restrict.
  if (settings.refuseLoopback && allowed.empty()) fail("--refuse-loopback goes with --allow (without it every client is allowed)");
  // Added only to a list that already has an entry. Adding it to an empty one would turn "every
  // client" into "loopback clients only".
  if (!allowed.empty() && !settings.refuseLoopback) allowed.push_back(loopbackClients());
  return allowed;
}

in_addr listenAddressOf(const Settings &settings, bool everyClient) {
  in_addr address{};
  // Takes dotted numeric addresses only; a host name is refused here, not looked up.
  if (::inet_pton(AF_INET, settings.listen.c_str(), &address) != 1) fail("--listen " + settings.listen + ": not an IPv4 address");
  if (everyClient && !loopbackClients().contains(address)) {
    say("warning: serving every client that reaches " + settings.listen + ", not a loopback address (VXI-11 has no access control of its own); --allow NET limits the clients");
  }
  return address;
}

// Another server's registration is kept: taking it over would leave that
// server unreachable, and nothing registered once this one stops. A
// registration left by a server that did not stop cleanly goes.
void registerWithPortMapper(kdserver::NetworkServer &network, std::uint16_t port) {
  // The registered flag is still false here, so failing leaves the other server's entry in place.
  if (auto other = registeredServer()) {
    network.stop();
    fail("another VXI-11 server is registered with the port mapper (port " + std::to_string(*other) + "); stop it first, or serve with --no-portmap");
  }
  // pmap_set refuses a program and version that already have a mapping, so a stale entry has to go
  // first. With none there, the call changes nothing and its result does not matter.
  pmap_unset(vxi11::kCoreProgram, vxi11::kVersion);
  if (!pmap_set(vxi11::kCoreProgram, vxi11::kVersion, IPPROTO_TCP, port)) {
    network.stop();
    fail("cannot register with the port mapper (is rpcbind running?); --no-portmap serves without it");
  }
  // Set only after success, so that later cleanup removes only an entry made by this process.
  registered = true;
}

void sayServing(const kdserver::ChassisServer &server, const Settings &settings, std::uint16_t port, bool allowedOnly, const kdserver::SocketServer *sockets) {
  say("serving " + joined(server.deviceNames()) + " on " + settings.listen + ":" + std::to_string(port) + (allowedOnly ? " (allowed clients only)" : ""));
  if (sockets == nullptr) return;
  std::string listed;
  for (const kdserver::SocketServer::Served &served : sockets->served())
    listed += (listed.empty() ? "" : ", ") + served.deviceName + " on " + settings.listen + ":" + std::to_string(served.port);
  say("SCPI sockets: " + listed);
}

std::unique_ptr<kdserver::DnsSdAnnouncer> announce(kdserver::ChassisServer &server, const Settings &settings, in_addr listenAddress, const kdserver::SocketServer *sockets) {
  if (settings.noDnsSd) return nullptr;  // asked for: nothing to say
  if ((ntohl(listenAddress.s_addr) >> 24) == 127) {
    say("DNS-SD: serving loopback only, so the modules are not announced");
    return nullptr;
  }
  return kdserver::DnsSdAnnouncer::start(servicesOf(server, sockets, !settings.noPortMapper), interfaceOf(listenAddress), say);
}

// Whoever waits for the port file finds the serving line in the log
// (unless nobody reads it: then after a second, without it).
bool writePortFile(const std::string &path, std::uint16_t port) {
  serverLog().flush(std::chrono::seconds(1));
  std::ofstream out(path, std::ios::trunc);
  out << port << '\n';
  // Flushing before the check brings out errors that buffering would hide, such as a full disk. A
  // file that could not be opened also ends up false here.
  return static_cast<bool>(out.flush());
}

// SIGINT and SIGTERM, taken by sigwait in the main thread only; a client
// that goes away mid-reply must not end the server.
sigset_t blockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Threads inherit the mask of the thread that creates them, so this must run before the server
  // threads start. Otherwise one of them could take the signal and end the process without the
  // orderly shutdown.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return stopSignals;
}

}  // namespace

int main(int argc, char **argv) {
  Settings settings;
  CLI::App app{"Serves the simulated VXI chassis over VXI-11 (TCP/IP instrument protocol)", "kdsim-server"};
  addOptions(app, settings);
  // Returns from main by itself after --help or a bad option, with the exit code CLI11 chooses.
  CLI11_PARSE(app, argc, argv);

  kdserver::ServerOptions options;
  options.allowed = allowedClients(settings);
  const in_addr listenAddress = listenAddressOf(settings, options.allowed.empty());
  const kdsim::ChassisConfig chassis = loadChassis(settings);

  const sigset_t stopSignals = blockStopSignals();

  std::string error;
  kdserver::NetworkOptions networkOptions;
  networkOptions.maxConnections = settings.maxConnections;
  networkOptions.log = say;
  // Bound before the chassis server is made, because that needs the abort port in its options.
  // Clients connecting before the start below wait in the listen backlog.
  auto network = kdserver::NetworkServer::bind(listenAddress, settings.port, &error, networkOptions);
  if (!network) fail(error);
  options.abortPort = network->abortPort();
  options.log = say;
  kdserver::ChassisServer server(chassis, options);
  if (server.deviceNames().empty()) fail("the chassis has no message-based module to serve");
  // Recording begins before the network loop starts, so it covers what the first client does.
  if (!settings.vcdFile.empty()) {
    try {
      server.startRecording(settings.vcdFile, settings.vcdLimit);
    } catch (const std::runtime_error &e) {
      fail(std::string("--vcd ") + e.what());
    }
  }
  // From here on threads are running, so each failure below stops the network before it exits.
  network->start(server);

  // Read back from the socket, since the setting may be 0 for any free port.
  const std::uint16_t port = network->corePort();
  if (!settings.noPortMapper) registerWithPortMapper(*network, port);
  std::unique_ptr<kdserver::SocketServer> sockets;
  if (settings.scpiPort != 0) {
    sockets = kdserver::SocketServer::bind(server, listenAddress, settings.scpiPort, &error);
    if (!sockets) {
      network->stop();
      fail(error + " (--scpi-port picks another first port, 0 serves no SCPI sockets)");
    }
    server.setSocketListing(sockets->listing());
    sockets->start(server, options.allowed, say, network->connectionLimit());
  }
  sayServing(server, settings, port, !options.allowed.empty(), sockets.get());
  std::unique_ptr<kdserver::DnsSdAnnouncer> announcer = announce(server, settings, listenAddress, sockets.get());
  // Comes last, because the file tells whoever waits for it that the server is ready, sockets and
  // registration included.
  if (!settings.portFile.empty() && !writePortFile(settings.portFile, port)) {
    announcer.reset();
    if (sockets) sockets->stop();
    network->stop();  // no thread of it logs while the log ends
    fail(settings.portFile + ": cannot write the port file");
  }

  int received = 0;
  sigwait(&stopSignals, &received);
  // Taken down from the outside in: first the announcement and the registration, so that no new
  // client is sent here, then the sockets and connections, and the recording only once the chassis
  // server has stopped.
  announcer.reset();
  if (registered) pmap_unset(vxi11::kCoreProgram, vxi11::kVersion);
  registered = false;
  if (sockets) sockets->stop();
  network->stop();
  server.stop();
  server.finishRecording();
  say(std::string("stopped (") + (received == SIGINT ? "SIGINT" : "SIGTERM") + ")");
  return 0;
}
