// kdsim-server over VXI-11. The real binary, started by the tests in the
// network namespace tests/netns/run-in-netns.sh made for this test program,
// is reached through that namespace's rpcbind with the project's VXI-11
// client, and with raw records where a client would never send them. The
// chassis is the built-in one: inst0 = vxi0,55 (KD2700, slot 6), vxi0,10
// (KD2700, slot 5), vxi0,24 (another maker's instrument, slot 3), vxi0,0.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "kdserved/protocol.h"
#include "server_process.h"
#include "vxi11/client.h"
#include "vxi11/protocol.h"

namespace {

using kdserver_testing::loopback;
using kdserver_testing::RawConnection;
using kdserver_testing::ServerProcess;
using vxi11::Bytes;
using vxi11::CallStatus;
using vxi11::Link;
using vxi11::Outcome;
using Clock = std::chrono::steady_clock;

// Held as an array, not a pointer, so that sizeof gives the length: 46 bytes without the closing
// NUL. The read tests below count on that number.
constexpr char kIdentity[] = "Morvek Instruments,KD2700,KD27-000055,A.02.04\n";

// The cast cuts off fractions: 99.9 ms counts as 99. A lower bound such as EXPECT_GE(..., 100)
// therefore passes only after 100 full milliseconds.
long long millisecondsSince(Clock::time_point start) { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(); }

// The outcome of a device call that went through, with the error expected.
testing::AssertionResult answered(const Outcome &outcome, Device_ErrorCode expected) {
  // The RPC's own result is tested first: a device error means something only when a reply came
  // back, and the message then tells a broken connection from a refusal by the device.
  if (outcome.call != CallStatus::Ok) return testing::AssertionFailure() << "the RPC itself failed (CallStatus " << static_cast<int>(outcome.call) << ")";
  if (outcome.error != expected) return testing::AssertionFailure() << "device error " << outcome.error << ", expected " << expected;
  return testing::AssertionSuccess();
}

// A pointer that is not null does not mean a server that serves. With bad options or a bad chassis
// file the tests still get an object here, and learn of the failure from exited(), port() or the
// status stop() returns.
std::unique_ptr<ServerProcess> startServer(const std::vector<std::string> &arguments) {
  std::string error;
  auto server = ServerProcess::start(arguments, &error);
  EXPECT_NE(server, nullptr) << error;
  return server;
}

// A link through the port mapper (port 0) or to a given core port.
std::unique_ptr<Link> tryLink(const std::string &device, Outcome *outcome, std::uint16_t port = 0, bool lockDevice = false, std::uint32_t lockTimeoutMs = 0) {
  Link::Options options;
  options.device = device;
  options.port = port;
  options.lockDevice = lockDevice;
  options.lockTimeoutMs = lockTimeoutMs;
  // The error text is dropped on purpose of the signature: callers judge by the outcome alone,
  // since many of them expect the link to be refused with a certain device error.
  std::string error;
  return Link::open(loopback(), options, outcome, &error);
}

// The check inside does not end the test, so a caller still has to assert that the link is not
// null before using it.
std::unique_ptr<Link> openLink(const std::string &device = "inst0", std::uint16_t port = 0) {
  Outcome outcome;
  auto link = tryLink(device, &outcome, port);
  EXPECT_NE(link, nullptr) << device << ": " << answered(outcome, 0).message();
  return link;
}

// With end false the text is only a part of a message: the module does not run it until a later
// send brings END. The count of bytes written is not handed back, so a test that needs it must
// call write itself.
Outcome send(Link &link, std::string_view text, const Link::Timing &timing = {}, bool end = true) {
  std::size_t written = 0;
  return link.write(reinterpret_cast<const std::uint8_t *>(text.data()), text.size(), end, timing, &written);
}

struct Answer {
  Outcome outcome;
  std::string data;
  // Bits, not a single value: a read may end for two reasons at once, as when the last byte of an
  // answer also fills the request.
  long reason = 0;
};

Answer receive(Link &link, std::size_t requestSize = 4096, std::optional<std::uint8_t> termChar = std::nullopt, const Link::Timing &timing = {}) {
  Answer answer;
  std::vector<std::uint8_t> buffer(requestSize);
  std::size_t got = 0;
  answer.outcome = link.read(buffer.data(), requestSize, termChar, timing, &got, &answer.reason);
  // The buffer has the size of the request; only the bytes that came are copied. They are taken by
  // count, so a NUL among them would not end the string.
  answer.data.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  return answer;
}

// The write and the read are two calls, and the module has one output queue for its links: without
// a lock another link's message or read may come in between. On failure the test goes on with
// whatever was read, perhaps an empty string.
std::string query(Link &link, std::string_view text) {
  EXPECT_TRUE(answered(send(link, text), 0)) << text;
  Answer answer = receive(link);
  EXPECT_TRUE(answered(answer.outcome, 0)) << text;
  return answer.data;
}

Link::Timing waitingFor(std::uint32_t lockTimeoutMs) {
  Link::Timing timing;
  // The timeout has an effect only together with this flag; without it a call barred by another
  // link's lock fails at once. The I/O timeout keeps its default.
  timing.waitLock = true;
  timing.lockTimeoutMs = lockTimeoutMs;
  return timing;
}

// ---- the server as its clients see it: one for the whole suite

class ServedChassis : public testing::Test {
 protected:
  // The raw pointer takes over ownership, so that one server lives across the tests of the suite
  // until TearDownTestSuite deletes it. If the start failed it is null, and SetUp then fails each
  // test before its body can use it.
  static void SetUpTestSuite() { server_ = startServer({}).release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    // A server that an earlier test brought down is noticed here, with its error output, instead
    // of as a puzzling failure in the next test.
    ASSERT_FALSE(server_->exited()) << server_->errorOutput();
    // Every test starts from a module without settings or status left over.
    auto link = openLink();
    ASSERT_NE(link, nullptr);
    // The two enable registers are set to 0 by name because, under IEEE 488.2, neither *RST nor
    // *CLS touches them. Only the module behind inst0 is reset; a test that changes vxi0,10 or
    // vxi0,24 has to tidy up itself. The link ends with SetUp, so the test body begins without it.
    ASSERT_TRUE(answered(send(*link, "*RST;*CLS;*SRE 0;*ESE 0"), 0));
  }
  static ServerProcess *server_;
};
ServerProcess *ServedChassis::server_ = nullptr;

TEST_F(ServedChassis, DeviceNamesReachTheirModulesWhateverTheCase) {
  struct Case {
    const char *name;
    const char *serial;  // nullptr: no such device, create_link answers 3
  };
  // Names are matched as text apart from case, not parsed as numbers: vxi0,055 is refused although
  // 055 and 55 are the same number, and so is inst0 with a space after it. Two names may lead to
  // one module, as inst0 and vxi0,55 do.
  const Case cases[] = {
      {"inst0", "KD27-000055"},
      {"INST0", "KD27-000055"},
      {"vxi0,55", "KD27-000055"},
      {"VXI0,55", "KD27-000055"},
      {"vxi0,10", "KD27-000010"},
      {"Vxi0,24", "HT-0042"},
      {"inst1", nullptr},
      {"vxi0,99", nullptr},
      {"vxi1,55", nullptr},
      {"gpib-vxi0,55", nullptr},
      {"vxi0,055", nullptr},
      {"inst0 ", nullptr},
      {"", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("device name \"") + c.name + "\"");
    Outcome outcome;
    auto link = tryLink(c.name, &outcome);
    if (c.serial == nullptr) {
      EXPECT_EQ(link, nullptr);
      EXPECT_TRUE(answered(outcome, vxi11::kDeviceNotAccessible));
      continue;
    }
    ASSERT_NE(link, nullptr) << answered(outcome, 0).message();
    // Searching for the serial number, not comparing the whole answer, lets one check serve
    // modules of different makers and models.
    EXPECT_NE(query(*link, "*IDN?").find(c.serial), std::string::npos);
  }
}

TEST_F(ServedChassis, ReadEndsOnEndTermCharOrRequestSize) {
  auto link = openLink();
  ASSERT_NE(link, nullptr);

  ASSERT_TRUE(answered(send(*link, "*IDN?"), 0));
  Answer whole = receive(*link);
  EXPECT_TRUE(answered(whole.outcome, 0));
  EXPECT_EQ(whole.data, kIdentity);
  EXPECT_EQ(whole.reason, vxi11::kReasonEnd);

  // The termination character ends a read; what follows it stays for the next.
  ASSERT_TRUE(answered(send(*link, "*IDN?"), 0));
  // The 46 bytes come apart as 19, 7 and 12, each piece with its comma, which leaves 8 for the
  // read after the loop. A server that threw away the rest after a termination character would
  // fail at the second piece.
  for (const char *piece : {"Morvek Instruments,", "KD2700,", "KD27-000055,"}) {
    Answer answer = receive(*link, 4096, ',');
    EXPECT_TRUE(answered(answer.outcome, 0));
    EXPECT_EQ(answer.data, piece);
    EXPECT_EQ(answer.reason, vxi11::kReasonTermChar);
  }
  // The last piece holds no comma, so although a termination character is still asked for, the
  // read ends on END and reports just that reason.
  Answer rest = receive(*link, 4096, ',');
  EXPECT_EQ(rest.data, "A.02.04\n");
  EXPECT_EQ(rest.reason, vxi11::kReasonEnd);

  // An answer longer than the request comes over several reads, END only with its last byte.
  ASSERT_TRUE(answered(send(*link, "*IDN?"), 0));
  std::string joined;
  // Four reads of 10 take 40 of the 46 bytes. The fifth gets the last 6, fewer than it asked for,
  // and is the first to report END.
  for (int read = 0; read < 4; ++read) {
    Answer answer = receive(*link, 10);
    EXPECT_TRUE(answered(answer.outcome, 0));
    EXPECT_EQ(answer.data.size(), 10u);
    EXPECT_EQ(answer.reason, vxi11::kReasonRequestCount) << "read " << read;
    joined += answer.data;
  }
  Answer last = receive(*link, 10);
  EXPECT_EQ(last.reason, vxi11::kReasonEnd);
  EXPECT_EQ(joined + last.data, kIdentity);

  // A request of exactly the answer's size reaches both.
  ASSERT_TRUE(answered(send(*link, "*IDN?"), 0));
  // Here the request is 46 bytes, so the last byte both fills the request and carries END; the
  // reason must have both bits set.
  Answer exact = receive(*link, sizeof kIdentity - 1);
  EXPECT_EQ(exact.data, kIdentity);
  EXPECT_EQ(exact.reason, vxi11::kReasonRequestCount | vxi11::kReasonEnd);

  // A message runs only when its END arrives: before, a read has nothing to take.
  Link::Timing brief;
  // Keeps the test short: the read below is expected to run into its timeout.
  brief.ioTimeoutMs = 100;
  // The two parts must be joined, and the timed-out read between them must not discard the first:
  // a lone "?" would not bring the identity.
  ASSERT_TRUE(answered(send(*link, "*IDN", {}, false), 0));
  EXPECT_TRUE(answered(receive(*link, 4096, std::nullopt, brief).outcome, vxi11::kIoTimeout));
  ASSERT_TRUE(answered(send(*link, "?"), 0));
  EXPECT_EQ(receive(*link).data, kIdentity);
}

TEST_F(ServedChassis, StatusByteShowsAnEnabledEventUntilCleared) {
  auto link = openLink();
  ASSERT_NE(link, nullptr);
  // Starts with all bits set, so that a call that reported success without storing a status byte
  // would fail the check for zero.
  std::uint8_t stb = 0xFF;
  ASSERT_TRUE(answered(link->readStatusByte({}, &stb), 0));
  EXPECT_EQ(stb & 0x60, 0);

  // *OPC sets bit 0 of the event register, which *ESE 1 lets through to bit 5 of the status byte
  // (value 32). *SRE 32 in turn lets bit 5 raise bit 6, so the mask is 0x20 + 0x40 = 0x60.
  ASSERT_TRUE(answered(send(*link, "*SRE 32;*ESE 1;*OPC"), 0));
  ASSERT_TRUE(answered(link->readStatusByte({}, &stb), 0));
  EXPECT_EQ(stb & 0x60, 0x60) << "ESB (bit 5) and the request summary (bit 6); got " << int{stb};

  // *CLS clears the event and leaves the enable registers as they are, so it is the missing event
  // that takes both bits away.
  ASSERT_TRUE(answered(send(*link, "*CLS"), 0));
  ASSERT_TRUE(answered(link->readStatusByte({}, &stb), 0));
  EXPECT_EQ(stb & 0x60, 0);
}

TEST_F(ServedChassis, ClearDropsThePendingAnswer) {
  auto link = openLink();
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(answered(send(*link, "*IDN?"), 0));
  ASSERT_TRUE(answered(link->clear({}), 0));
  Link::Timing brief;
  brief.ioTimeoutMs = 100;
  // The read must time out, not return the identity: the clear emptied the output queue. The query
  // after it shows that the link and the module still work.
  EXPECT_TRUE(answered(receive(*link, 4096, std::nullopt, brief).outcome, vxi11::kIoTimeout));
  EXPECT_EQ(query(*link, "*IDN?"), kIdentity);
}

TEST_F(ServedChassis, LockOfOneLinkBarsTheOthersOfItsDeviceOnly) {
  auto holder = openLink("inst0");
  auto other = openLink("vxi0,55");  // the same module under its other name
  auto elsewhere = openLink("vxi0,10");
  ASSERT_TRUE(holder && other && elsewhere);
  // The lock belongs to the link but bars the whole module, whichever of its names another link
  // used. That is why the second link is opened as vxi0,55.
  ASSERT_TRUE(answered(holder->lock({}), 0));

  // Without waitlock the barred call fails at once.
  auto start = Clock::now();
  EXPECT_TRUE(answered(send(*other, "*ESE 4"), vxi11::kDeviceLockedByAnotherLink));
  EXPECT_LT(millisecondsSince(start), 1000);
  std::uint8_t stb = 0;
  EXPECT_TRUE(answered(other->readStatusByte({}, &stb), vxi11::kDeviceLockedByAnotherLink));
  EXPECT_TRUE(answered(other->lock({}), vxi11::kDeviceLockedByAnotherLink));
  // Unlocking answers with a different error from the other barred calls: what matters is that
  // this link holds no lock, not that another one does.
  EXPECT_TRUE(answered(other->unlock(), vxi11::kNoLockHeldByThisLink));
  // With it, after lock_timeout.
  start = Clock::now();
  EXPECT_TRUE(answered(send(*other, "*ESE 4", waitingFor(100)), vxi11::kDeviceLockedByAnotherLink));
  // The lower bound shows that the server did wait before refusing. The start time is taken on the
  // client's side before the call, so the time on the wire can only add to it.
  EXPECT_GE(millisecondsSince(start), 100);
  Outcome refused;
  // A create_link that also asks for the lock is all or nothing: if the lock cannot be had within
  // its 100 ms, no link is returned either.
  EXPECT_EQ(tryLink("inst0", &refused, 0, true, 100), nullptr);
  EXPECT_TRUE(answered(refused, vxi11::kDeviceLockedByAnotherLink));

  // The holder goes on; another device is not locked at all.
  EXPECT_EQ(query(*holder, "*IDN?"), kIdentity);
  EXPECT_NE(query(*elsewhere, "*IDN?").find("KD27-000010"), std::string::npos);

  // A waiting call goes through once the holder unlocks during its wait.
  auto waiting = std::async(std::launch::async, [&] { return send(*other, "*ESE 4", waitingFor(10000)); });
  // Gives the call time to reach the server and begin its wait before the unlock.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  start = Clock::now();
  ASSERT_TRUE(answered(holder->unlock(), 0));
  EXPECT_TRUE(answered(waiting.get(), 0));
  // Far below the 10 s the call was ready to wait: the unlock must wake it, rather than the call
  // noticing at its timeout.
  EXPECT_LT(millisecondsSince(start), 2000);
  // SetUp left the register at 0, so the 4 comes from the other link's write. The holder can read
  // it because both names lead to the same module.
  EXPECT_EQ(query(*holder, "*ESE?"), "4\n");
}

TEST_F(ServedChassis, LockOfAClientThatDiedIsReleased) {
  // With 0 the process ends by itself right after reporting; with SIGKILL it stays paused, lock
  // held, until it is killed. In both cases the server learns of the end only from the connection
  // the kernel closes.
  for (int killSignal : {0, SIGKILL}) {  // 0: the client exits on its own
    SCOPED_TRACE(killSignal == 0 ? "client exits" : "client killed");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The link must be made after the fork, in the child, so that no copy of its socket stays open
    // in the test's process: the connection would then outlive the client.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The client: links, locks, says so, and then ends without unlocking.
      Outcome outcome;
      auto link = tryLink("inst0", &outcome);
      // A failure is reported as F through the pipe, since a failed assertion in the child would
      // not reach the parent's test result.
      char status = link && link->lock({}).ok() ? 'L' : 'F';
      // _exit skips destructors and exit handlers, so the child neither destroys its link in good
      // order, which would make the test pointless, nor runs the clean-up of the suite's server it
      // has a copy of.
      if (::write(ready[1], &status, 1) != 1 || killSignal == 0) ::_exit(0);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char status = 0;
    pollfd entry{ready[0], POLLIN, 0};
    // The parent has closed its own writing end, so a child that dies before reporting closes the
    // last one: poll then returns at once, the read gives 0 bytes, and the test fails there
    // instead of hanging.
    ASSERT_EQ(::poll(&entry, 1, 10000), 1);
    ASSERT_EQ(::read(ready[0], &status, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(status, 'L');

    auto next = openLink();
    ASSERT_NE(next, nullptr);
    // Only the paused client is sure to hold its lock still. The one that exits by itself may be
    // gone already, so whether it bars others at this moment is a matter of timing.
    if (killSignal != 0) {
      EXPECT_TRUE(answered(send(*next, "*CLS"), vxi11::kDeviceLockedByAnotherLink)) << "the client's lock was not held";
      ::kill(child, killSignal);
    }
    ASSERT_TRUE(kdtest::waitForChild(child)) << "the client did not end within 30 s";
    // A wait is allowed because the server sees the closed connection on its own time, perhaps a
    // little after the child has been reaped.
    EXPECT_TRUE(answered(next->lock(waitingFor(1000)), 0));
    EXPECT_TRUE(answered(next->unlock(), 0));
  }
}

TEST_F(ServedChassis, AbortEndsABlockedLockWait) {
  auto holder = openLink();
  auto waiter = openLink();
  ASSERT_TRUE(holder && waiter);
  ASSERT_TRUE(answered(holder->lock({}), 0));
  const auto start = Clock::now();
  auto waiting = std::async(std::launch::async, [&] { return waiter->lock(waitingFor(10000)); });
  // An abort that comes before the call waits has nothing to end; so abort
  // until the call returns.
  Outcome aborted;
  // One abort every 20 ms or so, for at most 8 s. The limit is below the 10 s of the lock wait, so
  // the loop also ends if the aborts have no effect; the check after it then sees the lock error
  // instead of the abort.
  while (waiting.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready && millisecondsSince(start) < 8000) {
    aborted = waiter->abort(1000);
    ASSERT_TRUE(answered(aborted, 0));
  }
  EXPECT_TRUE(answered(waiting.get(), vxi11::kAbort));
  EXPECT_LT(millisecondsSince(start), 5000);

  // The link lives on and takes the lock once it is free.
  ASSERT_TRUE(answered(holder->unlock(), 0));
  // An abort ends one call, not the link: the link can take the lock, which also shows that the
  // aborted wait left nothing behind that would bar it.
  EXPECT_TRUE(answered(waiter->lock({}), 0));
  EXPECT_TRUE(answered(waiter->unlock(), 0));
}

TEST_F(ServedChassis, ServiceRequestReachesTheInterruptChannel) {
  auto link = openLink();
  ASSERT_NE(link, nullptr);
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Bytes> handles;
  std::string error;
  // The listener is bound to the address the link itself uses, because the server refuses an
  // interrupt channel to any other host than the link's own.
  auto listener = vxi11::InterruptListener::start(
      link->localAddress(),
      [&](const Bytes &handle) {
        // The listener calls this outside the test's own flow, so the list is shared: it is read
        // and changed only under the mutex.
        std::lock_guard<std::mutex> guard(mutex);
        handles.push_back(handle);
        arrived.notify_all();
      },
      &error);
  ASSERT_NE(listener, nullptr) << error;
  ASSERT_TRUE(answered(link->createInterruptChannel(listener->address()), 0));
  // A second channel is refused although the address is the same, and the first goes on working:
  // the request below arrives through it.
  EXPECT_TRUE(answered(link->createInterruptChannel(listener->address()), vxi11::kChannelAlreadyEstablished));
  // The handle is opaque bytes, not text. The 0 and the 0xFF in it show that it comes back whole,
  // neither cut at a NUL nor changed by sign extension.
  const Bytes handle{'k', 'd', '2', '7', 0, 0xFF};
  ASSERT_TRUE(answered(link->enableServiceRequests(true, handle), 0));

  ASSERT_TRUE(answered(send(*link, "*SRE 32;*ESE 1;*OPC"), 0));
  {
    std::unique_lock<std::mutex> guard(mutex);
    // The predicate covers a request that arrived before the wait began; a bare wait would miss
    // its notification and time out.
    ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(5), [&] { return !handles.empty(); }));
    EXPECT_EQ(handles.front(), handle);
    handles.clear();
  }

  // Disabled, the next request goes nowhere.
  ASSERT_TRUE(answered(link->enableServiceRequests(false, {}), 0));
  // *CLS first takes the earlier event away, so that *OPC makes the summary bit rise anew. Without
  // it the bit would simply stay set, and no new service request would be due.
  ASSERT_TRUE(answered(send(*link, "*CLS;*OPC"), 0));
  std::uint8_t stb = 0;
  ASSERT_TRUE(answered(link->readStatusByte({}, &stb), 0));
  // Without this check the silence that follows would prove little: it shows that the module did
  // ask for service, and that disabling is what kept the request from the channel.
  EXPECT_EQ(stb & 0x40, 0x40) << "the module did request service again";
  {
    std::unique_lock<std::mutex> guard(mutex);
    // Absence can only be shown by waiting for a while; each run of the test spends these 200 ms.
    EXPECT_FALSE(arrived.wait_for(guard, std::chrono::milliseconds(200), [&] { return !handles.empty(); }));
  }
  EXPECT_TRUE(answered(link->destroyInterruptChannel(), 0));
  EXPECT_TRUE(answered(link->destroyInterruptChannel(), vxi11::kChannelNotEstablished));
}

// Service requests go to the enabled links of the module that raised them:
// none to a link destroyed since, nor to one of another module.
TEST_F(ServedChassis, ServiceRequestGoesToTheModulesEnabledLinksOnly) {
  struct Client {
    std::unique_ptr<Link> link;
    std::unique_ptr<vxi11::InterruptListener> listener;
    std::vector<Bytes> handles;
  };
  std::mutex mutex;
  std::condition_variable arrived;
  // Builds a link, its listener and its interrupt channel, and enables service requests with the
  // given handle. The object lives on the heap, so the callback's raw pointer stays valid when the
  // unique_ptr is returned. Without a link it returns early, and the assertion on the three links
  // reports that.
  auto client = [&](const std::string &device, const Bytes &handle) {
    auto made = std::make_unique<Client>();
    made->link = openLink(device);
    if (!made->link) return made;
    std::string error;
    Client *raw = made.get();
    made->listener = vxi11::InterruptListener::start(
        made->link->localAddress(),
        [&, raw](const Bytes &got) {
          std::lock_guard<std::mutex> guard(mutex);
          raw->handles.push_back(got);
          arrived.notify_all();
        },
        &error);
    EXPECT_NE(made->listener, nullptr) << error;
    EXPECT_TRUE(made->listener && answered(made->link->createInterruptChannel(made->listener->address()), 0));
    EXPECT_TRUE(answered(made->link->enableServiceRequests(true, handle), 0));
    return made;
  };
  // Two of the three share a module, the third has its own. The one destroyed is the first to have
  // enabled requests, so a server that kept it in its list would come upon it before the one that
  // is still there.
  auto gone = client("inst0", {'g'});
  auto other = client("vxi0,10", {'o'});
  auto kept = client("inst0", {'k'});
  ASSERT_TRUE(gone->link && other->link && kept->link);
  gone->link.reset();  // destroy_link, then the connection closes

  ASSERT_TRUE(answered(send(*kept->link, "*SRE 32;*ESE 1;*OPC"), 0));
  std::unique_lock<std::mutex> guard(mutex);
  ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(5), [&] { return !kept->handles.empty(); }));
  // Compares the whole list: exactly one request, carrying this link's handle. A duplicate by then
  // would fail as well.
  EXPECT_EQ(kept->handles, std::vector<Bytes>{Bytes{'k'}});
  EXPECT_TRUE(gone->handles.empty());
  EXPECT_TRUE(other->handles.empty());
  // The callbacks take the same mutex, so it is released before the next device call, during which
  // one of them may run.
  guard.unlock();
  ASSERT_TRUE(answered(send(*kept->link, "*SRE 0;*CLS"), 0));
}

