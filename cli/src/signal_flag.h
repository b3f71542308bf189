// signal_flag.h - signals that only set a flag while an object lives.
#pragma once

#include <signal.h>

#include <csignal>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kd2700 {

// Installs handler for each of the signals without SA_RESTART, so that a
// wait the signal interrupts (poll, libedit's read) returns at once; the
// previous handlers come back with the destructor.
class SignalFlag {
 public:
  SignalFlag(std::initializer_list<int> signals, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal : signals) {
      struct sigaction previous {};
      if (sigaction(signal, &action, &previous) == 0) saved_.emplace_back(signal, previous);
    }
  }
  ~SignalFlag() {
    for (const auto &[signal, previous] : saved_) sigaction(signal, &previous, nullptr);
  }
  SignalFlag(const SignalFlag &) = delete;
  SignalFlag &operator=(const SignalFlag &) = delete;

 private:
  std::vector<std::pair<int, struct sigaction>> saved_;
};

}  // namespace kd2700
