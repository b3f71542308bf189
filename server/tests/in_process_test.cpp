// The chassis server in the test's own process, for what only the modules
// themselves show: where a trigger went, which links a closed connection
// left behind. Reached on its core port directly (it does not register with
// the port mapper), in the test program's own network namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "chassis_server.h"
#include "kdsim/chassis.h"
#include "network_server.h"
#include "server_process.h"
#include "vxi11/client.h"

namespace {

using kdserver_testing::loopback;

// Runs the listeners and the chassis server inside the test program, so that tests can read module
// state and link counts directly while real client links come in over TCP. serve binds first,
// because the chassis server needs the abort port among its options, and then starts the threads.
// stop goes the other way: the network ends before the server its threads call into. A test may
// stop the server from SetUp and call serve again with options of its own.
class InProcessServer : public testing::Test {
 protected:
  void SetUp() override { serve({}); }
  void TearDown() override { stop(); }
  void serve(kdserver::ServerOptions options) {
    std::string error;
    network_ = kdserver::NetworkServer::bind(loopback(), 0, &error);
    ASSERT_NE(network_, nullptr) << error;
    options.abortPort = network_->abortPort();
    server_ = std::make_unique<kdserver::ChassisServer>(kdsim::defaultChassis(), options);
    network_->start(*server_);
  }
  void stop() {
    if (network_) network_->stop();
    network_.reset();
    server_.reset();
  }

  std::unique_ptr<vxi11::Link> link(const std::string &device) {
    vxi11::Link::Options options;
    options.device = device;
    // With a port given, the link is opened without asking the port mapper.
    options.port = network_->corePort();
    vxi11::Outcome outcome;
    std::string error;
    auto opened = vxi11::Link::open(loopback(), options, &outcome, &error);
    EXPECT_NE(opened, nullptr) << error;
    return opened;
  }
  static bool send(vxi11::Link &link, const std::string &text) {
    std::size_t written = 0;
    return link.write(reinterpret_cast<const std::uint8_t *>(text.data()), text.size(), true, {}, &written).ok();
  }

  std::unique_ptr<kdserver::NetworkServer> network_;
  std::unique_ptr<kdserver::ChassisServer> server_;
};

TEST_F(InProcessServer, TriggerReachesTheModuleAndItsTtlLine) {
  auto source = link("inst0");
  auto listener = link("vxi0,10");
  ASSERT_TRUE(source && listener);
  // LA 55 drives TTL line 3 on every trigger it takes; LA 10 listens on line 3.
  ASSERT_TRUE(send(*source, "OUT:TTLT 3;:OUT:TTLT:SOUR IMM;:OUT:TTLT:STAT ON"));
  ASSERT_TRUE(send(*listener, "INP:TTLT 3;:INP:TTLT:STAT ON"));
  // Both are references to live state, so the counts below are read anew after each trigger.
  const kdsim::Kd2700State &driving = server_->moduleNamed("vxi0,55")->state();
  const kdsim::Kd2700State &listening = server_->moduleNamed("vxi0,10")->state();
  // LA 55 is measured against this count, so the test does not depend on it starting at zero.
  const unsigned before = driving.trigger.immediateTriggers;

  ASSERT_TRUE(source->trigger({}).ok());
  EXPECT_EQ(driving.trigger.immediateTriggers, before + 1);
  EXPECT_EQ(listening.trigger.lineTriggers, 1u);
  EXPECT_EQ(listening.trigger.immediateTriggers, 0u) << "the line is not a trigger of the listener's own";

  // The other direction: a trigger taken by LA 10 must leave the count of LA 55 as it was.
  ASSERT_TRUE(listener->trigger({}).ok());
  EXPECT_EQ(listening.trigger.immediateTriggers, 1u);
  EXPECT_EQ(driving.trigger.immediateTriggers, before + 1);
}

TEST_F(InProcessServer, ClosedConnectionTakesItsLinksAndLocks) {
  std::string error;
  {
    auto raw = kdserver_testing::RawConnection::connect(network_->corePort(), loopback(), &error);
    ASSERT_TRUE(raw) << error;
    for (std::uint32_t xid = 1; xid <= 3; ++xid) {
      Create_LinkParms parms{};
      // Three links on one connection: the first locks inst0, the second shares that device and
      // the third goes to another one. The string has to outlive the call, as parms.device points
      // into it.
      std::string device = xid == 3 ? "vxi0,10" : "inst0";
      parms.device = device.data();
      parms.lockDevice = xid == 1;
      vxi11::Decoded<Create_LinkResp> created(reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp));
      ASSERT_EQ(raw->call(xid, vxi11::kCoreProgram, vxi11::kCreateLink, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &parms, created.proc(), &created.value),
                vxi11::ReplyResult::Ok);
      ASSERT_EQ(created.value.error, 0);
    }
    EXPECT_EQ(server_->linkCount(), 3u);
  }  // closed without destroy_link
  // The server notices the closed connection in a thread of its own, so the count drops a little
  // later.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server_->linkCount() != 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(server_->linkCount(), 0u);
  auto next = link("inst0");
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->lock({}).ok()) << "the closed connection's lock is gone";
}

TEST_F(InProcessServer, LinkIdentifiersWrapAroundWithinThirtyTwoBits) {
  // SetUp has already started a server with default options; it has to go before another takes its
  // place.
  stop();
  kdserver::ServerOptions options;
  // The last identifier given out is set to 0x7FFFFFFE. The next link gets 0x7FFFFFFF, the largest
  // signed 32-bit value, and the one after it gets 1, so neither 0 nor a negative number appears.
  options.lastLinkId = 0x7FFFFFFF - 1;
  serve(options);
  auto last = link("inst0");
  auto wrapped = link("inst0");
  ASSERT_TRUE(last && wrapped);
  EXPECT_EQ(last->id(), 0x7FFFFFFF);
  EXPECT_EQ(wrapped->id(), 1);
  // Both identifiers must work in later calls as well. The links share a device, so each gives its
  // lock back before the next takes it.
  for (vxi11::Link *each : {last.get(), wrapped.get()}) {
    EXPECT_TRUE(send(*each, "*CLS")) << "link " << each->id();
    EXPECT_TRUE(each->lock({}).ok()) << "link " << each->id();
    EXPECT_TRUE(each->unlock().ok()) << "link " << each->id();
  }
}

}  // namespace
