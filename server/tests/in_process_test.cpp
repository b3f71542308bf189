// The chassis server in the test's own process, for what only the modules
// themselves show: where a trigger went, which links a closed connection
// left behind. Reached on its core port directly (it does not register with
// the port mapper), in the test program's own network namespace.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "chassis_server.h"
#include "failing_allocations.h"
#include "kdsim/chassis.h"
#include "kdserved/protocol.h"
#include "network_server.h"
#include "socket_server.h"
#include "server_process.h"
#include "vxi11/client.h"
#include "vxi11/protocol.h"

namespace {

using kdserver_testing::loopback;

// Gives a test a running server on a loopback port the system picks, which corePort() then tells.
// SetUp starts one with default options; a test that needs other options or another chassis calls
// stop() and then serve() again, since both are fixed when the server is built.
class InProcessServer : public testing::Test {
 protected:
  void SetUp() override { serve({}); }
  void TearDown() override { stop(); }
  void serve(kdserver::ServerOptions options, kdserver::NetworkOptions networkOptions = {}, const kdsim::ChassisConfig &chassis = kdsim::defaultChassis()) {
    std::string error;
    // The bind comes first because the chassis server's options must carry the abort port, which
    // is known once the network side is bound. The network side starts last, as it takes the
    // finished chassis server by reference.
    network_ = kdserver::NetworkServer::bind(loopback(), 0, &error, std::move(networkOptions));
    ASSERT_NE(network_, nullptr) << error;
    options.abortPort = network_->abortPort();
    server_ = std::make_unique<kdserver::ChassisServer>(chassis, options);
    network_->start(*server_);
  }
  // Undoes serve() in reverse: the network side is stopped and destroyed before the chassis server
  // it was started on. Both pointers are null afterwards, so a second call, such as TearDown's
  // after a test's own stop(), does nothing.
  void stop() {
    if (network_) network_->stop();
    network_.reset();
    server_.reset();
  }