// device_docmd, the register-level commands (kdserved/protocol.h DocmdCommand).
struct Docmd {
  Outcome outcome;
  Bytes out;
};
// For register commands the input is a 2-byte offset and, for a write, the value after it. In
// network order {0x00, 0x20, 0x00, 0xA5} means 0x00A5 to offset 0x20; with networkOrder false the
// same would be {0x20, 0x00, 0xA5, 0x00}. Each call uses the default timing, so it does not wait
// for a lock.
Docmd docmd(Link &link, long command, bool networkOrder, const Bytes &in) {
  Docmd result;
  result.outcome = link.docmd(command, networkOrder, 2, in, &result.out, {});
  return result;
}

TEST_F(ServedChassis, DocmdReadsAndWritesRegisters) {
  auto link = openLink();
  ASSERT_NE(link, nullptr);
  // The ID register: message-based class (0xB000) and manufacturer 0xD27;
  // offsets and data in the byte order network_order asks for.
  Docmd id = docmd(*link, kdserved::kDocmdA16Read16, true, {0x00, 0x00});
  EXPECT_TRUE(answered(id.outcome, 0));
  // 0xB000 | 0x0D27 = 0xBD27, high byte first as asked for.
  EXPECT_EQ(id.out, (Bytes{0xBD, 0x27}));
  Docmd type = docmd(*link, kdserved::kDocmdA16Read16, false, {0x02, 0x00});
  // 258 is 0x0102, so the low byte 0x02 comes first. The offset {0x02, 0x00} was sent low byte
  // first too.
  EXPECT_EQ(type.out, (Bytes{0x02, 0x01})) << "model code 258, little-endian";
  // An 8-bit read gives one byte, and the even offset holds the high half of the register: 0xBD at
  // 0 and 0x27 at 1. The order asked for applies to the offset, not to this layout.
  EXPECT_EQ(docmd(*link, kdserved::kDocmdA16Read8, true, {0x00, 0x00}).out, Bytes{0xBD});
  EXPECT_EQ(docmd(*link, kdserved::kDocmdA16Read8, true, {0x00, 0x01}).out, Bytes{0x27});

  // Port 0 an output: its data register byte is what was written to it.
  ASSERT_TRUE(answered(send(*link, "SOUR:DATA:ENAB 0 ON"), 0));
  EXPECT_TRUE(answered(docmd(*link, kdserved::kDocmdA16Write16, true, {0x00, 0x20, 0x00, 0xA5}).outcome, 0));
  EXPECT_EQ(docmd(*link, kdserved::kDocmdA16Read16, true, {0x00, 0x20}).out, (Bytes{0x00, 0xA5}));
  // A value different from the 0xA5 written before, so that the read after it cannot pass on what
  // the first write left.
  EXPECT_TRUE(answered(docmd(*link, kdserved::kDocmdA16Write16, false, {0x20, 0x00, 0x5A, 0x00}).outcome, 0));
  EXPECT_EQ(docmd(*link, kdserved::kDocmdA16Read16, false, {0x20, 0x00}).out, (Bytes{0x5A, 0x00}));
  // An 8-bit write brings one value byte after its offset, and unlike the 16-bit commands it may
  // go to an odd offset.
  EXPECT_TRUE(answered(docmd(*link, kdserved::kDocmdA16Write8, true, {0x00, 0x21, 0x3C}).outcome, 0));
  EXPECT_EQ(docmd(*link, kdserved::kDocmdA16Read16, true, {0x00, 0x20}).out, (Bytes{0x00, 0x3C})) << "the odd address is port 0's byte";
}

