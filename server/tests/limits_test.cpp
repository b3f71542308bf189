// kdsim-server when a peer misbehaves: the real binary, each test with a
// server of its own in the test program's network namespace, reached on its
// port directly (--no-portmap) unless the port mapper is the point.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server_process.h"
#include "vxi11/client.h"
#include "vxi11/protocol.h"

namespace {

using kdserver_testing::loopback;
using kdserver_testing::RawConnection;
using kdserver_testing::ServerProcess;
using vxi11::Bytes;
using Clock = std::chrono::steady_clock;

// A non-null result says that the process was started, not that it accepted its arguments: the
// tests with bad arguments get one too and see the failure in the exit status from stop().
std::unique_ptr<ServerProcess> startServer(const std::vector<std::string> &arguments, int errorFd = -1) {
  std::string error;
  auto server = ServerProcess::start(arguments, &error, errorFd);
  EXPECT_NE(server, nullptr) << error;
  return server;
}

std::optional<RawConnection> connectTo(const ServerProcess &server) {
  std::string error;
  auto connection = RawConnection::connect(server.port(), loopback(), &error);
  EXPECT_TRUE(connection) << error;
  return connection;
}

// Sends the call without waiting for the reply, so a test can load many connections first and
// collect the answers afterwards.
bool sendCreateLink(RawConnection &connection) {
  Create_LinkParms parms{};
  std::string device = "inst0";
  parms.device = device.data();
  return connection.sendCall(1, vxi11::kCoreProgram, vxi11::kCreateLink, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &parms);
}

// A link on a raw connection: its identifier, 0 if none was made.
Device_Link createLink(RawConnection &connection) {
  auto created = connection.createLink();
  return created && created->error == 0 ? created->lid : 0;
}

// CPU time the process used so far, in clock ticks.
long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself hold spaces or a parenthesis, so
  // counting starts after the last one. The 11 fields skipped are numbers 3 to 13 of the line; 14
  // and 15 are user and system time.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state ... cmajflt
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return user + system;
}

