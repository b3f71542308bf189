// The SCPI transcript panel: the commands of the panel's driver calls and
// the answers the panel got, Clear, Save, and the command log it keeps.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ardwin_fixture.h"
#include "transport.h"

namespace ardwin_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs the transcript panel against a simulated module and compares its lines with the exact
// commands and answers expected of each driver call. The fixture points XDG_RUNTIME_DIR at a fresh
// temporary directory before the panel opens, so whatever the panel creates there can be listed,
// measured and removed. Tests act through button clicks or direct driver calls, then read the text
// box back, mostly with the time stamps stripped. The order matters: environment first, then the
// connection, then the panel, and the reverse on the way out.
std::vector<std::string> directoryEntries(const std::string &path) {
  std::vector<std::string> names;
  DIR *dir = opendir(path.c_str());
  // A path that cannot be opened gives an empty list, which TearDown relies on when an entry is a
  // plain file.
  if (dir == nullptr) return names;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// Line ends are stripped, and a file that cannot be opened gives no lines at all.
std::vector<std::string> fileLines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TranscriptTest : public ConnectedArdwinTest {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/ardwin-transcript-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    runtimeDir = pattern;
    const char *previous = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv below, which may invalidate the pointer getenv returned.
    if (previous != nullptr) previousRuntimeDir = previous;
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    ConnectedArdwinTest::SetUp();
    ui::click(handle, MAIN_TRANSCRIPT_BUTTON);
    transcript = transcriptPanel();
    ASSERT_GT(transcript, 0) << "the transcript panel did not open";
  }

  // The base fixture is taken down while the variable still names the temporary directory; only
  // then is the old value put back and the directory emptied.
  void TearDown() override {
    ConnectedArdwinTest::TearDown();
    if (previousRuntimeDir) {
      setenv("XDG_RUNTIME_DIR", previousRuntimeDir->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    for (const std::string &name : directoryEntries(runtimeDir)) {
      const std::string path = runtimeDir + "/" + name;
      // Two levels are enough, since the log lies at <runtimeDir>/<directory>/commands.log. Of the
      // rmdir and unlink that follow, the one that does not fit the kind of entry simply fails.
      for (const std::string &inner : directoryEntries(path)) unlink((path + "/" + inner).c_str());
      rmdir(path.c_str());
      unlink(path.c_str());
    }
    rmdir(runtimeDir.c_str());
  }

  // The lines without their time stamps, each checked to have one.
  std::vector<std::string> entries() const {
    // Group 1 starts at the marker, so "12:34:56.789  > *IDN?" becomes "> *IDN?".
    static const std::regex stamped(R"(^\d\d:\d\d:\d\d\.\d\d\d  ([<>=] .*)$)");
    std::vector<std::string> result;
    for (const std::string &line : ui::textBoxLines(transcript, TRANSCRIPT_LINES)) {
      std::smatch match;
      EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
      // A line without a valid stamp is kept whole, so the caller's comparison shows it too.
      result.push_back(match.size() > 1 ? match[1].str() : line);
    }
    return result;
  }

  void sendDirect(const std::string &command) {
    ui::click(handle, MAIN_DIRECTIO_BUTTON);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_GT(directIOHndl, 0);
    ui::typeText(directIOHndl, DIRECTIO_COMMAND, command);
    ui::click(directIOHndl, DIRECTIO_SEND_BUTTON);
  }

  std::string runtimeDir;
  // Empty means the variable was not set, which TearDown must tell apart from one set to an empty
  // value.
  std::optional<std::string> previousRuntimeDir;
  int transcript = 0;
};

TEST_F(TranscriptTest, ShowsTheCommandsOfAWriteAndADirectExchangeWithTheirAnswersInOrder) {
  // Port 1 alone reports itself as an output, so Write sends data to it only and Read skips it.
  kd2700().faults().answerOverrides["SOUR:DATA:ENAB? 1"] = "1\n";
  ui::click(handle, MAIN_WRITE_BUTTON);
  // Each direction query with its error check and answer, then port 1's
  // data write with its check.
  std::vector<std::string> expected;
  for (int port = 0; port < kPortCount; ++port) {
    expected.insert(expected.end(), {"> SOUR:DATA:ENAB? " + std::to_string(port), "> *ESR?", port == 1 ? "< 1" : "< 0"});
    // The second direction query gets no "<" line of its own: it belongs to the write call, which
    // ends in the single "< OK".
    if (port == 1) expected.insert(expected.end(), {"> SOUR:DATA:ENAB? 1", "> *ESR?", "= port 1 write 0x00", "> *ESR?", "< OK"});
  }
  EXPECT_EQ(entries(), expected);

  // A read: each input's byte on a line of its own before its check.
  kd2700().setInputPins(2, 0x3C);
  ui::click(handle, MAIN_READ_BUTTON);
  for (int port = 0; port < kPortCount; ++port) {
    expected.insert(expected.end(), {"> SOUR:DATA:ENAB? " + std::to_string(port), "> *ESR?", port == 1 ? "< 1" : "< 0"});
    if (port != 1) expected.insert(expected.end(), {"= port " + std::to_string(port) + (port == 2 ? " read 0x3C" : " read 0x00"), "> *ESR?", "< OK"});
  }
  // The list is never cleared here, so expected keeps growing and each comparison covers
  // everything since the panel opened.
  EXPECT_EQ(entries(), expected);

  sendDirect("*IDN?");
  expected.insert(expected.end(), {"> *IDN?", "> *ESR?", "< Morvek Instruments,KD2700,KD27-000055,A.02.04", "> *ESR?", "> SYST:ERR?", "> *ESR?", "< 0, \"No error\""});
  EXPECT_EQ(entries(), expected);
}

TEST_F(TranscriptTest, KeepsTheNewestLinesAndEmptiesTheLogOnceRead) {
  // One *IDN? exchange makes seven lines, so a limit of four cuts into the second exchange and
  // leaves its last four.
  setTranscriptLimits(4, 1);
  sendDirect("*IDN?");
  sendDirect("*IDN?");
  // Raised again before the ASSERTs below, whose early return would otherwise skip it.
  setTranscriptLimits(20000, 1L << 20);
  // The error query's answer still takes the place of its own call's status
  // after older lines went.
  EXPECT_THAT(entries(), ElementsAre("> *ESR?", "> SYST:ERR?", "> *ESR?", "< 0, \"No error\""));
  const std::vector<std::string> logs = directoryEntries(runtimeDir);
  ASSERT_EQ(logs.size(), 1u);
  struct stat info {};
  ASSERT_EQ(stat((runtimeDir + "/" + logs[0] + "/commands.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0) << "the log was read to its end, so it starts again";
}

TEST_F(TranscriptTest, AFailedCallShowsTheDriversStatusText) {
  visaFaults().failOperations.push_back({"viRead", VI_ERROR_TMO, 1});
  sendDirect("*IDN?");
  ViChar message[256] = "";
  // The expected wording comes from the driver itself, so the test does not depend on the exact
  // text.
  ASSERT_GE(morvek_errorMessage(VI_NULL, VI_ERROR_TMO, message), 0);
  const std::vector<std::string> shown = entries();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0], "> *IDN?");
  EXPECT_EQ(shown[1], std::string("< ") + message + " (0xBFFF0015)");
}

TEST_F(TranscriptTest, SaveWritesTheSameLinesAndClearEmptiesTheList) {
  sendDirect("*IDN?");
  ui::click(directIOHndl, DIRECTIO_CLOSE_BUTTON);
  // Read with the time stamps, unlike entries(), because the saved file must hold them as well.
  const std::vector<std::string> shown = ui::textBoxLines(transcript, TRANSCRIPT_LINES);
  ASSERT_FALSE(shown.empty());

  const std::string saved = runtimeDir + "/saved.txt";
  {
    // Each answer lives in its own block, so it is gone before the next one is set up.
    ui::FileSaveAnswer answer("");
    ui::click(transcript, TRANSCRIPT_SAVE_BUTTON);
  }
  EXPECT_EQ(access(saved.c_str(), F_OK), -1) << "a cancelled Save writes nothing";
  {
    ui::FileSaveAnswer answer(saved);
    ui::click(transcript, TRANSCRIPT_SAVE_BUTTON);
  }
  EXPECT_EQ(fileLines(saved), shown);
  EXPECT_THAT(shownMessages(), IsEmpty());
  {
    // The missing directory makes opening the file fail, and the one message must give both the
    // path and the system's reason.
    ui::FileSaveAnswer answer(runtimeDir + "/no-such-directory/saved.txt");
    ui::click(transcript, TRANSCRIPT_SAVE_BUTTON);
  }
  ASSERT_EQ(shownMessages().size(), 1u);
  EXPECT_THAT(shownMessages()[0], ::testing::HasSubstr("no-such-directory/saved.txt: No such file or directory"));
  unlink(saved.c_str());

  ui::click(transcript, TRANSCRIPT_CLEAR_BUTTON);
  EXPECT_THAT(ui::textBoxLines(transcript, TRANSCRIPT_LINES), IsEmpty());
  // Only what comes after Clear.
  long enabled = -1;
  // Calls the driver without any button, and the panel still records it.
  ASSERT_GE(queryPortEnable(2, &enabled), 0);
  EXPECT_THAT(entries(), ElementsAre("> SOUR:DATA:ENAB? 2", "> *ESR?", "< 0"));
}

// The log runs into a private directory only while the panel is open.
TEST_F(TranscriptTest, ClosingSwitchesTheLogOffAndRemovesItsFileAndDirectory) {
  struct Case {
    const char *name;
    // Lambdas without captures convert to this plain function pointer.
    void (*close)(int panel);
  };
  const Case cases[] = {
      {"Close button", [](int panel) { ui::click(panel, TRANSCRIPT_CLOSE_BUTTON); }},
      {"title bar", [](int panel) { ui::closeFromTitleBar(panel); }},
      {"end of the program", [](int) { closeTranscript(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp has opened the panel for the first case; each later case must reopen it after the
    // previous one closed it.
    if (transcriptPanel() == 0) ui::click(handle, MAIN_TRANSCRIPT_BUTTON);
    ASSERT_GT(transcriptPanel(), 0);
    const std::vector<std::string> made = directoryEntries(runtimeDir);
    // The directory's name is not known beforehand, so it is taken from the only entry. A
    // directory left by the previous case would make two.
    ASSERT_EQ(made.size(), 1u);
    const std::string directory = runtimeDir + "/" + made[0];
    struct stat info {};
    ASSERT_EQ(stat(directory.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the file type bits, leaving the permissions: owner only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(morvek_logIsOn());
    EXPECT_THAT(directoryEntries(directory), ElementsAre("commands.log"));

    // The handle is asked for anew, because the fixture's transcript member still holds the one
    // from SetUp after a reopening.
    c.close(transcriptPanel());
    EXPECT_EQ(transcriptPanel(), 0);
    EXPECT_FALSE(morvek_logIsOn());
    EXPECT_THAT(directoryEntries(runtimeDir), IsEmpty());
    EXPECT_EQ(access(directory.c_str(), F_OK), -1);
  }
  // Closed, the panel records nothing and the driver logs nothing.
  long enabled = -1;
  ASSERT_GE(queryPortEnable(0, &enabled), 0);
  EXPECT_THAT(directoryEntries(runtimeDir), IsEmpty());
}

}  // namespace
}  // namespace ardwin_test
