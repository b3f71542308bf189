// The client side of VXI-11.
#include "vxi11/client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <rpc/pmap_prot.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace vxi11 {

namespace {

// Time a reply may take beyond the timeouts the device itself was given:
// the network's share of a call.
constexpr std::uint32_t kReplyGraceMs = 1000;

// The client must outwait the device, so its own deadline is the I/O timeout, plus the lock
// timeout when the call waits for a lock, plus the grace. With 2000 ms of I/O and a 5000 ms lock
// wait that gives 8000 ms; without waitLock it is 3000 ms.
Deadline callDeadline(const Link::Timing &timing) {
  // An infinite lock timeout counts only if the call really waits for the lock; otherwise the I/O
  // timeout still bounds it.
  if (timing.ioTimeoutMs == kInfiniteTimeout || (timing.waitLock && timing.lockTimeoutMs == kInfiniteTimeout)) return std::nullopt;
  // Summed in 64 bits: timeouts close to 0xFFFFFFFF would wrap in 32 and give a deadline far too
  // early.
  std::uint64_t total = std::uint64_t{timing.ioTimeoutMs} + (timing.waitLock ? timing.lockTimeoutMs : 0) + kReplyGraceMs;
  return Clock::now() + std::chrono::milliseconds(total);
}

// Connecting and creating the link, with the lock it may wait for.
Deadline openDeadline(const Link::Options &options) {
  // With the default options this is 2000 + 1000 = 3000 ms from now. The lock timeout is added
  // only when the link is to be created locked.
  return Clock::now() + std::chrono::milliseconds(std::uint64_t{options.timeoutMs} + (options.lockDevice ? options.lockTimeoutMs : 0) + kReplyGraceMs);
}

Device_Flags flagsOf(const Link::Timing &timing) { return timing.waitLock ? kFlagWaitLock : 0; }

// The parameters that status byte, trigger and clear calls share. The lock timeout is filled in
// even without waitLock; the flag tells the device whether to wait.
Device_GenericParms genericParms(Device_Link id, const Link::Timing &timing) {
  Device_GenericParms parms{};
  parms.lid = id;
  parms.flags = flagsOf(timing);
  parms.lock_timeout = timing.lockTimeoutMs;
  parms.io_timeout = timing.ioTimeoutMs;
  return parms;
}

// A device_read reply decoded straight into the caller's buffer, while the
// connection's record is still there: no buffer of its own per call, one
// copy. Never more than `capacity` bytes, whatever a device sends.
struct ReadInto {
  // Link::call reads a field of this name from whatever result type it is given, so it has to
  // stay.
  Device_ErrorCode error = kNoError;
  long reason = 0;
  // The caller sets `into` and `capacity` before the call; the decoder fills in the rest.
  std::uint8_t *into = nullptr;
  std::size_t capacity = 0;
  std::size_t got = 0;
};

// Of xdrproc_t's own type, since it is called through one.
bool_t xdrReadInto(XDR *xdrs, ...) {
  // The decoder is called with the XDR stream and one pointer to the result, which is fetched here
  // as the variable argument.
  va_list arguments;
  va_start(arguments, xdrs);
  auto *reply = va_arg(arguments, ReadInto *);
  va_end(arguments);
  u_int length = 0;
  // The order is that of the wire: error, reason, then the data's length, which precedes its
  // bytes.
  if (!xdr_Device_ErrorCode(xdrs, &reply->error) || !xdr_long(xdrs, &reply->reason) || !xdr_u_int(xdrs, &length)) return FALSE;
  // Rounded up to whole XDR units below, which must not wrap.
  if (length > 0x7FFFFFFFu) return FALSE;
  reply->got = 0;
  if (length == 0) return TRUE;
  // XDR pads opaque data to a multiple of four, so 5 bytes occupy 8. xdr_inline gives a pointer
  // into the record instead of copying, and null when the record holds less than the length
  // claims.
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(xdr_inline(xdrs, static_cast<u_int>((length + 3u) & ~3u)));
  if (bytes == nullptr) return FALSE;
  // Bytes beyond the capacity are left out of the copy and of `got`, so the count always matches
  // what lies in the caller's buffer.
  reply->got = std::min<std::size_t>(length, reply->capacity);
  std::memcpy(reply->into, bytes, reply->got);
  return TRUE;
}

sockaddr_in endpoint(in_addr host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = host;
  address.sin_port = htons(port);
  return address;
}

}  // namespace