TEST_F(ServedChassis, DocmdModuleInfoMatchesTheChassis) {
  struct Case {
    const char *device;
    std::vector<std::uint16_t> fields;  // manufacturer, model, slot, LA, VI_INTF_VXI, interface number
  };
  const Case cases[] = {{"inst0", {0x0D27, 258, 6, 55, 2, 0}}, {"vxi0,10", {0x0D27, 258, 5, 10, 2, 0}}, {"vxi0,24", {0x0F3A, 0x0311, 3, 24, 2, 0}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    auto link = openLink(c.device);
    ASSERT_NE(link, nullptr);
    // The fields must be the same in both orders; only their bytes change places. 258 comes as
    // 0x01, 0x02 in network order and as 0x02, 0x01 otherwise.
    for (bool networkOrder : {true, false}) {
      Docmd info = docmd(*link, kdserved::kDocmdModuleInfo, networkOrder, {});
      ASSERT_TRUE(answered(info.outcome, 0));
      ASSERT_EQ(info.out.size(), 2 * c.fields.size());
      for (std::size_t i = 0; i < c.fields.size(); ++i) {
        const std::uint8_t *at = info.out.data() + 2 * i;
        // The shifts bind tighter than the |, and the ?: is weakest, so each branch is one whole
        // 16-bit value, already widened to int.
        EXPECT_EQ(networkOrder ? at[0] << 8 | at[1] : at[1] << 8 | at[0], c.fields[i]) << "field " << i;
      }
    }
  }
}

// The SCPI sockets' listing answers whatever another link's lock holds;
// a server serving none answers an empty one.
TEST_F(ServedChassis, DocmdSocketsListsEachModulesPort) {
  auto holder = openLink("vxi0,10");
  ASSERT_NE(holder, nullptr);
  ASSERT_TRUE(answered(holder->lock({}), 0));
  // A second link, since the holder would get its answer in any case: this one is barred from
  // ordinary calls by the lock.
  auto link = openLink("vxi0,10");
  ASSERT_NE(link, nullptr);
  Docmd listing = docmd(*link, kdserved::kDocmdSockets, true, {});
  ASSERT_TRUE(answered(listing.outcome, 0));
  // One line for each module: its name, a tab, its port. The ports count up from 5025 in the order
  // of the listing, so a module added or moved in the chassis changes the numbers of those after
  // it.
  EXPECT_EQ(std::string(listing.out.begin(), listing.out.end()), "vxi0,55\t5025\nvxi0,0\t5026\nvxi0,10\t5027\nvxi0,24\t5028\n");
  ASSERT_TRUE(answered(holder->unlock(), 0));
}

TEST(ServerProcess, DocmdSocketsIsEmptyWithoutSockets) {
  auto server = startServer({"--no-portmap", "--scpi-port", "0"});
  ASSERT_NE(server, nullptr);
  // With --no-portmap the server is not to be found through the port mapper, so the link goes
  // straight to the port the process reported.
  auto link = openLink("inst0", server->port());
  ASSERT_NE(link, nullptr);
  Docmd listing = docmd(*link, kdserved::kDocmdSockets, true, {});
  ASSERT_TRUE(answered(listing.outcome, 0));
  // The command succeeds with nothing in it, so a client can tell a server without sockets from
  // one that does not know the command.
  EXPECT_TRUE(listing.out.empty());
  link.reset();
  EXPECT_EQ(server->stop(SIGTERM), 0);
}

TEST_F(ServedChassis, DocmdWordSerialCarriesAMessageByteByByte) {
  auto link = openLink();
  ASSERT_NE(link, nullptr);
  const std::string message = "*IDN?\n";
  for (std::size_t i = 0; i < message.size(); ++i) {
    // The high byte is the command, the low byte the character. Bit 0 of the high byte is END:
    // 0xBC without it, 0xBC | 0x01 = 0xBD for the closing newline.
    const std::uint8_t command = i + 1 == message.size() ? 0xBD : 0xBC;  // Byte Available, with END on the last
    ASSERT_TRUE(answered(docmd(*link, kdserved::kDocmdWordSerial, true, {command, static_cast<std::uint8_t>(message[i])}).outcome, 0));
  }
  std::string answer;
  // END ends the loop after the 46 bytes of the identity. The bound of 100 is there for a server
  // that never sets END.
  for (int i = 0; i < 100; ++i) {
    Docmd byte = docmd(*link, kdserved::kDocmdWordSerial, true, {0xDE, 0xFF});  // Byte Request
    ASSERT_TRUE(answered(byte.outcome, 0));
    ASSERT_EQ(byte.out.size(), 2u);
    answer += static_cast<char>(byte.out[1]);
    // The reply is laid out like the command: flags in the high byte, the character in the low
    // one. The character is added before the test, as the byte that carries END belongs to the
    // answer.
    if ((byte.out[0] & 0x01) != 0) break;  // END
  }
  EXPECT_EQ(answer, kIdentity);
  EXPECT_TRUE(answered(docmd(*link, kdserved::kDocmdWordSerial, true, {0xDE, 0xFF}).outcome, vxi11::kIoTimeout)) << "nothing left to request";
}

TEST_F(ServedChassis, DocmdRefusesWhatItCannotDo) {
  auto link = openLink();
  ASSERT_NE(link, nullptr);
  struct Case {
    const char *what;
    long command;
    Bytes in;
    Device_ErrorCode error;
  };
  // Three kinds of refusal. A command that is not known is not supported; a well-formed offset
  // that is odd for a 16-bit access or outside the register block is an invalid address, with 0x40
  // the first one past its 64 bytes; input of the wrong length is a parameter error. Each entry
  // has one thing wrong with it, so the expected error does not depend on the order of the
  // server's checks.
  const Case cases[] = {
      {"unknown command", 0x4B270099, {0x00, 0x00}, vxi11::kOperationNotSupported},
      {"GPIB gateway command", 0x020000, {}, vxi11::kOperationNotSupported},
      {"unknown word-serial command", kdserved::kDocmdWordSerial, {0x12, 0x34}, vxi11::kOperationNotSupported},
      {"offset past the block", kdserved::kDocmdA16Read16, {0x00, 0x40}, vxi11::kInvalidAddress},
      {"odd offset of a 16-bit read", kdserved::kDocmdA16Read16, {0x00, 0x21}, vxi11::kInvalidAddress},
      {"8-bit write past the block", kdserved::kDocmdA16Write8, {0xFF, 0xFF, 0x00}, vxi11::kInvalidAddress},
      {"16-bit write to an odd offset", kdserved::kDocmdA16Write16, {0x00, 0x21, 0x00, 0x00}, vxi11::kInvalidAddress},
      {"read with a 1-byte offset", kdserved::kDocmdA16Read16, {0x00}, vxi11::kParameterError},
      {"read with a 3-byte offset", kdserved::kDocmdA16Read8, {0x00, 0x00, 0x00}, vxi11::kParameterError},
      {"16-bit write without its value", kdserved::kDocmdA16Write16, {0x00, 0x20}, vxi11::kParameterError},
      {"module info with data", kdserved::kDocmdModuleInfo, {0x00, 0x00}, vxi11::kParameterError},
  };
  for (const Case &c : cases) {
    Docmd result = docmd(*link, c.command, true, c.in);
    EXPECT_TRUE(answered(result.outcome, c.error)) << c.what;
    EXPECT_TRUE(result.out.empty()) << c.what;
  }
}

// Records no client should send: each ends at most its own connection.
TEST_F(ServedChassis, BadRecordsEndOnlyTheirOwnConnection) {
  auto bystander = openLink();
  ASSERT_NE(bystander, nullptr);
  const std::uint16_t port = server_->port();

  // An ONC RPC record marker, high byte first: the top bit says that this is the last fragment,
  // the other 31 give its length. 0x80000000 | 12 is thus a whole record of 12 bytes.
  auto header = [](std::uint32_t marker) {
    return Bytes{static_cast<std::uint8_t>(marker >> 24), static_cast<std::uint8_t>(marker >> 16), static_cast<std::uint8_t>(marker >> 8), static_cast<std::uint8_t>(marker)};
  };
  auto append = [](Bytes to, const Bytes &more) {
    to.insert(to.end(), more.begin(), more.end());
    return to;
  };
  // A create_link call record whose arguments end early, and a device_write
  // whose opaque claims 2 GB: both whole records.
  Bytes createLink;
  Create_LinkParms parms{};
  std::string device = "inst0";
  // Only a pointer is stored. The string must stay alive and unchanged through the loop below,
  // where the same parameters make the proper call.
  parms.device = device.data();
  ASSERT_TRUE(vxi11::encodeCall(createLink, 7, vxi11::kCoreProgram, vxi11::kVersion, vxi11::kCreateLink, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &parms));
  // In XDR the name is a length word followed by "inst0" padded to 8 bytes. Cutting those 8 leaves
  // a length of 5 with no characters after it, in a record whose own length is correct.
  const Bytes cutShort(createLink.begin(), createLink.end() - 8);
  Bytes hugeOpaque;
  ASSERT_TRUE(vxi11::encodeCall(hugeOpaque, 8, vxi11::kCoreProgram, vxi11::kVersion, vxi11::kDeviceWrite, nullptr, nullptr));
  // The arguments word by word: link 1, an I/O timeout of 1000, a lock timeout of 0, flags 8, then
  // an opaque length of 0x80000000 with 4 bytes behind it. The length must be held against what
  // the record contains, not trusted when memory is set aside.
  hugeOpaque = append(hugeOpaque, {0, 0, 0, 1, 0, 0, 0x03, 0xE8, 0, 0, 0, 0, 0, 0, 0, 8, 0x80, 0, 0, 0, 'x', 'y', 'z', 0});
  Bytes manyFragments;  // 17 fragments of 1 MiB, none the last: past the 16 MiB + 4 KiB limit in all
  // Each marker lacks the top bit, so the record goes on. No single fragment is too long; only the
  // sum, 17 MiB, passes the limit, which the server has to keep track of while it reads.
  for (int i = 0; i < 17; ++i) manyFragments = append(append(manyFragments, header(1u << 20)), Bytes(1u << 20, 0));

  struct Case {
    const char *what;
    Bytes bytes;
    bool shutWrite;        // the client stops sending after them
    int garbageArgsReply;  // 1: answered GARBAGE_ARGS and the connection stays; 0: closed
  };
  // The split is whether the record can be read at all. If its framing is broken, too long or not
  // a call, the server cannot tell where the next one begins, and closes. If the record is whole
  // and only the arguments are bad, it answers and reads on. The text counts as the first kind:
  // "GET " taken as a marker is 0x47455420, a fragment of more than 1 GB.
  const Case cases[] = {
      {"text that is no record", {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '0', '\r', '\n', '\r', '\n'}, false, 0},
      {"a record that is no call", append(header(0x80000000u | 12), {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}), false, 0},
      {"a record header claiming 2 GB", header(0xFFFFFFFFu), false, 0},
      {"fragments past the record limit", manyFragments, false, 0},
      {"a record cut off by the client", append(header(0x80000000u | 1000), Bytes(40, 0)), true, 0},
      {"a call whose arguments end early", append(header(0x80000000u | static_cast<std::uint32_t>(cutShort.size())), cutShort), false, 1},
      {"a call with a 2 GB opaque", append(header(0x80000000u | static_cast<std::uint32_t>(hugeOpaque.size())), hugeOpaque), false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto raw = RawConnection::connect(port, loopback(), &error);
    ASSERT_TRUE(raw) << error;
    // The server may close before it has all of a long one.
    raw->sendBytes(c.bytes);
    // Only the sending side is shut. The server sees the end of the data in the middle of a
    // record, while the test can still see it close its own side.
    if (c.shutWrite) ::shutdown(raw->fd(), SHUT_WR);
    if (c.garbageArgsReply) {
      Bytes reply;
      ASSERT_EQ(raw->readReply(reply, 5000), vxi11::IoResult::Ok);
      EXPECT_EQ(kdserver_testing::acceptStatusOf(reply), GARBAGE_ARGS);
      // The connection still serves a proper call.
      vxi11::Decoded<Create_LinkResp> created(reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp));
      ASSERT_EQ(raw->call(9, vxi11::kCoreProgram, vxi11::kCreateLink, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &parms, created.proc(), &created.value),
                vxi11::ReplyResult::Ok);
      EXPECT_EQ(created.value.error, 0);
    } else {
      EXPECT_TRUE(raw->closedWithin(5000));
    }
    // An old connection and a new one are both tried after every bad record, so that damage is
    // pinned to the record that did it.
    EXPECT_EQ(query(*bystander, "*IDN?"), kIdentity);
    auto newcomer = openLink();
    ASSERT_NE(newcomer, nullptr);
    EXPECT_EQ(query(*newcomer, "*IDN?"), kIdentity);
  }
  EXPECT_FALSE(server_->exited());
}

// Calls that would have the server act for another host.
TEST_F(ServedChassis, ChannelsGoOnlyToTheLinksOwnHost) {
  const std::uint16_t port = server_->port();
  std::string error;
  // A raw connection, because the project's client offers no way to send an abort from another
  // address or to ask for a channel to a host of the test's choosing.
  auto core = RawConnection::connect(port, loopback(), &error);
  ASSERT_TRUE(core) << error;
  Create_LinkParms parms{};
  std::string device = "inst0";
  parms.device = device.data();
  vxi11::Decoded<Create_LinkResp> created(reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp));
  ASSERT_EQ(core->call(1, vxi11::kCoreProgram, vxi11::kCreateLink, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &parms, created.proc(), &created.value),
            vxi11::ReplyResult::Ok);
  ASSERT_EQ(created.value.error, 0);
  Device_Link lid = created.value.lid;

  // The abort channel takes an abort from the link's host only.
  for (const char *from : {"127.0.0.2", "127.0.0.1"}) {
    // Connects from the given loopback address, so the server sees two different hosts although
    // both are this machine. The foreign one comes first, while the link is sure to exist.
    auto abort = RawConnection::connect(static_cast<std::uint16_t>(created.value.abortPort), loopback(from), &error);
    ASSERT_TRUE(abort) << error;
    Device_Error result{};
    ASSERT_EQ(
        abort->call(2, vxi11::kAbortProgram, vxi11::kDeviceAbort, reinterpret_cast<xdrproc_t>(xdr_Device_Link), &lid, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &result),
        vxi11::ReplyResult::Ok);
    // The other host is told that there is no such link, the same as for a wrong number, so it
    // does not learn that the link exists. From the right host the abort succeeds even though no
    // call is waiting.
    EXPECT_EQ(result.error, std::string(from) == "127.0.0.1" ? vxi11::kNoError : vxi11::kInvalidLinkIdentifier) << "abort from " << from;
  }

  // An interrupt channel to another address, or not over TCP, is refused
  // before any connection is tried.
  struct Case {
    const char *host;
    std::uint16_t port;
    Device_ErrorCode error;
    std::int32_t family = DEVICE_TCP;
  };
  // Asks the kernel for a free port by binding to port 0, notes the number and closes the socket
  // again. That gives a port on which a connection is refused at once.
  vxi11::Socket closedPort = vxi11::listenTcp(
      [] {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr = loopback();
        return any;
      }(),
      &error);
  ASSERT_TRUE(closedPort) << error;
  const std::uint16_t unused = ntohs(vxi11::localAddress(closedPort.fd()).sin_port);
  closedPort.reset();  // nothing listens there now
  // The errors tell how far the server went. For another host it is a parameter error; for the
  // link's own host the connection is tried and fails, as nothing listens, which gives a different
  // error. A family other than TCP is refused even for the right host.
  const Case cases[] = {{"127.0.0.2", unused, vxi11::kParameterError},
                        {"10.1.2.3", unused, vxi11::kParameterError},
                        {"127.0.0.1", unused, vxi11::kChannelNotEstablished},
                        {"127.0.0.1", unused, vxi11::kOperationNotSupported, DEVICE_UDP},
                        {"127.0.0.1", unused, vxi11::kOperationNotSupported, 0x03000000}};
  for (const Case &c : cases) {
    Device_RemoteFunc remote{};
    // The field is a number in host order, which XDR puts on the wire high byte first, whereas
    // s_addr is already in network order.
    remote.hostAddr = ntohl(loopback(c.host).s_addr);
    remote.hostPort = c.port;
    remote.progNum = vxi11::kInterruptProgram;
    remote.progVers = vxi11::kVersion;
    // Any number XDR may carry, whatever the enum's range.
    std::memcpy(&remote.progFamily, &c.family, sizeof c.family);
    Device_Error result{};
    ASSERT_EQ(core->call(3, vxi11::kCoreProgram, vxi11::kCreateIntrChan, reinterpret_cast<xdrproc_t>(xdr_Device_RemoteFunc), &remote,
                         reinterpret_cast<xdrproc_t>(xdr_Device_Error), &result),
              vxi11::ReplyResult::Ok);
    EXPECT_EQ(result.error, c.error) << "interrupt channel to " << c.host << ", family " << c.family;
  }
}

