// TCPIP INSTR sessions: a VXI-11 link to a device on the network (the
// chassis server or any VXI-11 instrument or gateway), and the VISA
// statuses of what it answers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "resource_name.h"
#include "visa.h"
#if defined(_WIN32)
#include "windows/vxi11_absent.h"
#else
#include "vxi11/client.h"
#endif

namespace simvisa {

// The VISA status of a VXI-11 call's outcome.
ViStatus statusOf(const vxi11::Outcome& outcome);

// Takes service requests off an interrupt channel on the calling thread
// until one came, wakeServing() was called or the deadline passed (see
// vxi11::InterruptListener::serve); false at once when another thread does so.
bool serveRequests(vxi11::InterruptListener& channel, vxi11::Deadline deadline);
// Makes the serveRequests() in progress on `channel` return.
void wakeServing(vxi11::InterruptListener& channel);

class NetworkInstr {
 public:
  // Connects and creates the link; the whole attempt ends within `timeoutMs`.
  static ViStatus open(const TcpipResource& resource, ViUInt32 timeoutMs, std::shared_ptr<NetworkInstr>* opened);

  const TcpipResource& resource() const { return resource_; }
  const std::string& address() const { return address_; }  // dotted IPv4

  // viWrite: END with the last byte when `end`; *taken counts what the device took.
  ViStatus write(const void* bytes, std::size_t count, bool end, ViUInt32 timeoutMs, std::size_t* taken);
  // viRead: stops at END (VI_SUCCESS), at `termChar` when given
  // (VI_SUCCESS_TERM_CHAR) or after `count` bytes (VI_SUCCESS_MAX_CNT).
  ViStatus read(ViByte* into, ViUInt32 count, std::optional<ViUInt8> termChar, ViUInt32 timeoutMs, ViUInt32* got);
  ViStatus readStatusByte(ViUInt32 timeoutMs, ViUInt16* statusByte);
  ViStatus clear(ViUInt32 timeoutMs);
  ViStatus trigger(ViUInt32 timeoutMs);
  // The device's lock: waits up to `timeoutMs` for another link to let it go.
  ViStatus lock(ViUInt32 timeoutMs);
  ViStatus unlock();
  // Starts the interrupt channel and service requests once; each request
  // then calls `onServiceRequest` on the channel's own thread.
  ViStatus enableServiceRequests(std::function<void()> onServiceRequest);
  // Whether the calling thread is the one service requests come on.
  bool onInterruptThread() const;
  // The interrupt channel once service requests started (it then stays for
  // as long as the link), else nullptr.
  vxi11::InterruptListener* requestChannel() const { return interrupts_.get(); }
  // Runs `task` on the interrupt channel's own thread.
  void runOnInterruptThread(std::function<void()> task);

 private:
  NetworkInstr() = default;
  TcpipResource resource_;
  std::string address_;
  std::unique_ptr<vxi11::Link> link_;
  std::unique_ptr<vxi11::InterruptListener> interrupts_;
  std::thread::id interruptThread_;
};

}  // namespace simvisa
