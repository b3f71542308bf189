// Record marking, sockets and RPC messages for both sides of VXI-11.
#include "vxi11/rpc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vxi11 {

namespace {

constexpr std::uint32_t kLastFragment = 0x80000000u;
constexpr u_int kCall = 0;
constexpr u_int kReply = 1;
constexpr u_int kRpcVersion = 2;
constexpr u_int kAuthNone = 0;
constexpr u_int kAuthSys = 1;
constexpr u_int kMaxAuthBytes = 400;
// xid, direction, RPC version, program, version, procedure, two empty auths.
constexpr std::size_t kCallHeaderBytes = 10 * 4;
// xid, direction, accepted, empty verifier, accept status, two versions.
constexpr std::size_t kReplyHeaderBytes = 8 * 4;

// A record's buffer grows by at least this much, at most doubling, as its
// bytes arrive.
constexpr std::size_t kReadChunk = 64 * 1024;

// Milliseconds left until the deadline for poll(): -1 for none, 0 once passed.
int pollTimeout(Deadline deadline) {
  if (!deadline) return -1;
  // The cast drops the fraction: with 2.7 ms left this gives 2, and the return below makes it 3.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  // Rounded up, so that poll does not wake just before the deadline.
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left) + 1;
}

// Waits until the socket is ready for `events`.
IoResult waitReady(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, pollTimeout(deadline));
    if (ready > 0) return IoResult::Ok;
    // A zero from poll does not prove that the deadline has passed, because the timeout is clamped
    // and counted in whole milliseconds. The clock decides, and otherwise the wait starts again
    // with a fresh timeout.
    if (ready == 0) {
      if (deadline && Clock::now() >= *deadline) return IoResult::TimedOut;
      continue;
    }
    // A signal only restarts the wait. The deadline is absolute, so repeated interruptions don't
    // extend it.
    if (errno != EINTR) return IoResult::Closed;
  }
}

// One recv into `into`, waiting for bytes when there are none yet: the call
// is tried first and poll() comes in only when it would block. Without a
// deadline a blocking socket's recv does the waiting itself.
IoResult receiveSome(int fd, std::uint8_t *into, std::size_t count, Deadline deadline, std::size_t *got) {
  for (;;) {
    ssize_t received = ::recv(fd, into, count, deadline ? MSG_DONTWAIT : 0);
    if (received > 0) {
      *got = static_cast<std::size_t>(received);
      return IoResult::Ok;
    }
    if (received == 0) return IoResult::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return IoResult::Closed;
    if (IoResult ready = waitReady(fd, POLLIN, deadline); ready != IoResult::Ok) return ready;
  }
}

IoResult readExactly(int fd, std::uint8_t *into, std::size_t count, Deadline deadline) {
  while (count > 0) {
    std::size_t got = 0;
    if (IoResult result = receiveSome(fd, into, count, deadline, &got); result != IoResult::Ok) return result;
    into += got;
    count -= got;
  }
  return IoResult::Ok;
}

std::uint32_t markerAt(const std::uint8_t *bytes) { return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3]; }

// An XDR stream over a byte range, destroyed with its scope.
class MemoryXdr {
 public:
  // The stream works directly on the caller's buffer, which has to outlive it and must not be
  // reallocated while it is in use.
  MemoryXdr(std::uint8_t *data, std::size_t size, xdr_op op) { xdrmem_create(&xdr_, reinterpret_cast<char *>(data), static_cast<u_int>(size), op); }
  ~MemoryXdr() { xdr_destroy(&xdr_); }
  MemoryXdr(const MemoryXdr &) = delete;
  MemoryXdr &operator=(const MemoryXdr &) = delete;
  XDR *get() { return &xdr_; }
  bool put(u_int value) { return xdr_u_int(&xdr_, &value); }
  bool get(u_int &value) { return xdr_u_int(&xdr_, &value); }
  // Skips an opaque_auth body of at most 400 bytes.
  bool skipAuth(std::size_t size) {
    u_int flavor = 0;
    u_int length = 0;
    if (!get(flavor) || !get(length) || length > kMaxAuthBytes) return false;
    // Opaque bodies are padded to a multiple of four: a length of 5 moves the position by 8.
    // `size` is the length of the whole stream, not of what is left, because xdr_getpos counts
    // from its start.
    std::size_t next = xdr_getpos(&xdr_) + ((length + 3u) & ~3u);
    return next <= size && xdr_setpos(&xdr_, static_cast<u_int>(next));
  }

