// viReadToFile and viWriteFromFile move a message between a file and the module.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "kdsim/module.h"
#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

using kdsim::control::module;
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

}  // namespace
}  // namespace simvisa::testing_support
