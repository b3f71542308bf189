// Bytes the module refuses are never reported as sent: every way of writing
// to a message-based module returns the module's refusal and the count it
// took, and a write that fails leaves no part of its message in the module.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "failing_allocations.h"
#include "kdsim/module.h"
#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

using kdsim::Module;
using simvisa::control::module;
using ::testing::StartsWith;

constexpr ViUInt32 kTaken = Module::kInputBufferBytes;

// The error numbers the module has queued, oldest first.
std::vector<int> queuedErrors() {
  std::vector<int> numbers;
  for (const auto& [number, text] : module(55).state().status.errorQueue) numbers.push_back(number);
  return numbers;
}

struct RefusalCase {
  const char* name;
  // Sends more than the module's input buffer holds; `count` gets the
  // operation's count where it has one.
  std::function<ViStatus(ViSession, ViUInt32* count)> send;
  std::optional<ViUInt32> count;
};

const std::string kLarge(100'000, ' ');

class WriteRefusalTest : public Kd2700SessionTest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void TearDown() override {
    std::remove(filePath().c_str());
    Kd2700SessionTest::TearDown();
  }

 public:
  static std::string filePath() { return ::testing::TempDir() + "visa_write_refusal_" + std::to_string(::getpid()); }
};

TEST_P(WriteRefusalTest, ReportsTheTimeOutAndTheCountTaken) {
  ViUInt32 count = 12345;
  EXPECT_EQ(GetParam().send(vi, &count), VI_ERROR_TMO);
  if (GetParam().count) {
    EXPECT_EQ(count, *GetParam().count);
  }
  EXPECT_EQ(queuedErrors(), std::vector<int>{-363});
  // After a device clear the module takes messages again, and none of the
  // refused message is left in front of them.
  ASSERT_EQ(viClear(vi), VI_SUCCESS);
  EXPECT_THAT(query(vi, "*IDN?\n"), StartsWith("Morvek Instruments,KD2700,"));
  EXPECT_EQ(query(vi, "SYST:ERR?\n"), "-363,\"Input buffer overrun\"\n");
  EXPECT_EQ(query(vi, "SYST:ERR?\n"), "0,\"No error\"\n");
}

