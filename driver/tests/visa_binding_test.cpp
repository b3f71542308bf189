// The run-time VISA binding: the library that the link beside the driver
// names, and nothing else when that one cannot serve; the real clock's
// timer slack.
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "session_fixture.h"
#include "visa_binding.h"

namespace driver_test {
namespace {

class VisaBindingTest : public DriverFixture {
 protected:
  void TearDown() override {
    morvek::rebindVisaLibrary("");
    DriverFixture::TearDown();
  }
};

// Every driver entry that reaches VISA first, and what it returns.
void expectEveryVisaCallFails() {
  ViSession vi = 0xABCD;
  EXPECT_EQ(morvek_init("VXI0::55::INSTR", VI_TRUE, VI_TRUE, &vi), VI_ERROR_LIBRARY_NFOUND);
  ViInt16 las[MORVEK_MAX_MODULES], slots[MORVEK_MAX_MODULES], count = -1, type = -1;
  ViUInt16 interfaces[MORVEK_MAX_MODULES];
  EXPECT_EQ(morvek_scanChassis(las, slots, interfaces, &count, &type), VI_ERROR_LIBRARY_NFOUND);
  EXPECT_EQ(count, 0);
  ViChar text[MORVEK_MESSAGE_BUFFER_SIZE];
  EXPECT_EQ(morvek_error_message(VI_NULL, VI_ERROR_RSRC_NFOUND, text), VI_SUCCESS);
  EXPECT_STREQ(text, "Unknown Error");
  ViUInt16 slot = 0;
  EXPECT_EQ(morvek::visa().viGetAttribute(1, VI_ATTR_SLOT, &slot), VI_ERROR_LIBRARY_NFOUND);
  // A transfer says so at once rather than waiting for a module to get ready.
  VirtualTime::milliseconds = 0;
  EXPECT_EQ(morvek_directIO(vi, "*IDN?", text), VI_ERROR_LIBRARY_NFOUND);
  EXPECT_EQ(morvek_reset(vi), VI_ERROR_LIBRARY_NFOUND);
  EXPECT_LT(VirtualTime::milliseconds, 1000u);
  EXPECT_TRUE(simvisa::control::module(55).received().empty());

  // What the driver itself returns stays readable without VISA to ask.
  const struct {
    ViStatus status;
    const char *text;
  } ownTexts[] = {
      {VI_SUCCESS, "VI_SUCCESS: Operation completed successfully."},
      {VI_ERROR_LIBRARY_NFOUND, "VI_ERROR_LIBRARY_NFOUND: A code library required by VISA could not be located or loaded."},
      {VI_ERROR_INV_SESSION, "VI_ERROR_INV_OBJECT: The given session or object reference is invalid."},
      {VI_ERROR_CLOSING_FAILED,
       "VI_ERROR_CLOSING_FAILED: Unable to deallocate the previously "
       "allocated data structures corresponding to this session or "
       "object reference."},
      {VI_ERROR_ALLOC, "VI_ERROR_ALLOC: Insufficient system resources to perform necessary memory allocation."},
      {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR: Unknown system error (miscellaneous error)."},
      {VI_ERROR_PARAMETER2, "Error in Parameter 2"},
  };
  for (const auto &own : ownTexts) {
    SCOPED_TRACE(own.text);
    EXPECT_EQ(morvek_error_message(VI_NULL, own.status, text), VI_SUCCESS);
    EXPECT_STREQ(text, own.text);
  }
}

TEST_F(VisaBindingTest, LinkBesideTheDriverNamesTheSimulation) {
  ViSession vi = VI_NULL;
  ASSERT_EQ(morvek_init("VXI0::55::INSTR", VI_TRUE, VI_FALSE, &vi), VI_SUCCESS);
  ViInt16 slot = 0;
  EXPECT_EQ(morvek::visa().viGetAttribute(vi, VI_ATTR_SLOT, &slot), VI_SUCCESS);
  EXPECT_EQ(slot, 6);
  EXPECT_EQ(morvek_close(vi), VI_SUCCESS);
}

TEST_F(VisaBindingTest, MissingLibraryFailsEveryOperation) {
  morvek::rebindVisaLibrary((tempDir() / "no-such-visa.so").string());
  expectEveryVisaCallFails();
}

TEST_F(VisaBindingTest, LibraryWithoutVisaOperationsFailsEveryOperation) {
  // A loadable shared object that is no VISA library.
  morvek::rebindVisaLibrary(MORVEK_LIBRARY_FILE);
  expectEveryVisaCallFails();
}

// A library that could not be loaded at the first call (not there yet, no
// free descriptor, no memory) is loaded at a later one once it can be.
TEST_F(VisaBindingTest, LibraryThatFailedToLoadIsTriedAgainAtTheNextCall) {
  const std::filesystem::path later = tempDir() / "visa-later.so";
  morvek::rebindVisaLibrary(later.string());
  ViSession vi = VI_NULL;
  ASSERT_EQ(morvek_init("VXI0::55::INSTR", VI_FALSE, VI_FALSE, &vi), VI_ERROR_LIBRARY_NFOUND);
  EXPECT_FALSE(morvek::visaBound());
#if defined(_WIN32)
  std::filesystem::copy_file(SIMVISA_LIBRARY_FILE, later);
#else
  std::filesystem::create_symlink(SIMVISA_LIBRARY_FILE, later);
#endif
  ASSERT_EQ(morvek_init("VXI0::55::INSTR", VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
  EXPECT_TRUE(morvek::visaBound());
  EXPECT_EQ(morvek_close(vi), VI_SUCCESS);
}

TEST_F(VisaBindingTest, RebindingBackRestoresTheLink) {
  morvek::rebindVisaLibrary((tempDir() / "no-such-visa.so").string());
  ViSession vi = VI_NULL;
  ASSERT_EQ(morvek_init("VXI0::55::INSTR", VI_FALSE, VI_FALSE, &vi), VI_ERROR_LIBRARY_NFOUND);
  morvek::rebindVisaLibrary("");
  ASSERT_EQ(morvek_init("VXI0::55::INSTR", VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
  EXPECT_EQ(morvek_close(vi), VI_SUCCESS);
}

#if defined(_WIN32)
// The environment variable names the VISA DLL in place of the framework's
// visa32.dll or visa64.dll; unset, the one beside the program is bound.
TEST_F(VisaBindingTest, EnvironmentVariableNamesTheVisaDll) {
  const std::string missing = (tempDir() / "no-such-visa.dll").string();
  ASSERT_TRUE(SetEnvironmentVariableA(morvek::kVisaLibraryEnvVar, missing.c_str()));
  ASSERT_EQ(_putenv_s(morvek::kVisaLibraryEnvVar, missing.c_str()), 0);
  morvek::rebindVisaLibrary("");
  expectEveryVisaCallFails();
  EXPECT_NE(morvek::visaLibraryProblem(missing).find(missing + ": cannot be loaded (error 126)"), std::string::npos) << morvek::visaLibraryProblem(missing);
  ASSERT_EQ(_putenv_s(morvek::kVisaLibraryEnvVar, SIMVISA_LIBRARY_FILE), 0);
  morvek::rebindVisaLibrary("");
  EXPECT_TRUE(morvek::visaBound());
  ASSERT_EQ(_putenv_s(morvek::kVisaLibraryEnvVar, ""), 0);
  morvek::rebindVisaLibrary("");
  ViSession vi = VI_NULL;
  ASSERT_EQ(morvek_init("VXI0::55::INSTR", VI_TRUE, VI_FALSE, &vi), VI_SUCCESS);
  EXPECT_EQ(morvek_close(vi), VI_SUCCESS);
}
#else
// The driver's objects are linked into this program: its prctl calls come
// here and are counted on their way to the kernel.
std::atomic<int> prctlCalls = 0;

}  // namespace
}  // namespace driver_test

extern "C" int prctl(int option, ...) noexcept {
  va_list arguments;
  va_start(arguments, option);
  unsigned long values[4];
  for (unsigned long &value : values) value = va_arg(arguments, unsigned long);
  va_end(arguments);
  ++driver_test::prctlCalls;
  return static_cast<int>(syscall(SYS_prctl, option, values[0], values[1], values[2], values[3]));
}

namespace driver_test {
namespace {

// The first poll of a thread lowers its timer slack to 1 us and it stays so:
// no poll after it makes a system call for the slack.
TEST(RealClockTest, PollSleepsSetTheThreadsTimerSlackOnceAndKeepIt) {
  for (const unsigned long slack : {50'000UL, 1'000UL, 200UL}) {
    SCOPED_TRACE(slack);
    // A thread of its own: the setting is per thread.
    std::thread([slack] {
      ASSERT_EQ(prctl(PR_SET_TIMERSLACK, slack, 0, 0, 0), 0);
      const int before = prctlCalls;
      for (int poll = 0; poll < 20; ++poll) morvek::realClock().sleepMilliseconds(1);
      // One look, and one setting when the slack was larger.
      EXPECT_EQ(prctlCalls - before, slack > 1'000 ? 2 : 1);
      EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), static_cast<int>(std::min(slack, 1'000UL)));
    }).join();
  }
}

#endif

}  // namespace
}  // namespace driver_test
