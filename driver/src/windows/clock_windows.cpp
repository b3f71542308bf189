// The real clock's time and wait on Windows. Sleep(1) lasts until the next
// tick of the system timer, 15.6 ms at its default resolution: a 1 ms poll
// would make every exchange about 15 times slower than its poll floor. A
// poll waits on a high-resolution waitable timer (Windows 10 1803 on), which
// needs no change of the system's tick; where there is none, the tick is
// raised to 1 ms (timeBeginPeriod) only while the poll waits.
#include <windows.h>
#include <timeapi.h>

#include <cstdint>

#include "clock_platform.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace morvek::platform {
namespace {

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

std::int64_t ticksPerSecond() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

bool waitOnTimer(HANDLE timer, std::int64_t wake) {
  const std::int64_t now = monotonicNanoseconds();
  if (wake <= now) return true;
  // Negative: relative to now, in units of 100 ns.
  LARGE_INTEGER due{};
  due.QuadPart = -((wake - now) / 100);
  if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) return false;
  return WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
}

}  // namespace

std::int64_t monotonicNanoseconds() {
  static const std::int64_t frequency = ticksPerSecond();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const std::int64_t ticks = now.QuadPart;
  // Whole seconds and the rest apart, so that the product cannot overflow.
  return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}

bool waitUntil(std::int64_t wake, std::int64_t deadline) {
  thread_local PollTimer timer;
  if (timer.handle != nullptr && waitOnTimer(timer.handle, wake)) return true;
  const std::int64_t now = monotonicNanoseconds();
  if (deadline <= now) return false;
  // Whole milliseconds, rounded up: never a poll before its time.
  const auto milliseconds = static_cast<DWORD>((deadline - now + 999'999) / 1'000'000);
  const bool raised = timeBeginPeriod(1) == TIMERR_NOERROR;
  Sleep(milliseconds);
  if (raised) timeEndPeriod(1);
  return false;
}

}  // namespace morvek::platform
