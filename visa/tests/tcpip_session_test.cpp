// TCPIP INSTR sessions against a real kdsim-server, run in a network
// namespace of their own (see tests/netns/run-in-netns.sh).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "served_session_fixture.h"
#include "server_process.h"
#include "visa.h"
#include "waiting_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kInst0 = "TCPIP0::127.0.0.1::inst0::INSTR";
// Leaves out the board number and the INSTR ending on purpose; the attribute test expects the full
// name back, with board 0.
constexpr const char* kModule55 = "TCPIP::127.0.0.1::vxi0,55";

class TcpipSession : public ServedSessionTest {};

TEST_F(TcpipSession, ReachesTheServedModulesByEveryDeviceName) {
  // A full name, one without its class and one in mixed case.
  for (const char* name : {kInst0, kModule55, "tcpip0::127.0.0.1::VXI0,10::instr"}) {
    ViSession vi = open(name);
    ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS) << name;
    // Starts as an error so that the success checked below has to come from the read.
    ViStatus status = VI_ERROR_TMO;
    // The first 26 characters are maker and model with their commas; what follows may differ
    // between the modules.
    EXPECT_EQ(read(vi, &status).substr(0, 26), "Morvek Instruments,KD2700,") << name;
    EXPECT_EQ(status, VI_SUCCESS) << name;
    viClose(vi);
  }
  ViSession vi = VI_NULL;
  // No module is served at address 99, and opening it must fail as not found.
  EXPECT_EQ(viOpen(rm_, "TCPIP0::127.0.0.1::vxi0,99::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
}

TEST_F(TcpipSession, HasTheNetworkAttributesAndNoneOfAModule) {
  ViSession vi = open(kModule55);
  EXPECT_EQ(text(vi, VI_ATTR_RSRC_NAME), "TCPIP0::127.0.0.1::vxi0,55::INSTR");
  EXPECT_EQ(text(vi, VI_ATTR_RSRC_CLASS), "INSTR");
  EXPECT_EQ(text(vi, VI_ATTR_TCPIP_ADDR), "127.0.0.1");
  EXPECT_EQ(text(vi, VI_ATTR_TCPIP_HOSTNAME), "127.0.0.1");
  EXPECT_EQ(text(vi, VI_ATTR_TCPIP_DEVICE_NAME), "vxi0,55");
  ViUInt16 type = 0;
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type), VI_SUCCESS);
  EXPECT_EQ(type, VI_INTF_TCPIP);
  ViUInt16 manufacturer = 0;
  // The manufacturer number belongs to the VXI module, and a network session answers that it
  // doesn't support the attribute.
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_MANF_ID, &manufacturer), VI_ERROR_NSUP_ATTR);
  ViUInt16 value = 0;
  EXPECT_NE(viIn16(vi, VI_A16_SPACE, 0, &value), VI_SUCCESS);  // no register access over a TCPIP INSTR link

  // Starts at a value the name doesn't contain, so the 3 must come from parsing "tcpip3". The
  // device name left out there becomes inst0.
  ViUInt16 board = 99;
  ViChar canonical[VI_FIND_BUFLEN] = "";
  ViChar resourceClass[VI_FIND_BUFLEN] = "";
  EXPECT_EQ(viParseRsrcEx(rm_, "tcpip3::somehost", &type, &board, resourceClass, canonical, nullptr), VI_SUCCESS);
  EXPECT_EQ(board, 3);
  EXPECT_STREQ(canonical, "TCPIP3::somehost::inst0::INSTR");
  viClose(vi);
}

TEST_F(TcpipSession, ReadsEndAtEndTheTerminationCharacterOrTheCount) {
  ViSession vi = open(kInst0);
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  ViStatus status = VI_SUCCESS;
  // One answer is read in three parts, each ended by a different cause. Six bytes fill the count
  // and give "Morvek"; the rest stays for the next read, which stops after the first comma.
  EXPECT_EQ(read(vi, &status, 6), "Morvek");
  EXPECT_EQ(status, VI_SUCCESS_MAX_CNT);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  EXPECT_EQ(read(vi, &status), " Instruments,");
  EXPECT_EQ(status, VI_SUCCESS_TERM_CHAR);
  // With the termination character still on, the next read would stop after "KD2700," and not
  // reach the end of the message.
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_FALSE), VI_SUCCESS);
  EXPECT_EQ(read(vi, &status), "KD2700,KD27-000055,A.02.04\n");
  EXPECT_EQ(status, VI_SUCCESS);

  // Nothing due: the read runs out of time.
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 100), VI_SUCCESS);
  read(vi, &status);
  EXPECT_EQ(status, VI_ERROR_TMO);
  viClose(vi);
}