 private:
  XDR xdr_{};
};

// A decoding XDR stream only reads its buffer, though xdrmem_create takes it mutable.
std::uint8_t *readOnly(const Bytes &record) { return const_cast<std::uint8_t *>(record.data()); }

// A null proc stands for a message without a body, here and in the encoders. Otherwise xdr_sizeof
// runs the proc over the value to count the encoded bytes, so the value must be complete
// beforehand.
std::size_t sizeOf(xdrproc_t proc, const void *value) { return proc == nullptr ? 0 : xdr_sizeof(proc, const_cast<void *>(value)); }

// The common start of every reply: xid, REPLY, MSG_ACCEPTED, AUTH_NONE verifier.
bool putAcceptedHeader(MemoryXdr &xdr, std::uint32_t xid) { return xdr.put(xid) && xdr.put(kReply) && xdr.put(MSG_ACCEPTED) && xdr.put(kAuthNone) && xdr.put(0); }

}  // namespace

// The result is a fixed point in time, so one deadline can cover several waits. With a timeout of
// 0, waitReady still polls once and succeeds if the socket is ready.
Deadline deadlineIn(std::uint32_t timeoutMs) { return Clock::now() + std::chrono::milliseconds(timeoutMs); }

IoResult readRecord(int fd, Bytes &record, std::size_t maxSize, Deadline deadline, std::optional<std::chrono::milliseconds> wholeWithin) {
  record.clear();
  std::uint8_t header[4];
  // The whole mark where it is there, at least its first byte.
  std::size_t headerHave = 0;
  if (IoResult result = receiveSome(fd, header, sizeof header, deadline, &headerHave); result != IoResult::Ok) return result;
  if (wholeWithin) {
    const Clock::time_point whole = Clock::now() + *wholeWithin;
    if (!deadline || whole < *deadline) deadline = whole;
  }
  for (;;) {
    if (IoResult result = readExactly(fd, header + headerHave, sizeof header - headerHave, deadline); result != IoResult::Ok) return result;
    headerHave = 0;
    std::uint32_t marker = markerAt(header);
    std::size_t length = marker & ~kLastFragment;
    if (length > maxSize - record.size()) return IoResult::Invalid;
    while (length > 0) {
      const std::size_t piece = std::min(length, std::max(kReadChunk, record.size()));
      const std::size_t at = record.size();
      record.resize(at + piece);
      if (IoResult result = readExactly(fd, record.data() + at, piece, deadline); result != IoResult::Ok) return result;
      length -= piece;
    }
    if (marker & kLastFragment) return IoResult::Ok;
  }
}

IoResult writeRecord(int fd, const Bytes &record, Deadline deadline) { return writeRecord(fd, record.data(), record.size(), deadline); }

