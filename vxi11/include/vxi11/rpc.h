// vxi11/rpc.h - ONC RPC over TCP as both sides of VXI-11 use it: record
// marking on a stream socket, call and reply messages around XDR bodies.
#pragma once

#include <netinet/in.h>
#include <rpc/rpc.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vxi11 {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;  // nullopt: no limit

// Largest record either side takes: a full data item and its headers.
// Anything longer is refused before it is buffered.
inline constexpr std::size_t kMaxRecordSize = 16 * 1024 * 1024 + 4096;

// The deadline `timeoutMs` from now.
Deadline deadlineIn(std::uint32_t timeoutMs);

enum class IoResult {
  Ok,
  Closed,    // the peer closed the connection (or reset it)
  TimedOut,  // the deadline passed first
  Invalid,   // a record over the size limit
};

// Reads one whole record (all its fragments) from a stream socket; the
// buffer grows as bytes arrive, so that a record mark alone pins no memory.
// `wholeWithin`: once the record's first byte is in, all of it must come
// within that time (TimedOut otherwise), however long `deadline` is.
IoResult readRecord(int fd, Bytes &record, std::size_t maxSize, Deadline deadline, std::optional<std::chrono::milliseconds> wholeWithin = std::nullopt);
// Writes `record` as one last fragment.
IoResult writeRecord(int fd, const Bytes &record, Deadline deadline);
IoResult writeRecord(int fd, const std::uint8_t *record, std::size_t size, Deadline deadline);

// Reads records from one connection into a buffer it keeps: a record's mark
// and body come in with one recv where they fit, and bytes beyond the record
// (the next one's) stay for the next read. The buffer keeps its size from
// call to call, so that large replies pay for no fresh memory.
class RecordReader {
 public:
  // As readRecord; the record stays valid until the next read.
  IoResult read(int fd, std::size_t maxSize, Deadline deadline);
  const std::uint8_t *data() const { return buffer_.data() + 4; }
  std::size_t size() const { return size_; }

 private:
  IoResult fill(int fd, std::size_t need, Deadline deadline);
  Bytes buffer_;          // the current record from its mark on, then what followed it
  std::size_t end_ = 0;   // bytes received
  std::size_t size_ = 0;  // the current record's body
  std::size_t next_ = 0;  // where the record after it starts
};

// An owned socket descriptor.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket &&other) noexcept : fd_(other.release()) {}
  Socket &operator=(Socket &&other) noexcept;
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  ~Socket() { reset(); }
  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// Connects a TCP socket to `address`, giving up at the deadline. On failure
// returns an empty socket and says why in *error.
Socket connectTcp(const sockaddr_in &address, Deadline deadline, std::string *error);
// A listening TCP socket on `address` (port 0: any free port).
Socket listenTcp(const sockaddr_in &address, std::string *error);
// The local or peer address of a connected socket.
sockaddr_in localAddress(int fd);
sockaddr_in peerAddress(int fd);
std::string addressText(const sockaddr_in &address);  // "127.0.0.1:5025"

// ---- messages

// A call message with AUTH_NONE credentials and `args` encoded by `proc`.
bool encodeCall(Bytes &out, std::uint32_t xid, rpcprog_t program, rpcvers_t version, rpcproc_t procedure, xdrproc_t proc, const void *args);

enum class ReplyResult {
  Ok,        // accepted, SUCCESS, results decoded
  OtherXid,  // a reply to another call (a late one): skip it
  Refused,   // denied, or accepted with an error status
  Malformed,
};
// Decodes a reply to call `xid` into `results` (allocated parts freed by the caller).
ReplyResult decodeReply(const Bytes &record, std::uint32_t xid, xdrproc_t proc, void *results);
ReplyResult decodeReply(const std::uint8_t *record, std::size_t size, std::uint32_t xid, xdrproc_t proc, void *results);

// The header of a call message and where its arguments start.
struct CallHeader {
  std::uint32_t xid = 0;
  rpcprog_t program = 0;
  rpcvers_t version = 0;
  rpcproc_t procedure = 0;
  bool rpcVersionOk = true;  // RPC version 2
  // AUTH_BADCRED or AUTH_BADVERF for a credential or verifier not taken
  // (a flavour other than AUTH_NONE and AUTH_SYS, or over 400 bytes).
  auth_stat authError = AUTH_OK;
  std::size_t argumentsOffset = 0;
};
// nullopt when the record is no call message at all.
std::optional<CallHeader> decodeCall(const Bytes &record);
// Decodes the arguments of a call; false when they do not parse.
bool decodeArguments(const Bytes &record, const CallHeader &call, xdrproc_t proc, void *args);

// Replies: accepted with SUCCESS and results, or with an error status
// (PROG_UNAVAIL, PROC_UNAVAIL, GARBAGE_ARGS, SYSTEM_ERR); PROG_MISMATCH
// with the versions served; RPC_MISMATCH for a call of another RPC version.
bool encodeSuccess(Bytes &out, std::uint32_t xid, xdrproc_t proc, const void *results);
bool encodeAcceptError(Bytes &out, std::uint32_t xid, accept_stat status);
bool encodeProgramMismatch(Bytes &out, std::uint32_t xid, rpcvers_t low, rpcvers_t high);
bool encodeRpcMismatch(Bytes &out, std::uint32_t xid);
// Denied with AUTH_ERROR and `status` (RFC 5531).
bool encodeAuthError(Bytes &out, std::uint32_t xid, auth_stat status);

}  // namespace vxi11
