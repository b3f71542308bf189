// TCPIP INSTR sessions over VXI-11.
#include "network_instr.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace simvisa {

namespace {

// The caller's time-out goes in the first field, the time for the I/O itself. lock() fills the
// same struct the other way round, with the time in the lock wait.
vxi11::Link::Timing ioTiming(ViUInt32 timeoutMs) {
  // Another link's lock fails an operation at once, as another session's
  // lock does: only viLock waits for one.
  return vxi11::Link::Timing{timeoutMs, 0, false};
}

}  // namespace

ViStatus statusOf(const vxi11::Outcome& outcome) {
  if (outcome.call != vxi11::CallStatus::Ok) {
    // A reply that did not come in time is a time-out (the server may only
    // be slow); a refused or garbled RPC is the device's fault, not the
    // connection's.
    if (outcome.call == vxi11::CallStatus::TimedOut) return VI_ERROR_TMO;
    return outcome.call == vxi11::CallStatus::ConnectionLost ? VI_ERROR_CONN_LOST : VI_ERROR_IO;
  }
  static constexpr std::pair<Device_ErrorCode, ViStatus> kStatuses[] = {
      {vxi11::kNoError, VI_SUCCESS},
      {vxi11::kSyntaxError, VI_ERROR_INV_EXPR},
      {vxi11::kDeviceNotAccessible, VI_ERROR_RSRC_NFOUND},
      {vxi11::kInvalidLinkIdentifier, VI_ERROR_CONN_LOST},
      {vxi11::kParameterError, VI_ERROR_INV_PARAMETER},
      {vxi11::kChannelNotEstablished, VI_ERROR_CONN_LOST},
      {vxi11::kOperationNotSupported, VI_ERROR_NSUP_OPER},
      {vxi11::kOutOfResources, VI_ERROR_ALLOC},
      {vxi11::kDeviceLockedByAnotherLink, VI_ERROR_RSRC_LOCKED},
      {vxi11::kNoLockHeldByThisLink, VI_ERROR_SESN_NLOCKED},
      {vxi11::kIoTimeout, VI_ERROR_TMO},
      {vxi11::kIoError, VI_ERROR_IO},
      {vxi11::kInvalidAddress, VI_ERROR_INV_OFFSET},
      {vxi11::kAbort, VI_ERROR_ABORT},
      {vxi11::kChannelAlreadyEstablished, VI_ERROR_IO},
  };
  for (const auto& [error, status] : kStatuses) {
    if (error == outcome.error) return status;
  }
  return VI_ERROR_IO;
}

// *opened is assigned only on the way to VI_SUCCESS; on failure the caller's pointer keeps what it
// held.
ViStatus NetworkInstr::open(const TcpipResource& resource, ViUInt32 timeoutMs, std::shared_ptr<NetworkInstr>* opened) {
  std::string error;
  auto host = vxi11::resolveHost(resource.host, &error);
  if (!host) return VI_ERROR_RSRC_NFOUND;
  vxi11::Link::Options options;
  options.device = resource.device;
  options.timeoutMs = timeoutMs;
  // Shared by every open in the process and atomic, so sessions opened at the same time still get
  // different ids; the first is 1.
  static std::atomic<long> clientIds{0};
  options.clientId = ++clientIds;
  vxi11::Outcome outcome;
  auto link = vxi11::Link::open(*host, options, &outcome, &error);
  if (!link) {
    // No server there at all, or one without this device: not found. A
    // server that went away part-way is a lost connection.
    if (outcome.call == vxi11::CallStatus::Ok) return statusOf(outcome);
    return VI_ERROR_RSRC_NFOUND;
  }
  // The constructor is private, which std::make_shared could not reach.
  std::shared_ptr<NetworkInstr> instr(new NetworkInstr);
  instr->resource_ = resource;
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &*host, text, sizeof text);
  instr->address_ = text;
  instr->link_ = std::move(link);
  *opened = std::move(instr);
  return VI_SUCCESS;
}

ViStatus NetworkInstr::write(const void* bytes, std::size_t count, bool end, ViUInt32 timeoutMs, std::size_t* taken) {
  return statusOf(link_->write(static_cast<const std::uint8_t*>(bytes), count, end, ioTiming(timeoutMs), taken));
}

