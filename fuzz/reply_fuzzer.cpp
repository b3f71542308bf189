// Any bytes as what a VXI-11 client gets back from a server: the bytes after
// the first are a TCP stream of RPC records (record marking as on the wire,
// read by the client's own record reader). With the first byte even, each
// record is decoded as a reply to call (first byte >> 1) & 7 of every
// result type the client decodes; with it odd, the stream answers a whole
// vxi11::Link: create_link, a read of 64 bytes and a write of 3000 bytes in
// pieces. No reply may make the client read or write out of bounds, leak,
// loop, or hand on more than it asked for.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "stream_input.h"
#include "vxi11/client.h"
#include "vxi11/protocol.h"
#include "vxi11/rpc.h"

namespace {

constexpr std::size_t kReadRequest = 64;
constexpr std::size_t kWriteCount = 3000;

template <typename Result>
void decodeAs(const vxi11::Bytes &record, std::uint32_t xid, xdrproc_t proc) {
  vxi11::Decoded<Result> result(proc);
  vxi11::decodeReply(record, xid, result.proc(), &result.value);
}

void decodeEach(int fd, std::uint32_t xid) {
  vxi11::Bytes record;
  while (vxi11::readRecord(fd, record, vxi11::kMaxRecordSize, std::nullopt) == vxi11::IoResult::Ok) {
    decodeAs<Create_LinkResp>(record, xid, reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp));
    decodeAs<Device_WriteResp>(record, xid, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp));
    decodeAs<Device_ReadStbResp>(record, xid, reinterpret_cast<xdrproc_t>(xdr_Device_ReadStbResp));
    decodeAs<Device_Error>(record, xid, reinterpret_cast<xdrproc_t>(xdr_Device_Error));
    decodeAs<Device_DocmdResp>(record, xid, reinterpret_cast<xdrproc_t>(xdr_Device_DocmdResp));
    vxi11::Decoded<Device_ReadResp> read(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp));
    if (vxi11::decodeReply(record, xid, read.proc(), &read.value) == vxi11::ReplyResult::Ok && read.value.data.data_len > record.size()) std::abort();
  }
}

void runLink(int fd) {
  vxi11::Outcome outcome;
  std::string error;
  auto link = vxi11::Link::open(vxi11::Socket(fd), vxi11::Link::Options{}, &outcome, &error);
  if (!link) return;
  // Nothing is waited for: every reply is there already or the stream has ended.
  const vxi11::Link::Timing timing{0, 0, false};
  std::uint8_t buffer[2 * kReadRequest];
  for (std::uint8_t &byte : buffer) byte = 0xEE;
  std::size_t got = 0;
  long reason = 0;
  link->read(buffer, kReadRequest, std::nullopt, timing, &got, &reason);
  if (got > kReadRequest) std::abort();
  for (std::size_t i = kReadRequest; i < sizeof buffer; ++i) {
    if (buffer[i] != 0xEE) std::abort();  // written past the request
  }
  const vxi11::Bytes message(kWriteCount, 'w');
  std::size_t written = 0;
  link->write(message.data(), message.size(), true, timing, &written);
  if (written > kWriteCount) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0 || size > kdfuzz::kMaxStreamInput) return 0;
  const auto pair = kdfuzz::streamOf(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    decodeEach(pair[0], (data[0] >> 1) & 7);
    ::close(pair[0]);
  } else {
    // What the client sends is read and dropped, so that its calls never
    // wait on a full socket buffer; the read ends when the link closes its end.
    std::thread drain([fd = pair[1]] {
      char sink[16 * 1024];
      while (::read(fd, sink, sizeof sink) > 0) {
      }
    });
    runLink(pair[0]);  // the link owns its end
    drain.join();
  }
  ::close(pair[1]);
  return 0;
}
