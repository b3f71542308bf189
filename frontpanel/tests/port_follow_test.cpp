// Continuous status polling follows the ports: what another program changes
// shows on the rows, marked for a moment, without SCPI for the bytes.
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>

#include "ardwin_fixture.h"

namespace ardwin_test {
namespace {

long long fakeNow = 0;

class PortFollowTest : public ConnectedArdwinTest {
 protected:
  void SetUp() override {
    ConnectedArdwinTest::SetUp();
    fakeNow = 0;
    // Each pass reads the clock once: 60 ms a pass, past the 50 ms at which
    // the bytes are read.
    setPortFollowClock([] { return fakeNow += 60; });
  }
  void TearDown() override {
    setPortFollowClock(nullptr);
    ConnectedArdwinTest::TearDown();
  }

  // Runs continuous polling; steps[n] runs inside the loop at its n-th pass
  // (a 0 ms timer fires once a pass). Polling ends after the last step, or
  // by itself; the passes it made.
  int pollWith(const std::map<int, std::function<void()>> &steps) {
    ui::click(handle, MAIN_STATUS_BUTTON);
    const int status = statusHndl;
    EXPECT_GT(status, 0);
    int pass = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (auto it = steps.find(++pass); it != steps.end()) it->second();
      if (pass >= steps.rbegin()->first) {
        SetCtrlVal(status, STATUS_POLL_TOGGLE, 0);
        timer.stop();
      }
    });
    timer.start();
    ui::click(status, STATUS_POLL_TOGGLE);  // returns when the loop has ended
    timer.stop();
    return pass;
  }

  static int rowByte(int port) {
    int byte = 0;
    for (int bit = 0; bit < kBitsPerPort; ++bit) byte |= ledValue(port, bit) << bit;
    return byte;
  }
  static std::string value(int port) { return text(handle, portValueControl(port)); }
  static long sent(const std::string &command) {
    const auto all = received();
    return std::count(all.begin(), all.end(), command);
  }
};

TEST_F(PortFollowTest, PollingFollowsEveryPortsByteAndDirection) {
  kdsim::Kd2700State &state = kd2700().mutableState();
  ui::click(handle, MAIN_READ_BUTTON);  // every row read once: a change is news
  ASSERT_EQ(value(2), "0x00");
  kd2700().clearReceived();
  const int passes = pollWith({
      {2, [] { kd2700().setInputPins(2, 0x3C); }},
      {4,
       [&] {
         EXPECT_EQ(rowByte(2), 0x3C);
         EXPECT_EQ(value(2), "0x3C");
         EXPECT_TRUE(portChangeMarked(2));
         EXPECT_FALSE(portChangeMarked(3));
         // An output now, driving a byte: both show.
         state.ports[1].output = true;
         state.ports[1].latch = 0x5A;
       }},
      {6,
       [&] {
         EXPECT_EQ(directionText(1), "OUTPUT");
         EXPECT_EQ(ledMode(1, 0), VAL_HOT);
         EXPECT_EQ(rowByte(1), 0x5A);
         EXPECT_TRUE(portChangeMarked(1));
         fakeNow += 1500;  // the marks are a second old
       }},
      {8,
       [&] {
         EXPECT_FALSE(portChangeMarked(1));
         EXPECT_FALSE(portChangeMarked(2));
         // A direction that changes alone shows at the slower pace.
         state.ports[3].output = true;
         state.ports[3].latch = 0x00;
       }},
      {10,
       [&] {
         EXPECT_EQ(directionText(3), "INPUT") << "directions are not asked on every pass";
         fakeNow += 2500;
       }},
      {12,
       [&] {
         EXPECT_EQ(directionText(3), "OUTPUT");
         EXPECT_EQ(ledMode(3, 0), VAL_HOT);
         // Switches the user set and has not written stay as they are.
         ui::click(handle, ledControl(1, 7));
         state.ports[1].latch = 0x0F;
       }},
      {14, [] {}},
  });
  ASSERT_EQ(passes, 14) << "polling ended early";
  EXPECT_EQ(rowByte(1), 0xDA);
  EXPECT_EQ(value(1), "0xDA *");
  EXPECT_THAT(shownMessages(), ::testing::IsEmpty());
  // Two changed bytes and one period asked the directions; the bytes
  // themselves cost no exchange.
  EXPECT_EQ(sent("SOUR:DATA:ENAB? 0"), 3);
  for (const std::string &command : received()) EXPECT_THAT(command, ::testing::AnyOf("*STB?", "*ESR?", ::testing::StartsWith("SOUR:DATA:ENAB? "))) << command;
}

// A register read that fails ends polling, as a failed status read does,
// and the status line says why.
TEST_F(PortFollowTest, AFailedRegisterReadEndsPolling) {
  const int passes = pollWith({{2, [] { visaFaults().failOperations.push_back({"viIn16", VI_ERROR_CONN_LOST, 0}); }}, {400, [] {}}});
  EXPECT_LT(passes, 10);
  int toggle = -1;
  GetCtrlVal(statusHndl, STATUS_POLL_TOGGLE, &toggle);
  EXPECT_EQ(toggle, 0);
  EXPECT_THAT(text(handle, MAIN_STATUS_LINE), ::testing::StartsWith("Lost the connection to VXI0::55::INSTR: "));
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 1);
}

}  // namespace
}  // namespace ardwin_test
