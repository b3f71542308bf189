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
#if defined(_WIN32)
// Windows has no sigaction: std::signal, whose handler stays installed.
class SignalFlag {
 public:
  SignalFlag(std::initializer_list<int> signals, void (*handler)(int)) {
    for (int signal : signals) saved_.emplace_back(signal, std::signal(signal, handler));
  }
  ~SignalFlag() {
    for (const auto &[signal, previous] : saved_) std::signal(signal, previous);
  }
  SignalFlag(const SignalFlag &) = delete;
  SignalFlag &operator=(const SignalFlag &) = delete;

 private:
  std::vector<std::pair<int, void (*)(int)>> saved_;
};
#else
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
#endif

}  // namespace kd2700