TEST_F(TcpipSession, LongWritesGoInPiecesAndReportWhatTheModuleTook) {
  ViSession vi = open(kInst0);
  // The module's input buffer holds 64 KiB: the piece beyond it is refused.
  // With pieces refused before the last (1 MiB is 16 of the server's 64 KiB
  // pieces) the message still ends there, and the next one arrives whole.
  for (std::size_t size : {std::size_t{100000}, std::size_t{1024 * 1024}}) {
    SCOPED_TRACE(size);
    std::string message(size, 'A');
    ViUInt32 count = 0;
    EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>(message.data()), static_cast<ViUInt32>(message.size()), &count), VI_ERROR_TMO);
    EXPECT_EQ(count, 65536u);
    ViChar answer[256] = "";
    ASSERT_EQ(viQueryf(vi, "SYST:ERR?\n", "%t", answer), VI_SUCCESS);
    EXPECT_STREQ(answer, "-363,\"Input buffer overrun\"\n");
  }
  viClose(vi);
}

TEST(TcpipLongAnswer, AReadLongerThanTheServersReplyCapTakesTheWholeAnswer) {
  // A module whose identity answer is long, so that queries of one message
  // add up to more than the server sends in one device_read reply (1 MiB).
  const std::string chassis = ::testing::TempDir() + "kd-long-answer-" + std::to_string(::getpid()) + ".toml";
  {
    std::FILE* file = std::fopen(chassis.c_str(), "w");
    ASSERT_NE(file, nullptr) << chassis;
    std::fprintf(file,
                 "[[interface]]\nkind = \"VXI\"\nnumber = 0\n\n[[module]]\ninterface = \"VXI0\"\nla = 24\nslot = 5\nkind = \"message-based\"\n"
                 "manufacturer_id = 0xF3A\nmodel_code = 0x311\nmanufacturer = \"Halvard Test Systems\"\nmodel = \"%s\"\n",
                 std::string(1000, 'M').c_str());
    std::fclose(file);
  }
  std::string error;
  auto server = kdserver_testing::ServerProcess::start({"--chassis", chassis}, &error);
  std::remove(chassis.c_str());
  ASSERT_NE(server, nullptr) << error;
  ASSERT_FALSE(server->exited()) << server->errorOutput();
  ViSession rm = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  ViSession vi = VI_NULL;
  ASSERT_EQ(viOpen(rm, "TCPIP0::127.0.0.1::vxi0,24::INSTR", VI_NO_LOCK, 0, &vi), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 5000), VI_SUCCESS);

  ASSERT_EQ(TcpipSession::write(vi, "*IDN?\n"), VI_SUCCESS);
  std::string identity = TcpipSession::read(vi, nullptr, 4096);
  ASSERT_GT(identity.size(), 1000u);
  identity.pop_back();  // the line feed
  constexpr int kQueries = 1100;
  std::string message;
  std::string expected;
  for (int i = 0; i < kQueries; ++i) {
    message += i == 0 ? "*IDN?" : ";*IDN?";
    expected += (i == 0 ? "" : ";") + identity;
  }
  expected += "\n";
  ASSERT_GT(expected.size(), 1024u * 1024u);
  ASSERT_EQ(TcpipSession::write(vi, message + "\n"), VI_SUCCESS);
  ViStatus status = VI_ERROR_TMO;
  std::string answer = TcpipSession::read(vi, &status, 2 * 1024 * 1024);
  EXPECT_EQ(status, VI_SUCCESS);
  EXPECT_EQ(answer.size(), expected.size());
  EXPECT_TRUE(answer == expected);
  viClose(vi);
  viClose(rm);
}

TEST_F(TcpipSession, FormattedIoStatusByteClearAndTrigger) {
  ViSession vi = open(kInst0);
  ViChar answer[256] = "";
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%t", answer), VI_SUCCESS);
  // %t reads up to the end of the message and keeps the newline.
  EXPECT_STREQ(answer, "Morvek Instruments,KD2700,KD27-000055,A.02.04\n");
  ViInt32 enable = 0;
  ASSERT_EQ(viPrintf(vi, "STAT:OPER:ENAB %d\n", 1234), VI_SUCCESS);
  ASSERT_EQ(viQueryf(vi, "STAT:OPER:ENAB?\n", "%d", &enable), VI_SUCCESS);
  EXPECT_EQ(enable, 1234);

  // *CLS first drops old events. *OPC then sets bit 0 of the event status register, which *ESE 1
  // lets through to the summary bit, 32, in the status byte; *SRE 32 turns that into a request for
  // service, 64. Together they make 96, or 0x60.
  ASSERT_EQ(write(vi, "*CLS;*SRE 32;*ESE 1;*OPC\n"), VI_SUCCESS);
  ViUInt16 statusByte = 0;
  ASSERT_EQ(viReadSTB(vi, &statusByte), VI_SUCCESS);
  EXPECT_EQ(statusByte & 0x60, 0x60);  // ESB and the request for service
  EXPECT_EQ(viClear(vi), VI_SUCCESS);
  EXPECT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
  EXPECT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_ON), VI_ERROR_INV_PROT);
  ASSERT_EQ(write(vi, "*CLS;*TRG;TRIG:COUN?\n"), VI_SUCCESS);
  viClose(vi);
}