INSTANTIATE_TEST_SUITE_P(Paths, WriteRefusalTest,
                         ::testing::Values(RefusalCase{"Write",
                                                       [](ViSession vi, ViUInt32* count) {
                                                         return viWrite(vi, reinterpret_cast<ViConstBuf>(kLarge.data()), static_cast<ViUInt32>(kLarge.size()), count);
                                                       },
                                                       kTaken},
                                           RefusalCase{"PrintfString", [](ViSession vi, ViUInt32*) { return viPrintf(vi, "%s\n", kLarge.c_str()); }, std::nullopt},
                                           RefusalCase{"PrintfWidth", [](ViSession vi, ViUInt32*) { return viPrintf(vi, "%70000d\n", 1); }, std::nullopt},
                                           RefusalCase{"PrintfOnAccess",
                                                       [](ViSession vi, ViUInt32*) {
                                                         ViStatus status = viSetAttribute(vi, VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS);
                                                         return status == VI_SUCCESS ? viPrintf(vi, "%s", kLarge.c_str()) : status;
                                                       },
                                                       std::nullopt},
                                           RefusalCase{"Queryf",
                                                       [](ViSession vi, ViUInt32*) {
                                                         int answer = -1;
                                                         ViStatus status = viQueryf(vi, "%s*IDN?\n", "%d", kLarge.c_str(), &answer);
                                                         return answer == -1 ? status : VI_ERROR_SYSTEM_ERROR;
                                                       },
                                                       std::nullopt},
                                           RefusalCase{"BufWrite",
                                                       [](ViSession vi, ViUInt32* count) {
                                                         ViStatus status =
                                                             viBufWrite(vi, reinterpret_cast<ViConstBuf>(kLarge.data()), static_cast<ViUInt32>(kLarge.size()), count);
                                                         // Nothing of the refused message is left to flush.
                                                         ViStatus flushed = viFlush(vi, VI_WRITE_BUF);
                                                         return flushed == VI_SUCCESS ? status : VI_ERROR_SYSTEM_ERROR;
                                                       },
                                                       kTaken},
                                           RefusalCase{"BufWriteInPieces",
                                                       [](ViSession vi, ViUInt32* count) {
                                                         // 60,000 bytes are taken; of the next call's 10,000 the module takes 5,536.
                                                         ViUInt32 first = 0;
                                                         ViStatus status = viBufWrite(vi, reinterpret_cast<ViConstBuf>(kLarge.data()), 60'000, &first);
                                                         if (status != VI_SUCCESS || first != 60'000) return VI_ERROR_SYSTEM_ERROR;
                                                         return viBufWrite(vi, reinterpret_cast<ViConstBuf>(kLarge.data()), 10'000, count);
                                                       },
                                                       kTaken - 60'000},
                                           RefusalCase{"WriteFromFile",
                                                       [](ViSession vi, ViUInt32* count) {
                                                         const std::string path = WriteRefusalTest::filePath();
                                                         std::ofstream(path, std::ios::binary) << kLarge << "    ";
                                                         return viWriteFromFile(vi, path.c_str(), 100'004, count);
                                                       },
                                                       kTaken}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Without END the module drops the rest of an overrun message up to its END:
// none of those bytes is taken, and each write says so.
TEST_F(Kd2700SessionTest, BytesOfAnOverrunMessageAreRefusedUpToItsEnd) {
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE), VI_SUCCESS);
  const std::string mebibyte(1 << 20, ' ');
  ViUInt32 count = 0;
  EXPECT_EQ(write(vi, mebibyte, &count), VI_ERROR_TMO);
  EXPECT_EQ(count, kTaken);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(write(vi, mebibyte, &count), VI_ERROR_TMO);
    EXPECT_EQ(count, 0u);
  }
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_TRUE), VI_SUCCESS);
  // This END ends the dropped message: the query is refused, not lost unseen.
  EXPECT_EQ(write(vi, "*IDN?\n", &count), VI_ERROR_TMO);
  EXPECT_EQ(count, 0u);
  EXPECT_THAT(query(vi, "*IDN?\n"), StartsWith("Morvek Instruments,KD2700,"));
}

// A flush sends what a session buffered; when the module refuses it the
// flush fails and the bytes are gone.
TEST_F(Kd2700SessionTest, FlushesReportTheModulesRefusal) {
  ViSession other = open("VXI0::55::INSTR");
  ASSERT_EQ(viSetAttribute(other, VI_ATTR_SEND_END_EN, VI_FALSE), VI_SUCCESS);
  const std::string large(kTaken + 1, ' ');
  struct Flush {
    const char* what;
    std::function<ViStatus()> flush;
  };
  const Flush flushes[] = {
      {"viFlush", [&] { return viFlush(vi, VI_WRITE_BUF); }},
      {"viSetBuf", [&] { return viSetBuf(vi, VI_WRITE_BUF, 4096); }},
      {"viQueryf", [&] { return viQueryf(vi, "", "%*t"); }},
  };
  for (const Flush& f : flushes) {
    ASSERT_EQ(viPrintf(vi, "*ESE 4"), VI_SUCCESS) << f.what;
    ASSERT_EQ(write(other, large), VI_ERROR_TMO) << f.what;
    EXPECT_EQ(f.flush(), VI_ERROR_TMO) << f.what;
    ASSERT_EQ(viFlush(vi, VI_WRITE_BUF), VI_SUCCESS) << f.what << ": nothing left to send";
    EXPECT_EQ(query(vi, "*ESE?\n"), "0\n") << f.what;
  }
  // In VI_FLUSH_ON_ACCESS mode viBufWrite sends its bytes itself: its count
  // is what the module took of them.
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS), VI_SUCCESS);
  ASSERT_EQ(write(other, large), VI_ERROR_TMO);
  ViUInt32 count = 99;
  EXPECT_EQ(viBufWrite(vi, reinterpret_cast<ViConstBuf>("*ESE 4"), 6, &count), VI_ERROR_TMO);
  EXPECT_EQ(count, 0u);
}

// A write that runs out of memory in the module leaves nothing of its
// message there: the next message is parsed on its own.
TEST_F(Kd2700SessionTest, WriteThatFailsLeavesNoPartialMessage) {
  ASSERT_EQ(write(vi, "*ESE 4\n"), VI_SUCCESS);  // the first call sets up what calls need
  ViStatus status = VI_SUCCESS;
  {
    kd_test::FailingAllocations failing;
    status = write(vi, "*ESE 8\n");
  }
  ASSERT_EQ(status, VI_ERROR_ALLOC);
  EXPECT_EQ(query(vi, "*ESE?\n"), "4\n");
  EXPECT_EQ(query(vi, "SYST:ERR?\n"), "0,\"No error\"\n");
}

}  // namespace
}  // namespace simvisa::testing_support
