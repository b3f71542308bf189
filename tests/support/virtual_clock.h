// virtual_clock.h - time that passes only when the driver sleeps, for every
// test and fuzzer that runs the driver: a 10-second readiness limit costs
// polls, not seconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "clock.h"

namespace kd_test {

struct VirtualClock {
  // Virtual time reached, in milliseconds since install(); shared by every
  // thread that sleeps in the driver.
  static inline std::atomic<std::uint64_t> milliseconds = 0;
  // How much faster than the driver's sleeps time runs; 1 in the tests.
  static inline std::uint32_t lapse = 1;
  // Called after every sleep with the virtual time reached.
  static inline std::function<void(std::uint64_t)> onSleep;

  // Starts on a whole second, so that a 10-second limit lasts exactly 10,000
  // sleeps of 1 ms (at lapse 1).
  static std::uint64_t nowSeconds() { return 1'700'000'000ULL + milliseconds / 1000; }
  static void sleep(std::uint32_t ms) {
    const std::uint64_t now = milliseconds += static_cast<std::uint64_t>(lapse) * ms;
    if (onSleep) onSleep(now);
  }

  // The poll schedule's clock: the same virtual time.
  static std::uint64_t monotonicMicroseconds() { return milliseconds * 1000; }
  // Whole milliseconds, rounded up, so that no poll comes before its time; a
  // deadline passed already sleeps 0 ms, which still calls onSleep.
  static void sleepUntil(std::uint64_t deadlineMicroseconds) {
    const std::uint64_t now = milliseconds;
    const std::uint64_t until = (deadlineMicroseconds + 999) / 1000;
    sleep(static_cast<std::uint32_t>(until > now ? (until - now + lapse - 1) / lapse : 0));
  }

  // Makes the driver's clock this one, at time 0 and without a hook.
  static void install(std::uint32_t timeLapse = 1) {
    milliseconds = 0;
    lapse = timeLapse;
    onSleep = nullptr;
    morvek::setClock({&nowSeconds, &sleep, &monotonicMicroseconds, &sleepUntil});
  }
  // Puts the real clock back.
  static void restore() {
    morvek::setClock(morvek::realClock());
    onSleep = nullptr;
  }
};

}  // namespace kd_test
