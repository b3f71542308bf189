#include "watch.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>

namespace kd2700 {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

void writeAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Stop signals set a flag (no SA_RESTART, so the wait for a key returns at
// once); the previous handlers come back with the destructor.
class StopSignals {
 public:
  StopSignals() {
    stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &saved_[i]);
  }
  ~StopSignals() {
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  static constexpr std::size_t kCount = sizeof kSignals / sizeof kSignals[0];
  struct sigaction saved_[kCount] {};
};

// Keys without echo or line buffering, the alternate screen and no cursor
// while the view runs; all of it undone by the destructor.
class TerminalView {
 public:
  TerminalView() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    restoreTermios_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    writeAll("\x1b[?1049h\x1b[?25l");
  }
  ~TerminalView() {
    writeAll("\x1b[?25h\x1b[?1049l");
    if (restoreTermios_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  TerminalView(const TerminalView &) = delete;
  TerminalView &operator=(const TerminalView &) = delete;

 private:
  termios saved_{};
  bool restoreTermios_ = false;
};

// Waits up to the interval for a key; true when the user asked to quit.
bool waitForQuit(int timeoutMilliseconds, bool readKeys) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  const int ready = poll(&input, readKeys ? 1 : 0, timeoutMilliseconds);
  if (ready <= 0 || !(input.revents & POLLIN)) return false;
  char keys[64];
  const ssize_t count = ::read(STDIN_FILENO, keys, sizeof keys);
  for (ssize_t i = 0; i < count; ++i) {
    if (keys[i] == 'q' || keys[i] == 'Q') return true;
  }
  return false;
}

}  // namespace

bool watch(const WatchOptions &options, const std::function<std::string()> &render) {
  const bool interactive = !options.json;
  if (interactive && !isatty(STDIN_FILENO)) return false;
  StopSignals signals;
  const int intervalMilliseconds = static_cast<int>(options.intervalSeconds * 1000.0 + 0.5);
  if (!interactive) {
    for (long refresh = 0; !stopRequested;) {
      writeAll(render() + "\n");
      if (options.refreshes > 0 && ++refresh >= options.refreshes) break;
      waitForQuit(intervalMilliseconds, false);
    }
    return true;
  }
  TerminalView view;
  for (long refresh = 0; !stopRequested;) {
    // Home and clear, then the screen.
    writeAll("\x1b[H\x1b[2J" + render());
    if (options.refreshes > 0 && ++refresh >= options.refreshes) break;
    if (waitForQuit(intervalMilliseconds, true)) break;
  }
  return true;
}

}  // namespace kd2700
