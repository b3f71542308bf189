// vxi11/client.h - the client side of VXI-11: RPC connections, the port
// mapper query, a link to one device, and the listener of the interrupt
// channel on which a device reports service requests.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vxi11/protocol.h"
#include "vxi11/rpc.h"

namespace vxi11 {

// How one RPC ended.
enum class CallStatus {
  Ok,
  ConnectionLost,  // the connection failed or was closed
  TimedOut,        // no reply before the deadline
  Refused,         // the server refused the call (RPC level)
  Malformed,       // the reply did not decode
};

// One TCP connection to an RPC program. Calls go one at a time; the
// connection may be used from several threads.
class RpcConnection {
 public:
  static std::unique_ptr<RpcConnection> open(const sockaddr_in &address, rpcprog_t program, rpcvers_t version, Deadline deadline, std::string *error);
  // Over a stream socket already connected (a socket pair in tests).
  static std::unique_ptr<RpcConnection> over(Socket socket, rpcprog_t program, rpcvers_t version);
  // Sends a call and waits for its reply, skipping late replies to earlier calls.
  CallStatus call(rpcproc_t procedure, xdrproc_t argsProc, const void *args, xdrproc_t resultProc, void *result, Deadline deadline);
  // Sends a call that has no reply (device_intr_srq).
  CallStatus send(rpcproc_t procedure, xdrproc_t argsProc, const void *args, Deadline deadline);
  int fd() const { return socket_.fd(); }
  // Makes calls blocked in another thread fail with ConnectionLost at once.
  void shutdown();

 private:
  RpcConnection(Socket socket, rpcprog_t program, rpcvers_t version) : socket_(std::move(socket)), program_(program), version_(version) {}
  std::mutex mutex_;
  Socket socket_;
  rpcprog_t program_;
  rpcvers_t version_;
  std::uint32_t nextXid_ = 1;
  bool lost_ = false;
  // Kept from call to call: a connection's bulk transfers reuse their memory.
  Bytes request_;
  RecordReader reader_;
};

// An IPv4 address for a host name or dotted address.
std::optional<in_addr> resolveHost(const std::string &host, std::string *error);

// The TCP port the host's port mapper gives for a program; nullopt (and
// *error) when the port mapper cannot be reached or has no such program.
std::optional<std::uint16_t> portOf(in_addr host, rpcprog_t program, rpcvers_t version, Deadline deadline, std::string *error);

// What a device call answered: the RPC's status and, when it went through,
// the device's error code.
struct Outcome {
  CallStatus call = CallStatus::Ok;
  Device_ErrorCode error = kNoError;
  bool ok() const { return call == CallStatus::Ok && error == kNoError; }
};

// A timeout of VXI-11 calls in milliseconds; this one waits for ever.
inline constexpr std::uint32_t kInfiniteTimeout = 0xFFFFFFFFu;

// A link to one device of a VXI-11 server, over a core connection of its
// own (and an abort connection once one is needed).
class Link {
 public:
  struct Options {
    std::string device = "inst0";
    std::uint16_t port = 0;  // of the core channel; 0: ask the host's port mapper
    bool lockDevice = false;
    std::uint32_t lockTimeoutMs = 0;
    std::uint32_t timeoutMs = 2000;  // to connect and to create the link
    long clientId = 0;
  };
  // nullptr on failure, with the outcome and a message.
  static std::unique_ptr<Link> open(in_addr host, const Options &options, Outcome *outcome, std::string *error);
  // The same over a core connection already made (a socket pair in tests);
  // options.port is not used.
  static std::unique_ptr<Link> open(Socket core, const Options &options, Outcome *outcome, std::string *error);
  ~Link();  // destroys the link on the server
  Link(const Link &) = delete;
  Link &operator=(const Link &) = delete;

  // Per call: the I/O and lock timeouts, and whether to wait for another link's lock.
  struct Timing {
    std::uint32_t ioTimeoutMs = 2000;
    std::uint32_t lockTimeoutMs = 0;
    bool waitLock = false;
  };