// Many clients of one module at once. Each exchange is atomic under the
// device lock (the module has one input and one output queue for everyone),
// and each client asks for a number no other asks for at the same time.
TEST_F(ServedChassis, SixtyFourClientsEachGetTheirOwnAnswers) {
  constexpr int kClients = 64;
  constexpr int kExchanges = 1000;
  std::vector<std::unique_ptr<Link>> links;
  for (int i = 0; i < kClients; ++i) {
    links.push_back(openLink());
    ASSERT_NE(links.back(), nullptr);
  }
  // Also the signal to stop: each client looks at it before its next exchange, so one failure does
  // not cost the full 64,000 exchanges.
  std::atomic<int> failures{0};
  std::mutex firstMutex;
  std::string first;
  auto fail = [&](const std::string &what) {
    // The increment is atomic and gives back the old value, so just one thread sees 0 and stores
    // its text. Failures that follow from the first do not overwrite it.
    if (failures++ == 0) {
      std::lock_guard<std::mutex> guard(firstMutex);
      first = what;
    }
  };
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      Link &link = *links[static_cast<std::size_t>(client)];
      for (int exchange = 0; exchange < kExchanges && failures == 0; ++exchange) {
        // Client 5 asks for 5, 69, 133, 197 and then 5 again. n % 64 is the client's number, so no
        // two clients share a value, and the largest, 63 + 192 = 255, still fits the 8-bit
        // register.
        const int n = client + kClients * (exchange % 4);
        if (!link.lock(waitingFor(60000)).ok()) return fail("lock of client " + std::to_string(client));
        // Setting and asking go in one message, and the lock is held until the answer is read: the
        // register and the output queue are shared by all 64 links.
        if (!send(link, "*ESE " + std::to_string(n) + ";*ESE?").ok()) return fail("write of client " + std::to_string(client));
        Answer answer = receive(link);
        if (!answer.outcome.ok() || answer.data != std::to_string(n) + "\n") {
          return fail("client " + std::to_string(client) + " asked for " + std::to_string(n) + ", got \"" + answer.data + "\"");
        }
        if (!link.unlock().ok()) return fail("unlock of client " + std::to_string(client));
      }
    });
  }
  for (std::thread &thread : clients) thread.join();
  // The text is read without its mutex, which is fine once the threads have been joined.
  EXPECT_EQ(failures, 0) << first;
}