std::unique_ptr<RpcConnection> RpcConnection::open(const sockaddr_in &address, rpcprog_t program, rpcvers_t version, Deadline deadline, std::string *error) {
  Socket socket = connectTcp(address, deadline, error);
  if (!socket) return nullptr;
  return over(std::move(socket), program, version);
}

std::unique_ptr<RpcConnection> RpcConnection::over(Socket socket, rpcprog_t program, rpcvers_t version) {
  return std::unique_ptr<RpcConnection>(new RpcConnection(std::move(socket), program, version));
}

// The mutex is held from encoding to the reply, because request_ and reader_ belong to the
// connection and a reply must be read by the thread that sent its call. A second caller waits
// here, and its deadline runs on meanwhile.
CallStatus RpcConnection::call(rpcproc_t procedure, xdrproc_t argsProc, const void *args, xdrproc_t resultProc, void *result, Deadline deadline) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (lost_) return CallStatus::ConnectionLost;
  // Each message gets its own number, those of send() included, so that a reply can be matched to
  // its call.
  const std::uint32_t xid = nextXid_++;
  // Nothing has been sent at this point, so the connection stays usable after an encoding failure.
  if (!encodeCall(request_, xid, program_, version_, procedure, argsProc, args)) return CallStatus::Malformed;
  // A call cut off part-way leaves the stream out of step, so any failure
  // to move a record ends the connection for good.
  if (writeRecord(socket_.fd(), request_, deadline) != IoResult::Ok) {
    lost_ = true;
    return CallStatus::ConnectionLost;
  }
  // The deadline is a fixed point in time, so skipping replies to other calls does not extend the
  // wait.
  for (;;) {
    IoResult got = reader_.read(socket_.fd(), kMaxRecordSize, deadline);
    if (got != IoResult::Ok) {
      lost_ = true;
      // A timeout is reported as such, but the connection is given up all the same: the rest of a
      // half-read record could still arrive. A record over the size limit counts as a lost
      // connection.
      return got == IoResult::TimedOut ? CallStatus::TimedOut : CallStatus::ConnectionLost;
    }
    switch (decodeReply(reader_.data(), reader_.size(), xid, resultProc, result)) {
      case ReplyResult::Ok: return CallStatus::Ok;
      case ReplyResult::OtherXid: continue;
      // For a refused or undecodable reply the whole record has been taken off the stream, so
      // lost_ stays false and the next call can go ahead.
      case ReplyResult::Refused: return CallStatus::Refused;
      case ReplyResult::Malformed: return CallStatus::Malformed;
    }
  }
}

// Success means that the record was written to the socket, not that the peer acted on it. A
// timeout while writing is reported as ConnectionLost, as in call().
CallStatus RpcConnection::send(rpcproc_t procedure, xdrproc_t argsProc, const void *args, Deadline deadline) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (lost_) return CallStatus::ConnectionLost;
  if (!encodeCall(request_, nextXid_++, program_, version_, procedure, argsProc, args)) return CallStatus::Malformed;
  if (writeRecord(socket_.fd(), request_, deadline) != IoResult::Ok) {
    lost_ = true;
    return CallStatus::ConnectionLost;
  }
  return CallStatus::Ok;
}

// Takes no lock on purpose: the call to be interrupted holds mutex_ while it waits. The descriptor
// stays open, so its number cannot be reused under that thread; the blocked read or write just
// fails.
void RpcConnection::shutdown() { ::shutdown(socket_.fd(), SHUT_RDWR); }

std::optional<in_addr> resolveHost(const std::string &host, std::string *error) {
  in_addr address{};
  // A dotted address is taken as it is, without asking the resolver.
  if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return address;
  addrinfo hints{};
  // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); code != 0 || found == nullptr) {
    if (error != nullptr) *error = "unknown host " + host + ": " + ::gai_strerror(code);
    return std::nullopt;
  }
  // Copied out before the list is freed, since the address lies inside it. Of several addresses
  // the first one is used.
  address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return address;
}

