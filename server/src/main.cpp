// kdsim-server: serves a simulated VXI chassis over VXI-11, so that every
// program on this host or another reaches the same modules.
#include <arpa/inet.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chassis_server.h"
#include "kdsim/chassis.h"
#include "log.h"
#include "network_server.h"
#include "vxi11/client.h"
#include "vxi11/protocol.h"

namespace {

struct Settings {
  std::string chassisFile;
  std::string listen = "127.0.0.1";
  std::uint16_t port = 0;
  std::vector<std::string> allow;
  std::string portFile;
  bool noPortMapper = false;
  std::size_t maxConnections = kdserver::NetworkOptions().maxConnections;
};

// Registered with the port mapper: to be undone on every way out.
bool registered = false;

// Standard error through a queue of its own: a log nobody reads never
// holds up a client.
kdserver::Log &serverLog() {
  static kdserver::Log log(STDERR_FILENO, "kdsim-server: ");
  return log;
}
void say(const std::string &line) { serverLog().write(line); }

[[noreturn]] void fail(const std::string &problem) {
  if (registered) pmap_unset(vxi11::kCoreProgram, vxi11::kVersion);
  say(problem);
  std::exit(1);
}

kdsim::ChassisConfig loadChassis(const Settings &settings) {
  std::string file = settings.chassisFile;
  if (file.empty()) {
    const char *fromEnvironment = std::getenv(kdsim::kChassisEnvVar);
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') file = fromEnvironment;
  }
  if (file.empty()) return kdsim::defaultChassis();
  try {
    return kdsim::loadChassisFile(file);
  } catch (const kdsim::ChassisFileError &error) {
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
  auto port = vxi11::portOf(loopback, vxi11::kCoreProgram, vxi11::kVersion, vxi11::deadlineIn(1000), &ignored);
  if (!port) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = loopback;
  address.sin_port = htons(*port);
  if (!vxi11::connectTcp(address, vxi11::deadlineIn(1000), &ignored)) return std::nullopt;
  return port;
}

}  // namespace

int main(int argc, char **argv) {
  Settings settings;
  CLI::App app{"Serves the simulated VXI chassis over VXI-11 (TCP/IP instrument protocol)", "kdsim-server"};
  app.add_option("--chassis", settings.chassisFile, "Chassis file to serve (default: $KDSIM_CHASSIS, else the built-in chassis)");
  app.add_option("--listen", settings.listen, "IPv4 address to listen on (default 127.0.0.1; 0.0.0.0 for every interface)");
  app.add_option("--port", settings.port, "TCP port of the core channel (default: any free port, found through the port mapper)");
  app.add_option("--allow", settings.allow, "Client network allowed to create links, as ADDR or ADDR/BITS; repeatable (default: every client)");
  app.add_option("--port-file", settings.portFile, "Write the core channel's port to FILE once the server is ready");
  app.add_flag("--no-portmap", settings.noPortMapper, "Do not register with the port mapper (clients must then be given the port)");
  app.add_option("--max-connections", settings.maxConnections, "Most client connections served at once; more are closed at once (default 256)")->check(CLI::Range(1, 1 << 20));
  CLI11_PARSE(app, argc, argv);

  kdserver::ServerOptions options;
  for (const std::string &text : settings.allow) {
    auto network = kdserver::parseNetwork(text);
    if (!network) fail("--allow " + text + ": not an IPv4 address or ADDR/BITS network");
    options.allowed.push_back(*network);
  }
  in_addr listenAddress{};
  if (::inet_pton(AF_INET, settings.listen.c_str(), &listenAddress) != 1) fail("--listen " + settings.listen + ": not an IPv4 address");
  const kdsim::ChassisConfig chassis = loadChassis(settings);

  // Signals are taken by sigwait below, in this thread only; a client that
  // goes away mid-reply must not end the server.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string error;
  kdserver::NetworkOptions networkOptions;
  networkOptions.maxConnections = settings.maxConnections;
  networkOptions.log = say;
  auto network = kdserver::NetworkServer::bind(listenAddress, settings.port, &error, networkOptions);
  if (!network) fail(error);
  options.abortPort = network->abortPort();
  options.log = say;
  kdserver::ChassisServer server(chassis, options);
  if (server.deviceNames().empty()) fail("the chassis has no message-based module to serve");
  network->start(server);

  const std::uint16_t port = network->corePort();
  if (!settings.noPortMapper) {
    // Another server's registration is kept: taking it over would leave that
    // server unreachable, and nothing registered once this one stops. A
    // registration left by a server that did not stop cleanly goes.
    if (auto other = registeredServer()) {
      network->stop();
      fail("another VXI-11 server is registered with the port mapper (port " + std::to_string(*other) + "); stop it first, or serve with --no-portmap");
    }
    pmap_unset(vxi11::kCoreProgram, vxi11::kVersion);
    if (!pmap_set(vxi11::kCoreProgram, vxi11::kVersion, IPPROTO_TCP, port)) {
      network->stop();
      fail("cannot register with the port mapper (is rpcbind running?); --no-portmap serves without it");
    }
    registered = true;
  }
  say("serving " + joined(server.deviceNames()) + " on " + settings.listen + ":" + std::to_string(port) + (options.allowed.empty() ? "" : " (allowed clients only)"));
  if (!settings.portFile.empty()) {
    // Whoever waits for the port file finds the serving line in the log
    // (unless nobody reads it: then after a second, without it).
    serverLog().flush(std::chrono::seconds(1));
    std::ofstream out(settings.portFile, std::ios::trunc);
    out << port << '\n';
    if (!out.flush()) {
      network->stop();  // no thread of it logs while the log ends
      fail(settings.portFile + ": cannot write the port file");
    }
  }

  int received = 0;
  sigwait(&stopSignals, &received);
  if (registered) pmap_unset(vxi11::kCoreProgram, vxi11::kVersion);
  registered = false;
  network->stop();
  say(std::string("stopped (") + (received == SIGINT ? "SIGINT" : "SIGTERM") + ")");
  return 0;
}
