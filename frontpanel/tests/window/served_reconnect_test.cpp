// The shown window on a chassis served by kdsim-server when the server goes
// away and comes back: what the status line says, and that Connect then
// works again. Run under tests/netns/run-in-netns.sh (the server registers
// with that namespace's own port mapper) and run-under-wm.sh.
#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "ardwin_fixture.h"
#include "server_process.h"

namespace ardwin_test {
namespace {

namespace display = kdui::testing::display;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A served chassis, Ardwin started on it and connected. The driver waits in
// real time: its limits stand against a real server's answers.
class ServedWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server = kdserver_testing::ServerProcess::start({}, &error);
    ASSERT_NE(server, nullptr) << error;
    setenv("KDSIM_SERVER", "127.0.0.1", 1);
    setenv("KDSIM_CHASSIS", "", 1);
    startArdwinOnServedChassis(popups);
  }
  void TearDown() override {
    stopArdwin(popups);
    unsetenv("KDSIM_SERVER");
    server.reset();
  }

  static std::string statusLine() {
    char line[512] = "";
    GetCtrlVal(handle, MAIN_STATUS_LINE, line, sizeof line);
    return line;
  }
  static std::string portValue(int port) {
    char value[16] = "";
    GetCtrlVal(handle, portValueControl(port), value, sizeof value);
    return value;
  }

  std::unique_ptr<kdserver_testing::ServerProcess> server;
  std::optional<ui::PopupWatcher> popups;
};

TEST_F(ServedWindowTest, ConnectWorksAgainOnceALostServerIsBack) {
  ASSERT_TRUE(display::waitUntilActive(handle));
  ASSERT_EQ(server->stop(SIGKILL), 128 + SIGKILL);
  ASSERT_TRUE(display::click(handle, MAIN_READ_BUTTON));
  ASSERT_TRUE(display::waitFor([] { return statusLine().starts_with("Lost the connection to kdsim-server 127.0.0.1: "); })) << statusLine();
  EXPECT_THAT(statusLine(), EndsWith("Start the server again, then press Connect."));

  std::string error;
  server = kdserver_testing::ServerProcess::start({}, &error);
  ASSERT_NE(server, nullptr) << error;
  popups->clear();
  ASSERT_TRUE(display::waitUntilActive(handle));
  ASSERT_TRUE(display::click(handle, MAIN_CONNECT_BUTTON));
  ASSERT_TRUE(display::waitFor([] { return initHndl > 0; })) << "the connection panel did not open";
  ASSERT_TRUE(display::waitUntilActive(initHndl));
  ASSERT_TRUE(display::click(initHndl, CONNECT_CONNECT_BUTTON));
  ASSERT_TRUE(display::waitFor([] { return initHndl == 0; }, 20000)) << "the connection panel stayed open: " << statusLine();
  EXPECT_EQ(instrOpen, 1);
  EXPECT_THAT(statusLine(), StartsWith("Connected to VXI0::55::INSTR"));

  // Every port is an input after the connection's reset: Read fills the
  // Value column from the module.
  ASSERT_TRUE(display::waitUntilActive(handle));
  ASSERT_EQ(portValue(0), "") << "not read yet";
  ASSERT_TRUE(display::click(handle, MAIN_READ_BUTTON));
  EXPECT_TRUE(display::waitFor([] { return !portValue(0).empty(); })) << "no port was read";
  EXPECT_THAT(statusLine(), StartsWith("Connected to VXI0::55::INSTR"));
  EXPECT_THAT(popups->texts(), IsEmpty());
}

}  // namespace
}  // namespace ardwin_test
