// Raw SCPI sockets, as instruments on a LAN serve them: one TCP port per
// served module, consecutive from a first one (5025 by convention). A line
// feed ends each message; an answer goes back ending in one.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chassis_server.h"
#include "connection_threads.h"
#include "vxi11/rpc.h"

namespace kdserver {

// The conventional port of a raw SCPI socket.
inline constexpr std::uint16_t kScpiSocketPort = 5025;

// Longest message taken without a line feed; a client sending more loses
// its connection rather than growing the server.
inline constexpr std::size_t kMaxSocketMessage = 1024 * 1024;

class SocketServer {
 public:
  struct Served {
    std::string deviceName;  // "vxi0,55"
    std::size_t device = 0;  // for ChassisServer::socketExchange
    std::uint16_t port = 0;
  };
  // Binds one listener per module of `server.servedModules()` on `address`,
  // at `firstPort`, `firstPort` + 1, ... nullptr with *error when one of
  // them cannot be bound.
  static std::unique_ptr<SocketServer> bind(const ChassisServer &server, in_addr address, std::uint16_t firstPort, std::string *error);
  ~SocketServer();
  const std::vector<Served> &served() const { return served_; }
  // "vxi0,55\t5025\n" per module: what kDocmdSockets answers.
  std::string listing() const;
  // Serves `server` until stop(). `allowed` as ServerOptions::allowed;
  // `log` gets a line per connection opened, closed or refused; the
  // connections count against `limit` (the VXI-11 side's, shared). For
  // tests, `threadStartError` as NetworkOptions::threadStartError.
  void start(ChassisServer &server, std::vector<Network> allowed, std::function<void(const std::string &)> log, std::shared_ptr<ConnectionLimit> limit,
             std::function<int()> threadStartError = {});
  // Closes the listeners and every connection, and waits for their threads.
  void stop();
  // Connections open now.
  std::size_t connectionCount();

 private:
  // Each connection's client is its index into served_.
  using Connection = ConnectionThreads<std::size_t>::Connection;
  SocketServer() = default;
  void acceptLoop();
  void serve(Connection &connection);
  void log(const std::string &line) const;

  ChassisServer *server_ = nullptr;
  std::vector<Network> allowed_;
  std::function<void(const std::string &)> log_;
  std::function<int()> threadStartError_;
  std::vector<Served> served_;
  std::vector<vxi11::Socket> listeners_;  // one per served_ entry
  int wakeFds_[2] = {-1, -1};             // writing to the pipe ends the accept loop
  std::thread acceptThread_;
  std::mutex mutex_;
  ConnectionThreads<std::size_t> connections_{mutex_, [this](Connection &connection) { serve(connection); }};
  bool stopped_ = false;
};

}  // namespace kdserver