// The connection to the port mapper lasts for this one query and closes when the function returns.
// The deadline covers both connecting and asking.
std::optional<std::uint16_t> portOf(in_addr host, rpcprog_t program, rpcvers_t version, Deadline deadline, std::string *error) {
  auto mapper = RpcConnection::open(endpoint(host, kPortMapperPort), kPortMapperProgram, kPortMapperVersion, deadline, error);
  if (!mapper) {
    if (error != nullptr) *error = "no port mapper: " + *error;
    return std::nullopt;
  }
  pmap query{};
  query.pm_prog = program;
  query.pm_vers = version;
  query.pm_prot = IPPROTO_TCP;
  u_int port = 0;
  CallStatus status = mapper->call(kPortMapperGetPort, reinterpret_cast<xdrproc_t>(xdr_pmap), &query, reinterpret_cast<xdrproc_t>(xdr_u_int), &port, deadline);
  // The port mapper answers 0 for a program that is not registered. The reply is a 32-bit number,
  // so anything over 0xFFFF is turned down before it is narrowed to a port.
  if (status != CallStatus::Ok || port == 0 || port > 0xFFFF) {
    if (error != nullptr) {
      char text[INET_ADDRSTRLEN] = "?";
      ::inet_ntop(AF_INET, &host, text, sizeof text);
      *error = status != CallStatus::Ok ? std::string("the port mapper of ") + text + " did not answer" : std::string("no VXI-11 server is registered at ") + text;
    }
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

std::unique_ptr<Link> Link::open(in_addr host, const Options &options, Outcome *outcome, std::string *error) {
  *outcome = Outcome{CallStatus::ConnectionLost, kNoError};
  // One deadline for the port mapper query, the connection and create_link together; a slow first
  // step leaves less time for the others.
  const Deadline deadline = openDeadline(options);
  std::uint16_t port = options.port;
  if (port == 0) {
    auto registered = portOf(host, kCoreProgram, kVersion, deadline, error);
    if (!registered) return nullptr;
    port = *registered;
  }
  const sockaddr_in core = endpoint(host, port);
  auto connection = RpcConnection::open(core, kCoreProgram, kVersion, deadline, error);
  if (!connection) return nullptr;
  return create(std::move(connection), core, options, deadline, outcome, error);
}

std::unique_ptr<Link> Link::open(Socket core, const Options &options, Outcome *outcome, std::string *error) {
  const Deadline deadline = openDeadline(options);
  // Read before the socket is moved away below. abort() later uses this address to reach the
  // server's abort port.
  const sockaddr_in address = peerAddress(core.fd());
  return create(RpcConnection::over(std::move(core), kCoreProgram, kVersion), address, options, deadline, outcome, error);
}

std::unique_ptr<Link> Link::create(std::unique_ptr<RpcConnection> connection, const sockaddr_in &core, const Options &options, Deadline deadline, Outcome *outcome,
                                   std::string *error) {
  *outcome = Outcome{CallStatus::ConnectionLost, kNoError};
  // The constructor is private, which rules out make_unique.
  std::unique_ptr<Link> link(new Link);
  link->core_ = core;
  link->connection_ = std::move(connection);

  Create_LinkParms parms{};
  parms.clientId = options.clientId;
  parms.lockDevice = options.lockDevice;
  parms.lock_timeout = options.lockTimeoutMs;
  // The XDR structure wants a pointer to writable characters, so the name is copied; the copy must
  // live until the call returns.
  std::string device = options.device;
  parms.device = device.data();
  Decoded<Create_LinkResp> reply(reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp));
  CallStatus status = link->connection_->call(kCreateLink, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &parms, reply.proc(), &reply.value, deadline);
  *outcome = Outcome{status, status == CallStatus::Ok ? reply.value.error : kNoError};
  // The link's id and limits are taken over only after both the RPC and the device reported
  // success.
  if (!outcome->ok()) {
    if (error != nullptr) {
      *error = status != CallStatus::Ok ? "create_link to " + addressText(link->core_) + " failed" : "create_link " + device + ": " + std::string(errorText(reply.value.error));
    }
    return nullptr;
  }
  link->id_ = reply.value.lid;
  link->abortPort_ = reply.value.abortPort;
  // A device that announces no limit still takes a piece of this size; one
  // that announces more than a call's data may carry gets pieces of that.
  link->maxRecvSize_ = static_cast<std::uint32_t>(std::clamp<u_long>(reply.value.maxRecvSize, 1024, VXI11_MAX_DATA));
  return link;
}

// The answer is ignored, since nobody is left to act on it, and the wait is limited to one second.
// On a connection known to be lost the call is left out.
Link::~Link() {
  if (connection_ && !lost_) {
    Device_Link id = id_;
    Decoded<Device_Error> reply(reinterpret_cast<xdrproc_t>(xdr_Device_Error));
    connection_->call(kDestroyLink, reinterpret_cast<xdrproc_t>(xdr_Device_Link), &id, reply.proc(), &reply.value, deadlineIn(kReplyGraceMs));
  }
}

// Every call on the core channel goes through here, which merges the RPC's status with the
// device's error code. `result->error` is read only after a decoded reply, and any Result type
// needs that field.
template <typename Result>
Outcome Link::call(rpcproc_t procedure, xdrproc_t argsProc, const void *args, xdrproc_t resultProc, Result *result, Deadline deadline) {
  CallStatus status = connection_->call(procedure, argsProc, args, resultProc, result, deadline);
  // These two leave the stream unusable. A refused or malformed reply does not, so the link lives
  // on after those.
  if (status == CallStatus::ConnectionLost || status == CallStatus::TimedOut) lost_ = true;
  if (status != CallStatus::Ok) return Outcome{status, kNoError};
  return Outcome{status, result->error};
}

Outcome Link::write(const std::uint8_t *data, std::size_t count, bool end, const Timing &timing, std::size_t *written) {
  *written = 0;
  // Set once for the whole message, not per piece.
  const Deadline deadline = callDeadline(timing);
  // The test stands at the end so that an empty message still makes one call: with count 0 the
  // piece is 0 bytes, counts as the last and carries END if asked for.
  do {
    std::size_t piece = std::min<std::size_t>(count - *written, maxRecvSize_);
    // With a limit of 1024, a message of 2500 bytes goes as 1024, 1024 and 452, and only the third
    // piece is the last.
    bool last = *written + piece == count;
    Device_WriteParms parms{};
    parms.lid = id_;
    parms.io_timeout = timing.ioTimeoutMs;
    parms.lock_timeout = timing.lockTimeoutMs;
    parms.flags = flagsOf(timing) | (last && end ? kFlagEnd : 0);
    parms.data.data_len = static_cast<u_int>(piece);
    // The cast only satisfies the structure's type: encoding a call reads the data and does not
    // change it.
    parms.data.data_val = reinterpret_cast<char *>(const_cast<std::uint8_t *>(data + *written));
    Decoded<Device_WriteResp> reply(reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp));
    Outcome outcome = call(kDeviceWrite, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), &parms, reply.proc(), &reply.value, deadline);
    // Counted even when the device also reports an error, so the caller learns how much was taken.
    // The cap keeps a device that claims more than it was sent from pushing *written past count,
    // where `count - *written` would wrap.
    if (outcome.call == CallStatus::Ok) *written += std::min<std::size_t>(reply.value.size, piece);
    // A device that takes nothing and names no error would be asked for ever.
    if (outcome.ok() && reply.value.size == 0 && piece > 0) outcome.error = kIoError;
    if (!outcome.ok()) {
      // The device refused part of a message whose END it has not seen: it
      // would take the caller's next message for the rest of this one.
      if (outcome.call == CallStatus::Ok && end && !last) endMessage();
      return outcome;
    }
  } while (*written < count);
  return Outcome{};
}

