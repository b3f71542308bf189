// TCPIP SOCKET sessions against a real kdsim-server's SCPI sockets, run in
// a network namespace of its own (see tests/netns/run-in-netns.sh). The
// built-in chassis: inst0 = vxi0,55 on the first port (5025), then vxi0,0,
// vxi0,10 and vxi0,24.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "served_session_fixture.h"
#include "server_process.h"
#include "visa.h"
#include "vxi11/client.h"

namespace {

constexpr const char* kSocket55 = "TCPIP0::127.0.0.1::5025::SOCKET";
// The newline belongs to the expected text because a read returns the termination character along
// with the answer.
constexpr const char* kIdentity55 = "Morvek Instruments,KD2700,KD27-000055,A.02.04\n";

class SocketSession : public ServedSessionTest {
 public:
  // T must have the attribute's own width, since viGetAttribute writes through an untyped pointer:
  // ViUInt16 for the port, ViBoolean for NODELAY. A failed get leaves the zero that value was
  // initialised with.
  template <typename T>
  static T number(ViSession vi, ViAttr attribute) {
    T value{};
    EXPECT_EQ(viGetAttribute(vi, attribute, &value), VI_SUCCESS);
    return value;
  }
};

TEST_F(SocketSession, EachPortReachesItsModule) {
  struct Case {
    const char* name;
    const char* identity;
  };
  // The names vary in case, board number, host and a leading zero of the port, and each must still
  // open. Ports count up from 5025 in the order of the modules, so 5027 is the third, vxi0,10.
  const Case cases[] = {
      {kSocket55, kIdentity55}, {"tcpip::127.0.0.1::5027::socket", "Morvek Instruments,KD2700,KD27-000010,A.02.04\n"}, {"TCPIP0::localhost::05025::SOCKET", kIdentity55}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViSession vi = open(c.name);
    // Without this the read would not end at the newline but go on to the time-out, as END is
    // suppressed on a new socket session.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
    ViStatus status = VI_SUCCESS;
    EXPECT_EQ(read(vi, &status), c.identity);
    EXPECT_EQ(status, VI_SUCCESS_TERM_CHAR);
    viClose(vi);
  }
  // Nothing listens on a port past the modules'.
  ViSession vi = VI_NULL;
  // Four modules take 5025 to 5028, so 5029 is the first port without one. The name is well
  // formed, hence "not found" and not "invalid name".
  EXPECT_EQ(viOpen(rm_, "TCPIP0::127.0.0.1::5029::SOCKET", VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
}

TEST_F(SocketSession, HasTheSocketAttributes) {
  // Opened without a board number, so that the name read back shows the full form with board 0
  // filled in.
  ViSession vi = open("TCPIP::127.0.0.1::5025::SOCKET");
  EXPECT_EQ(text(vi, VI_ATTR_RSRC_NAME), kSocket55);
  EXPECT_EQ(text(vi, VI_ATTR_RSRC_CLASS), "SOCKET");
  EXPECT_EQ(text(vi, VI_ATTR_TCPIP_ADDR), "127.0.0.1");
  EXPECT_EQ(text(vi, VI_ATTR_TCPIP_HOSTNAME), "127.0.0.1");
  EXPECT_EQ(number<ViUInt16>(vi, VI_ATTR_TCPIP_PORT), 5025);
  EXPECT_EQ(number<ViUInt16>(vi, VI_ATTR_INTF_TYPE), VI_INTF_TCPIP);
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TCPIP_PORT, 5026), VI_ERROR_ATTR_READONLY);
  ViChar name[VI_FIND_BUFLEN] = "";
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TCPIP_DEVICE_NAME, name), VI_ERROR_NSUP_ATTR);
  ViUInt16 statusByte = 0;
  // A plain byte stream carries no status byte, trigger or service request, so these are refused
  // outright rather than tried on the server.
  EXPECT_EQ(viReadSTB(vi, &statusByte), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT);

  // The options are the connection's own: NODELAY on and KEEPALIVE off to begin with.
  struct Option {
    ViAttr attribute;
    ViBoolean initially;
  };
  for (const Option& option : {Option{VI_ATTR_TCPIP_NODELAY, VI_TRUE}, Option{VI_ATTR_TCPIP_KEEPALIVE, VI_FALSE}}) {
    SCOPED_TRACE(option.attribute);
    EXPECT_EQ(number<ViBoolean>(vi, option.attribute), option.initially);
    ASSERT_EQ(viSetAttribute(vi, option.attribute, !option.initially), VI_SUCCESS);
    EXPECT_EQ(number<ViBoolean>(vi, option.attribute), !option.initially);
    // Only 0 and 1 are states of a ViBoolean; 2 must be refused, not taken as true.
    EXPECT_EQ(viSetAttribute(vi, option.attribute, 2), VI_ERROR_NSUP_ATTR_STATE);
  }

  ViUInt16 type = 0;
  ViUInt16 board = 0;
  ViChar canonical[VI_FIND_BUFLEN] = "";
  ViChar resourceClass[VI_FIND_BUFLEN] = "";
  // Parsing works on the name alone: somehost is never connected to, and board 2 comes from the
  // "tcpip2" prefix.
  EXPECT_EQ(viParseRsrcEx(rm_, "tcpip2::somehost::80::socket", &type, &board, resourceClass, canonical, nullptr), VI_SUCCESS);
  EXPECT_EQ(type, VI_INTF_TCPIP);
  EXPECT_EQ(board, 2);
  EXPECT_STREQ(resourceClass, "SOCKET");
  EXPECT_STREQ(canonical, "TCPIP2::somehost::80::SOCKET");
  viClose(vi);
}

