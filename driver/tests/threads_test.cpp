// Several threads, each with a session on a module of its own, while another
// thread switches the command log between two files and off.
#include <atomic>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "session_fixture.h"

namespace driver_test {
namespace {

constexpr int kCommandsPerThread = 3000;

// The default chassis with a third KD2700, so that three sessions have a
// module each.
kdsim::ChassisConfig threeModuleChassis() {
  kdsim::ChassisConfig chassis = kdsim::defaultChassis();
  kdsim::ModuleConfig third;
  third.logicalAddress = 77;
  third.slot = 7;
  chassis.modules.push_back(third);
  return chassis;
}

struct Sender {
  std::int16_t logicalAddress;
  const char *command;  // followed by a three-digit number, 100 to 199
};

constexpr Sender kSenders[] = {{55, "*SRE"}, {10, "*ESE"}, {77, "STAT:OPER:ENAB"}};

class ThreadsTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    simvisa::control::installChassis(threeModuleChassis());
  }
};

TEST_F(ThreadsTest, SessionsOnDifferentModulesShareTheLogLineByLine) {
  const std::filesystem::path named[] = {tempDir() / "AAAAAAAAAAAAAAAA.log", tempDir() / "BBBBBBBBBBBBBBBB.log"};
  std::vector<ViSession> sessions;
  for (const Sender &sender : kSenders) {
    ViSession vi = VI_NULL;
    std::string resource = "VXI0::" + std::to_string(sender.logicalAddress) + "::INSTR";
    ASSERT_EQ(morvek_init(resource.data(), VI_TRUE, VI_FALSE, &vi), VI_SUCCESS);
    sessions.push_back(vi);
  }

  // The senders start once the log has been switched for the first time,
  // and the switching goes on, one round at least, until they are done.
  std::atomic<bool> switching = false;
  std::atomic<int> sendersRunning = static_cast<int>(sessions.size());
  std::vector<ViStatus> switchStatuses;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    do {
      for (const auto &file : named) {
        switchStatuses.push_back(morvek_enableDisableSCPILog(0, file.string().c_str()));
        switching = true;
      }
      switchStatuses.push_back(morvek_enableDisableSCPILog(1, nullptr));
    } while (sendersRunning > 0);
  });
  std::vector<std::vector<ViStatus>> statuses(sessions.size());
  for (std::size_t t = 0; t < sessions.size(); ++t) {
    threads.emplace_back([&, t] {
      while (!switching) std::this_thread::yield();
      ViChar response[MORVEK_RESPONSE_BUFFER_SIZE];
      for (int i = 0; i < kCommandsPerThread; ++i) {
        std::string command = std::string(kSenders[t].command) + " " + std::to_string(100 + i % 100);
        statuses[t].push_back(morvek_directIO(sessions[t], command.data(), response));
      }
      --sendersRunning;
    });
  }
  for (std::thread &thread : threads) thread.join();

  // Every send and every switch did what it was asked: the log never stood
  // between a command and its status.
  for (std::size_t t = 0; t < sessions.size(); ++t) {
    SCOPED_TRACE(kSenders[t].command);
    ASSERT_EQ(statuses[t].size(), static_cast<std::size_t>(kCommandsPerThread));
    for (ViStatus status : statuses[t]) ASSERT_EQ(status, VI_SUCCESS);
    EXPECT_EQ(module(kSenders[t].logicalAddress).received().size(), 2u * kCommandsPerThread);
  }
  for (ViStatus status : switchStatuses) ASSERT_EQ(status, VI_SUCCESS);

  // Only the two named files exist, and each of their lines is one whole
  // command that was sent.
  const std::regex wholeLine(R"(\*ESR\?|\*SRE 1\d\d|\*ESE 1\d\d|STAT:OPER:ENAB 1\d\d)");
  std::set<std::filesystem::path> written;
  for (const auto &entry : std::filesystem::directory_iterator(tempDir())) {
    written.insert(entry.path());
  }
  EXPECT_EQ(written, (std::set<std::filesystem::path>{named[0], named[1]}));
  for (const auto &file : written) {
    SCOPED_TRACE(file.string());
    const std::string text = fileText(file);
    if (!text.empty()) {
      EXPECT_EQ(text.back(), '\n');
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      ASSERT_TRUE(std::regex_match(line, wholeLine)) << '"' << line << '"';
    }
  }

  for (ViSession vi : sessions) EXPECT_EQ(morvek_close(vi), VI_SUCCESS);
}

}  // namespace
}  // namespace driver_test
