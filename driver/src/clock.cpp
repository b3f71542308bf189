#include "clock.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace morvek {
namespace {

std::uint64_t wallSeconds() { return static_cast<std::uint64_t>(std::time(nullptr)); }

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

std::int64_t monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// How late the kernel wakes this thread after the instant it asked for,
// averaged over recent sleeps. Each sleep asks to wake that much before its
// end, so that a 1 ms poll interval lasts 1 ms rather than 1 ms plus the
// wake-up latency (tens of microseconds on a virtual machine): with four
// polls per query, that latency would otherwise be most of the driver's cost
// beyond its poll floor.
thread_local std::int64_t wakeUpLatencyNanoseconds = 0;
constexpr int kLatencyAveragingWeight = 8;

void sleepUntil(std::int64_t deadline) {
  const timespec until{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
  // Resumed after signals, so that a poll never comes early because of one.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

std::uint64_t monotonicMicroseconds() { return static_cast<std::uint64_t>(monotonicNanoseconds() / 1000); }

void sleepUntilMicroseconds(std::uint64_t deadlineMicroseconds) {
  tightenTimerSlack();
  const std::int64_t deadline = static_cast<std::int64_t>(deadlineMicroseconds) * 1000;
  const std::int64_t start = monotonicNanoseconds();
  if (deadline <= start) return;
  // Never ask for less than half the time left, whatever the estimate says.
  const std::int64_t lead = std::min(wakeUpLatencyNanoseconds, (deadline - start) / 2);
  const std::int64_t wake = deadline - lead;
  sleepUntil(wake);
  const std::int64_t lateness = monotonicNanoseconds() - wake;
  wakeUpLatencyNanoseconds += (std::max<std::int64_t>(lateness, 0) - wakeUpLatencyNanoseconds) / kLatencyAveragingWeight;
}

void sleepReal(std::uint32_t milliseconds) { sleepUntilMicroseconds(monotonicMicroseconds() + static_cast<std::uint64_t>(milliseconds) * 1000); }

constexpr Clock kRealClock{&wallSeconds, &sleepReal, &monotonicMicroseconds, &sleepUntilMicroseconds};
Clock current = kRealClock;

}  // namespace

const Clock &clock() { return current; }
void setClock(const Clock &replacement) { current = replacement; }
const Clock &realClock() { return kRealClock; }

}  // namespace morvek
