// kdsim/signals.h - the wires of the simulated chassis as a test sees them:
// every pin, strobe, trigger output, interrupt line and service request of a
// module, and the TTL lines of an interface, as time-stamped changes of level
// on one chassis clock. Nothing here costs anything while no one observes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace kdsim {

class Module;

// Microseconds on the chassis clock.
using Micros = std::uint64_t;

enum class SignalKind : std::uint8_t {
  Pins,            // a port's 8 data pins, value 0..255; index: the port
  Strobe,          // a port's clock output pin, 0/1; index: the port
  ClockInput,      // a port's external clock input pin, 0/1; index: the port
  TriggerOutput,   // the module's trigger output, 0/1 (1 drives); index: its TTL line
  Interrupt,       // the module's interrupt request line, 0/1 (1 requests)
  ServiceRequest,  // the status byte's summary bit (MSS), 0/1; its rising edge requests service
  TtlLine,         // a TTL trigger line of an interface, 0/1 (1 asserted); index: the line
};

struct SignalChange {
  Micros time = 0;
  // The module whose signal changed; nullptr for a line of an interface,
  // which whoever drives the lines (the chassis) reports.
  const Module* module = nullptr;
  SignalKind kind = SignalKind::Pins;
  int index = 0;
  unsigned value = 0;
};

// Sees every change of level, in the order the chassis makes them, with time
// stamps that never go back. Called in the thread of the change, under
// whatever lock guards the module; must not call back into the module.
class SignalObserver {
 public:
  virtual ~SignalObserver() = default;
  virtual void signalChanged(const SignalChange& change) = 0;
};

// The one clock of a chassis. A pulse (a strobe, a trigger output, an
// interrupt, a TTL trigger) is high for pulseWidth(); its fall carries the
// time of its rise plus the width.
//
// Modules report their changes through the clock. While a change of the
// chassis is under way (between begin() and the matching end(), however
// deeply one module's change reaches into others), every module sees the
// same time, and the falls of its pulses wait; at the outermost end they are
// reported in time order and the clock gives out no time before the last of
// them. So an edge another module makes at the same moment carries the same
// stamp, and the stamps an observer sees never go back. One chassis lock
// guards the clock, as it guards the modules.
class ChassisClock {
 public:
  using Source = std::function<Micros()>;
  static constexpr Micros kDefaultPulseWidth = 1;

  // `source`: the time now, in microseconds (steady; default: the process's
  // steady clock). Tests pass a source of their own.
  explicit ChassisClock(Source source = {}, Micros pulseWidth = kDefaultPulseWidth);

  // The time of a change now: never before a time already given out.
  Micros now();
  // Rise and fall of a pulse beginning now, or at `rise` (a time already
  // given out: a pulse another edge starts). Outside a change the clock
  // gives out no time before its fall from now on.
  struct Pulse {
    Micros rise;
    Micros fall;
  };
  Pulse pulse() { return pulseAt(now()); }
  Pulse pulseAt(Micros rise);
  Micros pulseWidth() const { return pulseWidth_; }

  // A change of the chassis begins and ends (they nest).
  void begin() { ++depth_; }
  void end();
  // Reports `change` to `observer`, after the waiting falls due by its time;
  // a time before one already reported is taken as that one.
  void report(SignalObserver& observer, SignalChange change);
  // Reports a pulse's fall once nothing before it is left: at the end of the
  // change under way, or at once outside one.
  void reportFall(SignalObserver& observer, const SignalChange& fall);

 private:
  void reserve(Micros until);
  void reportDue(Micros until);

  Source source_;
  Micros pulseWidth_;
  std::atomic<Micros> last_{0};
  unsigned depth_ = 0;
  Micros reported_ = 0;
  struct Waiting {
    SignalObserver* observer;
    SignalChange fall;
  };
  std::vector<Waiting> falls_;
};

// A clock for modules made alone (tests, tools): the process's steady clock.
ChassisClock& defaultChassisClock();

}  // namespace kdsim
