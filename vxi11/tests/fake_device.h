// A VXI-11 device on the far end of a socket pair, for tests of the client:
// it answers create_link and destroy_link itself and hands every other call
// to the test, which returns the raw bytes to send back (record marks and
// all), so that a reply can be foreign, cut, split or oversized.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "vxi11/protocol.h"
#include "vxi11/rpc.h"

namespace vxi11_testing {

using vxi11::Bytes;

struct Reply {
  Bytes bytes;             // as they go on the wire
  bool thenClose = false;  // the device closes its end after sending them
};

// What the device got: the procedure and the call's whole record.
struct Call {
  vxi11::CallHeader header;
  Bytes record;
};

class FakeDevice {
 public:
  using Answer = std::function<Reply(const Call &call)>;
  // The device closes its end after this many calls, so that a client that
  // would call for ever ends with a lost connection instead.
  static constexpr std::size_t kMaxCalls = 64;

  FakeDevice(Answer answer, std::uint32_t maxRecvSize = 1024);
  ~FakeDevice();
  FakeDevice(const FakeDevice &) = delete;
  FakeDevice &operator=(const FakeDevice &) = delete;

  // The client's end of the pair, once.
  vxi11::Socket clientEnd();
  // The calls answered by the test's function so far (not create/destroy_link).
  std::vector<Call> calls() const;

 private:
  void run();

  Answer answer_;
  std::uint32_t maxRecvSize_;
  vxi11::Socket device_;
  vxi11::Socket client_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::thread thread_;
};

// `record` as one fragment, the last one unless `last` is false.
Bytes marked(const Bytes &record, bool last = true);
// A SUCCESS reply to `xid` with `results`, as one record (no mark).
Bytes successRecord(std::uint32_t xid, xdrproc_t proc, const void *results);
// Marked replies to device_read and device_write.
Bytes readReply(std::uint32_t xid, const Bytes &data, long reason, Device_ErrorCode error = vxi11::kNoError);
Bytes writeReply(std::uint32_t xid, std::size_t taken, Device_ErrorCode error = vxi11::kNoError);

// The decoded arguments of a device_write or device_read call.
struct WriteCall {
  Device_Flags flags = 0;
  std::size_t size = 0;
};
WriteCall writeCall(const Call &call);
std::size_t readRequestSize(const Call &call);

}  // namespace vxi11_testing