  // A link that cannot be opened is recorded as a failure and comes back null, but the test runs
  // on; callers check the pointer with ASSERT before they use it.
  std::unique_ptr<vxi11::Link> link(const std::string &device) {
    vxi11::Link::Options options;
    options.device = device;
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
  // A failed half gives a text in parentheses instead of an answer, so a failed comparison shows
  // whether the write or the read went wrong. It reads once, so at most 256 bytes come back.
  static std::string query(vxi11::Link &link, const std::string &text) {
    if (!send(link, text)) return "(write failed)";
    std::uint8_t answer[256];
    std::size_t got = 0;
    long reason = 0;
    if (!link.read(answer, sizeof answer, std::nullopt, {}, &got, &reason).ok()) return "(read failed)";
    return std::string(answer, answer + got);
  }
  // Connects without creating a link, for tests that send bytes no well-behaved client would, or
  // that expect the connection to be closed.
  std::optional<kdserver_testing::RawConnection> raw() {
    std::string error;
    auto connection = kdserver_testing::RawConnection::connect(network_->corePort(), loopback(), &error);
    EXPECT_TRUE(connection) << error;
    return connection;
  }
  // A create_link on a raw connection: the connection is then served by a thread of its own.
  static bool createLink(kdserver_testing::RawConnection &connection) {
    auto created = connection.createLink();
    return created && created->error == 0;
  }

  // Members are destroyed last to first, which would take server_ before network_. The order
  // network first comes from stop(), so keep TearDown calling it.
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
  // These are references to the modules' live state, so the checks below see the new counts
  // without asking again.
  const kdsim::Kd2700State &driving = server_->moduleNamed("vxi0,55")->state();
  const kdsim::Kd2700State &listening = server_->moduleNamed("vxi0,10")->state();
  // LA 55 is compared with this count, taken after the set-up commands, while the listener's
  // counts start at zero with the new server.
  const unsigned before = driving.trigger.immediateTriggers;

  // The trigger goes in through inst0 and is counted at vxi0,55. From there it must reach LA 10 as
  // a line trigger and not as an immediate one.
  ASSERT_TRUE(source->trigger({}).ok());
  EXPECT_EQ(driving.trigger.immediateTriggers, before + 1);
  EXPECT_EQ(listening.trigger.lineTriggers, 1u);
  EXPECT_EQ(listening.trigger.immediateTriggers, 0u) << "the line is not a trigger of the listener's own";

  // The other direction: a trigger of LA 10's own must not travel back over the line, so LA 55's
  // count stays at before + 1.
  ASSERT_TRUE(listener->trigger({}).ok());
  EXPECT_EQ(listening.trigger.immediateTriggers, 1u);
  EXPECT_EQ(driving.trigger.immediateTriggers, before + 1);
}

TEST_F(InProcessServer, CablesOfTheChassisFileCarryOnePortToAnother) {
  stop();
  kdsim::ChassisConfig chassis = kdsim::defaultChassis();
  // Each end names the interface kind, the interface number, the logical address and the port, so
  // this joins port 0 of vxi0,55 to port 1 of vxi0,10.
  chassis.cables.push_back({{kdsim::InterfaceKind::Vxi, 0, 55, 0}, {kdsim::InterfaceKind::Vxi, 0, 10, 1}});
  serve({}, {}, chassis);
  auto driving = link("vxi0,55");
  auto listening = link("vxi0,10");
  ASSERT_TRUE(driving && listening);
  ASSERT_TRUE(send(*listening, "STAT:INT:ENAB EXT 1"));
  ASSERT_TRUE(send(*driving, "SOUR:DATA:ENAB 0,ON"));
  // Port 0's data register: byte 0x21 of LA 55's block.
  vxi11::Bytes out;
  // The request is a two-byte offset, high byte first, and then the value: 0x0021 and 0xA5. The
  // read below sends the offset 0x0020 alone and gets one byte back, which must be the same 0xA5
  // though it was written to the other module.
  ASSERT_TRUE(driving->docmd(kdserved::kDocmdA16Write8, true, 1, {0x00, 0x21, 0xA5}, &out, {}).ok());
  ASSERT_TRUE(listening->docmd(kdserved::kDocmdA16Read8, true, 1, {0x00, 0x20}, &out, {}).ok());
  EXPECT_EQ(out, (vxi11::Bytes{0xA5})) << "port 1 of LA 10 carries port 0 of LA 55";
}

TEST_F(InProcessServer, AReadWaitsForASlowModulesAnswerAndNoLonger) {
  stop();
  kdsim::ChassisConfig chassis = kdsim::defaultChassis();
  for (kdsim::ModuleConfig &m : chassis.modules) {
    if (m.logicalAddress == 55) m.answerTimeUs = 3000;
  }
  serve({}, {}, chassis);
  auto slow = link("vxi0,55");
  ASSERT_TRUE(slow);
  // The answer is ready 3 ms after the query: the read, allowed 2 s, ends then.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(query(*slow, "*IDN?"), "Morvek Instruments,KD2700,KD27-000055,A.02.04\n");
  // One second lies far above the 3 ms the answer takes and well below the 2 s the read may last,
  // so a slow test machine passes but a read that sleeps until its time-out does not.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "woken by the answer, not by the read's time-out";
}

TEST(ChassisServer, ASocketClientWaitsForASlowModule) {
  kdsim::ChassisConfig chassis = kdsim::defaultChassis();
  for (kdsim::ModuleConfig &m : chassis.modules) {
    if (m.logicalAddress == 55) {
      m.acceptTimeUs = 2000;
      m.answerTimeUs = 3000;
    }
  }
  // No network side here: socketExchange is called directly, in the test's own thread, and returns
  // when the exchange is over.
  kdserver::ChassisServer server(chassis, {});
  // Starts one past the last module, so the ASSERT_LT below fails if no served module has the
  // name.
  std::size_t device = chassis.modules.size();
  for (const auto &[name, index] : server.servedModules()) {
    if (name == "vxi0,55") device = index;
  }
  ASSERT_LT(device, chassis.modules.size());
  std::string answer;
  // The first message runs 2 ms later; the query after it waits for that,
  // then 5 ms for its own answer.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(server.socketExchange(device, "SOUR:DATA:ENAB 0,ON\n", &answer));
  // A message without a query gives an empty answer, and the exchange still counts as successful.
  EXPECT_EQ(answer, "");
  ASSERT_TRUE(server.socketExchange(device, "SOUR:DATA:ENAB? 0\n", &answer));
  EXPECT_EQ(answer, "1\n");
  // The waits add up to about 7 ms: 2 ms for the first message, then 2 ms to accept the query and
  // 3 ms to answer it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "woken by the module, not by the longest wait";
}

TEST_F(InProcessServer, ClosedConnectionTakesItsLinksAndLocks) {
  std::string error;
  {
    auto raw = kdserver_testing::RawConnection::connect(network_->corePort(), loopback(), &error);
    ASSERT_TRUE(raw) << error;
    // Links 1 and 2 go to inst0 and link 3 to vxi0,10, so the clean-up has to cover more than one
    // link and more than one module. Link 1 alone takes the lock, and link 2 is still created on
    // the locked device because it does not ask for the lock itself.
    for (std::uint32_t xid = 1; xid <= 3; ++xid) {
      Create_LinkParms parms{};
      // The parameters hold a plain char pointer into this string, so it has to live until the
      // call has returned.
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
  // The server learns of the close in its own time, so the count is polled every 2 ms for up to 5
  // s instead of being checked once.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server_->linkCount() != 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(server_->linkCount(), 0u);
  auto next = link("inst0");
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->lock({}).ok()) << "the closed connection's lock is gone";
}

TEST_F(InProcessServer, LinkIdentifiersWrapAroundWithinThirtyTwoBits) {
  stop();
  kdserver::ServerOptions options;
  // The first link gets the number after this one, 0x7FFFFFFF, the largest a signed 32-bit
  // identifier can hold. The next must be 1: counting on would turn negative, and 0 is what the
  // helpers here return for no link.
  options.lastLinkId = 0x7FFFFFFF - 1;
  serve(options);
  auto last = link("inst0");
  auto wrapped = link("inst0");
  ASSERT_TRUE(last && wrapped);
  EXPECT_EQ(last->id(), 0x7FFFFFFF);
  EXPECT_EQ(wrapped->id(), 1);
  // Both links go to the same device, so each must give up its lock before the other's turn.
  for (vxi11::Link *each : {last.get(), wrapped.get()}) {
    EXPECT_TRUE(send(*each, "*CLS")) << "link " << each->id();
    EXPECT_TRUE(each->lock({}).ok()) << "link " << each->id();
    EXPECT_TRUE(each->unlock().ok()) << "link " << each->id();
  }
}

}  // namespace

namespace {

// True once the peer closed `fd`, within `timeoutMs`; allocates nothing.
bool closedWithin(int fd, int timeoutMs) {
  // The deadline is fixed once, so wake-ups and incoming data do not lengthen the wait.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The cast drops fractions: with 0.7 ms left this is 0 and the wait ends as not closed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    // Covers both a time-out and an interrupted poll; the deadline check at the top of the loop
    // decides whether to go on.
    if (::poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
    char byte[64];
    // Data that arrives before the close is read and dropped, otherwise poll would report it again
    // at once and the loop would spin.
    ssize_t got = ::recv(fd, byte, sizeof byte, MSG_DONTWAIT);
    // Zero bytes is an orderly close. An error such as a connection reset counts as closed too,
    // while EAGAIN and EINTR mean nothing was learned and the wait goes on.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

}  // namespace

TEST_F(InProcessServer, ThreadThatCannotStartTurnsAwayOnlyItsClient) {
  stop();
  // Atomic because the test changes it while the server is running and may call the hook from a
  // thread of its own.
  std::atomic<bool> threadsFail{false};
  kdserver::NetworkOptions options;
  // As pthread_create reports a process or task limit reached.
  options.threadStartError = [&] { return threadsFail ? EAGAIN : 0; };
  serve({}, options);
  // Opened while threads can still start, so this client already has its thread when the failures
  // begin.
  auto served = link("inst0");
  ASSERT_NE(served, nullptr);

  threadsFail = true;
  auto refused = raw();
  ASSERT_TRUE(refused);
  EXPECT_TRUE(closedWithin(refused->fd(), 2000)) << "the connection without a thread is closed";
  // The expected text is exactly 19 characters long. The texts query() returns on failure are
  // shorter, so they compare unequal.
  EXPECT_EQ(query(*served, "*IDN?").substr(0, 19), "Morvek Instruments,") << "the server goes on";

  threadsFail = false;
  auto next = link("inst0");
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(send(*next, "*CLS"));
}

TEST_F(InProcessServer, ScpiSocketThreadThatCannotStartTurnsAwayOnlyItsClient) {
  std::string error;
  // A second way in to the fixture's chassis server. It is local to the test, so it is gone before
  // TearDown destroys the server it refers to, even when a check returns early.
  auto sockets = kdserver::SocketServer::bind(*server_, loopback(), kdserver::kScpiSocketPort, &error);
  ASSERT_NE(sockets, nullptr) << error;
  std::atomic<bool> threadsFail{false};
  sockets->start(*server_, {}, {}, {}, [&] { return threadsFail ? EAGAIN : 0; });
  const std::uint16_t port = sockets->served().front().port;
  // Sends one query and gathers the answer up to its newline, as a stream may deliver it in
  // pieces. On a close or after 5 s it returns what came so far, which then fails the comparison.
  const auto idn = [](int fd) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // end the whole test program.
    if (::send(fd, "*IDN?\n", 6, MSG_NOSIGNAL) != 6) return std::string("(send failed)");
    std::string answer;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (answer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < limit) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer;
  };
  auto served = kdserver_testing::RawConnection::connect(port, loopback(), &error);
  ASSERT_TRUE(served) << error;
  ASSERT_EQ(idn(served->fd()).substr(0, 19), "Morvek Instruments,");

  threadsFail = true;
  auto refused = kdserver_testing::RawConnection::connect(port, loopback(), &error);
  ASSERT_TRUE(refused) << error;
  EXPECT_TRUE(closedWithin(refused->fd(), 2000)) << "the connection without a thread is closed";
  EXPECT_EQ(idn(served->fd()).substr(0, 19), "Morvek Instruments,") << "the sockets go on";

  threadsFail = false;
  auto next = kdserver_testing::RawConnection::connect(port, loopback(), &error);
  ASSERT_TRUE(next) << error;
  EXPECT_EQ(idn(next->fd()).substr(0, 19), "Morvek Instruments,");
  sockets->stop();
}

TEST_F(InProcessServer, OutOfMemoryInARecordEndsOnlyItsConnection) {
  auto bystander = link("inst0");
  auto starved = raw();
  ASSERT_TRUE(bystander && starved);
  // With this link the server holds two, the bystander's and this one, so the count of 1 checked
  // further down shows that the right number went.
  ASSERT_TRUE(createLink(*starved));
  // The mark of a 64 KiB record and its first bytes: the record's buffer
  // cannot grow.
  const std::uint8_t start[] = {0x80, 0x01, 0x00, 0x00, 'x', 'y'};
  bool closed = false;
  {
    // The server shares the test's process, so its allocations fail as well. The scope holds just
    // the send and closedWithin, which allocate nothing, and the result is kept in a variable so
    // that the EXPECT runs once allocations work again.
    kd_test::FailingAllocations failing;
    if (::send(starved->fd(), start, sizeof start, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof start)) closed = closedWithin(starved->fd(), 2000);
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(query(*bystander, "*IDN?").substr(0, 19), "Morvek Instruments,");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server_->linkCount() != 1 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(server_->linkCount(), 1u) << "the starved connection's link is gone, the bystander's stays";
  // A new link needs memory and a thread of its own, so this shows that the server as a whole has
  // recovered.
  auto next = link("inst0");
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(send(*next, "*CLS"));
}

TEST_F(InProcessServer, RecordBegunMustBeWholeInTime) {
  stop();
  kdserver::NetworkOptions options;
  options.recordWithin = std::chrono::milliseconds(200);
  serve({}, options);
  // Connected before the trickling one and silent all the while, so it has been open for longer
  // than the 200 ms limit when it makes its first call.
  auto idle = raw();
  auto trickling = raw();
  ASSERT_TRUE(idle && trickling);
  // The mark of a 100-byte record, then a byte every 50 ms: each byte comes
  // well in time, the record never does.
  const std::uint8_t mark[] = {0x80, 0x00, 0x00, 100};
  ASSERT_TRUE(trickling->sendBytes(vxi11::Bytes(std::begin(mark), std::end(mark))));
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  // At 50 ms a round the limit of 200 ms is reached after about four bytes. The 60 rounds, some 3
  // s, merely end the loop if the server never closes.
  for (int byte = 0; byte < 60 && !closed; ++byte) {
    // The result is not looked at, since the server may have closed the connection by now. The
    // closedWithin call after it both checks for that and makes the pause between bytes.
    trickling->sendBytes({0});
    closed = closedWithin(trickling->fd(), 50);
  }
  EXPECT_TRUE(closed) << "a record trickling in is cut off";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A connection with no record begun waits for its next call as long as it likes.
  EXPECT_TRUE(createLink(*idle));
}

TEST_F(InProcessServer, LinkIdentifiersComingRoundSkipThoseInUse) {
  stop();
  kdserver::ServerOptions options;
  // Identifiers run from 1 to 3, so three open links use up the whole range.
  options.maxLinkId = 3;
  serve(options);
  auto first = link("inst0");
  auto second = link("inst0");
  auto third = link("vxi0,10");
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->id(), 1);
  EXPECT_EQ(third->id(), 3);
  second.reset();  // destroys link 2
  auto again = link("inst0");
  ASSERT_NE(again, nullptr);
  // After 3 the count comes round to 1, which is taken, and moves on to 2, the one just set free.
  EXPECT_EQ(again->id(), 2) << "1 and 3 are in use";
  ASSERT_TRUE(first->lock({}).ok());
  // Link 1 still reaches its own module, and its lock bars the new link.
  EXPECT_TRUE(send(*first, "*CLS"));
  std::size_t written = 0;
  // The reused identifier must not bring rights with it: link 2 is a new link, and the lock of
  // link 1 keeps its write out.
  EXPECT_EQ(again->write(reinterpret_cast<const std::uint8_t *>("*CLS"), 4, true, {}, &written).error, vxi11::kDeviceLockedByAnotherLink);
  EXPECT_TRUE(send(*third, "*CLS")) << "link 3 is another module's";

  // Every identifier in use: create_link answers 9 (out of resources).
  vxi11::Outcome outcome;
  vxi11::Link::Options full;
  full.device = "inst0";
  full.port = network_->corePort();
  std::string error;
  // Opened directly and not through link(), which would record the expected null as a failure.
  // Links 1, 2 and 3 are all open here.
  EXPECT_EQ(vxi11::Link::open(loopback(), full, &outcome, &error), nullptr);
  EXPECT_EQ(outcome.error, vxi11::kOutOfResources);
}

// The chassis server driven with records directly, without the network.
class Calls {
 public:
  explicit Calls(kdserver::ChassisServer &server) : server_(server) {}
  template <typename Args, typename Result>
  bool call(kdserver::ClientConnection &client, rpcproc_t procedure, bool_t (*argsProc)(XDR *, Args *), const Args &args, bool_t (*resultProc)(XDR *, Result *),
            vxi11::Decoded<Result> &result) {
    // Encodes the call, has the server handle it in the calling thread and decodes the reply; a
    // failure at any of the three steps gives false. It blocks for as long as the server does, so
    // a call that waits for a lock needs a thread of its own.
    vxi11::Bytes record;
    vxi11::Bytes reply;
    // A plain counter without protection: two threads must not make calls through one Calls object
    // at the same time.
    const std::uint32_t xid = ++xid_;
    return vxi11::encodeCall(record, xid, vxi11::kCoreProgram, vxi11::kVersion, procedure, reinterpret_cast<xdrproc_t>(argsProc), &args) &&
           server_.handle(client, record, reply) && vxi11::decodeReply(reply, xid, reinterpret_cast<xdrproc_t>(resultProc), &result.value) == vxi11::ReplyResult::Ok;
  }
  Device_Link createLink(kdserver::ClientConnection &client) {
    // Zeroed parameters ask for no lock. A call that fails gives 0, which the tests take as no
    // link.
    Create_LinkParms parms{};
    std::string device = "inst0";
    parms.device = device.data();
    vxi11::Decoded<Create_LinkResp> created(reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp));
    return call(client, vxi11::kCreateLink, xdr_Create_LinkParms, parms, xdr_Create_LinkResp, created) ? created.value.lid : 0;
  }
  Device_ErrorCode lock(kdserver::ClientConnection &client, Device_Link lid, std::uint32_t timeoutMs) {
    // The wait flag is set in every request, so the time-out alone decides: 0 gets an answer at
    // once, kInfiniteTimeout waits until the lock is handed over or the server stops. A call that
    // fails gives -1, apart from the server's own error codes.
    Device_LockParms parms{lid, vxi11::kFlagWaitLock, timeoutMs};
    vxi11::Decoded<Device_Error> result(reinterpret_cast<xdrproc_t>(xdr_Device_Error));
    return call(client, vxi11::kDeviceLock, xdr_Device_LockParms, parms, xdr_Device_Error, result) ? result.value.error : -1;
  }
  Device_ErrorCode unlock(kdserver::ClientConnection &client, Device_Link lid) {
    vxi11::Decoded<Device_Error> result(reinterpret_cast<xdrproc_t>(xdr_Device_Error));
    return call(client, vxi11::kDeviceUnlock, xdr_Device_Link, lid, xdr_Device_Error, result) ? result.value.error : -1;
  }

