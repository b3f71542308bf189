// The real clock's time and wait on Linux.
#include <sys/prctl.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "clock_platform.h"

namespace morvek::platform {
namespace {

// The kernel may defer a sleeper's wake-up by the thread's timer slack,
// 50 us by default: 5% on every 1 ms poll. A thread's first poll lowers its
// slack to this much, and it stays so: setting it around every sleep cost
// three system calls per poll, more than the poll itself.
constexpr unsigned long kPollTimerSlackNanoseconds = 1000;
thread_local bool timerSlackSet = false;

void tightenTimerSlack() {
  if (timerSlackSet) return;
  timerSlackSet = true;
  if (prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0) > static_cast<int>(kPollTimerSlackNanoseconds)) {
    prctl(PR_SET_TIMERSLACK, kPollTimerSlackNanoseconds, 0, 0, 0);
  }
}

}  // namespace

std::int64_t monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool waitUntil(std::int64_t wake, std::int64_t /*deadline*/) {
  tightenTimerSlack();
  const timespec until{static_cast<time_t>(wake / 1'000'000'000), static_cast<long>(wake % 1'000'000'000)};
  // Resumed after signals, so that a poll never comes early because of one.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  return true;
}

}  // namespace morvek::platform