// A client that closes its connection while a call of it waits: the call
// ends, and its links and lock go, at once, whatever the call's timeout.
TEST_F(ServedChassis, ClosedConnectionEndsItsWaitingCallAtOnce) {
  std::string error;
  auto raw = RawConnection::connect(server_->port(), loopback(), &error);
  ASSERT_TRUE(raw) << error;
  // The link takes the device lock as it is created, so the second client below can succeed only
  // if the server has dropped this one.
  auto created = raw->createLink("inst0", true);
  ASSERT_TRUE(created && created->error == 0);
  // A read with nothing due, waiting for ever.
  Device_ReadParms read{};
  read.lid = created->lid;
  read.requestSize = 100;
  read.io_timeout = vxi11::kInfiniteTimeout;
  // Only sends; a normal call would wait for the reply, which is not going to come.
  ASSERT_TRUE(raw->sendCall(2, vxi11::kCoreProgram, vxi11::kDeviceRead, reinterpret_cast<xdrproc_t>(xdr_Device_ReadParms), &read));
  Bytes reply;
  // Shows that the server is holding the call and did not refuse it. Without this the test could
  // pass with no call waiting at all.
  ASSERT_EQ(raw->readReply(reply, 50), vxi11::IoResult::TimedOut) << "the read waits";
  raw.reset();

  auto next = openLink();
  ASSERT_NE(next, nullptr);
  const auto start = Clock::now();
  EXPECT_TRUE(answered(next->lock(waitingFor(3000)), 0));
  // The lock call would wait up to 3 s, but one second is the bound: the release must follow from
  // the closed connection, and the read's own timeout never runs out.
  EXPECT_LT(millisecondsSince(start), 1000);
  EXPECT_TRUE(answered(next->unlock(), 0));
}