 private:
  kdserver::ChassisServer &server_;
  std::uint32_t xid_ = 0;
};

TEST(ChassisServer, StopPassesNoLockToAWaiter) {
  // During stop the holder's connection closes and sets its lock free: a
  // waiter must end with abort, not take the lock.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    kdserver::ChassisServer server(kdsim::defaultChassis(), {});
    Calls calls(server);
    kdserver::ClientConnection holder;
    kdserver::ClientConnection waiter;
    const Device_Link held = calls.createLink(holder);
    const Device_Link waiting = calls.createLink(waiter);
    ASSERT_TRUE(held != 0 && waiting != 0);
    ASSERT_EQ(calls.lock(holder, held, 0), 0);
    // The waiter borrows `calls` for this one request. The test's thread makes no call through it
    // until the result is in, so the record numbers are not counted from two threads.
    auto result = std::async(std::launch::async, [&] { return calls.lock(waiter, waiting, vxi11::kInfiniteTimeout); });
    // Still running after 20 ms, so the request has not been refused or granted. The pause also
    // gives it time to be waiting when the stop comes.
    ASSERT_EQ(result.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout) << "the waiter waits";
    // The order is the point of the test: the stop comes first, then the close that frees the lock
    // while the waiter may still be on its way out.
    server.stop();
    server.connectionClosed(holder);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), vxi11::kAbort);
    // Closed after the waiter's call has returned, as that call uses the connection.
    server.connectionClosed(waiter);
  }
}

