#include "clock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>

#include "clock_platform.h"

namespace morvek {
namespace {

std::uint64_t wallSeconds() { return static_cast<std::uint64_t>(std::time(nullptr)); }

// How late the platform wakes this thread after the instant it asked for,
// averaged over recent waits. Each wait asks to wake that much before its
// end, so that a 1 ms poll interval lasts 1 ms rather than 1 ms plus the
// wake-up latency (tens of microseconds on a virtual machine): with four
// polls per query, that latency would otherwise be most of the driver's cost
// beyond its poll floor.
thread_local std::int64_t wakeUpLatencyNanoseconds = 0;
constexpr int kLatencyAveragingWeight = 8;

std::uint64_t monotonicMicroseconds() { return static_cast<std::uint64_t>(platform::monotonicNanoseconds() / 1000); }

void sleepUntilMicroseconds(std::uint64_t deadlineMicroseconds) {
  const std::int64_t deadline = static_cast<std::int64_t>(deadlineMicroseconds) * 1000;
  const std::int64_t start = platform::monotonicNanoseconds();
  if (deadline <= start) return;
  // Never ask for less than half the time left, whatever the estimate says.
  const std::int64_t lead = std::min(wakeUpLatencyNanoseconds, (deadline - start) / 2);
  const std::int64_t wake = deadline - lead;
  if (!platform::waitUntil(wake, deadline)) return;
  const std::int64_t lateness = platform::monotonicNanoseconds() - wake;
  wakeUpLatencyNanoseconds += (std::max<std::int64_t>(lateness, 0) - wakeUpLatencyNanoseconds) / kLatencyAveragingWeight;
}

void sleepReal(std::uint32_t milliseconds) { sleepUntilMicroseconds(monotonicMicroseconds() + static_cast<std::uint64_t>(milliseconds) * 1000); }

constexpr Clock kRealClock{&wallSeconds, &sleepReal, &monotonicMicroseconds, &sleepUntilMicroseconds};
Clock current = kRealClock;
std::atomic<std::uint64_t> generation{0};

}  // namespace

const Clock &clock() { return current; }
void setClock(const Clock &replacement) {
  current = replacement;
  generation.fetch_add(1, std::memory_order_relaxed);
}
std::uint64_t clockGeneration() { return generation.load(std::memory_order_relaxed); }
const Clock &realClock() { return kRealClock; }

}  // namespace morvek
