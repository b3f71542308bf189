// The kdsim-server binary as a child process, for the server's tests and
// benchmarks: started with the arguments given and a port file of its own,
// its stderr kept in a file, stopped by a signal. Also a raw RPC connection
// for what vxi11::Link never sends (garbage, hostile lengths, calls from
// another local address).
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vxi11/protocol.h"
#include "vxi11/rpc.h"

namespace kdserver_testing {

// 127.0.0.1, or another address of the loopback network (127.x.y.z).
in_addr loopback(const char *address = "127.0.0.1");

class ServerProcess {
 public:
  // Starts the server (KDSIM_SERVER_PATH) with `arguments` and
  // --port-file; returns once the port file is written (the server is then
  // serving and registered) or the process ended. nullptr with *error when
  // it could not be started or did not get ready within 10 s; a server that
  // exited is returned too (exited() tells), so that its status and
  // message can be checked.
  // With a --port-file of the arguments' own, none is added (and start
  // waits for the process to end). `errorFd`: stderr goes there instead of
  // a file (errorOutput() is then empty).
  static std::unique_ptr<ServerProcess> start(const std::vector<std::string> &arguments, std::string *error, int errorFd = -1);
  ~ServerProcess();  // SIGKILL if still running; removes its files
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;

  pid_t pid() const { return pid_; }
  // The core channel's port from the port file (0 if it exited first).
  std::uint16_t port() const { return port_; }
  bool exited() const { return exited_; }
  // Sends `signal` (unless it exited already) and waits for the end: the
  // exit status, or 128 + the signal that ended it.
  int stop(int signal);
  // What the server wrote on stderr so far.
  std::string errorOutput() const;
  // True once its stderr holds `text`, within `timeoutMs`: the server logs
  // from a thread of its own, a moment after what a line tells.
  bool logShows(const std::string &text, int timeoutMs = 5000) const;
  // Its resident set size now (VmRSS), in KiB; 0 if it cannot be read.
  long residentKib() const;

 private:
  ServerProcess() = default;
  bool reap(bool block);

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  bool exited_ = false;
  int status_ = 0;
  std::string directory_;
};

// One TCP connection to a server channel, spoken to in raw records.
class RawConnection {
 public:
  // Connects to `port` on 127.0.0.1 from `from` (bound before connecting).
  static std::optional<RawConnection> connect(std::uint16_t port, in_addr from, std::string *error);
  int fd() const { return socket_.fd(); }
  // Writes bytes as they are, record marks and all.
  bool sendBytes(const vxi11::Bytes &bytes);
  // A call of `program` as one record; false if it could not be written.
  bool sendCall(std::uint32_t xid, rpcprog_t program, rpcproc_t procedure, xdrproc_t argsProc, const void *args);
  // Waits up to `timeoutMs` for one reply record.
  vxi11::IoResult readReply(vxi11::Bytes &reply, std::uint32_t timeoutMs);
  // A whole call: sends it and decodes the reply into `result`.
  vxi11::ReplyResult call(std::uint32_t xid, rpcprog_t program, rpcproc_t procedure, xdrproc_t argsProc, const void *args, xdrproc_t resultProc, void *result);
  // create_link of `device` as one call: the reply's fields (error, lid,
  // abortPort, maxRecvSize); nullopt when no reply came.
  std::optional<Create_LinkResp> createLink(const std::string &device = "inst0", bool lockDevice = false);
  // True once the server closed the connection, within `timeoutMs`.
  bool closedWithin(std::uint32_t timeoutMs);

 private:
  explicit RawConnection(vxi11::Socket socket) : socket_(std::move(socket)) {}
  vxi11::Socket socket_;
};

// The accept status of an accepted reply (SUCCESS, GARBAGE_ARGS...), or -1
// for a reply that is no accepted one.
int acceptStatusOf(const vxi11::Bytes &reply);

}  // namespace kdserver_testing