// Called by write() after a refused piece, whose own outcome is what the caller gets. Should the
// connection fail here, Link::call still marks the link as lost.
void Link::endMessage() {
  // END alone, no data: nothing more of the message is taken. The device is
  // not asked to wait; a refusal here changes nothing for the caller.
  Device_WriteParms parms{};
  parms.lid = id_;
  parms.flags = kFlagEnd;
  Decoded<Device_WriteResp> reply(reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp));
  call(kDeviceWrite, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), &parms, reply.proc(), &reply.value, deadlineIn(kReplyGraceMs));
}

Outcome Link::read(std::uint8_t *into, std::size_t requestSize, std::optional<std::uint8_t> termChar, const Timing &timing, std::size_t *got, long *reason) {
  *got = 0;
  *reason = 0;
  // All rounds of the loop share this deadline, so a device that answers in many small replies
  // cannot stretch the read.
  const Deadline deadline = callDeadline(timing);
  Device_ReadParms parms{};
  parms.lid = id_;
  parms.io_timeout = timing.ioTimeoutMs;
  parms.lock_timeout = timing.lockTimeoutMs;
  // The flag says whether termChar means anything, so that a zero byte can serve as terminator
  // too.
  parms.flags = flagsOf(timing) | (termChar ? kFlagTermCharSet : 0);
  parms.termChar = static_cast<char>(termChar.value_or(0));
  // A reply that ends for none of the reasons (a server's own cap on one
  // reply) leaves the rest for further reads.
  for (;;) {
    // Asking for no more than what is still missing keeps `into + *got` within the caller's
    // buffer. If 5000 bytes are wanted and the device gives at most 2000 a reply, the requests are
    // for 5000, 3000 and 1000, provided VXI11_MAX_DATA allows them.
    const std::size_t want = std::min<std::size_t>(requestSize - *got, VXI11_MAX_DATA);
    parms.requestSize = static_cast<u_long>(want);
    ReadInto reply;
    reply.into = into + *got;
    reply.capacity = want;
    Outcome outcome = call(kDeviceRead, reinterpret_cast<xdrproc_t>(xdr_Device_ReadParms), &parms, xdrReadInto, &reply, deadline);
    // Bytes of earlier rounds stay in the buffer and in *got when a later round fails.
    if (outcome.call != CallStatus::Ok) return outcome;
    const std::size_t piece = reply.got;
    *got += piece;
    *reason = reply.reason;
    // Stops on a device error, on any reason given, or when the buffer is full. A full buffer may
    // come with reason 0, so the caller cannot take it for the end of the message.
    if (!outcome.ok() || *reason != 0 || *got == requestSize) return outcome;
    // A device that sends nothing and names no reason would be asked for ever.
    if (piece == 0) return Outcome{CallStatus::Ok, kIoError};
  }
}

