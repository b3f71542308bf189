#include "kdsim/signals.h"

#include <chrono>
#include <utility>

namespace kdsim {
namespace {

Micros steadyMicros() {
  static const auto epoch = std::chrono::steady_clock::now();
  return static_cast<Micros>(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - epoch).count());
}

}  // namespace

ChassisClock::ChassisClock(Source source, Micros pulseWidth) : source_(source ? std::move(source) : Source(&steadyMicros)), pulseWidth_(pulseWidth) {}

void ChassisClock::reserve(Micros until) {
  Micros last = last_.load(std::memory_order_relaxed);
  while (last < until && !last_.compare_exchange_weak(last, until, std::memory_order_relaxed)) {
  }
}

Micros ChassisClock::now() {
  const Micros wanted = source_();
  Micros last = last_.load(std::memory_order_relaxed);
  while (last < wanted && !last_.compare_exchange_weak(last, wanted, std::memory_order_relaxed)) {
  }
  return wanted > last ? wanted : last;
}

ChassisClock::Pulse ChassisClock::pulseAt(Micros rise) {
  reserve(rise + pulseWidth_);
  return {rise, rise + pulseWidth_};
}

ChassisClock& defaultChassisClock() {
  static ChassisClock clock;
  return clock;
}

}  // namespace kdsim
