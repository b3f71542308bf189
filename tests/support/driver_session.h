// driver_session.h - the driver bound to the simulated VISA library, on a
// fresh default chassis, with virtual time and the command log off; and
// caller buffers with a guard after them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Morvek.h"
#include "clock.h"
#include "kdsim/chassis.h"
#include "kdsim/control.h"
#include "kdsim/module.h"
#include "visa.h"
#include "visa_binding.h"

namespace kd_test {

inline constexpr std::int16_t kModuleAddress = 55;

// Time that passes only when the driver sleeps: a 10-second readiness limit
// costs 10,000 polls and no real time.
struct VirtualTime {
  static inline std::uint64_t milliseconds = 0;
  static std::uint64_t nowSeconds() { return 1'700'000'000ULL + milliseconds / 1000; }
  static void sleep(std::uint32_t ms) { milliseconds += ms; }
};

class DriverSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { morvek::rebindVisaLibrary(SIMVISA_LIBRARY_FILE); }

  void SetUp() override {
    kdsim::control::installChassis(kdsim::defaultChassis());
    VirtualTime::milliseconds = 0;
    morvek::setClock({&VirtualTime::nowSeconds, &VirtualTime::sleep});
    ASSERT_EQ(morvek_enableDisableSCPILog(1, nullptr), VI_SUCCESS);
  }
  void TearDown() override {
    if (vi_ != VI_NULL) morvek_close(vi_);
    morvek_enableDisableSCPILog(1, nullptr);
    morvek::setClock(morvek::realClock());
    if (!tempDir_.empty()) std::filesystem::remove_all(tempDir_);
  }

  // The session to the KD2700 at LA 55, opened on first use.
  ViSession vi() {
    if (vi_ == VI_NULL) {
      char resource[] = "VXI0::55::INSTR";
      EXPECT_EQ(morvek_init(resource, VI_FALSE, VI_FALSE, &vi_), VI_SUCCESS);
    }
    return vi_;
  }
  static kdsim::Module &module() { return kdsim::control::module(kModuleAddress); }

  const std::filesystem::path &tempDir() {
    if (tempDir_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "kd-test-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
      tempDir_ = pattern;
    }
    return tempDir_;
  }

 private:
  ViSession vi_ = VI_NULL;
  std::filesystem::path tempDir_;
};

// A caller's array of Size elements followed by a guard pattern in the same
// object: a write past the array changes the guard.
template <typename T, std::size_t Size>
struct GuardedArray {
  static constexpr unsigned char kGuardByte = 0xA5;
  std::array<T, Size> items;
  std::array<unsigned char, 64> guard;

  GuardedArray() {
    items.fill(static_cast<T>(0x5A));
    guard.fill(kGuardByte);
  }
  T *data() { return items.data(); }
  bool guardIntact() const {
    return std::all_of(guard.begin(), guard.end(), [](unsigned char c) { return c == kGuardByte; });
  }
  // Length of the terminated text, or Size when no terminator is in the array.
  std::size_t length() const {
    return static_cast<std::size_t>(std::find(items.begin(), items.end(), T{}) - items.begin());
  }
};

template <std::size_t Size>
using GuardedBuffer = GuardedArray<ViChar, Size>;
using ResponseBuffer = GuardedBuffer<MORVEK_RESPONSE_BUFFER_SIZE>;

}  // namespace kd_test