TEST_F(SocketSession, MalformedSocketNamesAreRefused) {
  // In turn: a port below the range, one past 65535, one with a stray letter, a misspelt class, an
  // empty host, and a part too many.
  for (const char* name : {"TCPIP0::127.0.0.1::0::SOCKET", "TCPIP0::127.0.0.1::65536::SOCKET", "TCPIP0::127.0.0.1::50x::SOCKET", "TCPIP0::127.0.0.1::5025::SOCKETS",
                           "TCPIP0::::5025::SOCKET", "TCPIP0::127.0.0.1::5025::SOCKET::INSTR"}) {
    SCOPED_TRACE(name);
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm_, name, VI_NO_LOCK, 0, &vi), VI_ERROR_INV_RSRC_NAME);
  }
}

TEST_F(SocketSession, ReadsEndAtTheTerminationCharacterTheCountOrAPause) {
  ViSession vi = open(kSocket55);
  // Two reads below are meant to run into the time-out, so it is kept short.
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
  // Two messages in one write: each answer is a line of its own.
  ASSERT_EQ(write(vi, "*ESE 36;*ESE?\n*IDN?\n"), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  ViStatus status = VI_SUCCESS;
  EXPECT_EQ(read(vi, &status), "36\n");
  EXPECT_EQ(status, VI_SUCCESS_TERM_CHAR);
  // The count of 6 ends this read inside the identity line; what is left stays in the stream for
  // the next reads, which take it up to the first comma and then to the end.
  EXPECT_EQ(read(vi, &status, 6), "Morvek");
  EXPECT_EQ(status, VI_SUCCESS_MAX_CNT);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
  EXPECT_EQ(read(vi, &status), " Instruments,");
  EXPECT_EQ(status, VI_SUCCESS_TERM_CHAR);

  // Without the termination character a socket read goes on to the time-out...
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_FALSE), VI_SUCCESS);
  EXPECT_EQ(number<ViBoolean>(vi, VI_ATTR_SUPPRESS_END_EN), VI_TRUE);
  // A read that times out still hands over the bytes that came before it did.
  EXPECT_EQ(read(vi, &status), "KD2700,KD27-000055,A.02.04\n");
  EXPECT_EQ(status, VI_ERROR_TMO);
  // ...unless END is not suppressed: then a pause in what comes ends it.
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_SUPPRESS_END_EN, VI_FALSE), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  std::string answer;
  // A pause can fall in the middle of the answer, so the pieces are joined until the newline. The
  // limit of 100 reads keeps an answer without one from looping for ever.
  for (int i = 0; i < 100 && answer.find('\n') == std::string::npos; ++i) {
    answer += read(vi, &status);
    ASSERT_EQ(status, VI_SUCCESS);
  }
  EXPECT_EQ(answer, kIdentity55);

  // A clear drops what came and was not read.
  ASSERT_EQ(write(vi, "*IDN?\n*IDN?\n"), VI_SUCCESS);
  // Reading one byte shows that the answers have begun to arrive, and the sleep lets the rest
  // follow. Bytes that came only after the clear would be found by the read below.
  read(vi, &status, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(viClear(vi), VI_SUCCESS);
  read(vi, &status);
  // END is not suppressed here, so any byte left over would have ended the read with success; the
  // time-out shows that nothing was.
  EXPECT_EQ(status, VI_ERROR_TMO);
  viClose(vi);
}

