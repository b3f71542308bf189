// The VXI-11 device side of the chassis server: the modules of one
// simulated chassis as VXI-11 devices, their links, locks and service
// requests. Transport-free: it takes RPC records and answers them, so that
// the network layer, the tests and the fuzzer drive the same code.
#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "device.h"
#include "kdsim/chassis.h"
#include "kdsim/module.h"
#include "kdsim/signals.h"
#include "kdsim/stimulus.h"
#include "kdsim/waveform.h"
#include "kdsim/wiring.h"
#include "vxi11/client.h"
#include "vxi11/protocol.h"
#include "vxi11/rpc.h"

namespace kdserver {

// An IPv4 network a client may come from ("192.168.1.0/24", "127.0.0.1").
struct Network {
  std::uint32_t address = 0;  // host order
  std::uint32_t mask = 0;
  bool contains(in_addr peer) const { return (ntohl(peer.s_addr) & mask) == address; }
};
// nullopt for text that is no address or network.
std::optional<Network> parseNetwork(const std::string &text);

struct ServerOptions {
  // Clients allowed to create links; empty: every client.
  std::vector<Network> allowed;
  // Largest device_write data taken in one call (announced as maxRecvSize).
  std::uint32_t maxRecvSize = 64 * 1024;
  // Cap on every wait (locks, answers), in ms: the fuzzer sets 0.
  std::uint32_t waitCapMs = 0xFFFFFFFFu;
  std::uint16_t abortPort = 0;
  // The identifier the first link follows (tests start near the wrap-around).
  Device_Link lastLinkId = 0;
  // The largest link identifier, after which they start again at 1 (XDR's
  // long is 32 bits; tests make it small to come round to links in use).
  Device_Link maxLinkId = 0x7FFFFFFF;
  // One line per link created or destroyed, per refused client and per
  // answer read by another link than the one that asked. Called with the
  // server's lock held: it must not block (main's log queues the line).
  std::function<void(const std::string &)> log;
};

// The server's end of a service-request channel to one client: sends
// device_intr_srq calls from a thread of its own, so that a module raising
// a request never waits on the network.
class InterruptChannel {
 public:
  static std::unique_ptr<InterruptChannel> connect(const sockaddr_in &client, std::string *error);
  ~InterruptChannel();
  void post(const vxi11::Bytes &handle);

 private:
  InterruptChannel() = default;
  void run();
  std::unique_ptr<vxi11::RpcConnection> connection_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<vxi11::Bytes> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// One client connection, core or abort, as the device side sees it.
struct ClientConnection {
  enum class Channel { Core, Abort };
  Channel channel = Channel::Core;
  sockaddr_in peer{};
  std::vector<Device_Link> links;  // created on this connection
  std::unique_ptr<InterruptChannel> interrupts;
  bool lost = false;  // the client closed it: its waiting calls end
};

class ChassisServer {
 public:
  ChassisServer(const kdsim::ChassisConfig &chassis, ServerOptions options);
  ~ChassisServer();
  ChassisServer(const ChassisServer &) = delete;
  ChassisServer &operator=(const ChassisServer &) = delete;

  // Answers one RPC record of `client`. False when nothing goes back: a
  // record that is no call at all (the connection should then be closed).
  bool handle(ClientConnection &client, const vxi11::Bytes &record, vxi11::Bytes &reply);
  // Destroys every link of a connection that closed, releasing its locks.
  void connectionClosed(ClientConnection &client);
  // The client closed the connection while a call of it may wait: that
  // call ends at once (then the connection closes).
  void connectionLost(ClientConnection &client);
  // Ends every waiting call and the chassis file's patterns, for shutting down.
  void stop();

  // Records the chassis's wires to a VCD file from now on (kdsim/waveform.h);
  // throws std::runtime_error when the file cannot be written.
  void startRecording(const std::string &path, std::uint64_t sizeLimit);
  // Ends the recording: the file shows what the wires carried last.
  void finishRecording();

  // The VXI-11 device names served, in listing order ("inst0" first).
  std::vector<std::string> deviceNames() const;
  // For tests: the live module behind a device name (nullptr if none).
  kdsim::Module *moduleNamed(const std::string &name);
  std::size_t linkCount() const;
  // What kDocmdChassis answers: each message-based module, in listing order.
  std::string chassisListing() const;

  // Each message-based module once, by device name: inst0's first, then the
  // others in listing order ("inst0" is only another name of one of them),
  // with its index for socketExchange.
  std::vector<std::pair<std::string, std::size_t>> servedModules() const;
  // What kDocmdSockets answers; set before serving.
  void setSocketListing(std::string listing);
  // One message of a raw SCPI socket client to module `device`: delivered
  // (with END) once no link's lock bars the module, and its answer, if it
  // makes one, taken in the same step, so that no link's call comes between.
  // False when the server stops first.
  bool socketExchange(std::size_t device, std::string_view message, std::string *answer);

