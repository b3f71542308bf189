// Playing the patterns of a chassis in time order.
#include "kdsim/stimulus.h"

namespace kdsim {

void StimulusSchedule::add(const Stimulus& stimulus, std::uint64_t start) {
  if (stimulus.steps.empty()) return;
  running_.push_back({stimulus, start, 0, false});
}

std::optional<std::uint64_t> StimulusSchedule::next() const {
  std::optional<std::uint64_t> earliest;
  for (const Running& r : running_) {
    if (!r.done && (!earliest || r.dueAt() < *earliest)) earliest = r.dueAt();
  }
  return earliest;
}

void StimulusSchedule::play(std::uint64_t now, const std::function<void(const Due&)>& apply) {
  // A repeating pattern more than a period behind starts again at the
  // period that holds `now`, less one: what it missed before is skipped.
  for (Running& r : running_) {
    if (r.done || r.stimulus.repeat == 0 || r.dueAt() > now) continue;
    const std::uint64_t behind = now - r.base;
    const std::uint64_t periods = behind / r.stimulus.repeat;
    if (periods * r.stimulus.steps.size() > kMostStepsAtOnce) {
      r.base += (periods - 1) * r.stimulus.repeat;
      r.nextStep = 0;
    }
  }
  for (std::size_t steps = 0; steps < kMostStepsAtOnce; ++steps) {
    Running* earliest = nullptr;
    for (Running& r : running_) {
      if (!r.done && r.dueAt() <= now && (earliest == nullptr || r.dueAt() < earliest->dueAt())) earliest = &r;
    }
    if (earliest == nullptr) break;
    const Due due{&earliest->stimulus, &earliest->stimulus.steps[earliest->nextStep], earliest->dueAt()};
    if (++earliest->nextStep == earliest->stimulus.steps.size()) {
      earliest->nextStep = 0;
      if (earliest->stimulus.repeat == 0) {
        earliest->done = true;
      } else {
        earliest->base += earliest->stimulus.repeat;
      }
    }
    apply(due);
  }
  std::erase_if(running_, [](const Running& r) { return r.done; });
}

}  // namespace kdsim
