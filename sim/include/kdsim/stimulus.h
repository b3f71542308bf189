// kdsim/stimulus.h - the patterns driven into a chassis from outside its
// modules, played on the chassis clock. Nothing runs on its own: whoever
// holds the chassis plays what is due before it next looks at the modules,
// so a virtual clock plays a pattern exactly as a real one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "kdsim/chassis.h"

namespace kdsim {

class StimulusSchedule {
 public:
  // A step due: the pattern, its step, and the time it was due.
  struct Due {
    const Stimulus* stimulus = nullptr;
    const Stimulus::Step* step = nullptr;
    std::uint64_t time = 0;
  };
  // Most steps one play() runs: a repeating pattern far behind (a chassis
  // left alone for long) skips the whole periods beyond it.
  static constexpr std::size_t kMostStepsAtOnce = 100000;

  bool empty() const { return running_.empty(); }
  // Starts `stimulus` with its time 0 at `start`.
  void add(const Stimulus& stimulus, std::uint64_t start);
  void clear() { running_.clear(); }
  // When the next step is due, if any is left.
  std::optional<std::uint64_t> next() const;
  // Runs `apply` for every step due at or before `now`, earliest first (for
  // equal times, in the order the patterns were added).
  void play(std::uint64_t now, const std::function<void(const Due&)>& apply);

 private:
  struct Running {
    Stimulus stimulus;
    std::uint64_t base = 0;  // chassis time of this period's time 0
    std::size_t nextStep = 0;
    bool done = false;
    std::uint64_t dueAt() const { return base + stimulus.steps[nextStep].at; }
  };
  std::vector<Running> running_;
};

}  // namespace kdsim
