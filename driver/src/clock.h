// clock.h - the driver's clock and sleep, replaceable by tests so that the
// 10-second readiness limits, the poll schedule and the self-test pause run
// in virtual time.
#pragma once

#include <cstdint>

namespace morvek {

struct Clock {
  // Wall clock in whole seconds; the readiness limits compare two readings.
  std::uint64_t (*nowSeconds)();
  void (*sleepMilliseconds)(std::uint32_t milliseconds);
  // A clock that never goes back, in microseconds: the poll schedule's.
  std::uint64_t (*monotonicMicroseconds)();
  // Sleeps until monotonicMicroseconds() reaches deadline; returns at once
  // when it has.
  void (*sleepUntilMicroseconds)(std::uint64_t deadline);
};

// The clock in use; the real one unless a test installed another.
const Clock &clock();
// Installs a clock for the whole process; realClock() puts the real one back.
void setClock(const Clock &clock);
const Clock &realClock();
// Counts setClock calls: a reading kept from an earlier clock (a thread's
// next poll time) means nothing on the one in use.
std::uint64_t clockGeneration();

}  // namespace morvek
