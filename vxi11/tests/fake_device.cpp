/*
 * Plays the instrument's end of a VXI-11 link inside the test process, over a local socket pair,
 * with a thread that reads calls and sends replies. Link creation and destruction are answered
 * here; other calls are recorded and handed to the test's callback, whose bytes go out unchanged.
 * The free functions build those bytes, already marked for the wire, and decode recorded calls for
 * checking.
 */
#include "fake_device.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace vxi11_testing {

namespace {

// Each wait of the device for its client; only a broken test uses it up.
constexpr std::uint32_t kWaitMs = 10000;

// Loops because send may take only part of the bytes. An empty reply counts as sent, so a callback
// can leave a call unanswered and the device reads on.
bool sendAll(int fd, const Bytes &bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    at += static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

FakeDevice::FakeDevice(Answer answer, std::uint32_t maxRecvSize) : answer_(std::move(answer)), maxRecvSize_(maxRecvSize) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  device_ = vxi11::Socket(pair[0]);
  client_ = vxi11::Socket(pair[1]);
  // Started last, since run() uses the device socket and the callback at once.
  thread_ = std::thread([this] { run(); });
}

FakeDevice::~FakeDevice() {
  // The client's end is closed by now (the link is gone): the device's read ends.
  client_.reset();
  thread_.join();
}

vxi11::Socket FakeDevice::clientEnd() { return std::move(client_); }

std::vector<Call> FakeDevice::calls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_;
}

void FakeDevice::run() {
  Bytes record;
  std::size_t answered = 0;
  // The deadline is fresh for each record, and only calls that reach the callback count towards
  // the limit.
  while (answered < kMaxCalls && vxi11::readRecord(device_.fd(), record, vxi11::kMaxRecordSize, vxi11::deadlineIn(kWaitMs)) == vxi11::IoResult::Ok) {
    auto header = vxi11::decodeCall(record);
    if (!header) break;
    Reply reply;
    if (header->procedure == vxi11::kCreateLink) {
      Create_LinkResp result{};
      result.lid = 7;
      result.maxRecvSize = maxRecvSize_;
      reply.bytes = marked(successRecord(header->xid, reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp), &result));
    } else if (header->procedure == vxi11::kDestroyLink) {
      Device_Error result{};
      reply.bytes = marked(successRecord(header->xid, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &result));
    } else {
      Call call{*header, record};
      {
        std::lock_guard<std::mutex> guard(mutex_);
        // Recorded before the reply leaves, so a client that has its reply finds the call in
        // calls(). The lock is released before the callback runs, so the callback may use calls()
        // itself.
        calls_.push_back(call);
      }
      reply = answer_(call);
      ++answered;
    }
    if (!sendAll(device_.fd(), reply.bytes) || reply.thenClose) break;
  }
  // Closing here shows the client an end of stream as soon as the loop stops.
  device_.reset();
}

// With `last` false the top bit stays clear and the reader expects another fragment: 5 bytes are
// marked 00 00 00 05, or 80 00 00 05 when last.
Bytes marked(const Bytes &record, bool last) {
  const std::uint32_t mark = (last ? 0x80000000u : 0) | static_cast<std::uint32_t>(record.size());
  Bytes bytes(4 + record.size());
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(mark >> (24 - 8 * i));
  std::copy(record.begin(), record.end(), bytes.begin() + 4);
  return bytes;
}

Bytes successRecord(std::uint32_t xid, xdrproc_t proc, const void *results) {
  Bytes record;
  if (!vxi11::encodeSuccess(record, xid, proc, results)) std::abort();
  return record;
}

Bytes readReply(std::uint32_t xid, const Bytes &data, long reason, Device_ErrorCode error) {
  // The XDR struct wants a mutable pointer; the copy need only live until the record is encoded.
  Bytes copy = data;
  Device_ReadResp result{};
  result.error = error;
  result.reason = reason;
  result.data.data_len = static_cast<u_int>(copy.size());
  result.data.data_val = reinterpret_cast<char *>(copy.data());
  return marked(successRecord(xid, reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &result));
}

// `taken` is whatever the test claims, so a partial write can be staged.
Bytes writeReply(std::uint32_t xid, std::size_t taken, Device_ErrorCode error) {
  Device_WriteResp result{};
  result.error = error;
  result.size = static_cast<u_long>(taken);
  return marked(successRecord(xid, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &result));
}

WriteCall writeCall(const Call &call) {
  vxi11::Decoded<Device_WriteParms> parms(reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms));
  if (call.header.procedure != vxi11::kDeviceWrite || !vxi11::decodeArguments(call.record, call.header, parms.proc(), &parms.value)) {
    // Does not stop the test: the caller goes on with a zeroed result.
    ADD_FAILURE() << "procedure " << call.header.procedure << " is no device_write";
    return {};
  }
  return WriteCall{parms.value.flags, parms.value.data.data_len};
}

std::size_t readRequestSize(const Call &call) {
  vxi11::Decoded<Device_ReadParms> parms(reinterpret_cast<xdrproc_t>(xdr_Device_ReadParms));
  if (call.header.procedure != vxi11::kDeviceRead || !vxi11::decodeArguments(call.record, call.header, parms.proc(), &parms.value)) {
    ADD_FAILURE() << "procedure " << call.header.procedure << " is no device_read";
    return 0;
  }
  return parms.value.requestSize;
}

}  // namespace vxi11_testing
