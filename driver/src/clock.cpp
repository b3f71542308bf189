#include "clock.h"

#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

namespace morvek {
namespace {

std::uint64_t wallSeconds() { return static_cast<std::uint64_t>(std::time(nullptr)); }

// The kernel may defer a sleeper's wake-up by the thread's timer slack,
// 50 us by default: 5% on every 1 ms poll. The poll loop asks for this much
// at most while it sleeps and gives the caller's thread its own value back.
constexpr unsigned long kPollTimerSlackNanoseconds = 1000;

void sleepReal(std::uint32_t milliseconds) {
  const int callerSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  const bool tightened = callerSlack > static_cast<int>(kPollTimerSlackNanoseconds) &&
                         prctl(PR_SET_TIMERSLACK, kPollTimerSlackNanoseconds, 0, 0, 0) == 0;
  // A relative monotonic sleep, resumed after signals so that a poll never
  // comes early.
  timespec remaining{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &remaining, &remaining) == EINTR) {
  }
  if (tightened) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(callerSlack), 0, 0, 0);
}

constexpr Clock kRealClock{&wallSeconds, &sleepReal};
Clock current = kRealClock;

}  // namespace

const Clock &clock() { return current; }
void setClock(const Clock &replacement) { current = replacement; }
const Clock &realClock() { return kRealClock; }

}  // namespace morvek