IoResult writeRecord(int fd, const std::uint8_t *record, std::size_t size, Deadline deadline) {
  std::uint32_t marker = kLastFragment | static_cast<std::uint32_t>(size);
  std::uint8_t header[4] = {static_cast<std::uint8_t>(marker >> 24), static_cast<std::uint8_t>(marker >> 16), static_cast<std::uint8_t>(marker >> 8),
                            static_cast<std::uint8_t>(marker)};
  // Header and record leave in one segment where they fit: sent apart, the
  // record would wait for the peer's delayed acknowledgement of the header.
  iovec pieces[2] = {{header, sizeof header}, {const_cast<std::uint8_t *>(record), size}};
  std::size_t left = sizeof header + size;
  iovec *next = pieces;
  int count = 2;
  // Sent first; poll() only once the socket's buffer is full.
  while (left > 0) {
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return IoResult::Closed;
      if (IoResult ready = waitReady(fd, POLLOUT, deadline); ready != IoResult::Ok) return ready;
      continue;
    }
    left -= static_cast<std::size_t>(sent);
    auto done = static_cast<std::size_t>(sent);
    while (count > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<std::uint8_t *>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return IoResult::Ok;
}

IoResult RecordReader::read(int fd, std::size_t maxSize, Deadline deadline) {
  // The previous record is done with; what came after it moves to the front.
  const std::size_t next = next_;
  next_ = 0;
  if (next >= end_) {
    end_ = 0;
  } else if (next > 0) {
    std::memmove(buffer_.data(), buffer_.data() + next, end_ - next);
    end_ -= next;
  }
  size_ = 0;
  std::size_t mark = 0;  // of the fragment being read
  for (;;) {
    if (IoResult result = fill(fd, mark + 4, deadline); result != IoResult::Ok) return result;
    const std::uint32_t marker = markerAt(buffer_.data() + mark);
    const std::size_t length = marker & ~kLastFragment;
    if (length > maxSize - size_) return IoResult::Invalid;
    if (mark > 0) {
      // A later fragment's body joins the one before it, over its mark.
      std::memmove(buffer_.data() + mark, buffer_.data() + mark + 4, end_ - mark - 4);
      end_ -= 4;
    }
    const std::size_t bodyEnd = 4 + size_ + length;
    if (IoResult result = fill(fd, bodyEnd, deadline); result != IoResult::Ok) return result;
    size_ += length;
    if (marker & kLastFragment) {
      next_ = bodyEnd;
      return IoResult::Ok;
    }
    mark = bodyEnd;
  }
}

IoResult RecordReader::fill(int fd, std::size_t need, Deadline deadline) {
  while (end_ < need) {
    if (end_ == buffer_.size()) {
      // Grown as bytes arrive, at most doubling, so that a mark alone pins
      // no memory; a little beyond the record takes the next mark with it.
      buffer_.resize(std::max(kReadChunk, std::min(2 * buffer_.size(), need + 4096)));
    }
    std::size_t got = 0;
    if (IoResult result = receiveSome(fd, buffer_.data() + end_, buffer_.size() - end_, deadline, &got); result != IoResult::Ok) return result;
    end_ += got;
  }
  return IoResult::Ok;
}

Socket &Socket::operator=(Socket &&other) noexcept {
  // Without this check a self-move would close the descriptor and lose it.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void Socket::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Socket connectTcp(const sockaddr_in &address, Deadline deadline, std::string *error) {
  // Non-blocking, so that connect returns at once and the deadline governs the wait. The returned
  // socket stays non-blocking, which suits readRecord and writeRecord as they poll before each
  // transfer.
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // The error code comes in as an argument, taken before the string building here could change
  // errno.
  auto fail = [&](const char *what, int code) {
    if (error != nullptr) *error = std::string(what) + " " + addressText(address) + ": " + std::strerror(code);
    return Socket();
  };
  if (!socket) return fail("socket for", errno);
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return fail("connect to", errno);
    if (waitReady(socket.fd(), POLLOUT, deadline) == IoResult::TimedOut) return fail("connect to", ETIMEDOUT);
    // Writability only says that the attempt has ended. SO_ERROR tells how, with 0 for an
    // established connection.
    int code = 0;
    socklen_t length = sizeof code;
    ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &code, &length);
    if (code != 0) return fail("connect to", code);
  }
  // Turns off Nagle's algorithm, so a small record goes out without waiting for earlier data to be
  // acknowledged.
  int one = 1;
  ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return socket;
}

Socket listenTcp(const sockaddr_in &address, std::string *error) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
  if (socket) ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (!socket || ::bind(socket.fd(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(socket.fd(), 128) != 0) {
    if (error != nullptr) *error = "listen on " + addressText(address) + ": " + std::strerror(errno);
    return Socket();
  }
  return socket;
}

// Gives the port the system chose when the socket was bound to port 0.
sockaddr_in localAddress(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  return address;
}

sockaddr_in peerAddress(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length);
  return address;
}

