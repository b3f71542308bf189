// Any bytes as what clients send the chassis server: the bytes after the
// first are a TCP stream of RPC records (record marking as on the wire, read
// by the server's own record reader), each handed to ChassisServer::handle
// on a core or an abort connection; bit (i % 8) of the first byte sends
// record i to the abort connection. Waits are capped at 0 ms, so that a lock
// or an answer waited for ends at once. Every reply must be a whole reply to
// its call.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "chassis_server.h"
#include "kdsim/chassis.h"
#include "stream_input.h"
#include "vxi11/protocol.h"
#include "vxi11/rpc.h"

namespace {

// An interrupt channel the server would really open: to the client's own
// address. The fuzzer connects nowhere, so such a call is not handed over.
bool opensInterruptChannel(const vxi11::Bytes &record, const sockaddr_in &peer) {
  auto call = vxi11::decodeCall(record);
  if (!call || call->procedure != vxi11::kCreateIntrChan) return false;
  vxi11::Decoded<Device_RemoteFunc> parms(reinterpret_cast<xdrproc_t>(xdr_Device_RemoteFunc));
  return vxi11::decodeArguments(record, *call, parms.proc(), &parms.value) && parms.value.hostAddr == ntohl(peer.sin_addr.s_addr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0 || size > kdfuzz::kMaxStreamInput) return 0;
  const auto pair = kdfuzz::streamOf(data + 1, size - 1);
  ::close(pair[1]);

  kdserver::ServerOptions options;
  options.waitCapMs = 0;
  options.abortPort = 1;
  kdserver::ChassisServer server(kdsim::defaultChassis(), options);
  kdserver::ClientConnection core;
  kdserver::ClientConnection abort;
  abort.channel = kdserver::ClientConnection::Channel::Abort;
  for (kdserver::ClientConnection *client : {&core, &abort}) {
    client->peer.sin_family = AF_INET;
    client->peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }

  vxi11::Bytes record;
  vxi11::Bytes reply;
  for (unsigned index = 0; vxi11::readRecord(pair[0], record, vxi11::kMaxRecordSize, std::nullopt) == vxi11::IoResult::Ok; ++index) {
    kdserver::ClientConnection &client = (data[0] >> (index % 8) & 1) != 0 ? abort : core;
    if (opensInterruptChannel(record, client.peer)) continue;
    if (!server.handle(client, record, reply)) continue;  // the connection would close; the stream goes on for coverage
    auto call = vxi11::decodeCall(record);
    if (!call) std::abort();  // answered what is no call
    vxi11::ReplyResult result = vxi11::decodeReply(reply, call->xid, nullptr, nullptr);
    if (result != vxi11::ReplyResult::Ok && result != vxi11::ReplyResult::Refused) std::abort();
    if (reply.size() > vxi11::kMaxRecordSize) std::abort();
  }
  ::close(pair[0]);
  server.connectionClosed(core);
  server.connectionClosed(abort);
  if (server.linkCount() != 0) std::abort();  // a link outlived its connection
  return 0;
}