Outcome Link::readStatusByte(const Timing &timing, std::uint8_t *statusByte) {
  Device_GenericParms parms = genericParms(id_, timing);
  Decoded<Device_ReadStbResp> reply(reinterpret_cast<xdrproc_t>(xdr_Device_ReadStbResp));
  Outcome outcome = call(kDeviceReadStb, reinterpret_cast<xdrproc_t>(xdr_Device_GenericParms), &parms, reply.proc(), &reply.value, callDeadline(timing));
  *statusByte = reply.value.stb;
  return outcome;
}

Outcome Link::trigger(const Timing &timing) {
  Device_GenericParms parms = genericParms(id_, timing);
  Decoded<Device_Error> reply(reinterpret_cast<xdrproc_t>(xdr_Device_Error));
  return call(kDeviceTrigger, reinterpret_cast<xdrproc_t>(xdr_Device_GenericParms), &parms, reply.proc(), &reply.value, callDeadline(timing));
}

Outcome Link::clear(const Timing &timing) {
  Device_GenericParms parms = genericParms(id_, timing);
  Decoded<Device_Error> reply(reinterpret_cast<xdrproc_t>(xdr_Device_Error));
  return call(kDeviceClear, reinterpret_cast<xdrproc_t>(xdr_Device_GenericParms), &parms, reply.proc(), &reply.value, callDeadline(timing));
}

Outcome Link::lock(const Timing &timing) {
  Device_LockParms parms{};
  parms.lid = id_;
  parms.flags = flagsOf(timing);
  parms.lock_timeout = timing.lockTimeoutMs;
  Decoded<Device_Error> reply(reinterpret_cast<xdrproc_t>(xdr_Device_Error));
  // Locking does no I/O, so the deadline is worked out with an I/O timeout of 0: just the grace,
  // or the lock timeout plus the grace when waiting.
  Timing lockOnly{0, timing.lockTimeoutMs, timing.waitLock};
  return call(kDeviceLock, reinterpret_cast<xdrproc_t>(xdr_Device_LockParms), &parms, reply.proc(), &reply.value, callDeadline(lockOnly));
}

