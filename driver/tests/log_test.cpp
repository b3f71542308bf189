// The SCPI command log with real files in a temporary directory.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "child_process.h"
#include "session_fixture.h"

namespace driver_test {
namespace {

class LogTest : public SessionFixture {
 protected:
  static ViStatus switchOn(const std::filesystem::path &file) { return morvek_enableDisableSCPILog(0, file.c_str()); }
};

TEST_F(LogTest, SwitchingOnCreatesOrEmptiesTheFile) {
  const auto fresh = tempDir() / "fresh.log";
  EXPECT_EQ(switchOn(fresh), VI_SUCCESS);
  ASSERT_TRUE(std::filesystem::exists(fresh));
  EXPECT_EQ(fileText(fresh), "");

  const auto old = tempDir() / "old.log";
  std::ofstream(old) << "earlier run\n";
  EXPECT_EQ(switchOn(old), VI_SUCCESS);
  EXPECT_EQ(fileText(old), "");
}

TEST_F(LogTest, EveryCommandSentIsOneLineInOrder) {
  const auto log = tempDir() / "scpi.log";
  ASSERT_EQ(switchOn(log), VI_SUCCESS);
  ASSERT_EQ(morvek_reset(vi), VI_SUCCESS);
  EXPECT_EQ(fileText(log), "*RST\n*ESR?\n");

  ViInt32 code = 0;
  ViChar message[MORVEK_RESPONSE_BUFFER_SIZE];
  ASSERT_EQ(morvek_error_query(vi, &code, message), VI_SUCCESS);
  EXPECT_EQ(fileText(log), "*RST\n*ESR?\n*ESR?\nSYST:ERR?\n*ESR?\n");
  EXPECT_EQ(received(), (Messages{"*RST", "*ESR?", "*ESR?", "SYST:ERR?", "*ESR?"}));
}

TEST_F(LogTest, SwitchingOffStopsLoggingWhateverTheName) {
  const auto log = tempDir() / "scpi.log";
  for (const char *name : {static_cast<const char *>(nullptr), "", "ignored.log"}) {
    SCOPED_TRACE(name == nullptr ? "null" : name);
    ASSERT_EQ(switchOn(log), VI_SUCCESS);
    EXPECT_EQ(morvek_enableDisableSCPILog(1, name), VI_SUCCESS);
    EXPECT_FALSE(morvek_logIsOn());
    ASSERT_EQ(morvek_reset(vi), VI_SUCCESS);
    EXPECT_EQ(fileText(log), "");
  }
  EXPECT_FALSE(std::filesystem::exists("ignored.log"));
}

TEST_F(LogTest, RefusedArgumentsLeaveTheStateAsItWas) {
  const auto log = tempDir() / "scpi.log";
  ASSERT_EQ(switchOn(log), VI_SUCCESS);
  const std::string tooLong = (tempDir() / std::string(130, 'n')).string();
  const struct {
    ViBoolean disable;
    const char *name;
    ViStatus status;
  } cases[] = {
      {2, "other.log", VI_ERROR_PARAMETER1}, {0xFFFF, "other.log", VI_ERROR_PARAMETER1}, {0, "", VI_ERROR_PARAMETER2},
      {0, nullptr, VI_ERROR_PARAMETER2},     {0, tooLong.c_str(), VI_ERROR_PARAMETER2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "null" : c.name);
    EXPECT_EQ(morvek_enableDisableSCPILog(c.disable, c.name), c.status);
  }
  EXPECT_FALSE(std::filesystem::exists(tooLong));
  // Still on, still into the first file.
  ASSERT_EQ(morvek_reset(vi), VI_SUCCESS);
  EXPECT_EQ(fileText(log), "*RST\n*ESR?\n");

  // And off stays off.
  ASSERT_EQ(morvek_enableDisableSCPILog(1, nullptr), VI_SUCCESS);
  EXPECT_EQ(morvek_enableDisableSCPILog(0, tooLong.c_str()), VI_ERROR_PARAMETER2);
  EXPECT_FALSE(morvek_logIsOn());
}

TEST_F(LogTest, NameOfExactly120CharactersIsAccepted) {
  std::string name = (tempDir() / "").string();
  name += std::string(MORVEK_LOG_FILE_NAME_MAX - name.size(), 'a');
  ASSERT_EQ(name.size(), 120u);
  EXPECT_EQ(morvek_enableDisableSCPILog(0, name.data()), VI_SUCCESS);
  ASSERT_EQ(morvek_reset(vi), VI_SUCCESS);
  EXPECT_EQ(fileText(name), "*RST\n*ESR?\n");
}

TEST_F(LogTest, FileInMissingDirectoryFailsEverySendAfterDelivery) {
  const auto log = tempDir() / "missing" / "scpi.log";
  EXPECT_EQ(switchOn(log), MORVEK_ERROR_LOG_OPEN);
  EXPECT_TRUE(morvek_logIsOn());
  // The module gets the command and the error check still runs; the call
  // then reports the log.
  EXPECT_EQ(morvek_reset(vi), MORVEK_ERROR_LOG_OPEN);
  EXPECT_EQ(received(), (Messages{"*RST", "*ESR?"}));

  ASSERT_EQ(morvek_enableDisableSCPILog(1, nullptr), VI_SUCCESS);
  EXPECT_EQ(morvek_reset(vi), VI_SUCCESS);
}

// A full disk without mounting one: writes past this many bytes of any file
// come out short and then fail with EFBIG (SIGXFSZ ignored, so the process
// lives on). The previous limit and signal handling come back afterwards.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0) ADD_FAILURE() << "setrlimit failed";
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

TEST_F(LogTest, AppendCutShortLeavesTheFileAsItWas) {
  // Room for none, some, or all but the line feed of "*CLS\n".
  for (rlim_t room : {0u, 2u, 4u}) {
    SCOPED_TRACE(room);
    const auto log = tempDir() / "scpi.log";
    ASSERT_EQ(switchOn(log), VI_SUCCESS);
    ASSERT_EQ(morvek_sendWSCmd(vi, "*RST", 4), VI_SUCCESS);
    {
      FileSizeLimit full(std::string("*RST\n").size() + room);
      // The module has the command; the log reports that it could not keep it.
      EXPECT_EQ(morvek_sendWSCmd(vi, "*CLS", 4), MORVEK_ERROR_LOG_CLOSE);
      EXPECT_EQ(fileText(log), "*RST\n");
    }
    // With room again the next line starts where the last whole one ended.
    ASSERT_EQ(morvek_sendWSCmd(vi, "*SRE 27", 7), VI_SUCCESS);
    EXPECT_EQ(fileText(log), "*RST\n*SRE 27\n");
    EXPECT_EQ(received(), (Messages{"*RST", "*CLS", "*SRE 27"}));
    module().clearReceived();
  }
}

TEST_F(LogTest, EmptyCommandNeverReachesTheLog) {
  const auto log = tempDir() / "scpi.log";
  ASSERT_EQ(switchOn(log), VI_SUCCESS);
  ViChar response[MORVEK_RESPONSE_BUFFER_SIZE];
  EXPECT_EQ(morvek_directIO(vi, "", response), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_logCmd(""), VI_ERROR_PARAMETER1);
  EXPECT_EQ(fileText(log), "");
  EXPECT_TRUE(received().empty());
}

// A log that fails in the middle of an exchange: the answer is still read and
// the error check still runs, so the module is left between two exchanges;
// the call reports the log afterwards, unless the exchange failed itself.
TEST_F(LogTest, FailureMidExchangeFinishesTheExchange) {
  const auto log = tempDir() / "scpi.log";
  ASSERT_EQ(switchOn(log), VI_SUCCESS);
  ViChar answer[MORVEK_RESPONSE_BUFFER_SIZE] = "untouched";
  {
    FileSizeLimit full(0);
    EXPECT_EQ(morvek_directIO(vi, "STAT:OPER:ENAB?", answer), MORVEK_ERROR_LOG_CLOSE);
    EXPECT_STREQ(answer, "0");
    ViInt32 value = -1;
    EXPECT_EQ(morvek_queryDeviceStatusReg(vi, MORVEK_REG_OPER_ENAB, &value), MORVEK_ERROR_LOG_CLOSE);
    // The module's error comes first.
    EXPECT_EQ(morvek_directIO(vi, "SOUR:DATA:ENAB 9 ON", answer), MORVEK_ERROR_INSTR_ERROR);
  }
  EXPECT_EQ(received(), (Messages{"STAT:OPER:ENAB?", "*ESR?", "STAT:OPER:ENAB?", "*ESR?", "SOUR:DATA:ENAB 9 ON", "*ESR?"}));
  EXPECT_EQ(fileText(log), "");

  // Nothing was left unread: the queue holds only the refused port number.
  ViInt32 code = 0;
  ViChar message[MORVEK_RESPONSE_BUFFER_SIZE];
  ASSERT_EQ(morvek_error_query(vi, &code, message), VI_SUCCESS);
  EXPECT_EQ(code, -222);
  ASSERT_EQ(morvek_error_query(vi, &code, message), VI_SUCCESS);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(morvek_reset(vi), VI_SUCCESS);
}

// Only a regular file, or a new one, is a log. Anything else is refused at
// once, never waited for: a FIFO without a reader would hold the log's lock,
// and with it every send of the process, until one came.
TEST_F(LogTest, OnlyARegularFileIsALog) {
  const auto fifo = tempDir() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char *name;
    std::filesystem::path path;
    bool withReader;
  } cases[] = {
      {"FIFO without a reader", fifo, false},
      {"FIFO with a reader", fifo, true},
      {"device that is always full", "/dev/full", false},
      {"device that swallows everything", "/dev/null", false},
      {"directory", tempDir(), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int reader = c.withReader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    std::promise<ViStatus> switched;
    std::future<ViStatus> result = switched.get_future();
    std::thread switcher([&] { switched.set_value(switchOn(c.path)); });
    const bool returned = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));  // lets a blocked open go on
    switcher.join();
    EXPECT_TRUE(returned) << "switching the log on waited";
    EXPECT_EQ(result.get(), MORVEK_ERROR_LOG_OPEN);

