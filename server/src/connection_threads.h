// The connections a listener serves, one thread each: started with
// pthread_create (a failure is an error code, not an exception thrown
// through the thread's half-made state), marked done by their own thread,
// reaped (joined, and closed if not yet) by the server, and at stop shut
// down and joined all together.
#pragma once

#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "vxi11/rpc.h"

namespace kdserver {

// The most connections served at once, shared by every listener of the
// server: each connection is a thread and a descriptor, whichever protocol
// it speaks.
class ConnectionLimit {
 public:
  explicit ConnectionLimit(std::size_t most) : most_(most) {}
  // Takes a place for a new connection; false when all are taken, with
  // *open the connections open then.
  bool take(std::size_t *open) {
    std::size_t now = open_.load();
    do {
      if (now >= most_) {
        *open = now;
        return false;
      }
    } while (!open_.compare_exchange_weak(now, now + 1));
    return true;
  }
  void give() { open_.fetch_sub(1); }

 private:
  const std::size_t most_;
  std::atomic<std::size_t> open_{0};
};

// `Client` is what the server keeps of each connection besides its socket.
// Every call but finish() and stop() is made with the server's mutex held,
// the one given at construction.
template <typename Client>
class ConnectionThreads {
 public:
  struct Connection {
    vxi11::Socket socket;
    Client client;
    bool done = false;  // its thread ended (under the mutex)
    pthread_t thread{};
    ConnectionThreads *owner = nullptr;
  };

  ConnectionThreads(std::mutex &mutex, std::function<void(Connection &)> serve) : mutex_(mutex), serve_(std::move(serve)) {}
  ConnectionThreads(const ConnectionThreads &) = delete;
  ConnectionThreads &operator=(const ConnectionThreads &) = delete;

  // The limit the connections count against (unlimited until set); set
  // before the first start().
  void setLimit(std::shared_ptr<ConnectionLimit> limit) { limit_ = std::move(limit); }

  // Starts the thread of a new connection. 0, or the errno of its start
  // (`startError` when not 0 stands in for it); the connection is dropped
  // then. kOverLimit, with *open the connections open, when the limit is
  // reached.
  static constexpr int kOverLimit = -1;
  int start(vxi11::Socket socket, Client client, int startError = 0, std::size_t *open = nullptr) {
    std::size_t taken = 0;
    if (!limit_->take(&taken)) {
      if (open != nullptr) *open = taken;
      return kOverLimit;
    }
    Connection &connection = connections_.emplace_back();
    connection.socket = std::move(socket);
    connection.client = std::move(client);
    connection.owner = this;
    int error = startError != 0 ? startError : pthread_create(&connection.thread, nullptr, run, &connection);
    if (error != 0) {
      connections_.pop_back();
      limit_->give();
    }
    return error;
  }

  // The last step of a connection's thread. With `closeNow` its socket is
  // closed at once (a client still sending gets a reset); else the server
  // closes it when it reaps, so that no descriptor it polls is closed (and
  // reused) under it.
  void finish(Connection &connection, bool closeNow) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closeNow) connection.socket.reset();
    connection.done = true;
    limit_->give();
  }

  // Joins and forgets the connections whose threads ended.
  void reapFinished() {
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->done) {
        pthread_join(it->thread, nullptr);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Connections whose threads have not ended.
  std::size_t open() const {
    std::size_t count = 0;
    for (const Connection &connection : connections_) count += connection.done ? 0 : 1;
    return count;
  }

  std::list<Connection> &all() { return connections_; }

  // Shuts every connection down and waits for its thread (without the mutex).
  void stop() {
    std::list<Connection> closing;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      for (Connection &connection : connections_) {
        if (connection.socket) ::shutdown(connection.socket.fd(), SHUT_RDWR);
      }
      closing.swap(connections_);
    }
    for (Connection &connection : closing) pthread_join(connection.thread, nullptr);
  }

 private:
  static void *run(void *connection) {
    auto *self = static_cast<Connection *>(connection);
    self->owner->serve_(*self);
    return nullptr;
  }

  std::mutex &mutex_;
  std::function<void(Connection &)> serve_;
  std::list<Connection> connections_;
  std::shared_ptr<ConnectionLimit> limit_ = std::make_shared<ConnectionLimit>(static_cast<std::size_t>(-1));
};

}  // namespace kdserver