// Calls built word by word, for what a well-behaved client never sends.
struct Words {
  Bytes bytes;
  // High byte first, as XDR has it: 0x01020304 is added as 01, 02, 03, 04.
  Words &operator<<(std::uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    return *this;
  }
  Words &operator<<(const std::string &text) {  // an XDR string or opaque, padded
    *this << static_cast<std::uint32_t>(text.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
    // The outer % 4 is for lengths that are already a multiple of 4: 5 characters get 3 zero
    // bytes, 8 get none instead of 4. The length word written before counts the characters without
    // the padding.
    bytes.resize(bytes.size() + (4 - text.size() % 4) % 4, 0);
    return *this;
  }
};
Words callHeader(std::uint32_t xid, rpcprog_t program, rpcproc_t procedure, std::uint32_t credential = AUTH_NONE, const std::string &credentialBody = "",
                 std::uint32_t verifier = AUTH_NONE) {
  Words words;
  // In order: xid, 0 for a call, RPC version 2, program, its version, procedure, then credential
  // and verifier, each a flavour and an opaque body. The verifier's body is always empty, so
  // std::string() stands for its length word of 0. The plain 0 is written as a word, since that
  // overload is the better match for an integer.
  words << xid << 0 << 2 << static_cast<std::uint32_t>(program) << vxi11::kVersion << static_cast<std::uint32_t>(procedure) << credential << credentialBody << verifier
        << std::string();
  return words;
}
Bytes asRecord(const Words &words) {
  Words record;
  // The marker needs the full length of the call, so a call must be complete before it is wrapped.
  record << (0x80000000u | static_cast<std::uint32_t>(words.bytes.size()));
  record.bytes.insert(record.bytes.end(), words.bytes.begin(), words.bytes.end());
  return record.bytes;
}
std::uint32_t wordOf(const Bytes &reply, std::size_t index) {
  // A reply that is too short gives all ones instead of a read past its end. The values the tests
  // expect are small, so the comparison then fails as it should.
  if (reply.size() < 4 * (index + 1)) return 0xFFFFFFFFu;
  const std::uint8_t *at = reply.data() + 4 * index;
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

TEST_F(ServedChassis, HeadersAndArgumentsNoClientShouldSend) {
  const std::string device = "inst0";
  // Three zero words come before the name: client id, no lock, lock timeout. The header is taken
  // by value and the result returned as a copy, so each case has its own bytes.
  auto createLinkArgs = [](Words words, const std::string &name) { return words << 0 << 0 << 0 << name; };
  // The lengths are given explicitly because the literals contain NUL bytes, at which a plain
  // conversion to std::string would stop. In all 4 + 8 + 12 = 24 bytes.
  const std::string authSys = std::string(4, '\0') + std::string("\0\0\0\4host", 8) + std::string(12, '\0');  // stamp, "host", uid, gid, no groups
  struct Case {
    const char *what;
    Words call;
    // Accepted: the accept status and the device error after it (-1: no
    // result). Denied with AUTH_ERROR: authError names the auth_stat.
    int acceptStatus;
    int deviceError;
    int authError;
  };
  // The name with the NUL is 10 bytes long on the wire, but read as a C string it would be "inst0"
  // and open the device; it has to be refused. The 404-byte credential is one word over the 400
  // bytes RPC allows, with a flavour that is otherwise accepted, so that its length alone is at
  // fault.
  const Case cases[] = {
      {"a device name with a NUL in it", createLinkArgs(callHeader(1, vxi11::kCoreProgram, vxi11::kCreateLink), device + std::string("\0junk", 5)), SUCCESS,
       vxi11::kDeviceNotAccessible, -1},
      {"a device name that is whole", createLinkArgs(callHeader(2, vxi11::kCoreProgram, vxi11::kCreateLink), device), SUCCESS, vxi11::kNoError, -1},
      {"an AUTH_SYS credential", createLinkArgs(callHeader(3, vxi11::kCoreProgram, vxi11::kCreateLink, AUTH_SYS, authSys), device), SUCCESS, vxi11::kNoError, -1},
      {"an RPCSEC_GSS credential", createLinkArgs(callHeader(4, vxi11::kCoreProgram, vxi11::kCreateLink, 6, "token"), device), -1, -1, AUTH_BADCRED},
      {"a credential of 404 bytes", createLinkArgs(callHeader(5, vxi11::kCoreProgram, vxi11::kCreateLink, AUTH_NONE, std::string(404, 'x')), device), -1, -1, AUTH_BADCRED},
      {"a verifier of flavour 1", createLinkArgs(callHeader(6, vxi11::kCoreProgram, vxi11::kCreateLink, AUTH_NONE, "", AUTH_SYS), device), -1, -1, AUTH_BADVERF},
      {"procedure 0, the ping", callHeader(7, vxi11::kCoreProgram, 0), SUCCESS, -1, -1},
      {"procedure 0 of the abort channel", callHeader(8, vxi11::kAbortProgram, 0), SUCCESS, -1, -1},
  };
  std::string error;
  // The abort channel's port, as create_link gives it.
  auto core = RawConnection::connect(server_->port(), loopback(), &error);
  ASSERT_TRUE(core) << error;
  auto first = core->createLink();
  ASSERT_TRUE(first);
  const auto abortPort = static_cast<std::uint16_t>(first->abortPort);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Word 3 of a call is the program number, which decides which of the server's two ports it has
    // to go to.
    const bool abortChannel = wordOf(c.call.bytes, 3) == vxi11::kAbortProgram;
    auto raw = RawConnection::connect(abortChannel ? abortPort : server_->port(), loopback(), &error);
    ASSERT_TRUE(raw) << error;
    ASSERT_TRUE(raw->sendBytes(asRecord(c.call)));
    Bytes reply;
    ASSERT_EQ(raw->readReply(reply, 5000), vxi11::IoResult::Ok) << "answered, not closed";
    EXPECT_EQ(wordOf(reply, 0), wordOf(c.call.bytes, 0)) << "its xid";
    if (c.authError >= 0) {
      // xid, REPLY, MSG_DENIED, AUTH_ERROR, auth_stat
      EXPECT_EQ(wordOf(reply, 2), static_cast<std::uint32_t>(MSG_DENIED));
      EXPECT_EQ(wordOf(reply, 3), static_cast<std::uint32_t>(AUTH_ERROR));
      EXPECT_EQ(wordOf(reply, 4), static_cast<std::uint32_t>(c.authError));
      // Five words and nothing more: a denied call has no results.
      EXPECT_EQ(reply.size(), 20u);
    } else {
      EXPECT_EQ(kdserver_testing::acceptStatusOf(reply), c.acceptStatus);
      if (c.deviceError >= 0) {
        // An accepted reply has xid, REPLY, MSG_ACCEPTED, two words of an empty verifier and the
        // accept status in words 0 to 5, so the results begin at word 6.
        EXPECT_EQ(static_cast<int>(wordOf(reply, 6)), c.deviceError);
      } else {
        // Six words, the reply up to and including its accept status.
        EXPECT_EQ(reply.size(), 24u) << "no results";
      }
    }
    // The connection serves on.
    if (!abortChannel) {
      // Only on the core channel: the abort channel's program does not create links.
      auto created = raw->createLink();
      ASSERT_TRUE(created);
      EXPECT_EQ(created->error, 0);
    }
  }
}

TEST_F(ServedChassis, WriteLongerThanMaxRecvSizeIsAParameterError) {
  auto link = openLink();
  ASSERT_NE(link, nullptr);
  std::string error;
  auto raw = RawConnection::connect(server_->port(), loopback(), &error);
  ASSERT_TRUE(raw) << error;
  auto created = raw->createLink();
  ASSERT_TRUE(created && created->error == 0);
  // The limit is the one the server stated when the link was made. The first size is exactly at it
  // and must be taken, the second is one byte over.
  for (std::size_t size : {std::size_t{created->maxRecvSize}, std::size_t{created->maxRecvSize} + 1}) {
    SCOPED_TRACE(size);
    // "*ESE 4;" is 7 characters and the newline one more, so size - 8 spaces make the data exactly
    // size bytes long.
    std::string data = "*ESE 4;" + std::string(size - 8, ' ') + "\n";
    Device_WriteParms write{};
    // The data goes with the END flag; without it even an accepted message would not be run, and
    // the query below could not tell the two cases apart.
    write.lid = created->lid;
    write.flags = vxi11::kFlagEnd;
    write.data.data_len = static_cast<u_int>(data.size());
    write.data.data_val = data.data();
    Device_WriteResp result{};
    ASSERT_EQ(raw->call(2, vxi11::kCoreProgram, vxi11::kDeviceWrite, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), &write, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp),
                        &result),
              vxi11::ReplyResult::Ok);
    const bool fits = size <= created->maxRecvSize;
    EXPECT_EQ(result.error, fits ? vxi11::kNoError : vxi11::kParameterError);
    EXPECT_EQ(result.size, fits ? size : 0u);
    EXPECT_EQ(query(*link, "*ESE?"), fits ? "4\n" : "0\n") << "nothing of a refused write is taken";
    // Puts the register back to 0 before the second pass. Otherwise the 4 of the first pass would
    // still be there, and would look as if the refused write had been carried out.
    ASSERT_TRUE(answered(send(*link, "*ESE 0"), 0));
  }
}

