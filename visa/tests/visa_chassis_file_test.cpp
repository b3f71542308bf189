// The chassis named by $KDSIM_CHASSIS.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

// Derives straight from the GoogleTest base, so that each test sets the environment variable
// before it has the chassis loaded.
class ChassisFileTest : public ::testing::Test {
 protected:
  // The variable is cleared before the default is restored, because restoring reads it. In the
  // other order the file's chassis would stay for the tests that follow.
  void TearDown() override {
    unsetenv(kdsim::kChassisEnvVar);
    simvisa::control::restoreDefaultChassis();
    std::filesystem::remove(path);
  }

  void useFile(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // library reads it.
    std::ofstream(path) << text;
    setenv(kdsim::kChassisEnvVar, path.c_str(), 1);
  }

  // The process id keeps test processes running at the same time from sharing a file.
  std::string path = (std::filesystem::temp_directory_path() / ("simvisa-chassis-" + std::to_string(::getpid()) + ".toml")).string();
};

TEST_F(ChassisFileTest, ServesTheChassisOfTheFile) {
  useFile(
      "[[interface]]\nkind = \"VXI\"\nnumber = 2\n"
      "[[module]]\ninterface = \"VXI2\"\nla = 77\nslot = 9\n");
  simvisa::control::restoreDefaultChassis();
  ViSession rm = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  ViUInt32 count = 0;
  ViChar name[VI_FIND_BUFLEN];
  ASSERT_EQ(viFindRsrc(rm, "?*INSTR", nullptr, &count, name), VI_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_STREQ(name, "VXI2::77::INSTR");

  unsetenv(kdsim::kChassisEnvVar);
  simvisa::control::restoreDefaultChassis();
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  ViSession vi = VI_NULL;
  EXPECT_EQ(viOpen(rm, "VXI0::55::INSTR", VI_NO_LOCK, 0, &vi), VI_SUCCESS) << "built-in default";
}

TEST_F(ChassisFileTest, BadFileIsReportedOnceAndFailsTheResourceManager) {
  useFile("[[interface]]\nkind = \"PXI\"\n");
  ::testing::internal::CaptureStderr();
  simvisa::control::restoreDefaultChassis();
  ViSession rm = VI_NULL;
  EXPECT_EQ(viOpenDefaultRM(&rm), VI_ERROR_INV_SETUP);
  EXPECT_EQ(viOpenDefaultRM(&rm), VI_ERROR_INV_SETUP);
  std::string said = ::testing::internal::GetCapturedStderr();
  // The bad kind stands on the second line of the text, hence ":2:".
  EXPECT_THAT(said, ::testing::StartsWith(path + ":2: "));
  // The first and last occurrence coincide, so two failed opens gave one message.
  EXPECT_EQ(said.find(path), said.rfind(path)) << "said once: " << said;

  simvisa::control::installChassis(testChassis());
  EXPECT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
}

TEST_F(ChassisFileTest, MissingFileIsABadSetupToo) {
  setenv(kdsim::kChassisEnvVar, (path + ".absent").c_str(), 1);
  ::testing::internal::CaptureStderr();
  simvisa::control::restoreDefaultChassis();
  ViSession rm = VI_NULL;
  EXPECT_EQ(viOpenDefaultRM(&rm), VI_ERROR_INV_SETUP);
  // No line can be blamed when the file cannot be read, so the number is 0.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::StartsWith(path + ".absent:0: "));
}

}  // namespace
}  // namespace simvisa::testing_support