Outcome Link::unlock() {
  Device_Link id = id_;
  Decoded<Device_Error> reply(reinterpret_cast<xdrproc_t>(xdr_Device_Error));
  return call(kDeviceUnlock, reinterpret_cast<xdrproc_t>(xdr_Device_Link), &id, reply.proc(), &reply.value, deadlineIn(kReplyGraceMs));
}

Outcome Link::enableServiceRequests(bool enable, const Bytes &handle) {
  Device_EnableSrqParms parms{};
  parms.lid = id_;
  parms.enable = enable;
  // The handle field takes a writable pointer, hence the copy. Handles longer than 40 bytes are
  // cut to their first 40, and the listener gets back what was sent here.
  Bytes copy = handle;
  parms.handle.handle_len = static_cast<u_int>(std::min<std::size_t>(copy.size(), 40));
  parms.handle.handle_val = reinterpret_cast<char *>(copy.data());
  Decoded<Device_Error> reply(reinterpret_cast<xdrproc_t>(xdr_Device_Error));
  return call(kDeviceEnableSrq, reinterpret_cast<xdrproc_t>(xdr_Device_EnableSrqParms), &parms, reply.proc(), &reply.value, deadlineIn(kReplyGraceMs));
}

Outcome Link::docmd(long command, bool networkOrder, long dataSize, const Bytes &in, Bytes *out, const Timing &timing) {
  Device_DocmdParms parms{};
  parms.lid = id_;
  parms.flags = flagsOf(timing);
  parms.io_timeout = timing.ioTimeoutMs;
  parms.lock_timeout = timing.lockTimeoutMs;
  parms.cmd = command;
  parms.network_order = networkOrder;
  parms.datasize = dataSize;
  Bytes copy = in;
  parms.data_in.data_in_len = static_cast<u_int>(copy.size());
  parms.data_in.data_in_val = reinterpret_cast<char *>(copy.data());
  Decoded<Device_DocmdResp> reply(reinterpret_cast<xdrproc_t>(xdr_Device_DocmdResp));
  Outcome outcome = call(kDeviceDocmd, reinterpret_cast<xdrproc_t>(xdr_Device_DocmdParms), &parms, reply.proc(), &reply.value, callDeadline(timing));
  if (out != nullptr) {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(reply.value.data_out.data_out_val);
    // A reply without data may leave the pointer null; the range is then empty and *out is
    // cleared.
    out->assign(bytes, bytes + (bytes == nullptr ? 0 : reply.value.data_out.data_out_len));
  }
  return outcome;
}

Outcome Link::createInterruptChannel(const sockaddr_in &listener) {
  Device_RemoteFunc parms{};
  parms.hostAddr = ntohl(listener.sin_addr.s_addr);
  parms.hostPort = ntohs(listener.sin_port);
  parms.progNum = kInterruptProgram;
  parms.progVers = kVersion;
  parms.progFamily = DEVICE_TCP;
  Decoded<Device_Error> reply(reinterpret_cast<xdrproc_t>(xdr_Device_Error));
  return call(kCreateIntrChan, reinterpret_cast<xdrproc_t>(xdr_Device_RemoteFunc), &parms, reply.proc(), &reply.value, deadlineIn(2 * kReplyGraceMs));
}

Outcome Link::destroyInterruptChannel() {
  Decoded<Device_Error> reply(reinterpret_cast<xdrproc_t>(xdr_Device_Error));
  // The procedure takes no arguments, hence no encoder and no pointer.
  return call(kDestroyIntrChan, nullptr, nullptr, reply.proc(), &reply.value, deadlineIn(kReplyGraceMs));
}

Outcome Link::abort(std::uint32_t timeoutMs) {
  // Guards the making and the use of the abort connection, so concurrent aborts go one after the
  // other.
  std::lock_guard<std::mutex> guard(abortMutex_);
  const Deadline deadline = deadlineIn(timeoutMs);
  // Connected on first use and kept. It has to be a connection of its own: the call to be ended
  // holds the core connection's mutex until its reply comes.
  if (!abortConnection_) {
    abortConnection_ = RpcConnection::open(endpoint(core_.sin_addr, abortPort_), kAbortProgram, kVersion, deadline, nullptr);
    if (!abortConnection_) return Outcome{CallStatus::ConnectionLost, kNoError};
  }
  Device_Link id = id_;
  Decoded<Device_Error> reply(reinterpret_cast<xdrproc_t>(xdr_Device_Error));
  // Bypasses Link::call, so a failure on the abort channel does not mark the core connection as
  // lost.
  CallStatus status = abortConnection_->call(kDeviceAbort, reinterpret_cast<xdrproc_t>(xdr_Device_Link), &id, reply.proc(), &reply.value, deadline);
  return Outcome{status, status == CallStatus::Ok ? reply.value.error : kNoError};
}