    // Every send reports it, after a whole exchange.
    ViChar answer[MORVEK_RESPONSE_BUFFER_SIZE] = "";
    EXPECT_EQ(morvek_directIO(vi, "*IDN?", answer), MORVEK_ERROR_LOG_OPEN);
    EXPECT_EQ(std::string(answer).rfind("Morvek Instruments,KD2700,", 0), 0u) << answer;
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(read(reader, &byte, 1), 0) << "the FIFO got a line";
      close(reader);
    }
    ASSERT_EQ(morvek_enableDisableSCPILog(1, nullptr), VI_SUCCESS);
  }
}

// The process's file-size limit: a line that would pass it is not written at
// all, so SIGXFSZ (whose default ends the process) is never raised and no
// part of the line is left. Run in a child, which the signal would kill.
TEST_F(LogTest, LineBeyondTheFileSizeLimitIsNotWrittenWhateverSigxfszDoes) {
  const auto log = tempDir() / "scpi.log";
  ASSERT_EQ(switchOn(log), VI_SUCCESS);
  ASSERT_EQ(morvek_sendWSCmd(vi, "*RST", 4), VI_SUCCESS);
  for (void (*disposition)(int) : {SIG_DFL, SIG_IGN}) {
    SCOPED_TRACE(disposition == SIG_DFL ? "default action" : "ignored");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, disposition);
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = std::string("*RST\n*C").size();
      setrlimit(RLIMIT_FSIZE, &limit);
      _exit(morvek_sendWSCmd(vi, "*CLS", 4) == MORVEK_ERROR_LOG_CLOSE ? 0 : 1);
    }
    const std::optional<int> ended = kdtest::waitForChild(child);
    ASSERT_TRUE(ended) << "the child did not end within 30 s";
    const int status = *ended;
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the send did not return MORVEK_ERROR_LOG_CLOSE";
    EXPECT_EQ(fileText(log), "*RST\n");
  }
}

