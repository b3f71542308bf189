// viReadToFile and viWriteFromFile move a message between a file and the module.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "kdsim/module.h"
#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

using simvisa::control::module;
using ::testing::ElementsAre;
using ::testing::StartsWith;

class FileTransferTest : public Kd2700SessionTest {
 protected:
  void TearDown() override {
    std::remove(path.c_str());
    Kd2700SessionTest::TearDown();
  }
  std::string contents() const {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  void store(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }

  std::string path = ::testing::TempDir() + "visa_file_transfer_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(FileTransferTest, WriteFromFileSendsItsBytesAsOneMessage) {
  store("*ESE 20;*SRE 32\nignored");
  ViUInt32 count = 0;
  ASSERT_EQ(viWriteFromFile(vi, path.c_str(), 16, &count), VI_SUCCESS);
  EXPECT_EQ(count, 16u);
  EXPECT_THAT(module(55).received(), ElementsAre("*ESE 20;*SRE 32\n"));
  EXPECT_EQ(module(55).state().status.serviceRequestEnable, 32);
}

TEST_F(FileTransferTest, ReadToFileStoresTheAnswerAndAppendsWhenAsked) {
  store("old ");
  ASSERT_EQ(write(vi, "*ESE 12;*ESE?\n"), VI_SUCCESS);
  ViUInt32 count = 0;
  ASSERT_EQ(viReadToFile(vi, path.c_str(), 1024, &count), VI_SUCCESS);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(contents(), "12\n");
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_FILE_APPEND_EN, VI_TRUE), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  EXPECT_EQ(viReadToFile(vi, path.c_str(), 6, &count), VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(contents(), "12\nMorvek");
}

TEST_F(FileTransferTest, FilesThatCannotBeOpenedAreFileAccessErrors) {
  const std::string absent = path + "/no/such/directory";
  ViUInt32 count = 0;
  EXPECT_EQ(viWriteFromFile(vi, absent.c_str(), 8, &count), VI_ERROR_FILE_ACCESS);
  EXPECT_EQ(viReadToFile(vi, absent.c_str(), 8, &count), VI_ERROR_FILE_ACCESS);
  EXPECT_EQ(viReadToFile(vi, nullptr, 8, &count), VI_ERROR_USER_BUF);
}

// A count far beyond the module's input buffer streams the file in pieces and
// stops at the module's refusal, never holding the whole count in memory.
TEST_F(FileTransferTest, WriteFromAnEndlessFileStopsWhereTheModuleRefuses) {
  ViUInt32 count = 0;
  EXPECT_EQ(viWriteFromFile(vi, "/dev/zero", 0xFFFFFFFF, &count), VI_ERROR_TMO);
  EXPECT_EQ(count, kdsim::Module::kInputBufferBytes);
  EXPECT_EQ(module(55).state().status.errorQueue.back().first, -363);
}

// The state letter of a thread of this process (R running, S sleeping, ...).
char threadState(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// Files are read and written outside the library's lock: a FIFO that has yet
// to give its bytes holds up its own transfer only.
TEST_F(FileTransferTest, AFileThatBlocksHoldsUpNoOtherCall) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Held open for writing, the FIFO blocks its reader until bytes come.
  int writer = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  std::atomic<pid_t> reader{0};
  auto transfer = std::async(std::launch::async, [&] {
    reader = static_cast<pid_t>(::syscall(SYS_gettid));
    ViUInt32 count = 0;
    ViStatus status = viWriteFromFile(vi, path.c_str(), 1024, &count);
    return std::make_pair(status, count);
  });
  // Wait (bounded) until the transfer sleeps in its read.
  for (int i = 0; i < 1000 && (reader == 0 || threadState(reader) != 'S'); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto other = std::async(std::launch::async, [&] {
    ViSession second = VI_NULL;
    ViStatus status = viOpen(rm, "VXI0::55::INSTR", VI_NO_LOCK, 0, &second);
    return status == VI_SUCCESS ? write(second, "*SRE 32\n") : status;
  });
  const bool otherFinished = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(otherFinished) << "a call waited on the transfer's file";
  const std::string message = "*ESE 16\n";
  ASSERT_EQ(::write(writer, message.data(), message.size()), static_cast<ssize_t>(message.size()));
  ::close(writer);
  auto [status, count] = transfer.get();
  EXPECT_EQ(other.get(), VI_SUCCESS);
  EXPECT_EQ(status, VI_SUCCESS);
  EXPECT_EQ(count, message.size());
  EXPECT_EQ(module(55).state().status.eventStatusEnable, 16);
  EXPECT_EQ(module(55).state().status.serviceRequestEnable, 32);
}

// A FIFO nobody reads would block its opening for ever: refused at once.
TEST_F(FileTransferTest, ReadToAFifoWithoutAReaderIsRefused) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  auto transfer = std::async(std::launch::async, [&] {
    ViUInt32 count = 0;
    return viReadToFile(vi, path.c_str(), 1024, &count);
  });
  if (transfer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "viReadToFile waits for a reader";
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    transfer.wait();
    ::close(reader);
  }
  EXPECT_EQ(transfer.get(), VI_ERROR_FILE_ACCESS);
}

}  // namespace
}  // namespace simvisa::testing_support