TEST_F(TcpipSession, ServiceRequestsArriveAsEventsQueuedAndToHandlers) {
  ViSession vi = open(kInst0);
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*CLS;*SRE 32;*ESE 1;*OPC\n"), VI_SUCCESS);
  ViEventType type = 0;
  ViEvent event = VI_NULL;
  ASSERT_EQ(viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 5000, &type, &event), VI_SUCCESS);
  EXPECT_EQ(type, VI_EVENT_SERVICE_REQ);
  viClose(event);
  ViUInt16 statusByte = 0;
  viReadSTB(vi, &statusByte);
  ASSERT_EQ(viDisableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE), VI_SUCCESS);

  // A handler that closes its own session from the interrupt thread.
  static std::atomic<int> calls{0};
  calls = 0;
  auto handler = [](ViSession session, ViEventType, ViEvent, ViAddr) -> ViStatus {
    ++calls;
    viClose(session);
    return VI_SUCCESS;
  };
  ASSERT_EQ(viInstallHandler(vi, VI_EVENT_SERVICE_REQ, handler, nullptr), VI_SUCCESS);
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
  // The request goes and comes back: *CLS ends it, *OPC raises it again.
  ASSERT_EQ(write(vi, "*CLS\n"), VI_SUCCESS);
  EXPECT_EQ(calls, 0) << "a service request while none was raised";
  // The request may reach the handler, which closes the session, before the
  // reply to the write that raised it: the write then finds its session gone.
  const ViStatus raised = write(vi, "*OPC\n");
  EXPECT_TRUE(raised == VI_SUCCESS || raised == VI_ERROR_INV_OBJECT) << raised;
  for (int i = 0; i < 500 && calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(calls, 1);
  for (int i = 0; i < 100 && write(vi, "*CLS\n") != VI_ERROR_INV_OBJECT; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(write(vi, "*CLS\n"), VI_ERROR_INV_OBJECT);
}

// A read waiting for ever holds up no other call: not those of other
// sessions, in-process or on the network, nor the write of another session
// that brings the answer it waits for.
TEST_F(TcpipSession, AReadWaitingForEverHoldsUpNoOtherCall) {
  ViSession waiting = open(kInst0);
  ViSession answering = open(kInst0);
  ASSERT_EQ(viSetAttribute(waiting, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
  std::atomic<long> reader{0};
  ViStatus readStatus = VI_ERROR_SYSTEM_ERROR;
  auto reading = std::async(std::launch::async, [&] {
    reader = simvisa_testing::currentThreadId();
    return read(waiting, &readStatus);
  });
  ASSERT_TRUE(simvisa_testing::blockedInPoll(reader));

  ViSession inProcess = VI_NULL;
  auto others = std::async(std::launch::async, [&] {
    ViChar identity[256] = "";
    if (viOpen(rm_, "VXI0::55::INSTR", VI_NO_LOCK, 0, &inProcess) != VI_SUCCESS) return std::string("no in-process session");
    if (viQueryf(inProcess, "*IDN?\n", "%t", identity) != VI_SUCCESS) return std::string("no in-process answer");
    ViUInt32 timeout = 0;
    if (viGetAttribute(inProcess, VI_ATTR_TMO_VALUE, &timeout) != VI_SUCCESS || timeout != 2000) return std::string("no attribute of another session");
    if (viGetAttribute(waiting, VI_ATTR_TMO_VALUE, &timeout) != VI_SUCCESS || timeout != VI_TMO_INFINITE) return std::string("no attribute of the waiting session");
    if (write(answering, "*IDN?\n") != VI_SUCCESS) return std::string("no write to the device");
    return std::string(identity);
  });
  const bool othersReturned = others.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  const bool readReturned = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // A lost server ends every wait: the futures can then be joined.
  if (!othersReturned || !readReturned) server_->stop(SIGKILL);
  ASSERT_TRUE(othersReturned) << "calls of other sessions waited for the read";
  EXPECT_EQ(others.get().substr(0, 26), "Morvek Instruments,KD2700,");
  ASSERT_TRUE(readReturned) << "the answer written did not end the read";
  EXPECT_EQ(reading.get().substr(0, 26), "Morvek Instruments,KD2700,");
  EXPECT_EQ(readStatus, VI_SUCCESS);
  viClose(inProcess);
}

// A session closed while its read waits closes at once; the read, ended by
// the answer, then finds its session gone.
TEST_F(TcpipSession, ASessionClosedWhileItsReadWaitsClosesAtOnce) {
  ViSession waiting = open(kInst0);
  ViSession answering = open(kInst0);
  ASSERT_EQ(viSetAttribute(waiting, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
  std::atomic<long> reader{0};
  ViStatus readStatus = VI_SUCCESS;
  auto reading = std::async(std::launch::async, [&] {
    reader = simvisa_testing::currentThreadId();
    return read(waiting, &readStatus);
  });
  ASSERT_TRUE(simvisa_testing::blockedInPoll(reader));
  auto closing = std::async(std::launch::async, [&] { return viClose(waiting); });
  const bool closed = closing.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (closed) {
    EXPECT_EQ(write(answering, "*IDN?\n"), VI_SUCCESS);
  }
  const bool readReturned = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!closed || !readReturned) server_->stop(SIGKILL);
  ASSERT_TRUE(closed) << "viClose waited for the read";
  EXPECT_EQ(closing.get(), VI_SUCCESS);
  ASSERT_TRUE(readReturned);
  reading.get();
  EXPECT_EQ(readStatus, VI_ERROR_INV_OBJECT);
  ViUInt32 timeout = 0;
  EXPECT_EQ(viGetAttribute(waiting, VI_ATTR_TMO_VALUE, &timeout), VI_ERROR_INV_OBJECT);
}

// Another client, pyvisa-py in a process of its own, that takes the lock.
class Peer {
 public:
  // Starts the script through the shell and returns without waiting, so a test must use lockedOut
  // to learn that the lock has been taken.
  Peer(const std::string& arguments) {
    std::string command = std::string(PYTHON3_PATH) + " " + TCPIP_PEER_PATH + " " + arguments;
    pipe_ = ::popen(command.c_str(), "w");
  }
  ~Peer() { close(); }
  void close() {
    // pclose closes the script's input and waits for the process to end. Clearing the pointer
    // afterwards lets the destructor follow an explicit close without closing twice.
    if (pipe_ != nullptr) ::pclose(pipe_);
    pipe_ = nullptr;
  }

 private:
  FILE* pipe_ = nullptr;
};

// Waits until a session's write fails with the lock error another client's lock brings.
::testing::AssertionResult lockedOut(ViSession vi) {
  ViStatus status = VI_SUCCESS;
  for (int i = 0; i < 1000; ++i) {
    status = TcpipSession::write(vi, "*CLS\n");
    if (status == VI_ERROR_RSRC_LOCKED) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ::testing::AssertionFailure() << "the last write returned " << std::hex << status;
}

TEST_F(TcpipSession, ExclusiveLocksAreTheDevicesAgainstEveryClient) {
  ViSession vi = open(kInst0);
  {
    Peer holder(std::string(kInst0) + " hold 0.5");
    ASSERT_TRUE(lockedOut(vi)) << server_->errorOutput();
    // viLock waits for the other client's lock to go.
    auto started = Clock::now();
    EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 10000, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(write(vi, "*CLS\n"), VI_SUCCESS);
    // Sessions of this process are barred by it as well.
    ViSession other = open(kInst0);
    EXPECT_EQ(write(other, "*CLS\n"), VI_ERROR_RSRC_LOCKED);
    viClose(other);
    EXPECT_EQ(viUnlock(vi), VI_SUCCESS);
  }
  {
    Peer crashed(std::string(kInst0) + " die");
    ASSERT_TRUE(lockedOut(vi)) << server_->errorOutput();
    EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL), VI_ERROR_RSRC_LOCKED);
    crashed.close();  // the client dies holding the lock
    auto started = Clock::now();
    EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 1000, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
    viUnlock(vi);
  }
  viClose(vi);
}

TEST_F(TcpipSession, ALostServerIsALostConnectionAtOnce) {
  ViSession vi = open(kInst0);
  // Leaves an answer outstanding, so that the read below is waiting for something when the
  // connection goes.
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  server_->stop(SIGKILL);
  // One clock runs from here to the end: the read, the write, the close and the new open must
  // together take less than two seconds.
  auto started = Clock::now();
  ViStatus status = VI_SUCCESS;
  read(vi, &status);
  EXPECT_EQ(status, VI_ERROR_CONN_LOST);
  EXPECT_EQ(write(vi, "*IDN?\n"), VI_ERROR_CONN_LOST);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
  // A session whose connection is lost must still close normally.
  EXPECT_EQ(viClose(vi), VI_SUCCESS);
  // Nothing registered any more: a new session is not found, and at once.
  ViSession again = VI_NULL;
  EXPECT_EQ(viOpen(rm_, kInst0, VI_NO_LOCK, 0, &again), VI_ERROR_RSRC_NFOUND);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
}

}  // namespace