  // Sends bytes in pieces of at most maxRecvSize; END goes with the last one
  // when `end`. *written counts the bytes the device took. When the device
  // refuses a piece before the last, END follows alone, so that the message
  // ends there and the next one is taken whole.
  Outcome write(const std::uint8_t *data, std::size_t count, bool end, const Timing &timing, std::size_t *written);
  // Reads up to `requestSize` bytes; `termChar` (when set) ends the read.
  // Reads on while the device ends replies for none of the reasons.
  Outcome read(std::uint8_t *into, std::size_t requestSize, std::optional<std::uint8_t> termChar, const Timing &timing, std::size_t *got, long *reason);
  Outcome readStatusByte(const Timing &timing, std::uint8_t *statusByte);
  Outcome trigger(const Timing &timing);
  Outcome clear(const Timing &timing);
  Outcome lock(const Timing &timing);
  Outcome unlock();
  Outcome enableServiceRequests(bool enable, const Bytes &handle);
  Outcome docmd(long command, bool networkOrder, long dataSize, const Bytes &in, Bytes *out, const Timing &timing);
  // The interrupt channel of this link's connection, to `listener`.
  Outcome createInterruptChannel(const sockaddr_in &listener);
  Outcome destroyInterruptChannel();
  // Ends this link's call in progress on the server (error 23), over the abort channel.
  Outcome abort(std::uint32_t timeoutMs);

  Device_Link id() const { return id_; }
  std::uint32_t maxRecvSize() const { return maxRecvSize_; }
  // This end of the core connection (where an interrupt listener should be).
  in_addr localAddress() const;
  sockaddr_in coreAddress() const { return core_; }
  // The core connection was lost: every further call fails with ConnectionLost.
  bool lost() const { return lost_; }

 private:
  Link() = default;
  static std::unique_ptr<Link> create(std::unique_ptr<RpcConnection> connection, const sockaddr_in &core, const Options &options, Deadline deadline, Outcome *outcome,
                                      std::string *error);
  void endMessage();
  template <typename Result>
  Outcome call(rpcproc_t procedure, xdrproc_t argsProc, const void *args, xdrproc_t resultProc, Result *result, Deadline deadline);

  std::unique_ptr<RpcConnection> connection_;
  std::mutex abortMutex_;
  std::unique_ptr<RpcConnection> abortConnection_;
  sockaddr_in core_{};
  Device_Link id_ = 0;
  std::uint16_t abortPort_ = 0;
  std::uint32_t maxRecvSize_ = 0;
  std::atomic<bool> lost_{false};
};

// The client's end of the interrupt channel: a small RPC server that takes
// device_intr_srq calls and hands their handle to `onServiceRequest`. Its own
// thread takes them, unless another thread serves the channel itself for a
// while (serve()): a thread waiting for a request then wakes once, as the
// request comes, and not again when a second thread hands it over.
class InterruptListener {
 public:
  using Handler = std::function<void(const Bytes &handle)>;
  static std::unique_ptr<InterruptListener> start(in_addr address, Handler onServiceRequest, std::string *error);
  ~InterruptListener();
  InterruptListener(const InterruptListener &) = delete;
  InterruptListener &operator=(const InterruptListener &) = delete;
  sockaddr_in address() const { return address_; }
  std::thread::id threadId() const { return thread_.get_id(); }

  // How a serve() ended.
  enum class Served {
    Request,   // a request came and its handler returned
    Woken,     // wake() was called (since the last serve that ended so)
    TimedOut,  // the deadline passed first
    Busy,      // another thread serves the channel (nothing was done)
  };
  // Takes the channel's requests on the calling thread until one came (the
  // handler runs on this thread), wake() was called or the deadline passed;
  // the listener's own thread stands aside meanwhile.
  Served serve(Deadline deadline);
  // Makes the serve() in progress return Woken, or the next one if none is.
  void wake();
  // Runs `task` on the listener's own thread, after what it runs already:
  // work a handler leaves for later, so that it never holds up a thread that
  // serves the channel. Tasks not run when the listener ends are dropped.
  void post(std::function<void()> task);

 private:
  InterruptListener() = default;
  void run();
  // Takes requests until one came, `wakeFd` became readable or the deadline passed.
  Served takeRequests(int wakeFd, Deadline deadline);

  Socket listener_;
  int nudgeFd_ = -1;  // an eventfd: the listener's thread looks at its state again
  int wakeFd_ = -1;   // an eventfd: a serving thread returns
  sockaddr_in address_{};
  Handler handler_;
  // The connections from devices: used only by the thread taking requests
  // (the listener's while `polling_`, else the one that serves).
  std::vector<Socket> peers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool polling_ = false;  // the listener's thread takes requests
  bool serving_ = false;  // another thread does, or is about to
  bool stopping_ = false;
  std::vector<std::function<void()>> tasks_;
  std::thread thread_;
};

}  // namespace vxi11
