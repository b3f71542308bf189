// The chassis server's sockets: the core and abort listeners and one
// thread per client connection, each handing its records to ChassisServer.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "chassis_server.h"
#include "connection_threads.h"
#include "vxi11/rpc.h"

namespace kdserver {

struct NetworkOptions {
  // Connections served at once, core and abort channels together; a
  // connection over it is closed at once.
  std::size_t maxConnections = 256;
  // Shared with the SCPI sockets; made of maxConnections when not given.
  std::shared_ptr<ConnectionLimit> limit;
  // A record begun must be whole within this time.
  std::chrono::milliseconds recordWithin{10000};
  // Refused connections and connection threads that failed.
  std::function<void(const std::string &)> log;
  // For tests: an errno to take as pthread_create's failure to start a
  // connection's thread (0: start it).
  std::function<int()> threadStartError;
};

class NetworkServer {
 public:
  // Binds both listeners on `address` (the core one on `corePort`, 0: any).
  static std::unique_ptr<NetworkServer> bind(in_addr address, std::uint16_t corePort, std::string *error, NetworkOptions options = {});
  ~NetworkServer();
  std::uint16_t corePort() const;
  std::uint16_t abortPort() const;
  // Serves `server` until stop().
  void start(ChassisServer &server);
  // Closes the listeners and every connection, and waits for their threads.
  void stop();
  // Connections open now (core and abort).
  std::size_t connectionCount();
  // What the connections count against, for other listeners to share.
  std::shared_ptr<ConnectionLimit> connectionLimit() const { return options_.limit; }

 private:
  struct Client {
    ClientConnection connection;
    bool reported = false;  // its close was passed on (loop thread only)
  };
  using Connection = ConnectionThreads<Client>::Connection;
  NetworkServer() = default;
  void run();
  void accept(int listener, ClientConnection::Channel channel);
  void serve(Connection &connection);
  void wake();
  void log(const std::string &line) noexcept;

  NetworkOptions options_;
  ChassisServer *server_ = nullptr;
  vxi11::Socket core_;
  vxi11::Socket abort_;
  // Kept open for the moment the descriptors run out: closed, it makes room
  // to take a connection that would wait in the backlog, and close it.
  vxi11::Socket reserve_;
  // A byte in the pipe wakes the loop: to stop, or to reap a connection.
  int wakeFds_[2] = {-1, -1};
  std::thread loop_;
  std::mutex mutex_;
  ConnectionThreads<Client> connections_{mutex_, [this](Connection &connection) { serve(connection); }};
  bool stopped_ = false;
  // Out of descriptors and no reserve: accepting waits until then.
  std::chrono::steady_clock::time_point acceptPausedUntil_{};
};

}  // namespace kdserver
