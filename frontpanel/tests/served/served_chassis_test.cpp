// Ardwin on a chassis served by kdsim-server and shared with another
// program, the kd2700 tool: what the tool does to a module is what Ardwin
// finds there. Run under tests/netns/run-in-netns.sh (the server registers
// with that namespace's own port mapper).
#include <QTimer>
#include <QWidget>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ardwin_fixture.h"
#include "child_process.h"
#include "server_process.h"

namespace ardwin_test {
namespace {

using ::testing::IsEmpty;

// The other program: kd2700 with the given arguments, on the served
// chassis (the environment holds KDSIM_SERVER). Its output goes to a file.
class OtherProgram {
 public:
  explicit OtherProgram(std::vector<std::string> arguments) {
    // The process id in the name: runs of this test at the same time share the temporary folder.
    output_ = ::testing::TempDir() + "ardwin_served_kd2700-" + std::to_string(::getpid()) + ".txt";
    arguments.insert(arguments.begin(), KD2700_PATH);
    std::vector<char *> argv;
    for (std::string &argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&pid_, KD2700_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~OtherProgram() {
    wait();
    std::remove(output_.c_str());
  }
  OtherProgram(const OtherProgram &) = delete;
  OtherProgram &operator=(const OtherProgram &) = delete;

  bool started() const { return pid_ > 0; }
  // True once the program has ended (never blocks).
  bool ended() {
    if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = 0;
    return pid_ == 0;
  }
  // Waits for the end, 30 s at most; the exit code, -1 for any other end
  // (a program still running then is killed).
  int wait() {
    if (pid_ > 0) {
      const std::optional<int> ended = kdtest::waitForChild(pid_);
      status_ = ended ? *ended : -1;
      pid_ = 0;
      if (!ended) return -1;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  std::string output() const {
    std::ifstream in(output_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string output_;
  pid_t pid_ = 0;
  int status_ = 0;
};

// Ports 0 and 1 of the first KD2700 made outputs driving two patterns, as
// a script would.
const std::vector<std::string> kSetPort0 = {"port", "VXI0::55::INSTR", "0", "--config", "output", "--write", "0xA5"};
const std::vector<std::string> kSetPort1 = {"port", "VXI0::55::INSTR", "1", "--config", "output", "--write", "0x5A"};

// One server for the whole suite; each test starts Ardwin afresh on it, and
// its start-up resets the module, so no test sees what an earlier one left.
// The driver waits in real time here (no virtual clock): its 10-s limits
// stand against a real server's answers, and each exchange takes well under
// a millisecond.
class ServedArdwinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    server = kdserver_testing::ServerProcess::start({}, &error);
    if (server == nullptr) throw std::runtime_error(error);
    setenv("KDSIM_SERVER", "127.0.0.1", 1);
    setenv("KDSIM_CHASSIS", "", 1);
  }
  static void TearDownTestSuite() {
    unsetenv("KDSIM_SERVER");
    server.reset();
  }

  void SetUp() override { startArdwinOnServedChassis(popups); }
  void TearDown() override { stopArdwin(popups); }

  static int runOtherProgram(const std::vector<std::string> &arguments) {
    OtherProgram program(arguments);
    if (!program.started()) return -1;
    const int code = program.wait();
    if (code != 0) ADD_FAILURE() << "kd2700 ended with " << code << ": " << program.output();
    return code;
  }

  // The connection panel's own scan, the first module, no reset: the panel
  // shows the module as it is.
  static void connectWithoutReset() {
    ui::click(handle, MAIN_CONNECT_BUTTON);
    ASSERT_GT(initHndl, 0);
    int reset = -1;
    GetCtrlVal(initHndl, CONNECT_RESET, &reset);
    if (reset != 0) ui::click(initHndl, CONNECT_RESET);
    ui::click(initHndl, CONNECT_CONNECT_BUTTON);
    ASSERT_EQ(initHndl, 0) << "the connection panel stayed open";
  }

  static std::string directionText(int port) {
    char text[32] = "";
    GetCtrlVal(handle, directionTextControl(port), text, sizeof text);
    return text;
  }
  static int rowByte(int port) {
    int byte = 0;
    for (int bit = 0; bit < kBitsPerPort; ++bit) {
      int on = 0;
      GetCtrlVal(handle, ledControl(port, bit), &on);
      byte |= (on ? 1 : 0) << bit;
    }
    return byte;
  }
  static int rowMode(int port) {
    int mode = -1;
    GetCtrlAttribute(handle, ledControl(port, 0), ATTR_CTRL_MODE, &mode);
    return mode;
  }

  // Ports 0 and 1 driving 0xA5 and 0x5A as switch rows, the others inputs.
  void expectTheOtherProgramsPorts() const {
    const int expected[kPortCount] = {0xA5, 0x5A, -1, -1, -1, -1};
    for (int port = 0; port < kPortCount; ++port) {
      SCOPED_TRACE("port " + std::to_string(port));
      if (expected[port] < 0) {
        EXPECT_EQ(directionText(port), "INPUT");
        EXPECT_EQ(rowMode(port), VAL_INDICATOR);
        continue;
      }
      EXPECT_EQ(directionText(port), "OUTPUT");
      EXPECT_EQ(rowMode(port), VAL_HOT);
      EXPECT_EQ(rowByte(port), expected[port]);
    }
    EXPECT_THAT(popups->texts(), IsEmpty());
    int errorLed = -1;
    GetCtrlVal(handle, MAIN_ERROR_LED, &errorLed);
    EXPECT_EQ(errorLed, 0);
  }

  static std::unique_ptr<kdserver_testing::ServerProcess> server;
  std::optional<ui::PopupWatcher> popups;
};

std::unique_ptr<kdserver_testing::ServerProcess> ServedArdwinTest::server;

TEST_F(ServedArdwinTest, TheTitleNamesTheServerAndTheScanListsItsModules) {
  EXPECT_EQ(ui::panelWidget(handle)->windowTitle().toStdString(), "KD2700 Digital I/O - Soft Front Panel \u2014 kdsim-server 127.0.0.1");
  EXPECT_EQ(moduleCount, 2);
  EXPECT_EQ(laArray[0], kFirstModuleLa);
  int slot = -1;
  GetCtrlVal(handle, MAIN_SLOT, &slot);
  EXPECT_EQ(slot, 6);
}

// Ardwin asks the module only when the user acts: the rows keep what start-up
// found until a connection without reset asks the module again.
TEST_F(ServedArdwinTest, PortsAnotherProgramSetShowOnTheNextConnectionWithoutReset) {
  ASSERT_EQ(directionText(0), "INPUT");
  ASSERT_EQ(runOtherProgram(kSetPort0), 0);
  ASSERT_EQ(runOtherProgram(kSetPort1), 0);
  EXPECT_EQ(directionText(0), "INPUT") << "nothing was asked yet";

  connectWithoutReset();
  expectTheOtherProgramsPorts();
}

// Two programs take turns on one module: a query answered for one of them
// must be read before the other sends anything ("Query INTERRUPTED"
// otherwise, on the module as on the hardware), and neither the driver nor
// Ardwin locks. So the tool runs between two passes of the status panel's
// continuous polling, which then goes on on the same session: the passes
// after it read the registers cleanly, and the rows show the tool's ports
// on the next connection.
TEST_F(ServedArdwinTest, ContinuousStatusPollingGoesOnBetweenAnotherProgramsPortWrites) {
  ui::click(handle, MAIN_STATUS_BUTTON);
  const int status = statusHndl;
  ASSERT_GT(status, 0);

  const std::vector<std::string> *const steps[] = {&kSetPort0, &kSetPort1};
  std::size_t done = 0;
  int passesSinceTool = 0;
  std::vector<std::string> outputs;
  std::vector<int> stbAfterTool;
  QTimer timer;
  timer.setInterval(0);
  // A 0 ms timer fires once per pass of the polling loop (one GetUserEvent
  // each); it ends the loop once both writes have had two passes after them.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    int polling = 0;
    GetCtrlVal(status, STATUS_POLL_TOGGLE, &polling);
    if (!polling) return;
    if (done > 0 && ++passesSinceTool < 3) return;
    if (done > 0) {
      int stb = -1;
      GetCtrlVal(status, STATUS_STB_VALUE, &stb);
      stbAfterTool.push_back(stb);
    }
    if (done == std::size(steps)) {
      SetCtrlVal(status, STATUS_POLL_TOGGLE, 0);
      timer.stop();
      return;
    }
    OtherProgram program(*steps[done++]);
    EXPECT_EQ(program.wait(), 0) << program.output();
    outputs.push_back(program.output());
    passesSinceTool = 0;
  });
  timer.start();
  ui::click(status, STATUS_POLL_TOGGLE);  // returns when the loop has ended
  timer.stop();

  EXPECT_THAT(popups->texts(), IsEmpty());
  ASSERT_EQ(outputs.size(), 2u) << "the polling loop ended early";
  EXPECT_NE(outputs[0].find("port 0  output  10100101  0xA5"), std::string::npos) << outputs[0];
  EXPECT_NE(outputs[1].find("port 1  output  01011010  0x5A"), std::string::npos) << outputs[1];
  // Nothing queued, no answer waiting: each pass read its own answers.
  EXPECT_EQ(stbAfterTool, (std::vector<int>{0, 0}));

  ui::click(status, STATUS_DONE_BUTTON);
  connectWithoutReset();
  expectTheOtherProgramsPorts();
}

// Continuous polling follows what the other program does: its port shows
// on the row, direction and byte, while polling runs, without Refresh.
TEST_F(ServedArdwinTest, PollingShowsAPortAnotherProgramSetsWhileItRuns) {
  ui::click(handle, MAIN_STATUS_BUTTON);
  const int status = statusHndl;
  ASSERT_GT(status, 0);
  ASSERT_EQ(directionText(0), "INPUT");
  bool ran = false;
  bool followed = false;
  bool markedWhenFollowed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!ran) {
      ran = true;
      EXPECT_EQ(runOtherProgram(kSetPort0), 0);
      return;
    }
    followed = directionText(0) == "OUTPUT" && rowByte(0) == 0xA5;
    if (followed) markedWhenFollowed = portChangeMarked(0);
    if (followed || std::chrono::steady_clock::now() > deadline) {
      SetCtrlVal(status, STATUS_POLL_TOGGLE, 0);
      timer.stop();
    }
  });
  timer.start();
  ui::click(status, STATUS_POLL_TOGGLE);  // returns when the loop has ended
  timer.stop();
  EXPECT_TRUE(followed) << "the row did not follow the other program within 10 s";
  EXPECT_TRUE(markedWhenFollowed);
  EXPECT_EQ(rowMode(0), VAL_HOT);
  EXPECT_THAT(popups->texts(), IsEmpty());
  ui::click(status, STATUS_DONE_BUTTON);
}

// The server goes away under an open session: the status line says so and
// how to get back. (A server started again serves the next test, whose
// start-up builds the chassis afresh.)
TEST_F(ServedArdwinTest, ALostServerShowsInTheStatusLineWithHowToReconnect) {
  ASSERT_EQ(server->stop(SIGKILL), 128 + SIGKILL);
  const auto statusLine = [] {
    char line[512] = "";
    GetCtrlVal(handle, MAIN_STATUS_LINE, line, sizeof line);
    return std::string(line);
  };
  const std::pair<const char *, int> actions[] = {{"Read", MAIN_READ_BUTTON}, {"Refresh", MAIN_REFRESH_BUTTON}};
  for (const auto &[name, button] : actions) {
    SCOPED_TRACE(name);
    ui::click(handle, button);
    EXPECT_THAT(statusLine(), ::testing::StartsWith("Lost the connection to kdsim-server 127.0.0.1: "));
    EXPECT_THAT(statusLine(), ::testing::EndsWith("Start the server again, then press Connect."));
  }
  std::string error;
  server = kdserver_testing::ServerProcess::start({}, &error);
  ASSERT_NE(server, nullptr) << error;
}

}  // namespace
}  // namespace ardwin_test
