// Raw SCPI sockets and their connection threads.
#include "socket_server.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

namespace kdserver {

namespace {

// An answer the client does not take within this time ends its connection.
constexpr int kAnswerWriteTimeoutMs = 10000;

// Sends all of the bytes or fails. The deadline is fixed once for the whole answer, so a client
// that takes a few bytes at a time cannot stretch it. The send never blocks; the waiting is done
// in poll, which can be given the time left.
bool writeAll(int fd, std::string_view bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWriteTimeoutMs);
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    // EAGAIN only means the send buffer is full, and the poll below waits for room. Any other
    // error ends the connection.
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, POLLOUT, 0};
    if (::poll(&entry, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<SocketServer> SocketServer::bind(const ChassisServer &server, in_addr address, std::uint16_t firstPort, std::string *error) {
  std::unique_ptr<SocketServer> sockets(new SocketServer);
  // Wider than a port number so that the step past 65535 shows instead of wrapping to 0: from
  // 65535 with two modules, the first gets 65535 and the second, at 65536, is refused.
  std::uint32_t port = firstPort;
  for (const auto &[name, device] : server.servedModules()) {
    if (port > 0xFFFF) {
      if (error != nullptr) *error = "SCPI sockets from port " + std::to_string(firstPort) + ": no port left for " + name;
      return nullptr;
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr = address;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    vxi11::Socket listener = vxi11::listenTcp(where, error);
    if (!listener) return nullptr;
    // served_ and listeners_ grow together, so one index fits both; acceptLoop() and serve() rely
    // on it.
    sockets->served_.push_back({name, device, static_cast<std::uint16_t>(port)});
    sockets->listeners_.push_back(std::move(listener));
    ++port;
  }
  if (::pipe2(sockets->wakeFds_, O_CLOEXEC) != 0) {
    if (error != nullptr) *error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  return sockets;
}

// Also runs when bind() gives up half way. server_ is then null, no thread was started and the
// pipe may still be -1, so stop() checks each of these.
SocketServer::~SocketServer() {
  stop();
  for (int fd : wakeFds_) {
    if (fd >= 0) ::close(fd);
  }
}

std::string SocketServer::listing() const {
  std::string text;
  for (const Served &served : served_) text += served.deviceName + "\t" + std::to_string(served.port) + "\n";
  return text;
}

// Called from the accept thread and from connection threads, so log_ must bear concurrent calls.
// The accept loop calls it with mutex_ held for some refusals: a log_ that called
// connectionCount() or stop() would deadlock there.
void SocketServer::log(const std::string &line) const {
  if (log_) log_(line);
}

void SocketServer::start(ChassisServer &server, std::vector<Network> allowed, std::function<void(const std::string &)> log, std::shared_ptr<ConnectionLimit> limit,
                         std::function<int()> threadStartError) {
  server_ = &server;
  if (limit) connections_.setLimit(std::move(limit));
  allowed_ = std::move(allowed);
  log_ = std::move(log);
  threadStartError_ = std::move(threadStartError);
  // Started last, as the new thread reads the members set above without a lock.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

void SocketServer::stop() {
  {
    // Held for the flag only. The accept loop takes mutex_ for each connection it admits, so
    // joining it under the lock could deadlock.
    std::lock_guard<std::mutex> guard(mutex_);
    // A second call, such as the destructor's after an explicit stop(), has nothing left to do.
    if (stopped_) return;
    stopped_ = true;
  }
  if (wakeFds_[1] >= 0) {
    char stop = 1;
    ssize_t written = ::write(wakeFds_[1], &stop, 1);
    (void)written;
  }
  // Joined before the connections are stopped, so that no new one can be started behind their
  // back.
  if (acceptThread_.joinable()) acceptThread_.join();
  // A connection waiting for another client's lock to go wakes here.
  if (server_ != nullptr) server_->stop();
  connections_.stop();
}

std::size_t SocketServer::connectionCount() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Connections whose thread has finished are dropped first, so they are not counted as open.
  connections_.reapFinished();
  return connections_.all().size();
}

void SocketServer::acceptLoop() {
  // Entry 0 is the wake pipe; entry i belongs to listeners_[i - 1] and served_[i - 1].
  std::vector<pollfd> entries{{wakeFds_[0], POLLIN, 0}};
  for (const vxi11::Socket &listener : listeners_) entries.push_back({listener.fd(), POLLIN, 0});
  for (;;) {
    if (::poll(entries.data(), entries.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The byte is left unread: anything on the pipe means stop.
    if (entries[0].revents != 0) return;
    // One connection per listener and round. Others in the backlog keep the listener readable, so
    // the next poll returns at once.
    for (std::size_t i = 1; i < entries.size(); ++i) {
      if (entries[i].revents == 0) continue;
      int fd = ::accept4(entries[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      vxi11::Socket socket(fd);
      const sockaddr_in peer = vxi11::peerAddress(fd);
      const Served &served = served_[i - 1];
      // An empty list admits everyone; otherwise one matching network is enough.
      if (!allowed_.empty() && std::none_of(allowed_.begin(), allowed_.end(), [&](const Network &network) { return network.contains(peer.sin_addr); })) {
        log("refused a SCPI socket connection to " + served.deviceName + " for " + vxi11::addressText(peer) + ": not an allowed client");
        continue;
      }
      int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
      // An answer is one small write: it goes out at once, not after the
      // client's delayed ACK of the one before.
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Held over the reaping and the start, so that connectionCount() and stop() see the set
      // before or after, not half way.
      std::lock_guard<std::mutex> guard(mutex_);
      connections_.reapFinished();
      std::size_t open = 0;
      // i - 1 becomes connection.client, by which serve() finds its module. The result is 0,
      // kOverLimit or an errno value; the test hook's 0 lets the thread start as usual.
      const int error = connections_.start(std::move(socket), i - 1, threadStartError_ ? threadStartError_() : 0, &open);
      if (error == ConnectionThreads<std::size_t>::kOverLimit) {
        log("refused a SCPI socket connection to " + served.deviceName + " for " + vxi11::addressText(peer) + ": " + std::to_string(open) +
            " connections open (--max-connections)");
      } else if (error != 0) {
        // No thread (a process or task limit, no memory): this client only
        // is turned away.
        log("refused a SCPI socket connection to " + served.deviceName + " for " + vxi11::addressText(peer) + ": cannot start its thread (" + std::strerror(error) + ")");
      }
    }
  }
}

// Runs on the connection's own thread until the client goes, an answer is not taken or the server
// stops. served_ is read without a lock, as only bind() changes it.
void SocketServer::serve(Connection &connection) {
  const Served &served = served_[connection.client];
  const int fd = connection.socket.fd();
  const std::string peer = vxi11::addressText(vxi11::peerAddress(fd));
  log("SCPI socket connection to " + served.deviceName + " from " + peer);
  std::string pending;
  std::string answer;
  char buffer[4096];
  const char *why = "closed by the client";
  for (bool open = true; open;) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // 0 is the client's close, less than 0 an error. A last message without its line feed is
    // dropped unanswered.
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    // One read may hold several messages or part of one. With "A?\nB?\nC" pending, start goes 0,
    // 3, 6: two messages are run in order, and "C" stays for the next read.
    for (std::size_t end; open && (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      // The line feed stays with the message, as a VXI-11 client sends it.
      if (!server_->socketExchange(served.device, std::string_view(pending).substr(start, end + 1 - start), &answer)) {
        why = "server stopping";
        open = false;
      } else if (!answer.empty()) {
        // Only an answer with content gets here, so a command without one sends nothing back, not
        // even an empty line.
        if (answer.back() != '\n') answer += '\n';
        if (!writeAll(fd, answer)) {
          why = "answer not taken";
          open = false;
        }
      }
    }
    pending.erase(0, start);
    // Checked after the whole messages are taken out, so only an unfinished one counts. One of
    // exactly 1048576 bytes may still be completed by the next read of up to 4096.
    if (pending.size() > kMaxSocketMessage) {
      why = "message without a line feed over the size limit";
      break;
    }
  }
  log("SCPI socket connection to " + served.deviceName + " from " + peer + " ended (" + why + ")");
  // Closed now, not when reaped: a client still sending gets a reset.
  connections_.finish(connection, true);
}

}  // namespace kdserver
