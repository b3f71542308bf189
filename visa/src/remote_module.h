// A module of a chassis served by kdsim-server, reached over its own VXI-11
// link: the same kdsim::Module as an in-process one, so every VISA
// operation serves both alike. Message transfers go over device_write and
// device_read, registers and module facts over the server's device_docmd
// commands, service requests over the link's interrupt channel.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kdsim/module.h"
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

class RemoteModule : public kdsim::Module {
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
  // guards the module.
  void raiseServiceRequest();
  // Whether the interrupt channel is being shut down (handlers stop waiting).
  bool stopping() const { return stopping_; }

  std::size_t receive(std::string_view bytes, bool end) override;
  bool pollAnswer() override;
  std::string takeAnswer(std::size_t max, bool* end) override;
  void readWithNothingDue() override {}  // the server's module notes it when the read finds nothing
  void deviceClear() override;
  std::uint8_t statusByte() override;
  void wordSerialTrigger() override;
  void triggerLineAsserted(int) override {}  // the served chassis carries its own lines
  void serviceRequestsWanted() override;
  bool lockDevice(std::uint32_t timeoutMs) override;
  void unlockDevice() override;

  bool readRegister16(std::uint16_t offset, std::uint16_t* value) override;
  bool readRegister8(std::uint16_t offset, std::uint8_t* value) override;
  bool writeRegister16(std::uint16_t offset, std::uint16_t value) override;
  bool writeRegister8(std::uint16_t offset, std::uint8_t value) override;

  // The settings live in the server's module: inspection sees a blank state.
  const kdsim::Kd2700State& state() const override { return blank_; }
  kdsim::Kd2700State& mutableState() override { return blank_; }
  std::uint8_t pins(int) const override { return 0; }
  void setInputPins(int, std::uint8_t) override {}
  void connectLoopback(int, int) override {}

 private:
  RemoteModule(kdsim::ModuleConfig config, std::unique_ptr<vxi11::Link> link);
  // Reads what the device has ready now into the read-ahead buffer.
  void fill();
  bool docmd(long command, const vxi11::Bytes& in, vxi11::Bytes* out);

  std::unique_ptr<vxi11::Link> link_;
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
  kdsim::Kd2700State blank_{};
};

}  // namespace simvisa
