// The SCPI command log with real files in a temporary directory.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver_fixture.h"

namespace driver_test {
namespace {

class LogTest : public SessionFixture {
 protected:
  static ViStatus switchOn(const std::filesystem::path &file) { return morvek_enableDisableSCPILog(0, const_cast<ViString>(file.c_str())); }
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
    EXPECT_EQ(morvek_enableDisableSCPILog(1, const_cast<ViString>(name)), VI_SUCCESS);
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
    EXPECT_EQ(morvek_enableDisableSCPILog(c.disable, const_cast<ViString>(c.name)), c.status);
  }
  EXPECT_FALSE(std::filesystem::exists(tooLong));
  // Still on, still into the first file.
  ASSERT_EQ(morvek_reset(vi), VI_SUCCESS);
  EXPECT_EQ(fileText(log), "*RST\n*ESR?\n");

  // And off stays off.
  ASSERT_EQ(morvek_enableDisableSCPILog(1, nullptr), VI_SUCCESS);
  EXPECT_EQ(morvek_enableDisableSCPILog(0, const_cast<ViString>(tooLong.c_str())), VI_ERROR_PARAMETER2);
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
  // The module gets the command; the send then reports the log and the
  // error check never runs.
  EXPECT_EQ(morvek_reset(vi), MORVEK_ERROR_LOG_OPEN);
  EXPECT_EQ(received(), Messages{"*RST"});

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
  EXPECT_EQ(morvek_directIO(vi, const_cast<ViString>(""), response), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_logCmd(""), VI_ERROR_PARAMETER1);
  EXPECT_EQ(fileText(log), "");
  EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace driver_test