in_addr Link::localAddress() const { return vxi11::localAddress(connection_->fd()).sin_addr; }

namespace {

// Adds one to the eventfd's counter, which makes it readable. Several signals before a drain()
// merge into a single wake-up.
void signal(int eventFd) {
  const std::uint64_t one = 1;
  ssize_t written = ::write(eventFd, &one, sizeof one);
  (void)written;  // a counter at its limit is signalled already
}

// One read returns the whole count and sets it to zero, so poll stops reporting the descriptor
// until the next signal.
void drain(int eventFd) {
  std::uint64_t count = 0;
  ssize_t got = ::read(eventFd, &count, sizeof count);
  (void)got;  // nothing to drain: EAGAIN
}

}  // namespace

std::unique_ptr<InterruptListener> InterruptListener::start(in_addr address, Handler onServiceRequest, std::string *error) {
  std::unique_ptr<InterruptListener> listener(new InterruptListener);
  // Port 0 lets the system choose; the port it chose is read back into address_ below, for
  // createInterruptChannel().
  listener->listener_ = listenTcp(endpoint(address, 0), error);
  if (!listener->listener_) return nullptr;
  // Non-blocking, so that drain() returns at once when there is nothing to read and signal() does
  // not hang on a full counter.
  listener->nudgeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  listener->wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (listener->nudgeFd_ < 0 || listener->wakeFd_ < 0) {
    if (error != nullptr) *error = std::string("eventfd: ") + std::strerror(errno);
    return nullptr;
  }
  listener->address_ = vxi11::localAddress(listener->listener_.fd());
  listener->handler_ = std::move(onServiceRequest);
  // Started last, because run() uses the descriptors and the handler at once. The raw pointer
  // stays valid since the destructor joins the thread.
  listener->thread_ = std::thread([raw = listener.get()] { raw->run(); });
  return listener;
}

// The thread may be waiting on changed_ or sitting in poll, so it gets both a notification and a
// nudge. The descriptors are closed only after the join, as the thread polls one of them.
InterruptListener::~InterruptListener() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    signal(nudgeFd_);
    thread_.join();
  }
  for (int fd : {nudgeFd_, wakeFd_}) {
    if (fd >= 0) ::close(fd);
  }
}

// Each turn looks at the shared state afresh and then does one thing: stop, run the posted tasks,
// or take requests. While another thread serves, it sleeps on changed_ but still wakes for tasks.
void InterruptListener::run() {
  for (;;) {
    std::vector<std::function<void()>> due;
    {
      std::unique_lock<std::mutex> guard(mutex_);
      changed_.wait(guard, [&] { return stopping_ || !tasks_.empty() || !serving_; });
      if (stopping_) return;
      // Swapped out so that the tasks run without the mutex; a task may therefore call post()
      // itself.
      due.swap(tasks_);
      // Set under the same lock as the test of serving_, so serve() sees either a thread that is
      // polling and must be nudged, or one that will not start.
      polling_ = due.empty();
    }
    if (!due.empty()) {
      for (auto &task : due) {
        // What a task throws would end the thread, and every request with it.
        try {
          task();
        } catch (...) {
        }
      }
      continue;
    }
    // Returns after a request as well as after a nudge; either way the state is looked at again.
    takeRequests(nudgeFd_, std::nullopt);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      polling_ = false;
    }
    // A serve() may be waiting for polling_ to become false before it touches peers_.
    changed_.notify_all();
  }
}

