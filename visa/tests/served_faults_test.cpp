// A chassis served by a real kdsim-server ($KDSIM_SERVER) when the server
// misbehaves: every operation reports what became of its exchange, and the
// modules work again once the server answers again. Run in a network
// namespace of its own (see tests/netns/run-in-netns.sh).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "served_session_fixture.h"
#include "visa.h"
#include "vxi11/client.h"
#include "vxi11/rpc.h"
#include "waiting_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kServed55 = "VXI0::55::INSTR";
// Short, so that a stalled server costs little: each call waits this long
// and the network's grace beyond it.
constexpr ViUInt32 kTimeoutMs = 200;

class ServedChassis : public ServedSessionTest {
 public:
  ServedChassis() : ServedSessionTest(Chassis::Served) {}
  void SetUp() override {
    ServedSessionTest::SetUp();
    if (HasFatalFailure()) return;
    vi_ = open();
  }
  void TearDown() override {
    if (stopped_) ::kill(server_->pid(), SIGCONT);
    ServedSessionTest::TearDown();
  }

  ViSession open() {
    const ViSession vi = ServedSessionTest::open(kServed55);
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, kTimeoutMs), VI_SUCCESS);
    return vi;
  }
  static std::string query(ViSession vi, const std::string& text, ViStatus* status) {
    *status = write(vi, text);
    if (*status != VI_SUCCESS) return {};
    return read(vi, status);
  }

  void stopServer() {
    ASSERT_EQ(::kill(server_->pid(), SIGSTOP), 0);
    stopped_ = true;
    // The signal is sent, not yet taken: the server is stopped once its
    // state says so.
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (processState(server_->pid()) != 'T') {
      ASSERT_LT(Clock::now(), limit) << "the server did not stop";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  static char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
  }
  void resumeServer() {
    ASSERT_EQ(::kill(server_->pid(), SIGCONT), 0);
    stopped_ = false;
  }

  // Destroys the module's link on the server, as if the server had ended it:
  // a destroy_link call on the client's own connection (found by the local
  // port the server logged), whose reply the client skips as not its own.
  void destroyLink() {
    std::regex created("link ([0-9]+) to vxi0,55 created for 127\\.0\\.0\\.1:([0-9]+)");
    std::string lid;
    int localPort = 0;
    int fd = -1;
    // The server writes its log from a thread of its own: the line of the
    // link made last may come a moment after the link.
    const auto logged = Clock::now() + std::chrono::seconds(5);
    for (;;) {
      const std::string log = server_->errorOutput();
      for (auto it = std::sregex_iterator(log.begin(), log.end(), created); it != std::sregex_iterator(); ++it) {
        lid = (*it)[1];
        localPort = std::stoi((*it)[2]);
      }
      if (!lid.empty() && (fd = socketFrom(localPort)) >= 0) break;
      ASSERT_LT(Clock::now(), logged) << "no socket from port " << localPort << "; the log: " << log;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Device_Link id = std::stol(lid);
    vxi11::Bytes record;
    ASSERT_TRUE(vxi11::encodeCall(record, 0x7FFF0000u, vxi11::kCoreProgram, vxi11::kVersion, vxi11::kDestroyLink, reinterpret_cast<xdrproc_t>(xdr_Device_Link), &id));
    ASSERT_EQ(vxi11::writeRecord(fd, record, vxi11::deadlineIn(1000)), vxi11::IoResult::Ok);
    // The link is gone once the server says so.
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (server_->errorOutput().find("link " + lid + " to vxi0,55 destroyed") == std::string::npos) {
      ASSERT_LT(Clock::now(), limit) << server_->errorOutput();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  static int socketFrom(int localPort) {
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    int found = -1;
    while (dirent* entry = ::readdir(fds)) {
      int fd = std::atoi(entry->d_name);
      sockaddr_in local{};
      socklen_t size = sizeof local;
      if (fd <= 2 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) continue;
      if (ntohs(local.sin_port) == localPort) found = fd;
    }
    ::closedir(fds);
    return found;
  }

  bool stopped_ = false;
  ViSession vi_ = VI_NULL;
};

// Each operation reaches the server; the first one after a fault reports it.
struct Operation {
  const char* name;
  std::function<ViStatus(ViSession)> call;
};

const Operation kOperations[] = {
    {"viWrite", [](ViSession vi) { return ServedChassis::write(vi, "*CLS\n"); }},
    {"viRead",
     [](ViSession vi) {
       ViByte buffer[64];
       ViUInt32 got = 0;
       return viRead(vi, buffer, sizeof buffer, &got);
     }},
    {"viReadSTB",
     [](ViSession vi) {
       ViUInt16 stb = 0;
       return viReadSTB(vi, &stb);
     }},
    {"viClear", [](ViSession vi) { return viClear(vi); }},
    {"viAssertTrigger", [](ViSession vi) { return viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT); }},
    {"viIn16",
     [](ViSession vi) {
       ViUInt16 value = 0;
       return viIn16(vi, VI_A16_SPACE, 0, &value);
     }},
    {"viOut16", [](ViSession vi) { return viOut16(vi, VI_A16_SPACE, 0x20, 0); }},
};

TEST_F(ServedChassis, AKilledServerIsALostConnectionForEveryOperation) {
  server_->stop(SIGKILL);
  for (const Operation& operation : kOperations) {
    EXPECT_EQ(operation.call(vi_), VI_ERROR_CONN_LOST) << operation.name;
  }
}

TEST_F(ServedChassis, AStoppedServerIsATimeOutForEveryOperation) {
  stopServer();
  for (const Operation& operation : kOperations) {
    auto started = Clock::now();
    EXPECT_EQ(operation.call(vi_), VI_ERROR_TMO) << operation.name;
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << operation.name;
  }
}

// The call that finds its link gone says so; the next one makes a new link.
TEST_F(ServedChassis, ADestroyedLinkIsALostConnectionForEveryOperationAndIsMadeAgain) {
  for (const Operation& operation : kOperations) {
    destroyLink();
    EXPECT_EQ(operation.call(vi_), VI_ERROR_CONN_LOST) << operation.name;
    ViStatus status = VI_SUCCESS;
    EXPECT_EQ(query(vi_, "*IDN?\n", &status).substr(0, 26), "Morvek Instruments,KD2700,") << operation.name;
  }
}

// viRead above finds nothing due either way; with an answer due, a lost
// server is reported by the read itself.
TEST_F(ServedChassis, AReadOfADueAnswerReportsTheLostServer) {
  ASSERT_EQ(write(vi_, "*IDN?\n"), VI_SUCCESS);
  server_->stop(SIGKILL);
  ViByte buffer[64];
  ViUInt32 got = 0;
  EXPECT_EQ(viRead(vi_, buffer, sizeof buffer, &got), VI_ERROR_CONN_LOST);
}

TEST_F(ServedChassis, AfterAStallTheModulesAnswerAgainInOldAndNewSessions) {
  ViStatus status = VI_SUCCESS;
  ASSERT_EQ(query(vi_, "*IDN?\n", &status).substr(0, 26), "Morvek Instruments,KD2700,");
  stopServer();
  query(vi_, "*IDN?\n", &status);
  EXPECT_EQ(status, VI_ERROR_TMO);
  ViUInt16 value = 0;
  EXPECT_EQ(viIn16(vi_, VI_A16_SPACE, 0, &value), VI_ERROR_TMO);
  resumeServer();
  EXPECT_EQ(query(vi_, "*IDN?\n", &status).substr(0, 26), "Morvek Instruments,KD2700,") << server_->errorOutput();
  EXPECT_EQ(status, VI_SUCCESS);
  EXPECT_EQ(viIn16(vi_, VI_A16_SPACE, 0, &value), VI_SUCCESS);
  EXPECT_EQ(value, 0xBD27);  // the ID register: message-based, manufacturer 0xD27
  ViSession fresh = open();
  EXPECT_EQ(query(fresh, "*IDN?\n", &status).substr(0, 26), "Morvek Instruments,KD2700,");
  EXPECT_EQ(status, VI_SUCCESS);
}

// A call waiting for ever on a stalled server holds up no call that needs
// no exchange with it, and ends once the server answers again.
TEST_F(ServedChassis, ACallWaitingOnAStalledServerHoldsUpNoOtherCall) {
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
  stopServer();
  std::atomic<long> caller{0};
  ViUInt16 id = 0;
  auto reading = std::async(std::launch::async, [&] {
    caller = simvisa_testing::currentThreadId();
    return viIn16(vi_, VI_A16_SPACE, 0, &id);
  });
  ASSERT_TRUE(simvisa_testing::blockedInPoll(caller));
  auto others = std::async(std::launch::async, [&] {
    ViUInt32 timeout = 0;
    if (viGetAttribute(vi_, VI_ATTR_TMO_VALUE, &timeout) != VI_SUCCESS || timeout != VI_TMO_INFINITE) return VI_ERROR_SYSTEM_ERROR;
    ViSession other = VI_NULL;
    if (ViStatus status = viOpen(rm_, kServed55, VI_NO_LOCK, 0, &other); status != VI_SUCCESS) return status;
    return viClose(other);
  });
  const bool othersReturned = others.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  resumeServer();
  const bool readReturned = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // A killed server ends every wait: the futures can then be joined.
  if (!othersReturned || !readReturned) server_->stop(SIGKILL);
  ASSERT_TRUE(othersReturned) << "calls that need no exchange waited for the stalled one";
  EXPECT_EQ(others.get(), VI_SUCCESS);
  ASSERT_TRUE(readReturned);
  EXPECT_EQ(reading.get(), VI_SUCCESS);
  EXPECT_EQ(id, 0xBD27);
}

// A second controller on the same server, with a link of its own to the
// module.
std::unique_ptr<vxi11::Link> otherController(std::uint16_t port) {
  vxi11::Link::Options options;
  options.device = "vxi0,55";
  options.port = port;
  vxi11::Outcome outcome;
  std::string error;
  auto link = vxi11::Link::open(*vxi11::resolveHost("127.0.0.1", nullptr), options, &outcome, &error);
  EXPECT_NE(link, nullptr) << error;
  return link;
}

// No wait: whether the other controller has the module's lock now.
bool otherLocks(vxi11::Link& link) { return link.lock(vxi11::Link::Timing{2000, 0, false}).ok(); }

ViAccessMode lockState(ViSession vi) {
  ViAccessMode state = VI_NO_LOCK;
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
  return state;
}

// A session's exclusive lock is the module's on the server: a link made
// anew takes it again before anything goes over it.
TEST_F(ServedChassis, AnExclusiveLockIsTakenAgainWithTheLinkMadeAnew) {
  ASSERT_EQ(viLock(vi_, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL), VI_SUCCESS);
  destroyLink();
  EXPECT_EQ(write(vi_, "*CLS\n"), VI_ERROR_CONN_LOST);
  ViStatus status = VI_SUCCESS;
  EXPECT_EQ(query(vi_, "*IDN?\n", &status).substr(0, 26), "Morvek Instruments,KD2700,");
  EXPECT_EQ(status, VI_SUCCESS);
  EXPECT_EQ(lockState(vi_), VI_EXCLUSIVE_LOCK);
  auto other = otherController(server_->port());
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(otherLocks(*other)) << "the module was another's while the session held its lock";
  EXPECT_EQ(viUnlock(vi_), VI_SUCCESS);
  EXPECT_TRUE(otherLocks(*other));
}

// Another controller took the module while the link was gone: the session's
// lock is dropped, the call that finds it so says the connection was lost
// (after the session's time-out, however long: an infinite one waits as a
// call does), and later calls go on without the lock.
TEST_F(ServedChassis, ALockAnotherTookWhileTheLinkWasGoneIsDroppedAndReported) {
  for (ViUInt32 timeout : {kTimeoutMs, static_cast<ViUInt32>(VI_TMO_INFINITE)}) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, kTimeoutMs), VI_SUCCESS);
    ASSERT_EQ(viLock(vi_, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL), VI_SUCCESS) << timeout;
    destroyLink();
    auto other = otherController(server_->port());
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(otherLocks(*other));
    EXPECT_EQ(write(vi_, "*CLS\n"), VI_ERROR_CONN_LOST) << timeout;  // the old link's end
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, timeout), VI_SUCCESS);
    const auto started = Clock::now();
    EXPECT_EQ(write(vi_, "*CLS\n"), VI_ERROR_CONN_LOST) << timeout;
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << timeout;
    EXPECT_EQ(lockState(vi_), VI_NO_LOCK) << timeout;
    EXPECT_EQ(viUnlock(vi_), VI_ERROR_SESN_NLOCKED) << timeout;
    ASSERT_TRUE(other->unlock().ok());
    ViStatus status = VI_SUCCESS;
    EXPECT_EQ(query(vi_, "*IDN?\n", &status).substr(0, 26), "Morvek Instruments,KD2700,") << timeout;
    EXPECT_EQ(status, VI_SUCCESS) << timeout;
  }
}

}  // namespace
