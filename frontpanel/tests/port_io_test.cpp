// Write and read buttons: each port's direction is asked of the module, the
// output ports get their LED switches' byte, the input ports' data shows on
// their LEDs.
#include <initializer_list>
#include <utility>

#include "ardwin_fixture.h"
#include "visa.h"

namespace ardwin_test {
namespace {

using ByteWrite = std::pair<int, int>;  // A16 offset, value

class PortIoTest : public ConnectedArdwinTest {
 protected:
  // Makes the ports outputs in the module and lets the main panel detect it.
  void makeOutputs(std::initializer_list<int> ports) {
    for (int port : ports) kd2700().mutableState().ports[port].output = true;
    detectPortDirections(false);
    kd2700().clearReceived();
    kd2700().clearRegisterAccesses();
    ASSERT_TRUE(shownMessages().empty());
  }
  static void clickLeds(int port, std::initializer_list<int> bits) {
    for (int bit : bits) ui::click(handle, ledControl(port, bit));
  }
  static void setLeds(int port, int byte) {
    for (int bit = 0; bit < kBitsPerPort; ++bit) SetCtrlVal(handle, ledControl(port, bit), (byte >> bit) & 1);
  }
  static int ledByte(int port) {
    int byte = 0;
    for (int bit = 0; bit < kBitsPerPort; ++bit) byte |= (ledValue(port, bit) == 1) << bit;
    return byte;
  }
  static std::vector<ByteWrite> byteWrites() {
    std::vector<ByteWrite> writes;
    for (const kdsim::RegisterAccess &access : kd2700().registerAccesses()) {
      if (access.write) writes.emplace_back(access.offset, access.value);
    }
    return writes;
  }
  static void write() { ui::click(handle, MAIN_WRITE_BUTTON); }
  static void read() { ui::click(handle, MAIN_READ_BUTTON); }
};

TEST_F(PortIoTest, WriteSendsEachOutputPortsSwitchesInPortOrder) {
  makeOutputs({0, 3});
  clickLeds(0, {0, 3, 7});
  clickLeds(3, {1, 2, 4});
  write();
  // Port 0 is the low byte at 0x20 (byte address 0x21), port 3 the high byte at 0x22.
  EXPECT_EQ(byteWrites(), (std::vector<ByteWrite>{{0x21, 0x89}, {0x22, 0x16}}));
  EXPECT_EQ(kd2700().pins(0), 0x89);
  EXPECT_EQ(kd2700().pins(3), 0x16);
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 0);
  EXPECT_TRUE(shownMessages().empty());
}

TEST_F(PortIoTest, ReadShowsEveryInputPortOnItsLedsOnly) {
  makeOutputs({0, 3});
  clickLeds(0, {1});
  const std::pair<int, int> pins[] = {{1, 0x34}, {2, 0xFF}, {4, 0x01}, {5, 0x80}};
  for (auto [port, byte] : pins) kd2700().setInputPins(port, static_cast<std::uint8_t>(byte));
  setLeds(4, 0xFE);  // stale bits that the read must switch off
  read();
  for (auto [port, byte] : pins) EXPECT_EQ(ledByte(port), byte) << "port " << port;
  EXPECT_EQ(ledByte(0), 0x02) << "an output port's switches stay as the user set them";
  EXPECT_EQ(ledByte(3), 0x00);
  EXPECT_TRUE(byteWrites().empty());
  EXPECT_TRUE(shownMessages().empty());
}

TEST_F(PortIoTest, LoopbackShowsTheWrittenByteOnTheInputRow) {
  kd2700().connectLoopback(3, 5);
  makeOutputs({0, 3});
  clickLeds(3, {0, 2, 5, 7});
  write();
  read();
  EXPECT_EQ(ledByte(5), 0xA5);
  EXPECT_TRUE(shownMessages().empty());
}

TEST_F(PortIoTest, WithoutAPortOfTheWantedDirectionNothingMoves) {
  struct Case {
    const char *name;
    bool allOutputs;
    void (*press)();
    const char *message;
  };
  const Case cases[] = {
      {"write, every port an input", false, write, "No output ports have been defined"},
      {"read, every port an output", true, read, "No input ports have been defined"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    popups->clear();
    if (c.allOutputs) makeOutputs({0, 1, 2, 3, 4, 5});
    for (int port = 0; port < kPortCount; ++port) kd2700().setInputPins(port, 0xFF);
    kd2700().clearRegisterAccesses();
    kd2700().clearReceived();
    c.press();
    EXPECT_EQ(shownMessages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(allPopupsTitledError());
    EXPECT_TRUE(kd2700().registerAccesses().empty()) << "no port data moved";
    EXPECT_EQ(received().size(), 12u) << "six direction queries, each with its error check";
    for (int port = 0; port < kPortCount; ++port) EXPECT_EQ(ledByte(port), 0);
  }
}

// The module, not the LED rows, decides which ports are written and read.
TEST_F(PortIoTest, TheModulesDirectionsDecideOverTheLedRows) {
  makeOutputs({0});
  clickLeds(0, {0, 1, 2, 3, 4, 5, 6, 7});
  kdsim::Kd2700State &module = kd2700().mutableState();
  module.ports[0].output = false;  // the rows still show port 0 as output,
  module.ports[2].output = true;   // port 2 as input
  kd2700().setInputPins(0, 0x3C);
  setLeds(2, 0x0F);
  // A direction answer that is neither 0 nor 1 leaves the port alone.
  kd2700().faults().answerOverrides["SOUR:DATA:ENAB? 4"] = "2\n";
  kd2700().setInputPins(4, 0x77);

  write();
  EXPECT_EQ(byteWrites(), (std::vector<ByteWrite>{{0x23, 0x0F}}));
  read();
  EXPECT_EQ(ledByte(0), 0x3C) << "switches of a port the module reports as input are overwritten";
  EXPECT_EQ(ledByte(4), 0x00);
  EXPECT_EQ(ledByte(2), 0x0F);
  EXPECT_TRUE(shownMessages().empty());
}

TEST_F(PortIoTest, AFailureEndsThePressWithItsMessage) {
  struct Case {
    const char *name;
    simvisa::control::VisaFaults::OperationFault fault;
    void (*press)();
    const char *message;
    std::vector<ByteWrite> written;
    int errorLed;
  };
  // Each direction query is one write and its error check another; a read
  // adds one error check.
  const Case cases[] = {
      {"second data write fails", {"viOut8", VI_ERROR_IO, 2}, write, "Error writing to Port 3", {{0x21, 0x01}}, 1},
      {"error check of the first read fails", {"viWrite", VI_ERROR_IO, 5}, read, "Error reading from Port 1", {}, 1},
      {"first direction query fails", {"viWrite", VI_ERROR_IO, 1}, write, "Error querying the port type", {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    simvisa::control::clearFaults();
    popups->clear();
    makeOutputs({0, 3, 5});
    setLeds(0, 0x01);
    kd2700().setInputPins(2, 0x55);
    setLeds(2, 0);
    SetCtrlVal(handle, MAIN_ERROR_LED, 0);
    simvisa::control::visaFaults().failOperations.push_back(c.fault);
    c.press();
    EXPECT_EQ(shownMessages(), std::vector<std::string>{c.message});
    EXPECT_EQ(byteWrites(), c.written);
    EXPECT_EQ(ledByte(2), 0) << "later ports are not touched";
    EXPECT_EQ(mainValue(MAIN_ERROR_LED), c.errorLed);
  }
}

// Beside each row, its byte in hex; a switch changed since the module last
// had the row is marked until Write sends it.
TEST_F(PortIoTest, EachRowShowsItsByteInHexAndMarksSwitchesNotYetWritten) {
  const auto value = [](int port) { return text(handle, portValueControl(port)); };
  kd2700().setInputPins(1, 0xA5);
  ui::click(handle, MAIN_READ_BUTTON);
  EXPECT_EQ(value(1), "0xA5");
  EXPECT_EQ(value(2), "0x00");

  makeOutputs({0});
  clickLeds(0, {0, 4});
  EXPECT_EQ(value(0), "0x11 *");
  ui::click(handle, MAIN_WRITE_BUTTON);
  ASSERT_TRUE(shownMessages().empty());
  EXPECT_EQ(value(0), "0x11");
  EXPECT_EQ(kd2700().state().ports[0].latch, 0x11);

  // A failed write leaves the mark: the module does not have the byte.
  clickLeds(0, {7});
  visaFaults().failOperations.push_back({"viOut8", VI_ERROR_IO, 0});
  ui::click(handle, MAIN_WRITE_BUTTON);
  EXPECT_EQ(value(0), "0x91 *");
}

// Changes made behind the panel's back show after Refresh: directions, the
// byte an output drives (on its switches) and an input's lines.
TEST_F(PortIoTest, RefreshReadsEveryRowFromTheModuleAgain) {
  kdsim::Kd2700State &state = kd2700().mutableState();
  state.ports[1].output = true;
  state.ports[1].latch = 0x5A;
  kd2700().setInputPins(2, 0x3C);
  ASSERT_EQ(directionText(1), "INPUT");
  ui::click(handle, MAIN_REFRESH_BUTTON);
  EXPECT_TRUE(shownMessages().empty());
  EXPECT_EQ(directionText(1), "OUTPUT");
  EXPECT_EQ(ledMode(1, 0), VAL_HOT);
  EXPECT_EQ(ledByte(1), 0x5A);
  EXPECT_EQ(ledByte(2), 0x3C);
  EXPECT_EQ(text(handle, portValueControl(1)), "0x5A");
  // The switches now hold what the module drives: a Write keeps it.
  ui::click(handle, MAIN_WRITE_BUTTON);
  EXPECT_EQ(kd2700().state().ports[1].latch, 0x5A);
}

}  // namespace
}  // namespace ardwin_test