// Each command is one line: line feeds, carriage returns, tabs and other
// control characters are written escaped, and so is the backslash, so that
// the line tells exactly what was sent.
TEST_F(LogTest, ControlCharactersAreEscapedSoEachCommandIsOneLine) {
  const struct {
    const char *sent;
    const char *line;
  } cases[] = {
      {"STAT:OPER:ENAB 5\n", "STAT:OPER:ENAB 5\\n"},
      {"\n", "\\n"},
      {"*CLS\r\n*RST", "*CLS\\r\\n*RST"},
      {"SOUR:DATA 1,\t2", "SOUR:DATA 1,\\t2"},
      {"MMEM:LOAD \"C:\\KD\\n.cfg\"", "MMEM:LOAD \"C:\\\\KD\\\\n.cfg\""},
      {"\x01\x1B[2J\x7F", "\\x01\\x1B[2J\\x7F"},
      {"*IDN? \xC2\xB5", "*IDN? \xC2\xB5"},
  };
  const auto log = tempDir() / "scpi.log";
  ASSERT_EQ(switchOn(log), VI_SUCCESS);
  std::string expected;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(morvek_sendWSCmd(vi, c.sent, static_cast<ViUInt32>(std::strlen(c.sent))), VI_SUCCESS);
    expected += std::string(c.line) + "\n";
    module().deviceClear();
  }
  EXPECT_EQ(fileText(log), expected);
}

// The cut-back of a line that did not fit goes to the file that was written,
// by its descriptor: while another process swaps the log's name between two
// files, neither loses a byte. A full disk is a small file system of the
// test's own, in a mount namespace of its own (root only).
TEST_F(LogTest, CutBackOnAFullDiskNeverTouchesTheFileNowAtTheName) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace of its own (needs root)";
  }
  const auto disk = tempDir() / "disk";
  std::filesystem::create_directory(disk);
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k"), 0);
  struct Unmount {
    std::filesystem::path path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};

  const auto log = disk / "scpi.log";
  const auto other = disk / "other.txt";
  ASSERT_EQ(switchOn(log), VI_SUCCESS);
  // Each ends a few bytes short of a page: an append of a line fills the page
  // and then finds the disk full.
  const std::string logText(4090, 'L'), otherText(8186, 'o');
  std::ofstream(log, std::ios::binary) << logText;
  std::ofstream(other, std::ios::binary) << otherText;
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string page(4096, 'f');
    while (filler.write(page.data(), page.size()).flush()) {
    }
  }

  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    while (!stop) renameat2(AT_FDCWD, log.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
  });
  int cutShort = 0;
  for (int i = 0; i < 2000; ++i) {
    if (morvek_sendWSCmd(vi, "*SRE 27;*ESE 52", 15) == MORVEK_ERROR_LOG_CLOSE) ++cutShort;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(cutShort, 2000);
  const std::string one = fileText(log), two = fileText(other);
  const bool unchanged = (one == logText && two == otherText) || (one == otherText && two == logText);
  EXPECT_TRUE(unchanged) << "the files hold " << one.size() << " and " << two.size() << " bytes, were 4090 and 8186";
}

}  // namespace
}  // namespace driver_test
