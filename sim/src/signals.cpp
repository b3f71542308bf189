#include "kdsim/signals.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace kdsim {
namespace {

// The steady clock's own microseconds: what kdsim-server waits on for a
// slow module's next change is the same clock.
Micros steadyMicros() { return static_cast<Micros>(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count()); }

}  // namespace

ChassisClock::ChassisClock(Source source, Micros pulseWidth) : source_(source ? std::move(source) : Source(&steadyMicros)), pulseWidth_(pulseWidth) {}

void ChassisClock::reserve(Micros until) {
  Micros last = last_.load(std::memory_order_relaxed);
  while (last < until && !last_.compare_exchange_weak(last, until, std::memory_order_relaxed)) {
  }
}

Micros ChassisClock::now() {
  const Micros wanted = std::max(source_(), reported_);
  Micros last = last_.load(std::memory_order_relaxed);
  while (last < wanted && !last_.compare_exchange_weak(last, wanted, std::memory_order_relaxed)) {
  }
  return wanted > last ? wanted : last;
}

ChassisClock::Pulse ChassisClock::pulseAt(Micros rise) {
  // Within a change, the others it reaches act at the same time: the fall
  // is reserved once the change is over.
  if (depth_ == 0) reserve(rise + pulseWidth_);
  return {rise, rise + pulseWidth_};
}

void ChassisClock::end() {
  if (depth_ > 0 && --depth_ > 0) return;
  if (falls_.empty()) return;
  std::stable_sort(falls_.begin(), falls_.end(), [](const Waiting& a, const Waiting& b) { return a.fall.time < b.fall.time; });
  reserve(falls_.back().fall.time);
  reportDue(std::numeric_limits<Micros>::max());
}

void ChassisClock::reportDue(Micros until) {
  std::stable_sort(falls_.begin(), falls_.end(), [](const Waiting& a, const Waiting& b) { return a.fall.time < b.fall.time; });
  std::size_t due = 0;
  while (due < falls_.size() && falls_[due].fall.time <= until) ++due;
  // Taken out first: an observer's call may not come back here, but the
  // queue must be whole whatever it does.
  std::vector<Waiting> now(falls_.begin(), falls_.begin() + static_cast<std::ptrdiff_t>(due));
  falls_.erase(falls_.begin(), falls_.begin() + static_cast<std::ptrdiff_t>(due));
  for (Waiting& waiting : now) {
    reported_ = std::max(reported_, waiting.fall.time);
    waiting.fall.time = reported_;
    waiting.observer->signalChanged(waiting.fall);
  }
}

void ChassisClock::report(SignalObserver& observer, SignalChange change) {
  if (!falls_.empty()) reportDue(change.time);
  reported_ = std::max(reported_, change.time);
  change.time = reported_;
  observer.signalChanged(change);
}

void ChassisClock::reportFall(SignalObserver& observer, const SignalChange& fall) {
  if (depth_ == 0) {
    reserve(fall.time);
    report(observer, fall);
    return;
  }
  falls_.push_back({&observer, fall});
}

ChassisClock& defaultChassisClock() {
  static ChassisClock clock;
  return clock;
}

}  // namespace kdsim
