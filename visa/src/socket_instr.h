// TCPIP SOCKET sessions: a raw TCP connection to an instrument's socket
// port (SCPI on 5025 by convention), with VISA's reading rules for it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "resource_name.h"
#include "visa.h"
#if defined(_WIN32)
#include "windows/vxi11_absent.h"
#else
#include "vxi11/rpc.h"
#endif

namespace simvisa {

class SocketInstr {
 public:
  // Connects, giving up after `timeoutMs`: VI_ERROR_RSRC_NFOUND when no
  // host of that name is known or nothing listens on the port.
  static ViStatus open(const SocketResource& resource, ViUInt32 timeoutMs, std::shared_ptr<SocketInstr>* opened);

  const SocketResource& resource() const { return resource_; }
  const std::string& address() const { return address_; }  // dotted IPv4

  // The transfers run without the library lock (see unlocked() in
  // operation.h), one at a time on a session: they touch nothing but this
  // object.

  // Sends the bytes as they are (a socket has no END); *taken counts what went.
  ViStatus write(const void* bytes, std::size_t count, ViUInt32 timeoutMs, std::size_t* taken);
  // Stops at `termChar` when given (VI_SUCCESS_TERM_CHAR), after `count`
  // bytes (VI_SUCCESS_MAX_CNT), once nothing more has come when END is not
  // suppressed (VI_SUCCESS), or at the time-out (VI_ERROR_TMO, with what came).
  ViStatus read(ViByte* into, ViUInt32 count, std::optional<ViUInt8> termChar, ViUInt32 timeoutMs, ViUInt32* got);
  // Whether received bytes wait to be read.
  bool hasReceived() const { return inboxStart_ < inbox_.size(); }
  // viClear: drops what was received and not read, and what has arrived.
  void discardReceived();

  // VI_ATTR_SUPPRESS_END_EN: VI_TRUE (the default) reads on until the
  // termination character, the count or the time-out.
  bool suppressEnd = true;
  // VI_ATTR_TCPIP_NODELAY and VI_ATTR_TCPIP_KEEPALIVE, on the socket itself.
  bool option(int level, int name) const;
  ViStatus setOption(int level, int name, bool on);

  // Ends the connection: a read or write waiting on it returns at once.
  void shutdown();

 private:
  SocketInstr() = default;
  // Waits up to the deadline for the socket to become ready for `events`;
  // false when the time is up.
  bool waitFor(short events, const vxi11::Deadline& deadline);

  SocketResource resource_;
  std::string address_;
  vxi11::Socket socket_;
  std::string inbox_;  // received, not yet read from inboxStart_ on
  std::size_t inboxStart_ = 0;
};

}  // namespace simvisa
