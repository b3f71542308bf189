// The chassis server's sockets and connection threads.
#include "network_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kdserver {

namespace {

// A reply the client does not take within this time ends its connection.
constexpr std::uint32_t kReplyWriteTimeoutMs = 10000;
// Out of descriptors with no reserve to make room: accepting rests this
// long (or until a connection ends) rather than spinning on EMFILE.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

vxi11::Socket openReserve() { return vxi11::Socket(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

}  // namespace

std::unique_ptr<NetworkServer> NetworkServer::bind(in_addr address, std::uint16_t corePort, std::string *error, NetworkOptions options) {
  std::unique_ptr<NetworkServer> network(new NetworkServer);
  network->options_ = std::move(options);
  if (!network->options_.limit) network->options_.limit = std::make_shared<ConnectionLimit>(network->options_.maxConnections);
  network->connections_.setLimit(network->options_.limit);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr = address;
  where.sin_port = htons(corePort);
  network->core_ = vxi11::listenTcp(where, error);
  if (!network->core_) return nullptr;
  where.sin_port = 0;
  network->abort_ = vxi11::listenTcp(where, error);
  if (!network->abort_) return nullptr;
  network->reserve_ = openReserve();
  if (!network->reserve_ || ::pipe2(network->wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error != nullptr) *error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  return network;
}

NetworkServer::~NetworkServer() {
  stop();
  for (int fd : wakeFds_) {
    if (fd >= 0) ::close(fd);
  }
}

std::uint16_t NetworkServer::corePort() const { return ntohs(vxi11::localAddress(core_.fd()).sin_port); }
std::uint16_t NetworkServer::abortPort() const { return ntohs(vxi11::localAddress(abort_.fd()).sin_port); }

void NetworkServer::start(ChassisServer &server) {
  server_ = &server;
  loop_ = std::thread([this] { run(); });
}

void NetworkServer::wake() {
  char byte = 1;
  // A full pipe wakes the loop as well.
  ssize_t written = ::write(wakeFds_[1], &byte, 1);
  (void)written;
}

void NetworkServer::log(const std::string &line) noexcept {
  try {
    if (options_.log) options_.log(line);
  } catch (...) {  // out of memory: the line goes
  }
}

void NetworkServer::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  wake();
  if (loop_.joinable()) loop_.join();
  if (server_ != nullptr) server_->stop();
  connections_.stop();
}

std::size_t NetworkServer::connectionCount() {
  std::lock_guard<std::mutex> guard(mutex_);
  return connections_.open();
}

// One thread takes new connections on both listeners, reaps those that
// ended, and watches every open one for its client closing it: a call
// waiting (for a lock, for an answer) then ends at once.
void NetworkServer::run() {
  std::vector<pollfd> entries;
  std::vector<Connection *> watched;
  for (;;) {
    try {
      const auto now = std::chrono::steady_clock::now();
      const bool acceptPaused = now < acceptPausedUntil_;
      entries.clear();
      watched.clear();
      entries.push_back({wakeFds_[0], POLLIN, 0});
      entries.push_back({acceptPaused ? -1 : core_.fd(), POLLIN, 0});
      entries.push_back({acceptPaused ? -1 : abort_.fd(), POLLIN, 0});
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stopped_) return;
        // Only the loop closes a connection's socket (its thread shuts it
        // down), so that no descriptor it polls is closed under it.
        connections_.reapFinished();
        for (Connection &connection : connections_.all()) {
          if (connection.client.reported || connection.done) continue;
          entries.push_back({connection.socket.fd(), POLLRDHUP, 0});
          watched.push_back(&connection);
        }
      }
      const int timeout = acceptPaused ? static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(acceptPausedUntil_ - now).count()) + 1 : -1;
      if (::poll(entries.data(), entries.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (entries[0].revents != 0) {
        char drained[64];
        while (::read(wakeFds_[0], drained, sizeof drained) > 0) {
        }
        // A connection ended: its descriptor is free for the next one.
        acceptPausedUntil_ = {};
      }
      if (entries[1].revents != 0) accept(core_.fd(), ClientConnection::Channel::Core);
      if (entries[2].revents != 0) accept(abort_.fd(), ClientConnection::Channel::Abort);
      for (std::size_t i = 3; i < entries.size(); ++i) {
        if ((entries[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) continue;
        // Its thread goes on to read the close and ends the connection.
        watched[i - 3]->client.reported = true;
        server_->connectionLost(watched[i - 3]->client.connection);
      }
    } catch (const std::exception &) {
      // Out of memory: rest a moment rather than spin, and go on.
      acceptPausedUntil_ = std::chrono::steady_clock::now() + kAcceptPause;
    }
  }
}

void NetworkServer::accept(int listener, ClientConnection::Channel channel) {
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) return;
    if (!reserve_) {
      reserve_ = openReserve();
      if (!reserve_) {
        acceptPausedUntil_ = std::chrono::steady_clock::now() + kAcceptPause;
        return;
      }
    }
    // Out of descriptors: the client is told at once, rather than left
    // waiting in the backlog.
    reserve_.reset();
    vxi11::Socket refused(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (refused) log("refused a connection from " + vxi11::addressText(vxi11::peerAddress(refused.fd())) + ": out of file descriptors");
    refused.reset();
    reserve_ = openReserve();
    return;
  }
  vxi11::Socket socket(fd);
  const sockaddr_in peer = vxi11::peerAddress(fd);
  std::lock_guard<std::mutex> guard(mutex_);
  int one = 1;
  // A client host that vanishes without closing is found out in the end.
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  // A reply goes out as its record mark and then its body: with Nagle's
  // algorithm the body would wait for the client's delayed ACK of the
  // mark, some 40 ms per call.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Client client;
  client.connection.channel = channel;
  client.connection.peer = peer;
  std::size_t open = 0;
  const int error = connections_.start(std::move(socket), std::move(client), options_.threadStartError ? options_.threadStartError() : 0, &open);
  if (error == ConnectionThreads<Client>::kOverLimit) {
    log("refused a connection from " + vxi11::addressText(peer) + ": " + std::to_string(open) + " connections open (--max-connections)");
  } else if (error != 0) {
    // No thread (a process or task limit, no memory): this client only is
    // turned away.
    log("refused a connection from " + vxi11::addressText(peer) + ": cannot start its thread (" + std::strerror(error) + ")");
  }
}

void NetworkServer::serve(Connection &connection) {
  ClientConnection &client = connection.client.connection;
  const int fd = connection.socket.fd();
  // The one exception boundary of the connection: whatever fails (memory
  // under a limit), this connection ends, the server goes on.
  try {
    vxi11::Bytes record;
    vxi11::Bytes reply;
    // A record over the size limit, one not whole in time, or one that is
    // no call, ends the connection: its stream cannot be trusted any more.
    while (vxi11::readRecord(fd, record, vxi11::kMaxRecordSize, std::nullopt, options_.recordWithin) == vxi11::IoResult::Ok) {
      if (!server_->handle(client, record, reply)) break;
      if (vxi11::writeRecord(fd, reply, vxi11::deadlineIn(kReplyWriteTimeoutMs)) != vxi11::IoResult::Ok) break;
    }
  } catch (...) {
  }
  try {
    server_->connectionClosed(client);
  } catch (...) {
  }
  ::shutdown(fd, SHUT_RDWR);
  connections_.finish(connection, false);
  wake();
}

}  // namespace kdserver
