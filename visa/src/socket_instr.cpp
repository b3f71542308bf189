// TCPIP SOCKET sessions over a plain TCP connection.
#include "socket_instr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "vxi11/client.h"

namespace simvisa {

namespace {

// What one receive call takes at most.
constexpr std::size_t kReceivePiece = 64 * 1024;

// An infinite time-out becomes an empty deadline, which waitFor() turns into poll's -1: no time
// limit.
vxi11::Deadline deadlineOf(ViUInt32 timeoutMs) { return timeoutMs == VI_TMO_INFINITE ? std::nullopt : vxi11::deadlineIn(timeoutMs); }

// EINTR counts too, so a signal during send or recv leads to another try and not to
// VI_ERROR_CONN_LOST.
bool transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

// *opened is written only on success; on a failure the caller's pointer keeps what it held.
ViStatus SocketInstr::open(const SocketResource& resource, ViUInt32 timeoutMs, std::shared_ptr<SocketInstr>* opened) {
  std::string error;
  auto host = vxi11::resolveHost(resource.host, &error);
  if (!host) return VI_ERROR_RSRC_NFOUND;
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr = *host;
  where.sin_port = htons(resource.port);
  vxi11::Socket socket = vxi11::connectTcp(where, vxi11::deadlineIn(timeoutMs), &error);
  if (!socket) return VI_ERROR_RSRC_NFOUND;
  std::shared_ptr<SocketInstr> instr(new SocketInstr);
  instr->resource_ = resource;
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &*host, text, sizeof text);
  instr->address_ = text;
  instr->socket_ = std::move(socket);
  // A command is one small write: it goes out at once (VISA's default).
  instr->setOption(IPPROTO_TCP, TCP_NODELAY, true);
  *opened = std::move(instr);
  return VI_SUCCESS;
}

// True is no promise that the socket is ready, so callers retry their non-blocking call and come
// back here if it still has nothing to do.
bool SocketInstr::waitFor(short events, const vxi11::Deadline& deadline) {
  int waitMs = -1;
  if (deadline) {
    // Rounded up: with 0.4 ms left this waits 1 ms, where rounding down would give 0 and report
    // the time-out early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - vxi11::Clock::now()).count();
    if (left <= 0) return false;
    // The cap keeps the value within an int. A 150 s deadline is waited out in pieces of about 60,
    // 60 and 30 s.
    waitMs = static_cast<int>(std::min<long long>(left, 60000));
  }
  pollfd entry{socket_.fd(), events, 0};
  int ready = ::poll(&entry, 1, waitMs);
  // Woken early by a signal, or a piece of a long wait: the caller looks again.
  return ready != 0 || !deadline || vxi11::Clock::now() < *deadline;
}

ViStatus SocketInstr::write(const void* bytes, std::size_t count, ViUInt32 timeoutMs, std::size_t* taken) {
  *taken = 0;
  const auto* next = static_cast<const char*>(bytes);
  const vxi11::Deadline deadline = deadlineOf(timeoutMs);
  while (*taken < count) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE error, not a SIGPIPE that could end the process.
    // MSG_DONTWAIT leaves all waiting to waitFor(), where the deadline holds.
    ssize_t sent = ::send(socket_.fd(), next + *taken, count - *taken, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      *taken += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && !transient(errno)) return VI_ERROR_CONN_LOST;
    if (!waitFor(POLLOUT, deadline)) return VI_ERROR_TMO;
  }
  return VI_SUCCESS;
}

ViStatus SocketInstr::read(ViByte* into, ViUInt32 count, std::optional<ViUInt8> termChar, ViUInt32 timeoutMs, ViUInt32* got) {
  *got = 0;
  if (count == 0) return VI_SUCCESS_MAX_CNT;
  // One deadline covers the whole read; arriving pieces do not extend it.
  const vxi11::Deadline deadline = deadlineOf(timeoutMs);
  char piece[kReceivePiece];
  for (;;) {
    if (hasReceived()) {
      // Also bounds the search below: with count 10, 4 bytes delivered and 100 waiting, only 6 are
      // searched, and a termination character beyond them stays for the next read.
      std::size_t take = std::min<std::size_t>(count - *got, inbox_.size() - inboxStart_);
      bool atTermChar = false;
      if (termChar) {
        auto found = std::memchr(inbox_.data() + inboxStart_, *termChar, take);
        if (found != nullptr) {
          // The termination character is delivered too: in "OK\n" it is found at offset 2, so 3
          // bytes are taken.
          take = static_cast<std::size_t>(static_cast<const char*>(found) - (inbox_.data() + inboxStart_)) + 1;
          atTermChar = true;
        }
      }
      std::memcpy(into + *got, inbox_.data() + inboxStart_, take);
      *got += static_cast<ViUInt32>(take);
      inboxStart_ += take;
      if (inboxStart_ == inbox_.size()) {
        inbox_.clear();
        inboxStart_ = 0;
      }
      if (atTermChar) return VI_SUCCESS_TERM_CHAR;
      if (*got == count) return VI_SUCCESS_MAX_CNT;
    }
    // Reached only with the inbox used up, since leftover bytes mean one of the returns above was
    // taken.
    ssize_t received = ::recv(socket_.fd(), piece, sizeof piece, MSG_DONTWAIT);
    if (received > 0) {
      // What was read already goes first: the rest moves to the front.
      inbox_.erase(0, inboxStart_);
      inboxStart_ = 0;
      inbox_.append(piece, static_cast<std::size_t>(received));
      continue;
    }
    // Zero means the peer closed and leaves errno unset, so it is tested first. *got still counts
    // the bytes delivered before.
    if (received == 0 || !transient(errno)) return VI_ERROR_CONN_LOST;
    // Nothing more has come: without END suppressed, that ends the read.
    if (!suppressEnd && *got > 0) return VI_SUCCESS;
    if (!waitFor(POLLIN, deadline)) return VI_ERROR_TMO;
  }
}

void SocketInstr::discardReceived() {
  inbox_.clear();
  inboxStart_ = 0;
  char piece[4096];
  // Stops without blocking when nothing waits, and also on a closed or failed connection, which
  // the next transfer then reports.
  while (::recv(socket_.fd(), piece, sizeof piece, MSG_DONTWAIT) > 0) {
  }
}

bool SocketInstr::option(int level, int name) const {
  int value = 0;
  socklen_t size = sizeof value;
  return ::getsockopt(socket_.fd(), level, name, &value, &size) == 0 && value != 0;
}

ViStatus SocketInstr::setOption(int level, int name, bool on) {
  int value = on ? 1 : 0;
  return ::setsockopt(socket_.fd(), level, name, &value, sizeof value) == 0 ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
}

// The descriptor stays open, so a transfer in another thread wakes from poll on a still valid
// number and finds the connection ended.
void SocketInstr::shutdown() { ::shutdown(socket_.fd(), SHUT_RDWR); }

}  // namespace simvisa
