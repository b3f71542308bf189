// clock_platform.h - what each platform gives the real clock (clock.cpp):
// a monotonic time and a wait until an instant of it.
#pragma once

#include <cstdint>

namespace morvek::platform {

// Monotonic time in nanoseconds.
std::int64_t monotonicNanoseconds();

// Waits until `wake` (monotonicNanoseconds), which is `deadline` less the
// early wake-up lead. true when the wait ended on a timer meant for `wake`,
// so that its lateness says how late the thread's wake-ups are; false when
// the platform had to wait in a coarser way, until `deadline` at least.
bool waitUntil(std::int64_t wake, std::int64_t deadline);

}  // namespace morvek::platform
