// The chassis server's sockets: the core and abort listeners and one
// thread per client connection, each handing its records to ChassisServer.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "chassis_server.h"
#include "vxi11/rpc.h"

namespace kdserver {

class NetworkServer {
 public:
  // Binds both listeners on `address` (the core one on `corePort`, 0: any).
  static std::unique_ptr<NetworkServer> bind(in_addr address, std::uint16_t corePort, std::string *error);
  ~NetworkServer();
  std::uint16_t corePort() const;
  std::uint16_t abortPort() const;
  // Serves `server` until stop().
  void start(ChassisServer &server);
  // Closes the listeners and every connection, and waits for their threads.
  void stop();
  // Connections open now (core and abort).
  std::size_t connectionCount();

 private:
  struct Connection {
    vxi11::Socket socket;
    ClientConnection::Channel channel = ClientConnection::Channel::Core;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  NetworkServer() = default;
  void acceptLoop(int listener, ClientConnection::Channel channel);
  void serve(Connection &connection);
  void reapFinished();

  ChassisServer *server_ = nullptr;
  vxi11::Socket core_;
  vxi11::Socket abort_;
  int wakeFds_[2] = {-1, -1};  // writing to the pipe ends the accept loops
  std::thread coreThread_;
  std::thread abortThread_;
  std::mutex mutex_;
  std::list<Connection> connections_;
  bool stopped_ = false;
};

}  // namespace kdserver
