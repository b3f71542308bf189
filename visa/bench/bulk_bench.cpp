// 1 MiB reads over a TCPIP INSTR session against a plain TCP copy of the
// same size on loopback, in the same run. The device is a VXI-11 core
// server in this process that answers every device_read with 1 MiB from a
// reply encoded once, so that the figure is the client's: the library's
// record reading, decoding and copies. It registers with the port mapper,
// so it runs only inside a network namespace of its own:
//   tests/netns/run-in-netns.sh build/default/visa/simvisa_bulk_bench
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <rpc/pmap_clnt.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "visa.h"
#include "vxi11/client.h"
#include "vxi11/protocol.h"
#include "vxi11/rpc.h"

namespace {

constexpr std::size_t kSize = 1024 * 1024;
constexpr int kRounds = 9;
constexpr int kPerRound = 50;
using Clock = std::chrono::steady_clock;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Answers create_link, device_read and destroy_link on one connection at a time.
void serveDevice(int listener) {
  Device_ReadResp read{};
  std::vector<char> data(kSize, 'x');
  read.reason = vxi11::kReasonEnd;
  read.data.data_len = kSize;
  read.data.data_val = data.data();
  vxi11::Bytes readReply;
  vxi11::encodeSuccess(readReply, 0, reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &read);
  for (;;) {
    vxi11::Socket peer(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer) return;
    int one = 1;
    ::setsockopt(peer.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    vxi11::Bytes record;
    vxi11::Bytes reply;
    while (vxi11::readRecord(peer.fd(), record, vxi11::kMaxRecordSize, std::nullopt) == vxi11::IoResult::Ok) {
      auto call = vxi11::decodeCall(record);
      if (!call) break;
      if (call->procedure == vxi11::kDeviceRead) {
        const std::uint32_t xid = htonl(call->xid);
        std::memcpy(readReply.data(), &xid, sizeof xid);
        if (vxi11::writeRecord(peer.fd(), readReply, std::nullopt) != vxi11::IoResult::Ok) break;
        continue;
      }
      Create_LinkResp created{};
      created.lid = 1;
      created.maxRecvSize = 64 * 1024;
      Device_Error done{};
      if (call->procedure == vxi11::kCreateLink) {
        vxi11::encodeSuccess(reply, call->xid, reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp), &created);
      } else {
        vxi11::encodeSuccess(reply, call->xid, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &done);
      }
      if (vxi11::writeRecord(peer.fd(), reply, std::nullopt) != vxi11::IoResult::Ok) break;
    }
  }
}

// The baseline: a one-byte request answered by kSize bytes, read whole into
// a buffer kept from call to call.
void serveCopy(int listener) {
  std::vector<char> data(kSize, 'x');
  vxi11::Socket peer(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  char request = 0;
  while (::recv(peer.fd(), &request, 1, MSG_WAITALL) == 1) {
    if (::send(peer.fd(), data.data(), data.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(data.size())) return;
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  if (std::getenv("KD_IN_NETNS") == nullptr) {
    std::fprintf(stderr, "simvisa_bulk_bench: registers with the port mapper; run it under tests/netns/run-in-netns.sh\n");
    return 2;
  }
  std::string error;
  vxi11::Socket device = vxi11::listenTcp(loopback(0), &error);
  vxi11::Socket copy = vxi11::listenTcp(loopback(0), &error);
  if (!device || !copy) {
    std::fprintf(stderr, "simvisa_bulk_bench: %s\n", error.c_str());
    return 1;
  }
  pmap_unset(vxi11::kCoreProgram, vxi11::kVersion);
  if (!pmap_set(vxi11::kCoreProgram, vxi11::kVersion, IPPROTO_TCP, ntohs(vxi11::localAddress(device.fd()).sin_port))) {
    std::fprintf(stderr, "simvisa_bulk_bench: cannot register with the port mapper\n");
    return 1;
  }
  std::thread(serveDevice, device.fd()).detach();
  std::thread(serveCopy, copy.fd()).detach();

  ViSession rm = VI_NULL;
  ViSession vi = VI_NULL;
  if (viOpenDefaultRM(&rm) != VI_SUCCESS || viOpen(rm, "TCPIP0::127.0.0.1::inst0::INSTR", VI_NO_LOCK, 2000, &vi) != VI_SUCCESS) {
    std::fprintf(stderr, "simvisa_bulk_bench: cannot open the TCPIP INSTR session\n");
    return 1;
  }
  vxi11::Socket client = vxi11::connectTcp(loopback(ntohs(vxi11::localAddress(copy.fd()).sin_port)), vxi11::deadlineIn(2000), &error);
  if (!client) {
    std::fprintf(stderr, "simvisa_bulk_bench: %s\n", error.c_str());
    return 1;
  }
  int one = 1;
  ::setsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(client.fd(), F_SETFL, ::fcntl(client.fd(), F_GETFL) & ~O_NONBLOCK);  // plain blocking reads
  std::vector<ViByte> into(kSize);

  auto visaRead = [&] {
    ViUInt32 got = 0;
    ViStatus status = viRead(vi, into.data(), static_cast<ViUInt32>(kSize), &got);
    if (status < VI_SUCCESS || got != kSize) {
      std::fprintf(stderr, "simvisa_bulk_bench: viRead gave status %ld and %u bytes\n", static_cast<long>(status), static_cast<unsigned>(got));
      std::exit(1);
    }
  };
  auto tcpCopy = [&] {
    const char request = 'r';
    if (::send(client.fd(), &request, 1, MSG_NOSIGNAL) != 1) std::abort();
    std::size_t have = 0;
    while (have < kSize) {
      ssize_t got = ::recv(client.fd(), into.data() + have, kSize - have, 0);
      if (got <= 0) std::abort();
      have += static_cast<std::size_t>(got);
    }
  };
  // Seconds per call, over kPerRound calls.
  auto timed = [](auto&& body) {
    const auto start = Clock::now();
    for (int i = 0; i < kPerRound; ++i) body();
    return std::chrono::duration<double>(Clock::now() - start).count() / kPerRound;
  };
  timed(visaRead);
  timed(tcpCopy);
  std::vector<double> visa;
  std::vector<double> tcp;
  // Interleaved rounds: both see the same state of the machine.
  for (int round = 0; round < kRounds; ++round) {
    visa.push_back(timed(visaRead));
    tcp.push_back(timed(tcpCopy));
  }
  const double visaMBs = kSize / median(visa) / 1e6;
  const double tcpMBs = kSize / median(tcp) / 1e6;
  // One JSON object, as bench/report.py reads it.
  std::printf("{\"bulk_read_mbps\": %.1f, \"tcp_copy_mbps\": %.1f, \"ratio\": %.3f}\n", visaMBs, tcpMBs, visaMBs / tcpMBs);
  viClose(rm);
  pmap_unset(vxi11::kCoreProgram, vxi11::kVersion);
  return 0;
}