 private:
  struct LinkState {
    std::size_t device = 0;
    ClientConnection *owner = nullptr;
    vxi11::Bytes srqHandle;  // sent with each service request, once enabled
    bool abortRequested = false;
    std::string deviceName;
  };
  using Lock = std::unique_lock<std::mutex>;
  // How a call waits for another link's lock: its waitlock flag and lock_timeout.
  struct LockWait {
    Device_Flags flags = 0;
    std::uint32_t lockTimeoutMs = 0;
  };

  bool dispatchCore(ClientConnection &client, const vxi11::CallHeader &call, const vxi11::Bytes &record, vxi11::Bytes &reply);
  bool dispatchAbort(ClientConnection &client, const vxi11::CallHeader &call, const vxi11::Bytes &record, vxi11::Bytes &reply);

  Create_LinkResp createLink(ClientConnection &client, const Create_LinkParms &parms);
  Device_WriteResp write(ClientConnection &client, const Device_WriteParms &parms);
  Device_ReadResp read(ClientConnection &client, const Device_ReadParms &parms, std::string &data);
  Device_ReadStbResp readStatusByte(ClientConnection &client, const Device_GenericParms &parms);
  Device_Error generic(ClientConnection &client, rpcproc_t procedure, const Device_GenericParms &parms);
  Device_Error lockDevice(ClientConnection &client, const Device_LockParms &parms);
  Device_Error unlockDevice(ClientConnection &client, Device_Link lid);
  Device_Error enableServiceRequests(ClientConnection &client, const Device_EnableSrqParms &parms);
  Device_DocmdResp docmd(ClientConnection &client, const Device_DocmdParms &parms, vxi11::Bytes &out);
  Device_Error destroyLink(ClientConnection &client, Device_Link lid);
  Device_Error createInterruptChannel(ClientConnection &client, const Device_RemoteFunc &parms);
  Device_Error destroyInterruptChannel(ClientConnection &client);
  Device_Error abortLink(ClientConnection &client, Device_Link lid);

  // The link `lid` of this connection, or nullptr (error 4).
  LinkState *linkOf(ClientConnection &client, Device_Link lid);
  // Waits until no other link holds the link's device lock: error 11 at once
  // without the waitlock flag, after lock_timeout with it, 23 when aborted.
  Device_ErrorCode waitForAccess(Lock &lock, Device_Link lid, const LockWait &wait);
  // The device of the call's link once no other link's lock bars it: error 4
  // for no such link of this connection, else as waitForAccess.
  template <typename Parms>
  Device_ErrorCode access(Lock &lock, ClientConnection &client, const Parms &parms, std::size_t *device);
  // Waits on `waiter` until `ready()`, the timeout (capped by waitCapMs
  // unless `uncapped`), an abort of its link, its connection lost or stop.
  template <typename Ready>
  // `paced`: a module whose own next change (a slow module's answer) also ends a wait.
  Device_ErrorCode waitUntil(Lock &lock, Waiter &waiter, std::uint32_t timeoutMs, Ready ready, bool uncapped = false, kdsim::Module *paced = nullptr);
  // Waits in the device's line until the call may pass (Pass) or holds the
  // lock (Acquire): kTimedOut at once for a zero timeout.
  Device_ErrorCode waitForLock(Lock &lock, Device &device, Waiter::Kind kind, Device_Link lid, const ClientConnection *owner, std::uint32_t timeoutMs, bool uncapped = false);
  void releaseLink(Device_Link lid, const char *why);
  bool allowed(const ClientConnection &client) const;
  // After `reader` read from the device: logs an answer that was another
  // link's, and forgets whose it was once the queue is empty.
  void noteAnswerTaken(Device &device, Device_Link reader, bool tookSome);
  void onSignal(std::size_t device, const kdsim::ModuleSignal &signal);
  // A pulse on TTL line `line` of an interface from outside its modules
  // (a pattern, a client's docmd): every module on it sees it.
  void pulseLine(kdsim::InterfaceKind kind, std::uint16_t number, int line);
  // Plays the chassis file's patterns at their times, on a thread of its own.
  void playStimuli();
  void log(const std::string &line) const;

  ServerOptions options_;
  kdsim::ChassisConfig chassis_;
  // The chassis clock; its modules keep a reference, so it outlives them.
  kdsim::ChassisClock clock_;
  kdsim::Wiring wiring_;  // the chassis file's cables
  std::vector<std::unique_ptr<kdsim::Module>> modules_;
  std::vector<Device> devices_;               // one per module
  std::map<std::string, std::size_t> names_;  // device name -> index into devices_
  std::vector<std::string> listing_;
  std::string socketListing_;

  mutable std::mutex mutex_;  // guards the devices too
  std::map<Device_Link, LinkState> links_;
  Device_Link lastLink_ = 0;
  bool stopping_ = false;
  std::unique_ptr<kdsim::ChassisWaveform> waveform_;
  kdsim::StimulusSchedule stimuli_;
  std::condition_variable stimulusWake_;
  std::thread stimulusThread_;
};

}  // namespace kdserver
