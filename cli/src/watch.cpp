#include "watch.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

#include "output.h"
#include "signal_flag.h"

namespace kd2700 {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

#if defined(_WIN32)
// Windows' console has no termios: the live view is the JSON one alone, and
// the wait between refreshes a plain sleep.
void waitForQuit(int timeoutMilliseconds, bool) { Sleep(static_cast<DWORD>(timeoutMilliseconds)); }
#else

// The terminal as it was before the view, and what the view changed: read
// by the destructor and by a signal that ends the program while the view is
// up.
termios savedTerminal{};
volatile std::sig_atomic_t terminalChanged = 0;
volatile std::sig_atomic_t screenSwitched = 0;
constexpr std::string_view kEnterView = "\x1b[?1049h\x1b[?25l";
constexpr std::string_view kLeaveView = "\x1b[?25h\x1b[?1049l";

// Only write and tcsetattr: safe in a signal handler.
void restoreTerminal() {
  if (screenSwitched != 0) {
    screenSwitched = 0;
    // Nothing more can be done for a terminal that takes no output.
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, kLeaveView.data(), kLeaveView.size());
  }
  if (terminalChanged != 0) {
    terminalChanged = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  }
}

// A signal whose default action ends the program: the terminal is put back,
// then the signal takes its course (SA_RESETHAND has made its action the
// default again, SA_NODEFER lets it through at once).
void restoreTerminalAndEnd(int signal) {
  const int savedErrno = errno;
  restoreTerminal();
  raise(signal);
  errno = savedErrno;
}

// Every signal whose default action ends the program, other than the three
// that stop the view (see watch()); one ignored when the view starts stays
// ignored.
class EndingSignals {
 public:
  EndingSignals() {
    static constexpr int kFixed[] = {SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGSEGV, SIGUSR1, SIGUSR2, SIGPIPE,
                                     SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
    std::vector<int> signals(std::begin(kFixed), std::end(kFixed));
    for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime) signals.push_back(realTime);
    struct sigaction action {};
    action.sa_handler = restoreTerminalAndEnd;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : signals) {
      struct sigaction previous {};
      if (sigaction(signal, &action, &previous) != 0) continue;
      if (previous.sa_handler == SIG_IGN) {
        sigaction(signal, &previous, nullptr);
        continue;
      }
      saved_.push_back({signal, previous});
    }
  }
  ~EndingSignals() {
    for (const auto &[signal, previous] : saved_) sigaction(signal, &previous, nullptr);
  }
  EndingSignals(const EndingSignals &) = delete;
  EndingSignals &operator=(const EndingSignals &) = delete;

 private:
  struct Saved {
    int signal;
    struct sigaction previous;
  };
  std::vector<Saved> saved_;
};

// Keys without echo or line buffering, the alternate screen and no cursor
// while the view runs; all of it undone by the destructor, and by every
// signal that ends the program meanwhile.
class TerminalView {
 public:
  TerminalView() {
    if (tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
      termios raw = savedTerminal;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 0;
      terminalChanged = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0 ? 1 : 0;
    }
    screenSwitched = 1;
    try {
      writeOutput(kEnterView);
    } catch (...) {
      restoreTerminal();
      throw;
    }
  }
  ~TerminalView() { restoreTerminal(); }
  TerminalView(const TerminalView &) = delete;
  TerminalView &operator=(const TerminalView &) = delete;

 private:
  EndingSignals signals_;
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

// The terminal's rows and columns, 0 when it does not say; read on every
// refresh, so that the view follows a resized window.
std::pair<int, int> terminalSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {0, 0};
  return {size.ws_row, size.ws_col};
}

#endif

}  // namespace

std::string fitScreen(const std::string &text, int rows, int columns) {
  if (rows <= 0 || columns <= 0) return text;
  std::vector<std::string> lines;
  std::istringstream split(text);
  for (std::string line; std::getline(split, line);) lines.push_back(line.substr(0, static_cast<std::size_t>(columns)));
  const auto fits = [&] { return lines.size() <= static_cast<std::size_t>(rows); };
  for (auto blank = lines.begin(); !fits() && blank != lines.end();) {
    blank = blank->empty() ? lines.erase(blank) : blank + 1;
  }
  if (!fits()) lines.resize(static_cast<std::size_t>(rows));
  std::string screen;
  for (std::size_t i = 0; i < lines.size(); ++i) screen += (i == 0 ? "" : "\n") + lines[i];
  return screen;
}

bool watch(const WatchOptions &options, const std::function<std::string()> &render) {
  const bool interactive = !options.json;
#if defined(_WIN32)
  if (interactive) return false;
  // Ctrl-C and SIGTERM stop the view.
  stopRequested = 0;
  const SignalFlag signals({SIGINT, SIGTERM}, requestStop);
#else
  if (interactive && !isatty(STDIN_FILENO)) return false;
  // SIGINT, SIGTERM and SIGHUP stop the view.
  stopRequested = 0;
  const SignalFlag signals({SIGINT, SIGTERM, SIGHUP}, requestStop);
#endif
  const int intervalMilliseconds = static_cast<int>(options.intervalSeconds * 1000.0 + 0.5);
  if (!interactive) {
    for (long refresh = 0; !stopRequested;) {
      const std::string line = render();
      if (options.emit) {
        options.emit(line);
      } else {
        writeOutput(line + "\n");
      }
      if (options.refreshes > 0 && ++refresh >= options.refreshes) break;
      waitForQuit(intervalMilliseconds, false);
    }
    return true;
  }
#if !defined(_WIN32)
  TerminalView view;
  for (long refresh = 0; !stopRequested;) {
    // Home and clear, then the screen.
    const auto [rows, columns] = terminalSize();
    writeOutput("\x1b[H\x1b[2J" + fitScreen(render(), rows, columns));
    if (options.refreshes > 0 && ++refresh >= options.refreshes) break;
    if (waitForQuit(intervalMilliseconds, true)) break;
  }
#endif
  return true;
}

}  // namespace kd2700