// One module, one output queue: an unlocked query of one link may be read
// by another. The server lets it happen, as the instrument would, and logs it.
TEST_F(ServedChassis, AnswerReadByAnotherLinkIsLogged) {
  auto asking = openLink();
  auto reading = openLink("vxi0,55");
  ASSERT_TRUE(asking && reading);
  const std::string crossed = "link " + std::to_string(reading->id()) + " to vxi0,55 read an answer to a query of link " + std::to_string(asking->id());
  ASSERT_TRUE(answered(send(*asking, "*IDN?"), 0));
  // The server does not keep answers apart by link: whoever reads first gets what is in the
  // module's output queue. The log line names the reader first and the asker second.
  EXPECT_EQ(receive(*reading).data, kIdentity);
  EXPECT_TRUE(server_->logShows(crossed)) << server_->errorOutput();

  // Each link reading its own answers is nothing to log.
  for (Link *link : {asking.get(), reading.get()}) EXPECT_EQ(query(*link, "*IDN?"), kIdentity);
  // A query of one link that another's message interrupted is no answer to read.
  ASSERT_TRUE(answered(send(*asking, "*IDN?"), 0));
  // This query reaches the module while the first answer is unread and takes its place. What the
  // link then reads is its own answer, so nothing is to be logged.
  ASSERT_TRUE(answered(send(*reading, "*ESE?"), 0));
  EXPECT_EQ(receive(*reading).data, "0\n");
  // The destroy line of a new link comes after anything logged before it.
  const std::string marker = "link " + std::to_string(openLink()->id()) + " to inst0 destroyed";  // the link goes with this statement
  EXPECT_TRUE(server_->logShows(marker));
  const std::string log = server_->errorOutput();
  // The search begins after the first such line, which is expected, so any hit is a second one.
  // Waiting for the marker first is what makes the absence mean something.
  EXPECT_EQ(log.find("read an answer to a query", log.find(crossed) + crossed.size()), std::string::npos) << log;
}

// ---- servers of their own: options, start-up errors, stopping

// Loopback clients stay allowed beside the --allow networks unless
// --refuse-loopback says otherwise.
TEST(ServerProcess, AllowListRefusesOtherClientsWithError3) {
  struct Case {
    std::vector<std::string> arguments;
    const char *from;
    bool admitted;
  };
  const Case cases[] = {{{"--allow", "10.0.0.0/8"}, "127.0.0.1", true},
                        {{"--allow", "10.0.0.0/8", "--refuse-loopback"}, "127.0.0.1", false},
                        {{"--allow", "127.0.0.2", "--refuse-loopback"}, "127.0.0.1", false},
                        {{"--allow", "127.0.0.2", "--refuse-loopback"}, "127.0.0.2", true},
                        {{"--allow", "127.0.0.0/8", "--refuse-loopback"}, "127.0.0.3", true},
                        {{"--allow", "10.0.0.0/8", "--allow", "192.0.2.0/24"}, "127.0.0.3", true}};
  for (const Case &c : cases) {
    std::string line;
    for (const std::string &argument : c.arguments) line += argument + " ";
    SCOPED_TRACE(line + "client " + c.from);
    auto server = startServer(c.arguments);
    ASSERT_NE(server, nullptr);
    std::string error;
    // The connection itself is accepted from anyone; the refusal comes as the answer to
    // create_link, where a client gets to see a device error instead of a broken connection.
    auto raw = RawConnection::connect(server->port(), loopback(c.from), &error);
    ASSERT_TRUE(raw) << error;
    Create_LinkParms parms{};
    std::string device = "inst0";
    parms.device = device.data();
    vxi11::Decoded<Create_LinkResp> created(reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp));
    const auto start = Clock::now();
    ASSERT_EQ(raw->call(1, vxi11::kCoreProgram, vxi11::kCreateLink, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &parms, created.proc(), &created.value),
              vxi11::ReplyResult::Ok);
    EXPECT_LT(millisecondsSince(start), 1000);
    EXPECT_EQ(created.value.error, c.admitted ? vxi11::kNoError : vxi11::kDeviceNotAccessible);
    const std::string refusal = std::string("kdsim-server: refused a link for ") + c.from + ":";
    // The log line of the link made, or of the refusal, is written a moment after the reply.
    EXPECT_TRUE(server->logShows(c.admitted ? "kdsim-server: link " + std::to_string(created.value.lid) + " to inst0 created for " : refusal)) << server->errorOutput();
    // Checks both ways: a refused client is in the log, and an admitted one has no refusal there.
    EXPECT_EQ(server->errorOutput().find(refusal) != std::string::npos, !c.admitted) << server->errorOutput();
    // Limited to this address because the project's client connects from it; for the other
    // addresses its result would say nothing about the case.
    if (!c.admitted && std::string(c.from) == "127.0.0.1") {
      // The project's client sees the same through the port mapper.
      Outcome outcome;
      EXPECT_EQ(tryLink("inst0", &outcome), nullptr);
      EXPECT_TRUE(answered(outcome, vxi11::kDeviceNotAccessible));
    }
    EXPECT_EQ(server->stop(SIGTERM), 0);
  }
}