TEST_F(SocketSession, FormattedIoAndQueries) {
  ViSession vi = open(kSocket55);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  // The %t below carries no size, so the buffer has to be larger than any answer expected.
  ViChar answer[256] = "";
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%t", answer), VI_SUCCESS);
  EXPECT_STREQ(answer, kIdentity55);
  ViInt32 enable = 0;
  ASSERT_EQ(viPrintf(vi, "STAT:OPER:ENAB %d\n", 1234), VI_SUCCESS);
  ASSERT_EQ(viQueryf(vi, "STAT:OPER:ENAB?\n", "%d", &enable), VI_SUCCESS);
  EXPECT_EQ(enable, 1234);
  viClose(vi);
}

// A VXI-11 client's lock holds the socket client's message back until it
// goes; meanwhile the socket session's read waits without the library's
// lock, so other sessions of the process go on.
TEST_F(SocketSession, AVxi11LockHoldsTheMessageAndTheWaitLeavesOtherSessionsFree) {
  vxi11::Link::Options options;
  // inst0 is the module behind port 5025, so the lock concerns vi but not other, which talks to
  // vxi0,10.
  options.device = "inst0";
  vxi11::Outcome outcome;
  std::string error;
  auto link = vxi11::Link::open(kdserver_testing::loopback(), options, &outcome, &error);
  ASSERT_NE(link, nullptr) << error;
  ASSERT_TRUE(link->lock({}).ok());

  ViSession vi = open(kSocket55);
  ViSession other = open("TCPIP0::127.0.0.1::5027::SOCKET");
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  // With no time-out, only the answer released by the unlock can end the read in good order.
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
  // The write succeeds in spite of the lock: the connection takes the bytes, and it is the answer
  // that is held back.
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  auto reading = std::async(std::launch::async, [vi] {
    ViStatus status = VI_SUCCESS;
    std::string answer = read(vi, &status);
    return std::make_pair(status, answer);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto meanwhile = std::async(std::launch::async, [other] {
    // "refused" cannot equal the identity, so a failed call in this thread shows up in the
    // comparison below.
    if (viSetAttribute(other, VI_ATTR_TERMCHAR_EN, VI_TRUE) != VI_SUCCESS || write(other, "*IDN?\n") != VI_SUCCESS) return std::string("refused");
    ViStatus status = VI_SUCCESS;
    return read(other, &status);
  });
  ASSERT_EQ(meanwhile.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "another session waited for the blocked read";
  EXPECT_EQ(meanwhile.get(), "Morvek Instruments,KD2700,KD27-000010,A.02.04\n");
  // Here a time-out is the pass: the read must still be waiting while the link holds the lock.
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "answered through another client's lock";

  ASSERT_TRUE(link->unlock().ok());
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto [status, answer] = reading.get();
  EXPECT_EQ(status, VI_SUCCESS_TERM_CHAR);
  // The message was sent once, before the unlock, so this answer shows that it was kept and not
  // dropped.
  EXPECT_EQ(answer, kIdentity55);

  // A close from another thread ends a read that waits for ever.
  ASSERT_EQ(viSetAttribute(other, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
  auto waiting = std::async(std::launch::async, [other] {
    ViStatus result = VI_SUCCESS;
    read(other, &result);
    return result;
  });
  // Gives the read time to block before the close. Its earlier answer has been read, so nothing is
  // due that could end it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(viClose(other), VI_SUCCESS);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const ViStatus ended = waiting.get();
  // Either status will do: the wait may end on the lost connection or on the session being gone.
  EXPECT_TRUE(ended == VI_ERROR_CONN_LOST || ended == VI_ERROR_INV_OBJECT) << ended;
  viClose(vi);
}

}  // namespace
