// System calls per RPC on both ends of a connection, counted by wrapping
// recv, sendmsg and poll at link time (see CMakeLists.txt): a call is tried
// first and poll() comes in only when it would block, and a record's mark
// and body come in together.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <thread>
#include <vector>

#include "fake_device.h"
#include "vxi11/client.h"

namespace {

// Counted per thread: each end of the connection runs in its own.
thread_local std::size_t socketCalls = 0;

}  // namespace

extern "C" {
ssize_t __real_recv(int fd, void *buffer, size_t size, int flags);
ssize_t __real_sendmsg(int fd, const msghdr *message, int flags);
int __real_poll(pollfd *fds, nfds_t count, int timeout);

ssize_t __wrap_recv(int fd, void *buffer, size_t size, int flags) {
  ++socketCalls;
  return __real_recv(fd, buffer, size, flags);
}
ssize_t __wrap_sendmsg(int fd, const msghdr *message, int flags) {
  ++socketCalls;
  return __real_sendmsg(fd, message, flags);
}
int __wrap_poll(pollfd *fds, nfds_t count, int timeout) {
  ++socketCalls;
  return __real_poll(fds, count, timeout);
}
}

namespace {

using vxi11::Bytes;
using namespace vxi11_testing;

constexpr std::size_t kCalls = 20;
constexpr std::size_t kMaxPerRpc = 4;

Reply statusReply(const Call &call) {
  Device_ReadStbResp result{};
  result.stb = 0x40;
  return Reply{marked(successRecord(call.header.xid, reinterpret_cast<xdrproc_t>(xdr_Device_ReadStbResp), &result))};
}

TEST(SystemCallsPerRpc, TheClientMakesAtMostFourPerCall) {
  FakeDevice device(statusReply);
  vxi11::Outcome outcome;
  std::string error;
  auto link = vxi11::Link::open(device.clientEnd(), vxi11::Link::Options{}, &outcome, &error);
  ASSERT_NE(link, nullptr) << error;
  for (std::size_t i = 0; i < kCalls; ++i) {
    const std::size_t before = socketCalls;
    std::uint8_t stb = 0;
    ASSERT_TRUE(link->readStatusByte(vxi11::Link::Timing{}, &stb).ok());
    EXPECT_EQ(stb, 0x40);
    EXPECT_LE(socketCalls - before, kMaxPerRpc) << "call " << i;
  }
}

// The server's loop: a record read with no deadline for its start and a
// limit for the whole once it has begun, the reply written back.
TEST(SystemCallsPerRpc, AServerMakesAtMostFourPerCall) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  vxi11::Socket serverEnd(pair[0]);
  vxi11::Socket clientEnd(pair[1]);
  std::vector<std::size_t> perRpc;
  std::thread server([&] {
    Bytes record;
    Bytes reply;
    std::size_t before = socketCalls;
    while (vxi11::readRecord(serverEnd.fd(), record, vxi11::kMaxRecordSize, std::nullopt, std::chrono::milliseconds(5000)) == vxi11::IoResult::Ok) {
      auto call = vxi11::decodeCall(record);
      if (!call) break;
      Device_Error result{};
      if (!vxi11::encodeSuccess(reply, call->xid, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &result)) break;
      if (vxi11::writeRecord(serverEnd.fd(), reply, vxi11::deadlineIn(5000)) != vxi11::IoResult::Ok) break;
      perRpc.push_back(socketCalls - before);
      before = socketCalls;
    }
  });
  {
    auto connection = vxi11::RpcConnection::over(std::move(clientEnd), vxi11::kCoreProgram, vxi11::kVersion);
    Device_Link id = 7;
    for (std::size_t i = 0; i < kCalls; ++i) {
      Device_Error result{};
      ASSERT_EQ(connection->call(vxi11::kDeviceUnlock, reinterpret_cast<xdrproc_t>(xdr_Device_Link), &id, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &result,
                                 vxi11::deadlineIn(5000)),
                vxi11::CallStatus::Ok);
    }
  }  // closed: the server's loop ends
  server.join();
  ASSERT_EQ(perRpc.size(), kCalls);
  for (std::size_t i = 0; i < perRpc.size(); ++i) EXPECT_LE(perRpc[i], kMaxPerRpc) << "call " << i;
}

}  // namespace
