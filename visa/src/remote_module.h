// A module of a chassis served by kdsim-server, reached over its own VXI-11
// link: a Device as an in-process module is, so every VISA operation
// serves both alike. Message transfers go over device_write and
// device_read, registers and module facts over the server's device_docmd
// commands, service requests over the link's interrupt channel.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"
#include "kdsim/chassis.h"
#if defined(_WIN32)
#include "windows/vxi11_absent.h"
#else
#include "vxi11/client.h"
#endif

namespace simvisa {

// One server named in $KDSIM_SERVER: "host" (core port from its port
// mapper) or "host:port" (the core channel's port itself).
struct ServerAddress {
  std::string host;
  std::uint16_t port = 0;
  std::string text() const { return port == 0 ? host : host + ":" + std::to_string(port); }
};
// The servers of a comma-separated list; nullopt (and *error) for a malformed one.
std::optional<std::vector<ServerAddress>> parseServerList(const std::string& text, std::string* error);

// The modules a server serves, each with its link; nullopt (and *error) when
// the server cannot be reached or answers no listing.
struct ServedModule {
  kdsim::ModuleConfig config;
  std::string deviceName;
};
std::optional<std::vector<ServedModule>> listServedModules(const ServerAddress& server, std::string* error);

class RemoteModule : public Device {
 public:
  // Called on the interrupt channel's thread for each service request.
  using RequestHandler = std::function<void(RemoteModule&)>;
  // nullptr (and *error) when the link cannot be made.
  static std::unique_ptr<RemoteModule> connect(const ServerAddress& server, const ServedModule& module, std::string* error);
  ~RemoteModule() override;

  // Sets who hears the module's service requests (before any is enabled).
  void setRequestHandler(RequestHandler handler) { requestHandler_ = std::move(handler); }
  // Raises the module's service-request signal, as an in-process module
  // does when its status byte asks for service. Call under the lock that
  // guards the module's listener.
  void raiseServiceRequest();
  // Whether the interrupt channel is being shut down (handlers stop waiting).
  bool stopping() const { return stopping_; }

  // Every operation below runs with turn() held.
  bool remote() const override { return true; }
  ViStatus receive(std::string_view bytes, bool end, ViUInt32 timeoutMs, std::size_t* taken) override;
  ViStatus answerReady(ViUInt32 timeoutMs, bool* ready) override;
  ViStatus takeAnswer(std::size_t max, ViUInt32 timeoutMs, std::string* piece, bool* end) override;
  void readWithNothingDue() override {}  // the server's module notes it when the read finds nothing
  ViStatus clear(ViUInt32 timeoutMs) override;
  ViStatus statusByte(ViUInt32 timeoutMs, std::uint8_t* statusByte) override;
  ViStatus trigger(ViUInt32 timeoutMs) override;
  void triggerLineAsserted(int) override {}  // the served chassis carries its own lines
  ViStatus serviceRequestsWanted(ViUInt32 timeoutMs) override;
  ViStatus lock(ViUInt32 timeoutMs) override;
  ViStatus unlock() override;
  bool takeLostLock() override { return lockLost_.exchange(false); }
  ViStatus readRegister(std::uint16_t offset, unsigned width, ViUInt32 timeoutMs, std::uint16_t* value) override;
  ViStatus writeRegister(std::uint16_t offset, unsigned width, ViUInt32 timeoutMs, std::uint16_t value) override;
  ViStatus driveInputPins(int port, std::uint8_t value) override;
  ViStatus pulseTriggerLine(int line) override;
  void setSignalListener(kdsim::SignalListener listener) override { listener_ = std::move(listener); }
  bool onRequestThread() const override;
  vxi11::InterruptListener* requestChannel() const override { return interrupts_.get(); }
  // Runs `task` on the interrupt channel's own thread.
  void runOnRequestThread(std::function<void()> task);

 private:
  RemoteModule(kdsim::ModuleConfig config, ServerAddress server, std::string deviceName, std::unique_ptr<vxi11::Link> link);
  // A link to work with: a new one when the last was lost (the server
  // stalled, went away or ended it), with the module's lock taken again and
  // service requests started again where they were.
  ViStatus usableLink(ViUInt32 timeoutMs);
  // The status of an outcome; a link the server no longer knows is made anew
  // by the next call.
  ViStatus statusOfCall(const vxi11::Outcome& outcome);
  ViStatus startServiceRequests();
  // The device lock on the link there is, waiting up to `timeoutMs`.
  ViStatus lockLink(ViUInt32 timeoutMs);
  // Reads what the device has ready now into the read-ahead buffer.
  ViStatus fill();
  ViStatus docmd(long command, const vxi11::Bytes& in, ViUInt32 timeoutMs, vxi11::Bytes* out);

  ServerAddress server_;
  std::string deviceName_;
  std::unique_ptr<vxi11::Link> link_;
  bool linkEnded_ = false;  // the server answered that it no longer knows the link
  // The module's lock is this client's: a new link takes it again.
  bool lockHeld_ = false;
  // Another took the lock while the link was remade (read by any thread).
  std::atomic<bool> lockLost_{false};
  // What a read brought and the VISA layer has not taken yet (it takes an
  // answer a byte at a time when it watches for a termination character).
  // The storage is kept between reads (and not cleared: only what came is used).
  std::unique_ptr<char[]> readAhead_;
  std::size_t readLength_ = 0;
  std::size_t readAt_ = 0;
  bool readAheadEnds_ = false;  // END goes with the buffer's last byte
  std::unique_ptr<vxi11::InterruptListener> interrupts_;
  std::atomic<bool> stopping_{false};
  RequestHandler requestHandler_;
  kdsim::SignalListener listener_;
};

}  // namespace simvisa
