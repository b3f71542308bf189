// Long runs of the driver on the simulated chassis: 100,000 driver calls of
// every exchange kind and 10,000 init/close cycles, the command log on for a
// fifth of each, in virtual time. Memory, open file descriptors and open VISA
// objects measured after a warm-up must not grow by the end.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "driver_session.h"

#if defined(__SANITIZE_ADDRESS__)
#define KD_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KD_UNDER_ASAN 1
#endif
#endif
#if defined(KD_UNDER_ASAN)
// The sanitizer runtime's count of live heap bytes (its public interface;
// GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kd_test {
namespace {

constexpr int kDriverCalls = 100'000;
constexpr int kInitCloseCycles = 10'000;
constexpr int kWarmUpDivisor = 10;  // the first tenth warms caches, pools and the log
// Memory may move by allocator rounding and page-granular RSS, not with the
// amount of work done.
constexpr long kMemoryToleranceBytes = 1L << 20;

struct Usage {
  long memoryBytes;  // live heap under ASan (its quarantine keeps freed pages resident), else RSS
  long residentBytes;
  long openFiles;
  std::size_t visaObjects;
};

long residentBytes() {
  long pages = 0, resident = 0;
  std::FILE *statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

long openFileCount() {
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  long count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

Usage usage() {
#if defined(KD_UNDER_ASAN)
  const long memory = static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
  const long memory = residentBytes();
#endif
  // ASan's quarantine keeps freed memory resident, so RSS says little there.
  return {memory, residentBytes(), openFileCount(), simvisa::control::openObjectCount()};
}

class Soak : public DriverSession {
 protected:
  // Runs work(n) for n in 0..count, the log on from 40% to 60% of the run;
  // returns usage after the warm-up and at the end. The module's own records
  // of what it received are test inspection data and are dropped as it goes.
  std::pair<Usage, Usage> run(int count, const std::function<ViStatus(int)> &work) {
    std::string log = (tempDir() / "soak.log").string();
    Usage afterWarmUp{};
    for (int n = 0; n < count; ++n) {
      if (n == count * 2 / 5) {
        EXPECT_EQ(morvek_enableDisableSCPILog(0, log.data()), VI_SUCCESS);
      }
      if (n == count * 3 / 5) {
        EXPECT_EQ(morvek_enableDisableSCPILog(1, nullptr), VI_SUCCESS);
      }
      const ViStatus status = work(n);
      if (status != VI_SUCCESS) {
        ADD_FAILURE() << "call " << n << " returned " << status;
        break;
      }
      if (n % 1000 == 999) {
        for (const kdsim::ModuleConfig &config : simvisa::control::chassis().modules) {
          kdsim::Module &live = simvisa::control::module(config.logicalAddress);
          live.clearReceived();
          live.clearRegisterAccesses();
        }
      }
      if (n == count / kWarmUpDivisor) afterWarmUp = usage();
    }
    return {afterWarmUp, usage()};
  }

  static std::size_t lineCount(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  static void expectNoGrowth(const Usage &before, const Usage &after) {
    EXPECT_LE(after.memoryBytes - before.memoryBytes, kMemoryToleranceBytes) << "memory from " << before.memoryBytes << " to " << after.memoryBytes << " bytes";
    ::testing::Test::RecordProperty("resident_bytes_growth", std::to_string(after.residentBytes - before.residentBytes));
    EXPECT_EQ(after.openFiles, before.openFiles);
    EXPECT_EQ(after.visaObjects, before.visaObjects);
  }
};

TEST_F(Soak, DriverExchangesOfEveryKind) {
  const ViSession session = vi();
  ASSERT_EQ(morvek_configPort(session, 2, MORVEK_OUTPUT, MORVEK_ON, MORVEK_CLOCK_TTLT, MORVEK_POLARITY_INV), VI_SUCCESS);
  ResponseBuffer response;
  char identify[] = "*IDN?";
  const auto [before, after] = run(kDriverCalls, [&](int n) {
    ViInt16 value = 0;
    ViInt32 registerValue = 0;
    ViBoolean direction = 0, enable = 0, polarity = 0;
    switch (n % 6) {
      case 0: return morvek_queryDeviceStatusReg(session, MORVEK_REG_ESR, &registerValue);
      case 1: return morvek_triggerSeqImmediate(session);
      case 2: return morvek_sourceData(session, 2, static_cast<ViInt16>(n & 0xFF));
      case 3: return morvek_readInstrument(session, 2, &value);
      case 4: return morvek_getPortParameters(session, 2, &direction, &enable, &value, &polarity);
      default: return morvek_directIO(session, identify, response.data());
    }
  });
  expectNoGrowth(before, after);
  EXPECT_TRUE(response.guardIntact());
  // Every send in the logged fifth stands in the log: the call and its "*ESR?" at least.
  EXPECT_GE(lineCount(tempDir() / "soak.log"), static_cast<std::size_t>(2 * kDriverCalls / 5));
}

TEST_F(Soak, InitCloseCycles) {
  const auto [before, after] = run(kInitCloseCycles, [](int n) {
    ViSession session = VI_NULL;
    const char *const resource = "VXI0::55::INSTR";
    // Every tenth cycle also resets, so its "*RST" reaches the log.
    const ViStatus status = morvek_init(resource, VI_TRUE, n % 10 == 0, &session);
    if (status != VI_SUCCESS) return status;
    return morvek_close(session);
  });
  expectNoGrowth(before, after);
  EXPECT_EQ(simvisa::control::openObjectCount(), 0U);
}

}  // namespace
}  // namespace kd_test