std::string addressText(const sockaddr_in &address) {
  // The "?" stays in the text if the conversion fails.
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// Sizes the buffer first, then writes the ten header words and the arguments into it. A null proc
// sends the header alone, 40 bytes.
bool encodeCall(Bytes &out, std::uint32_t xid, rpcprog_t program, rpcvers_t version, rpcproc_t procedure, xdrproc_t proc, const void *args) {
  out.assign(kCallHeaderBytes + sizeOf(proc, args), 0);
  MemoryXdr xdr(out.data(), out.size(), XDR_ENCODE);
  bool ok = xdr.put(xid) && xdr.put(kCall) && xdr.put(kRpcVersion) && xdr.put(static_cast<u_int>(program)) && xdr.put(static_cast<u_int>(version)) &&
            xdr.put(static_cast<u_int>(procedure)) && xdr.put(kAuthNone) && xdr.put(0) && xdr.put(kAuthNone) && xdr.put(0);
  return ok && (proc == nullptr || proc(xdr.get(), const_cast<void *>(args)));
}

ReplyResult decodeReply(const Bytes &record, std::uint32_t xid, xdrproc_t proc, void *results) { return decodeReply(record.data(), record.size(), xid, proc, results); }

ReplyResult decodeReply(const std::uint8_t *record, std::size_t size, std::uint32_t xid, xdrproc_t proc, void *results) {
  MemoryXdr xdr(const_cast<std::uint8_t *>(record), size, XDR_DECODE);
  u_int gotXid = 0;
  u_int direction = 0;
  u_int status = 0;
  if (!xdr.get(gotXid) || !xdr.get(direction) || direction != kReply) return ReplyResult::Malformed;
  if (gotXid != xid) return ReplyResult::OtherXid;
  if (!xdr.get(status)) return ReplyResult::Malformed;
  if (status != MSG_ACCEPTED) return ReplyResult::Refused;
  u_int accepted = 0;
  if (!xdr.skipAuth(size) || !xdr.get(accepted)) return ReplyResult::Malformed;
  if (accepted != SUCCESS) return ReplyResult::Refused;
  if (proc != nullptr && !proc(xdr.get(), results)) return ReplyResult::Malformed;
  return ReplyResult::Ok;
}

std::optional<CallHeader> decodeCall(const Bytes &record) {
  MemoryXdr xdr(readOnly(record), record.size(), XDR_DECODE);
  CallHeader call;
  u_int direction = 0;
  u_int rpcVersion = 0;
  u_int program = 0;
  u_int version = 0;
  u_int procedure = 0;
  if (!xdr.get(call.xid) || !xdr.get(direction) || direction != kCall || !xdr.get(rpcVersion)) return std::nullopt;
  call.rpcVersionOk = rpcVersion == kRpcVersion;
  if (!call.rpcVersionOk) return call;
  if (!xdr.get(program) || !xdr.get(version) || !xdr.get(procedure)) return std::nullopt;
  call.program = program;
  call.version = version;
  call.procedure = procedure;
  // The credential, then the verifier. The server uses neither: AUTH_SYS
  // (what many RPC clients send) is taken as it comes; a flavour it cannot
  // check, or one longer than RFC 5531 allows, is refused with a reply.
  struct Auth {
    u_int flavors[2];
    auth_stat refusal;
  };
  for (const Auth &auth : {Auth{{kAuthNone, kAuthSys}, AUTH_BADCRED}, Auth{{kAuthNone, kAuthNone}, AUTH_BADVERF}}) {
    u_int flavor = 0;
    u_int length = 0;
    if (!xdr.get(flavor) || !xdr.get(length)) return std::nullopt;
    if (length > kMaxAuthBytes || std::find(std::begin(auth.flavors), std::end(auth.flavors), flavor) == std::end(auth.flavors)) {
      call.authError = auth.refusal;
      call.argumentsOffset = record.size();  // a refused call has no arguments to decode
      return call;
    }
    std::size_t next = xdr_getpos(xdr.get()) + ((length + 3u) & ~3u);
    if (next > record.size() || !xdr_setpos(xdr.get(), static_cast<u_int>(next))) return std::nullopt;
  }
  call.argumentsOffset = xdr_getpos(xdr.get());
  return call;
}

bool decodeArguments(const Bytes &record, const CallHeader &call, xdrproc_t proc, void *args) {
  // Keeps the unsigned subtraction below from wrapping. An offset equal to the size is valid and
  // means that no argument bytes follow. Unlike in the encoders, proc must not be null here.
  if (call.argumentsOffset > record.size()) return false;
  MemoryXdr xdr(readOnly(record) + call.argumentsOffset, record.size() - call.argumentsOffset, XDR_DECODE);
  return proc(xdr.get(), args);
}

bool encodeSuccess(Bytes &out, std::uint32_t xid, xdrproc_t proc, const void *results) {
  out.assign(kReplyHeaderBytes + sizeOf(proc, results), 0);
  MemoryXdr xdr(out.data(), out.size(), XDR_ENCODE);
  if (!putAcceptedHeader(xdr, xid) || !xdr.put(SUCCESS)) return false;
  if (proc != nullptr && !proc(xdr.get(), const_cast<void *>(results))) return false;
  // The header allowance includes two version words that a success reply lacks. With 8 bytes of
  // results, 40 are reserved but 24 + 8 = 32 written, and the surplus zeros must not be sent.
  out.resize(xdr_getpos(xdr.get()));
  return true;
}

// Writes a reply that ends with the status, 24 bytes in all. PROG_MISMATCH must be followed by a
// version range and so goes through encodeProgramMismatch.
bool encodeAcceptError(Bytes &out, std::uint32_t xid, accept_stat status) {
  out.assign(kReplyHeaderBytes, 0);
  MemoryXdr xdr(out.data(), out.size(), XDR_ENCODE);
  bool ok = putAcceptedHeader(xdr, xid) && xdr.put(status);
  out.resize(xdr_getpos(xdr.get()));
  return ok;
}

bool encodeProgramMismatch(Bytes &out, std::uint32_t xid, rpcvers_t low, rpcvers_t high) {
  out.assign(kReplyHeaderBytes, 0);
  MemoryXdr xdr(out.data(), out.size(), XDR_ENCODE);
  // The supported range follows the status, lowest version first, and fills the reserved 32 bytes
  // exactly.
  bool ok = putAcceptedHeader(xdr, xid) && xdr.put(PROG_MISMATCH) && xdr.put(static_cast<u_int>(low)) && xdr.put(static_cast<u_int>(high));
  out.resize(xdr_getpos(xdr.get()));
  return ok;
}

bool encodeRpcMismatch(Bytes &out, std::uint32_t xid) {
  out.assign(kReplyHeaderBytes, 0);
  MemoryXdr xdr(out.data(), out.size(), XDR_ENCODE);
  // A denied reply has no verifier, so putAcceptedHeader doesn't fit here. Lowest and highest
  // supported version are the same, and the six words take 24 of the reserved 32 bytes.
  bool ok = xdr.put(xid) && xdr.put(kReply) && xdr.put(MSG_DENIED) && xdr.put(RPC_MISMATCH) && xdr.put(kRpcVersion) && xdr.put(kRpcVersion);
  out.resize(xdr_getpos(xdr.get()));
  return ok;
}

bool encodeAuthError(Bytes &out, std::uint32_t xid, auth_stat status) {
  out.assign(kReplyHeaderBytes, 0);
  MemoryXdr xdr(out.data(), out.size(), XDR_ENCODE);
  bool ok = xdr.put(xid) && xdr.put(kReply) && xdr.put(MSG_DENIED) && xdr.put(AUTH_ERROR) && xdr.put(static_cast<u_int>(status));
  out.resize(xdr_getpos(xdr.get()));
  return ok;
}

}  // namespace vxi11