TEST(ChassisServer, LockGoesToItsWaitersInTheOrderTheyCame) {
  // Each unlock hands the lock to the link that has waited longest, and to
  // it alone: the others go on waiting.
  constexpr std::size_t kWaiters = 3;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    kdserver::ChassisServer server(kdsim::defaultChassis(), {});
    Calls calls(server);
    kdserver::ClientConnection holder;
    kdserver::ClientConnection waiters[kWaiters];
    const Device_Link held = calls.createLink(holder);
    ASSERT_NE(held, 0);
    ASSERT_EQ(calls.lock(holder, held, 0), 0);
    Device_Link lids[kWaiters] = {};
    std::vector<std::unique_ptr<Calls>> own;  // one record numbering per thread
    std::vector<std::future<Device_ErrorCode>> locked;
    // A failed check returns early: stopping ends the waits the futures join.
    struct StopFirst {
      kdserver::ChassisServer &server;
      ~StopFirst() { server.stop(); }
    } stopFirst{server};
    for (std::size_t i = 0; i < kWaiters; ++i) {
      lids[i] = calls.createLink(waiters[i]);
      ASSERT_NE(lids[i], 0);
      own.push_back(std::make_unique<Calls>(server));
      // The index is captured by value because the loop goes on changing it; the arrays are
      // captured by reference and outlive the futures, which were declared after them.
      locked.push_back(std::async(std::launch::async, [&, i] { return own[i]->lock(waiters[i], lids[i], vxi11::kInfiniteTimeout); }));
      // Besides showing that the waiter waits, the 20 ms let it join the queue before the next one
      // starts, which is what fixes the order the test expects.
      ASSERT_EQ(locked[i].wait_for(std::chrono::milliseconds(20)), std::future_status::timeout) << "waiter " << i << " waits";
    }
    ASSERT_EQ(calls.unlock(holder, held), 0);
    for (std::size_t i = 0; i < kWaiters; ++i) {
      ASSERT_EQ(locked[i].wait_for(std::chrono::seconds(5)), std::future_status::ready) << "waiter " << i << " has the lock";
      EXPECT_EQ(locked[i].get(), 0);
      for (std::size_t later = i + 1; later < kWaiters; ++later) {
        // A wait of zero just looks: a later waiter that is ready now has got the lock out of
        // turn.
        EXPECT_EQ(locked[later].wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "waiter " << later << " came after " << i;
      }
      // The first holder asks again without waiting and is refused, so the lock really is with
      // waiter i and was not just reported as granted.
      EXPECT_EQ(calls.lock(holder, held, 0), vxi11::kDeviceLockedByAnotherLink);
      // This hands the lock to waiter i + 1; after the last waiter it is simply free.
      ASSERT_EQ(calls.unlock(waiters[i], lids[i]), 0);
    }
    // Stops the server before the connections close. StopFirst calls stop() once more at the end
    // of the round, so stop() has to bear a second call.
    server.stop();
    for (auto &connection : waiters) server.connectionClosed(connection);
    server.connectionClosed(holder);
  }
}