// Hands the channel over in three steps: claim it with serving_, get the listener's thread out of
// its poll, then take requests here. peers_ has no lock of its own; this exchange ensures that one
// thread at a time uses it.
InterruptListener::Served InterruptListener::serve(Deadline deadline) {
  {
    std::unique_lock<std::mutex> guard(mutex_);
    // A handler of this listener's own thread cannot wait for that thread.
    if (serving_ || stopping_ || (polling_ && std::this_thread::get_id() == thread_.get_id())) return Served::Busy;
    serving_ = true;
    if (polling_) {
      signal(nudgeFd_);
      // Lasts until a handler that is already running on the listener's thread has returned.
      // serving_ is set by then, so that thread does not go back to polling.
      changed_.wait(guard, [&] { return !polling_; });
    }
  }
  // A wake() that came before this left wakeFd_ readable, so the poll ends at once and no wake-up
  // is lost.
  Served served = takeRequests(wakeFd_, deadline);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    serving_ = false;
  }
  // Lets the listener's thread take over the channel again.
  changed_.notify_all();
  return served;
}

void InterruptListener::wake() { signal(wakeFd_); }

void InterruptListener::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    tasks_.push_back(std::move(task));
  }
  // The notification reaches a thread that waits in run(). If it is busy elsewhere, the nudge
  // stays pending and merely ends its next poll early.
  changed_.notify_all();
  // Out of its poll, should it be in one.
  signal(nudgeFd_);
}

InterruptListener::Served InterruptListener::takeRequests(int wakeFd, Deadline deadline) {
  for (;;) {
    int timeoutMs = -1;
    if (deadline) {
      // Rounded up: with 0.4 ms left, rounding down would give 0 and report the timeout too early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return Served::TimedOut;
      // Capped at a day to fit poll's int. When a poll ends with nothing ready, the loop works out
      // the remaining time again, so longer deadlines still hold.
      timeoutMs = static_cast<int>(std::min<long long>(left, 24 * 3600 * 1000));
    }
    // Entry 0 is the wake descriptor, entry 1 the listening socket, and entry i from 2 on belongs
    // to peers_[i - 2]. The loop below relies on that order.
    std::vector<pollfd> entries{{wakeFd, POLLIN, 0}, {listener_.fd(), POLLIN, 0}};
    for (const Socket &peer : peers_) entries.push_back({peer.fd(), POLLIN, 0});
    if (::poll(entries.data(), entries.size(), timeoutMs) < 0) {
      if (errno == EINTR) continue;
      return Served::Woken;  // let the caller look again
    }
    // Looked at before any request. Requests that are ready stay in their sockets for whoever
    // takes them next.
    if (entries[0].revents != 0) {
      drain(wakeFd);
      return Served::Woken;
    }
    if (entries[1].revents & POLLIN) {
      int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      // Appended at the end, so the entries already polled keep their places; the new connection
      // is polled from the next turn on.
      if (fd >= 0) peers_.emplace_back(fd);
    }
    bool handled = false;
    for (std::size_t i = 2; i < entries.size(); ++i) {
      if (entries[i].revents == 0) continue;
      Bytes record;
      // A device sends whole records; one that stalls part-way is dropped.
      if (readRecord(entries[i].fd, record, 4096, deadlineIn(1000)) != IoResult::Ok) {
        // Closes the socket but leaves its empty slot, since erasing it now would shift the peers
        // that later entries refer to. The slots are removed after the loop.
        peers_[i - 2].reset();
        continue;
      }
      auto call = decodeCall(record);
      // Other calls are ignored without a reply, and the connection is kept.
      if (!call || call->program != kInterruptProgram || call->procedure != kDeviceIntrSrq) continue;
      Decoded<Device_SrqParms> parms(reinterpret_cast<xdrproc_t>(xdr_Device_SrqParms));
      if (!decodeArguments(record, *call, parms.proc(), &parms.value)) continue;
      const auto *bytes = reinterpret_cast<const std::uint8_t *>(parms.value.handle.handle_val);
      // Runs without mutex_ held, so the handler may call wake() or post(). It gets its own copy
      // of the handle, empty if the device sent none.
      handler_(Bytes(bytes, bytes + (bytes == nullptr ? 0 : parms.value.handle.handle_len)));
      handled = true;
    }
    peers_.erase(std::remove_if(peers_.begin(), peers_.end(), [](const Socket &peer) { return !peer; }), peers_.end());
    // Every peer that was ready has been dealt with by now, so one Request may stand for several
    // handler calls.
    if (handled) return Served::Request;
  }
}

}  // namespace vxi11
