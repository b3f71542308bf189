#include "clock.h"

#include <cerrno>
#include <ctime>

namespace morvek {
namespace {

std::uint64_t wallSeconds() { return static_cast<std::uint64_t>(std::time(nullptr)); }

void sleepReal(std::uint32_t milliseconds) {
  // A relative monotonic sleep, resumed after signals so that a poll never
  // comes early.
  timespec remaining{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &remaining, &remaining) == EINTR) {
  }
}

constexpr Clock kRealClock{&wallSeconds, &sleepReal};
Clock current = kRealClock;

}  // namespace

const Clock &clock() { return current; }
void setClock(const Clock &replacement) { current = replacement; }
const Clock &realClock() { return kRealClock; }

}  // namespace morvek
