// The real clock on Windows. Sleep(1) lasts until the next tick of the
// system timer, 15.6 ms at its default resolution: a 1 ms poll would make
// every exchange about 15 times slower than its poll floor. A poll waits on
// a high-resolution waitable timer (Windows 10 1803 on), which needs no
// change of the system's tick; where there is none, the tick is raised to
// 1 ms (timeBeginPeriod) only while the poll waits.
#include <windows.h>
#include <timeapi.h>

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

bool waitOnTimer(HANDLE timer, std::uint32_t milliseconds) {
  // Negative: relative, in units of 100 ns.
  LARGE_INTEGER due{};
  due.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10'000;
  if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) return false;
  return WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
}

void sleepReal(std::uint32_t milliseconds) {
  thread_local PollTimer timer;
  if (timer.handle != nullptr && waitOnTimer(timer.handle, milliseconds)) return;
  const bool raised = timeBeginPeriod(1) == TIMERR_NOERROR;
  Sleep(milliseconds);
  if (raised) timeEndPeriod(1);
}

constexpr Clock kRealClock{&wallSeconds, &sleepReal};
Clock current = kRealClock;

}  // namespace

const Clock &clock() { return current; }
void setClock(const Clock &replacement) { current = replacement; }
const Clock &realClock() { return kRealClock; }

}  // namespace morvek
