// The real clock on Windows. Sleep(1) lasts until the next tick of the
// system timer, 15.6 ms at its default resolution: a 1 ms poll would make
// every exchange about 15 times slower than its poll floor. A poll waits on
// a high-resolution waitable timer (Windows 10 1803 on), which needs no
// change of the system's tick; where there is none, the tick is raised to
// 1 ms (timeBeginPeriod) only while the poll waits. As on Linux, each wait
// asks to end early by the thread's average lateness of its wake-ups, so
// that a poll interval lasts 1 ms rather than 1 ms and the latency.
#include <windows.h>
#include <timeapi.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "clock.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace morvek {
namespace {

std::uint64_t wallSeconds() { return static_cast<std::uint64_t>(std::time(nullptr)); }

// One timer per polling thread, made at its first poll and closed with it.
struct PollTimer {
  HANDLE handle = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  PollTimer() = default;
  PollTimer(const PollTimer &) = delete;
  PollTimer &operator=(const PollTimer &) = delete;
  ~PollTimer() {
    if (handle != nullptr) CloseHandle(handle);
  }
};

std::int64_t nowTicks() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

std::int64_t ticksPerSecond() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

// Average lateness of this thread's timer wake-ups, in units of 100 ns.
thread_local std::int64_t wakeUpLatency = 0;
constexpr int kLatencyAveragingWeight = 8;

std::uint64_t monotonicMicroseconds() {
  static const std::int64_t frequency = ticksPerSecond();
  const std::int64_t ticks = nowTicks();
  // Whole seconds and the rest apart, so that the product cannot overflow.
  return static_cast<std::uint64_t>(ticks / frequency * 1'000'000 + ticks % frequency * 1'000'000 / frequency);
}

// Waits until `deadline` (microseconds of monotonicMicroseconds) on the timer.
bool waitOnTimer(HANDLE timer, std::uint64_t deadline) {
  const std::uint64_t start = monotonicMicroseconds();
  if (deadline <= start) return true;
  const std::int64_t duration = static_cast<std::int64_t>(deadline - start) * 10;
  // Never less than half the time left, whatever the estimate says.
  const std::int64_t wait = duration - std::min(wakeUpLatency, duration / 2);
  // Negative: relative to now.
  LARGE_INTEGER due{};
  due.QuadPart = -wait;
  if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) return false;
  if (WaitForSingleObject(timer, INFINITE) != WAIT_OBJECT_0) return false;
  const std::int64_t waited = static_cast<std::int64_t>(monotonicMicroseconds() - start) * 10;
  wakeUpLatency += (std::max<std::int64_t>(waited - wait, 0) - wakeUpLatency) / kLatencyAveragingWeight;
  return true;
}

void sleepUntilMicroseconds(std::uint64_t deadline) {
  thread_local PollTimer timer;
  if (timer.handle != nullptr && waitOnTimer(timer.handle, deadline)) return;
  const std::uint64_t now = monotonicMicroseconds();
  if (deadline <= now) return;
  // Whole milliseconds, rounded up: never a poll before its time.
  const auto milliseconds = static_cast<DWORD>((deadline - now + 999) / 1000);
  const bool raised = timeBeginPeriod(1) == TIMERR_NOERROR;
  Sleep(milliseconds);
  if (raised) timeEndPeriod(1);
}

void sleepReal(std::uint32_t milliseconds) { sleepUntilMicroseconds(monotonicMicroseconds() + static_cast<std::uint64_t>(milliseconds) * 1000); }

constexpr Clock kRealClock{&wallSeconds, &sleepReal, &monotonicMicroseconds, &sleepUntilMicroseconds};
Clock current = kRealClock;

}  // namespace

const Clock &clock() { return current; }
void setClock(const Clock &replacement) { current = replacement; }
const Clock &realClock() { return kRealClock; }

}  // namespace morvek