// END is tested before the other reasons: a read of 10 bytes that gets exactly 10, the last with
// END, gives VI_SUCCESS and not VI_SUCCESS_MAX_CNT.
ViStatus NetworkInstr::read(ViByte* into, ViUInt32 count, std::optional<ViUInt8> termChar, ViUInt32 timeoutMs, ViUInt32* got) {
  *got = 0;
  if (count == 0) return VI_SUCCESS_MAX_CNT;
  std::size_t received = 0;
  long reason = 0;
  vxi11::Outcome outcome = link_->read(into, count, termChar, ioTiming(timeoutMs), &received, &reason);
  *got = static_cast<ViUInt32>(received);
  // *got is already set here, so a read that fails part-way still reports the bytes the link
  // counted.
  if (!outcome.ok()) return statusOf(outcome);
  if ((reason & vxi11::kReasonEnd) != 0) return VI_SUCCESS;
  if ((reason & vxi11::kReasonTermChar) != 0) return VI_SUCCESS_TERM_CHAR;
  // A full buffer counts as a complete read even when the device did not name the request count as
  // its reason.
  if ((reason & vxi11::kReasonRequestCount) != 0 || *got == count) return VI_SUCCESS_MAX_CNT;
  return VI_ERROR_IO;  // a device that answered without saying why it stopped
}

// *statusByte is written only on success.
ViStatus NetworkInstr::readStatusByte(ViUInt32 timeoutMs, ViUInt16* statusByte) {
  std::uint8_t stb = 0;
  ViStatus status = statusOf(link_->readStatusByte(ioTiming(timeoutMs), &stb));
  if (status == VI_SUCCESS) *statusByte = stb;
  return status;
}

ViStatus NetworkInstr::clear(ViUInt32 timeoutMs) { return statusOf(link_->clear(ioTiming(timeoutMs))); }

ViStatus NetworkInstr::trigger(ViUInt32 timeoutMs) { return statusOf(link_->trigger(ioTiming(timeoutMs))); }

// With VI_TMO_IMMEDIATE a lock held by another link comes back as VI_ERROR_RSRC_LOCKED; with a
// wait of, say, 500 ms the same answer becomes VI_ERROR_TMO.
ViStatus NetworkInstr::lock(ViUInt32 timeoutMs) {
  vxi11::Outcome outcome = link_->lock(vxi11::Link::Timing{0, timeoutMs, timeoutMs != VI_TMO_IMMEDIATE});
  // Still held by another link when the wait ran out: viLock's time-out.
  if (outcome.call == vxi11::CallStatus::Ok && outcome.error == vxi11::kDeviceLockedByAnotherLink && timeoutMs != VI_TMO_IMMEDIATE) return VI_ERROR_TMO;
  return statusOf(outcome);
}

ViStatus NetworkInstr::unlock() { return statusOf(link_->unlock()); }

// The order matters: the listener must run first because the device is given its address, and
// requests are enabled only once the channel exists. interrupts_ is set last, so it marks a setup
// that went through completely.
ViStatus NetworkInstr::enableServiceRequests(std::function<void()> onServiceRequest) {
  if (interrupts_) return VI_SUCCESS;
  std::string error;
  auto listener = vxi11::InterruptListener::start(
      link_->localAddress(), [call = std::move(onServiceRequest)](const vxi11::Bytes&) { call(); }, &error);
  if (!listener) return VI_ERROR_SYSTEM_ERROR;
  if (ViStatus status = statusOf(link_->createInterruptChannel(listener->address())); status != VI_SUCCESS) return status;
  // The handle names the link: each session has a channel of its own.
  Device_Link id = link_->id();
  vxi11::Bytes handle(sizeof id);
  std::memcpy(handle.data(), &id, sizeof id);
  if (ViStatus status = statusOf(link_->enableServiceRequests(true, handle)); status != VI_SUCCESS) return status;
  // Read the thread id before the move below, which leaves `listener` empty.
  interruptThread_ = listener->threadId();
  interrupts_ = std::move(listener);
  return VI_SUCCESS;
}

void NetworkInstr::runOnInterruptThread(std::function<void()> task) {
  if (interrupts_) interrupts_->post(std::move(task));
}

bool serveRequests(vxi11::InterruptListener& channel, vxi11::Deadline deadline) { return channel.serve(deadline) != vxi11::InterruptListener::Served::Busy; }

void wakeServing(vxi11::InterruptListener& channel) { channel.wake(); }

// False until enableServiceRequests has succeeded, since there is no such thread before that.
bool NetworkInstr::onInterruptThread() const { return interrupts_ && std::this_thread::get_id() == interruptThread_; }

}  // namespace simvisa