// Repeats `attempt` until it holds or 5 s pass: for what the server does
// once a connection's end has reached it.
template <typename Attempt>
bool within5s(Attempt attempt) {
  // The attempt is made at least once, and one that succeeds after the limit has passed still
  // counts.
  const auto limit = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    if (attempt()) return true;
    if (Clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(ServerLimits, DescriptorLimitClosesWhatItCannotServeAndRecovers) {
  auto server = startServer({"--no-portmap"});
  ASSERT_NE(server, nullptr);
  const rlimit limit{64, 64};
  // Lowers the limit of the server already running, from outside, so the test program keeps its
  // own limit and can open all 100 connections.
  ASSERT_EQ(::prlimit(server->pid(), RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);

  constexpr int kConnections = 100;
  std::vector<RawConnection> connections;
  for (int i = 0; i < kConnections; ++i) {
    std::string error;
    auto connection = RawConnection::connect(server->port(), loopback(), &error);
    ASSERT_TRUE(connection) << error << "; the server's stderr: " << server->errorOutput();
    sendCreateLink(*connection);  // may fail on a connection closed already
    connections.push_back(std::move(*connection));
  }
  // Each connection is served or closed; none is left waiting.
  int answered = 0;
  int closed = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (RawConnection &connection : connections) {
    // All connections share one deadline of 10 s. Once it has passed, each still gets 1 ms, enough
    // to pick up a reply or a close that has already arrived.
    const auto left = std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    Bytes reply;
    vxi11::IoResult got = connection.readReply(reply, static_cast<std::uint32_t>(left));
    // A read that times out counts as neither, so the sum falls short of 100 if even one
    // connection is left hanging.
    answered += got == vxi11::IoResult::Ok ? 1 : 0;
    closed += got == vxi11::IoResult::Closed ? 1 : 0;
  }
  EXPECT_EQ(answered + closed, kConnections) << answered << " answered, " << closed << " closed";
  EXPECT_GT(answered, 20);
  EXPECT_GT(closed, 0);

  // At the limit, with every descriptor taken, the server rests.
  const long before = cpuTicks(server->pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // With 100 ticks a second this allows fewer than 10 ticks, under 100 ms of CPU time, in the 300
  // ms slept. A thread that kept retrying accept would use about 30.
  EXPECT_LT(cpuTicks(server->pid()) - before, ::sysconf(_SC_CLK_TCK) / 10) << "it spins";

  connections.clear();
  // The server gets its descriptors back once it has noticed the closes, so the first new
  // connections may still be turned away.
  EXPECT_TRUE(within5s([&] {
    auto next = connectTo(*server);
    return next && createLink(*next) != 0;
  })) << "wedged after the connections closed; its stderr: "
      << server->errorOutput();
  EXPECT_TRUE(server->logShows("refused a connection from 127.0.0.1:")) << server->errorOutput();
  EXPECT_EQ(server->stop(SIGTERM), 0);
}

TEST(ServerLimits, MaxConnectionsClosesNewOnesAndServesTheOldOnes) {
  auto server = startServer({"--no-portmap", "--max-connections", "3"});
  ASSERT_NE(server, nullptr);
  std::vector<RawConnection> served;
  for (int i = 0; i < 3; ++i) {
    auto connection = connectTo(*server);
    ASSERT_TRUE(connection);
    // The reply proves that this connection is being served, so all three places are taken before
    // the fourth client connects.
    ASSERT_NE(createLink(*connection), 0);
    served.push_back(std::move(*connection));
  }
  auto over = connectTo(*server);
  ASSERT_TRUE(over);
  EXPECT_TRUE(over->closedWithin(2000));
  for (RawConnection &connection : served) EXPECT_NE(createLink(connection), 0) << "an old connection is served on";
  EXPECT_TRUE(server->logShows(": 3 connections open (--max-connections)")) << server->errorOutput();

  // One goes: a new one takes its place.
  served.pop_back();
  EXPECT_TRUE(within5s([&] {
    auto next = connectTo(*server);
    return next && createLink(*next) != 0;
  }));
  EXPECT_EQ(server->stop(SIGTERM), 0);

  for (const char *bad : {"0", "-1", "many"}) {
    // The process still starts and startServer returns it; the refusal shows in the non-zero exit
    // status.
    auto refused = startServer({"--no-portmap", "--max-connections", bad});
    ASSERT_NE(refused, nullptr);
    EXPECT_NE(refused->stop(SIGTERM), 0) << "--max-connections " << bad;
  }
}

TEST(ServerLimits, RecordMarksAloneHoldNoMemory) {
  auto server = startServer({"--no-portmap"});
  ASSERT_NE(server, nullptr);
  const long before = server->residentKib();
  // 40 connections each announce a 16 MiB record and send 4 bytes of it.
  std::vector<RawConnection> connections;
  for (int i = 0; i < 40; ++i) {
    auto connection = connectTo(*server);
    ASSERT_TRUE(connection);
    // The top bit marks the last fragment and the other 31 bits give the length: 0x01000000 is 16
    // MiB. Reserved in full, 40 of them would take 640 MiB, ten times what the check below allows.
    ASSERT_TRUE(connection->sendBytes({0x81, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd'}));
    connections.push_back(std::move(*connection));
  }
  // Gives the server time to read the marks, so that the memory is measured after it has acted on
  // them.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long grown = server->residentKib() - before;
  EXPECT_LT(grown, 64 * 1024) << "KiB for 40 record marks";
  EXPECT_EQ(server->stop(SIGTERM), 0);
}

TEST(ServerLimits, UnreadLogHoldsUpNoClient) {
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  // The server logs into the pipe, which nobody reads until the calls are over. The test keeps its
  // own write end open, so the reading loop below gets no end of file and relies on the text it
  // looks for or its time limit.
  auto server = startServer({"--no-portmap"}, pipeFds[1]);
  ASSERT_NE(server, nullptr);
  auto connection = connectTo(*server);
  ASSERT_TRUE(connection);
  // Two log lines a cycle, some 400 KB in all: the pipe takes 64 KiB.
  auto cycles = std::async(std::launch::async, [&] {
    for (int i = 0; i < 3000; ++i) {
      Device_Link lid = createLink(*connection);
      Device_Error result{};
      if (lid == 0 || connection->call(2, vxi11::kCoreProgram, vxi11::kDestroyLink, reinterpret_cast<xdrproc_t>(xdr_Device_Link), &lid,
                                       reinterpret_cast<xdrproc_t>(xdr_Device_Error), &result) != vxi11::ReplyResult::Ok) {
        // Returns the number of whole cycles, so a failed comparison with 3000 shows how far it
        // came.
        return i;
      }
    }
    return 3000;
  });
  // Noted here and asserted after the log is read. If the server were stuck on the full pipe,
  // reading frees it; returning now would hang in the future's destructor, which waits for the
  // thread.
  const bool done = cycles.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Read the log now: the lines written, then how many were dropped.
  std::string text;
  const auto limit = Clock::now() + std::chrono::seconds(5);
  while (text.find("log lines dropped") == std::string::npos && Clock::now() < limit) {
    char buffer[65536];
    pollfd entry{pipeFds[0], POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
  }
  ASSERT_TRUE(done) << "link calls blocked on the log";
  EXPECT_EQ(cycles.get(), 3000);
  EXPECT_NE(text.find("kdsim-server: link 1 to inst0 created for 127.0.0.1:"), std::string::npos) << text.substr(0, 200);
  EXPECT_NE(text.find(" log lines dropped: the log was not read in time\n"), std::string::npos);
  // The server goes before the pipe is closed, so it does not lose its log while it is still
  // running.
  server.reset();
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST(ServerLimits, FailureAfterRegisteringUnregisters) {
  std::string error;
  // Registers with the port mapper, as --no-portmap is absent, and then fails: /dev/null is not a
  // directory, so no file can be created under it, whatever the user's rights.
  auto server = ServerProcess::start({"--port-file", "/dev/null/port"}, &error);
  ASSERT_NE(server, nullptr) << error;
  EXPECT_EQ(server->stop(SIGTERM), 1);
  EXPECT_NE(server->errorOutput().find("/dev/null/port: cannot write the port file"), std::string::npos) << server->errorOutput();
  // The entry must be gone with the process, or clients would be sent to a port where nobody
  // listens.
  EXPECT_FALSE(vxi11::portOf(loopback(), vxi11::kCoreProgram, vxi11::kVersion, vxi11::deadlineIn(2000), &error)) << "still registered";
}

TEST(ServerLimits, InterruptChannelOnlyForAllowedClients) {
  auto server = startServer({"--no-portmap", "--allow", "127.0.0.2", "--refuse-loopback"});
  ASSERT_NE(server, nullptr);
  std::string error;
  struct Case {
    const char *from;
    Device_ErrorCode error;
  };
  for (const Case &c : {Case{"127.0.0.1", vxi11::kDeviceNotAccessible}, Case{"127.0.0.2", vxi11::kNoError}}) {
    SCOPED_TRACE(c.from);
    // The client's own interrupt listener.
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr = loopback(c.from);
    vxi11::Socket listener = vxi11::listenTcp(own, &error);
    ASSERT_TRUE(listener) << error;
    auto connection = RawConnection::connect(server->port(), loopback(c.from), &error);
    ASSERT_TRUE(connection) << error;
    Device_RemoteFunc remote{};
    remote.hostAddr = ntohl(loopback(c.from).s_addr);
    remote.hostPort = ntohs(vxi11::localAddress(listener.fd()).sin_port);
    remote.progNum = vxi11::kInterruptProgram;
    remote.progVers = vxi11::kVersion;
    remote.progFamily = DEVICE_TCP;
    Device_Error result{};
    ASSERT_EQ(connection->call(3, vxi11::kCoreProgram, vxi11::kCreateIntrChan, reinterpret_cast<xdrproc_t>(xdr_Device_RemoteFunc), &remote,
                               reinterpret_cast<xdrproc_t>(xdr_Device_Error), &result),
              vxi11::ReplyResult::Ok);
    EXPECT_EQ(result.error, c.error);
    // The server connected back only to the allowed client.
    pollfd entry{listener.fd(), POLLIN, 0};
    // Waits up to 2 s for the connection that must come, but just 100 ms where none may come,
    // since that wait runs its full length.
    const bool connectedBack = ::poll(&entry, 1, c.error == 0 ? 2000 : 100) == 1;
    EXPECT_EQ(connectedBack, c.error == 0);
    // Accepts the connection and closes it at once; that it was made is all the test needs.
    if (connectedBack) vxi11::Socket(::accept(listener.fd(), nullptr, nullptr)).reset();
  }
  EXPECT_TRUE(server->logShows("refused an interrupt channel for 127.0.0.1:")) << server->errorOutput();
  EXPECT_EQ(server->stop(SIGTERM), 0);
}

}  // namespace
