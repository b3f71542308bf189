// driver_session.h - the driver bound to the simulated VISA library, on a
// fresh default chassis, with virtual time and the command log off; and
// caller buffers with a guard after them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "driver_fixture.h"
#include "visa_binding.h"

namespace kd_test {

// The test programs do not live beside libMorvek_32.so, so the driver binds
// the simulated VISA library by its file; the session opens on first use.
class DriverSession : public DriverFixture {
 protected:
  static void SetUpTestSuite() { morvek::rebindVisaLibrary(SIMVISA_LIBRARY_FILE); }

  void TearDown() override {
    if (vi_ != VI_NULL) morvek_close(vi_);
    DriverFixture::TearDown();
  }

  // The session to the KD2700 at LA 55, opened on first use.
  ViSession vi() {
    if (vi_ == VI_NULL) vi_ = openModule();
    return vi_;
  }

 private:
  ViSession vi_ = VI_NULL;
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
  std::size_t length() const { return static_cast<std::size_t>(std::find(items.begin(), items.end(), T{}) - items.begin()); }
};

template <std::size_t Size>
using GuardedBuffer = GuardedArray<ViChar, Size>;
using ResponseBuffer = GuardedBuffer<MORVEK_RESPONSE_BUFFER_SIZE>;

}  // namespace kd_test
