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

namespace kdserver {

namespace {

// A reply the client does not take within this time ends its connection.
constexpr std::uint32_t kReplyWriteTimeoutMs = 10000;

}  // namespace

std::unique_ptr<NetworkServer> NetworkServer::bind(in_addr address, std::uint16_t corePort, std::string *error) {
  std::unique_ptr<NetworkServer> network(new NetworkServer);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr = address;
  where.sin_port = htons(corePort);
  network->core_ = vxi11::listenTcp(where, error);
  if (!network->core_) return nullptr;
  where.sin_port = 0;
  network->abort_ = vxi11::listenTcp(where, error);
  if (!network->abort_) return nullptr;
  if (::pipe2(network->wakeFds_, O_CLOEXEC) != 0) {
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
  coreThread_ = std::thread([this] { acceptLoop(core_.fd(), ClientConnection::Channel::Core); });
  abortThread_ = std::thread([this] { acceptLoop(abort_.fd(), ClientConnection::Channel::Abort); });
}

void NetworkServer::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  char stop = 1;
  ssize_t written = ::write(wakeFds_[1], &stop, 1);
  (void)written;
  if (coreThread_.joinable()) coreThread_.join();
  if (abortThread_.joinable()) abortThread_.join();
  if (server_ != nullptr) server_->stop();
  std::list<Connection> closing;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (Connection &connection : connections_) ::shutdown(connection.socket.fd(), SHUT_RDWR);
    closing.swap(connections_);
  }
  for (Connection &connection : closing) connection.thread.join();
}

std::size_t NetworkServer::connectionCount() {
  std::lock_guard<std::mutex> guard(mutex_);
  reapFinished();
  return connections_.size();
}

void NetworkServer::reapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->done) {
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void NetworkServer::acceptLoop(int listener, ClientConnection::Channel channel) {
  for (;;) {
    pollfd entries[] = {{wakeFds_[0], POLLIN, 0}, {listener, POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (entries[0].revents != 0) return;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    // A client host that vanishes without closing is found out in the end.
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    // A reply goes out as its record mark and then its body: with Nagle's
    // algorithm the body would wait for the client's delayed ACK of the
    // mark, some 40 ms per call.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> guard(mutex_);
    reapFinished();
    Connection &connection = connections_.emplace_back();
    connection.socket = vxi11::Socket(fd);
    connection.channel = channel;
    connection.thread = std::thread([this, &connection] { serve(connection); });
  }
}

void NetworkServer::serve(Connection &connection) {
  ClientConnection client;
  client.channel = connection.channel;
  client.peer = vxi11::peerAddress(connection.socket.fd());
  vxi11::Bytes record;
  vxi11::Bytes reply;
  // A record over the size limit, or one that is no call, ends the
  // connection: its stream cannot be trusted any more.
  while (vxi11::readRecord(connection.socket.fd(), record, vxi11::kMaxRecordSize, std::nullopt) == vxi11::IoResult::Ok) {
    if (!server_->handle(client, record, reply)) break;
    if (vxi11::writeRecord(connection.socket.fd(), reply, vxi11::deadlineIn(kReplyWriteTimeoutMs)) != vxi11::IoResult::Ok) break;
  }
  server_->connectionClosed(client);
  ::shutdown(connection.socket.fd(), SHUT_RDWR);
  connection.done = true;
}

}  // namespace kdserver