// A server that every client reaching a non-loopback address may use says
// so as it starts.
TEST(ServerProcess, ServingEveryClientOffLoopbackIsWarnedOf) {
  struct Case {
    std::vector<std::string> arguments;
    bool warned;
  };
  const Case cases[] = {{{}, false}, {{"--listen", "127.0.0.5"}, false}, {{"--listen", "0.0.0.0"}, true}, {{"--listen", "0.0.0.0", "--allow", "10.0.0.0/8"}, false}};
  const std::string warning = "kdsim-server: warning: serving every client that reaches 0.0.0.0, not a loopback address";
  for (const Case &c : cases) {
    std::string line;
    for (const std::string &argument : c.arguments) line += argument + " ";
    SCOPED_TRACE(line);
    auto server = startServer(c.arguments);
    ASSERT_NE(server, nullptr);
    ASSERT_FALSE(server->exited()) << server->errorOutput();
    // Where a warning is due its exact text is looked for; where none is due, the bare word is, so
    // that a warning of another wording fails too.
    EXPECT_EQ(server->errorOutput().find(c.warned ? warning : "warning:") != std::string::npos, c.warned) << server->errorOutput();
    EXPECT_EQ(server->stop(SIGTERM), 0);
  }
  // Refusing loopback means something only beside an allow list.
  auto server = startServer({"--refuse-loopback"});
  ASSERT_NE(server, nullptr);
  // A running server ends a SIGTERM with status 0, so the 1 shows that it had already given up by
  // itself over its options.
  EXPECT_EQ(server->stop(SIGTERM), 1);
  EXPECT_NE(server->errorOutput().find("kdsim-server: --refuse-loopback goes with --allow"), std::string::npos) << server->errorOutput();
}

TEST(ServerProcess, BadChassisFileExitsNamingFileAndLine) {
  // The process id in the name keeps test programs that run at the same time out of each other's
  // directory.
  const std::filesystem::path directory = std::filesystem::temp_directory_path() / ("kdsim-server-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const std::string bad = (directory / "bad.toml").string();
  std::ofstream(bad) << "[[interface]]\nkind = \"VXI\"\nnumber = = 0\n";
  struct Case {
    std::string file;
    std::string line;
  };
  // A file that cannot be opened has no line to blame and is reported with 0, in the same form as
  // a syntax error.
  const Case cases[] = {{bad, "3"}, {(directory / "missing.toml").string(), "0"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    auto server = startServer({"--chassis", c.file});
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->stop(SIGTERM), 1);
    EXPECT_TRUE(server->exited());
    EXPECT_EQ(server->port(), 0) << "it never served";
    const std::string output = server->errorOutput();
    // The path goes into a regular expression, so characters with a meaning there get a backslash
    // first; $& stands for the character found, which makes bad.toml into bad\.toml. The \S at the
    // end asks for some message after the position.
    EXPECT_TRUE(std::regex_search(output, std::regex("^kdsim-server: " + std::regex_replace(c.file, std::regex(R"([.\\/+\-])"), R"(\$&)") + ":" + c.line + ": \\S"))) << output;
  }
  std::filesystem::remove_all(directory);
}

TEST(ServerProcess, StopSignalUnregistersAndExitsZero) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    auto server = startServer({});
    ASSERT_NE(server, nullptr);
    std::string error;
    auto registered = vxi11::portOf(loopback(), vxi11::kCoreProgram, vxi11::kVersion, vxi11::deadlineIn(2000), &error);
    ASSERT_TRUE(registered) << error;
    EXPECT_EQ(*registered, server->port());

    // A client waiting for ever on another's lock does not keep the server up.
    auto holder = openLink();
    auto waiter = openLink();
    ASSERT_TRUE(holder && waiter);
    ASSERT_TRUE(answered(holder->lock({}), 0));
    auto waiting = std::async(std::launch::async, [&] { return waiter->lock(waitingFor(vxi11::kInfiniteTimeout)); });
    // Lets the lock call reach the server, so that the signal finds a wait without end in
    // progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto start = Clock::now();
    EXPECT_EQ(server->stop(signal), 0) << server->errorOutput();
    EXPECT_LT(millisecondsSince(start), 5000);
    // The waiting call has to come back, and with a failure: get() would block the test for ever
    // if the server ended without its connection closing.
    EXPECT_FALSE(waiting.get().ok());
    EXPECT_NE(server->errorOutput().find(signal == SIGTERM ? "stopped (SIGTERM)" : "stopped (SIGINT)"), std::string::npos);
    // Asked after the server has ended, so the entry is gone because the server removed it on its
    // way out; one killed outright leaves its entry behind.
    EXPECT_FALSE(vxi11::portOf(loopback(), vxi11::kCoreProgram, vxi11::kVersion, vxi11::deadlineIn(2000), &error)) << "still registered";
  }
}

// The kernel hangs up (SIGHUP, then SIGCONT) every member of a process
// group that is orphaned while one of them is stopped, as a stalled server
// (SIGSTOP) is: the server must not be in its starter's group.
TEST(ServerProcess, AStoppedServerOutlivesItsStartersGroupBeingHungUp) {
  // A child plays the starter, since the signals go to its whole process group and must not reach
  // the test program. It moves into a group of its own before anything else.
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ::setpgid(0, 0);
    // Caught, not ignored: the server must not inherit an ignored SIGHUP.
    ::signal(SIGHUP, [](int) {});
    std::string error;
    // Started directly and not through startServer, whose failed check would be recorded in this
    // child and lost. The exit codes carry the result instead.
    auto server = ServerProcess::start({"--no-portmap", "--scpi-port", "0"}, &error);
    if (server == nullptr || server->exited()) ::_exit(10);
    if (::kill(server->pid(), SIGSTOP) != 0) ::_exit(11);
    int stopped = 0;
    // kill returns before the stop has taken effect. WUNTRACED makes waitpid report a stopped
    // child, so the hang-up is sent only once the server really is stopped.
    if (::waitpid(server->pid(), &stopped, WUNTRACED) != server->pid() || !WIFSTOPPED(stopped)) ::_exit(12);
    ::killpg(::getpgrp(), SIGHUP);
    ::killpg(::getpgrp(), SIGCONT);
    ::kill(server->pid(), SIGCONT);
    // Still serving: SIGTERM ends it with status 0 (a hung-up one ended 129).
    ::_exit(server->stop(SIGTERM) == 0 ? 0 : 13);
  }
  auto status = kdtest::waitForChild(starter);
  ASSERT_TRUE(status) << "the starter did not end within 30 s";
  // Tells a starter that ended through a signal of its own from one that got as far as an exit
  // code.
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0) << "10: no server, 11-12: not stopped, 13: the stopped server was hung up";
}

TEST(ServerProcess, SecondServerLeavesTheRunningOnesRegistration) {
  auto first = startServer({});
  ASSERT_NE(first, nullptr);
  std::string error;
  auto second = startServer({});
  ASSERT_NE(second, nullptr);
  // The second server must have ended by itself with status 1; had it been running, the signal
  // would have given 0.
  EXPECT_EQ(second->stop(SIGTERM), 1);
  EXPECT_NE(second->errorOutput().find("kdsim-server: another VXI-11 server is registered with the port mapper (port " + std::to_string(first->port()) + ")"), std::string::npos)
      << second->errorOutput();
  auto registered = vxi11::portOf(loopback(), vxi11::kCoreProgram, vxi11::kVersion, vxi11::deadlineIn(2000), &error);
  ASSERT_TRUE(registered) << error;
  EXPECT_EQ(*registered, first->port());

  // A server killed outright leaves its registration; the next one replaces it.
  EXPECT_EQ(first->stop(SIGKILL), 128 + SIGKILL);
  auto third = startServer({});
  ASSERT_NE(third, nullptr);
  ASSERT_FALSE(third->exited()) << third->errorOutput();
  registered = vxi11::portOf(loopback(), vxi11::kCoreProgram, vxi11::kVersion, vxi11::deadlineIn(2000), &error);
  ASSERT_TRUE(registered) << error;
  // The third server has to tell a stale entry from a living server's. The second was turned away
  // by the same kind of entry, because the first still answered behind it.
  EXPECT_EQ(*registered, third->port());
  auto link = openLink();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(query(*link, "*IDN?"), kIdentity);
  link.reset();
  EXPECT_EQ(third->stop(SIGTERM), 0);
}

}  // namespace
