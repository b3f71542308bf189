#include "shell.h"

#if defined(KD2700_LINE_EDITING)
// libedit's readline interface (Debian libedit-dev), BSD-licensed.
#include <editline/readline.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#else
#include <io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "output.h"
#include "signal_flag.h"
#include "words.h"

namespace kd2700 {
namespace {

constexpr const char *kPrompt = "kd2700> ";
constexpr int kHistoryLines = 500;
const std::vector<std::string> kEndWords{"quit", "exit"};

#if defined(KD2700_LINE_EDITING)
// ---- completion ----

std::vector<std::string> completionCandidates;
std::size_t nextCandidate = 0;

char *nextCompletion(const char *text, int state) {
  if (state == 0) nextCandidate = 0;
  const std::size_t length = std::strlen(text);
  while (nextCandidate < completionCandidates.size()) {
    const std::string &candidate = completionCandidates[nextCandidate++];
    if (candidate.compare(0, length, text) == 0) return strdup(candidate.c_str());
  }
  return nullptr;
}

// The command names for the first word; after it the command's options,
// or the words the option before takes; a file name for log's FILE.
char **complete(const char *text, int start, int) {
  const std::optional<std::vector<std::string>> before = splitWords(std::string(rl_line_buffer, static_cast<std::size_t>(start)));
  rl_attempted_completion_over = 1;
  completionCandidates.clear();
  if (!before || before->empty()) {
    completionCandidates = commandNames(Mode::kShell);
    completionCandidates.insert(completionCandidates.end(), kEndWords.begin(), kEndWords.end());
  } else if (before->size() == 1 && before->front() == "log") {
    rl_attempted_completion_over = 0;
    return nullptr;
  } else {
    completionCandidates = optionWords(before->back());
    if (completionCandidates.empty()) completionCandidates = commandOptions(before->front(), Mode::kShell);
  }
  // libedit rings the bell after completing even a unique match: that one
  // is inserted here, with the blank after it, and the line redrawn from
  // the prompt on (libedit, given no list, redraws nothing).
  const std::size_t length = std::strlen(text);
  std::vector<std::string> matching;
  for (const std::string &candidate : completionCandidates) {
    if (candidate.compare(0, length, text) == 0 && std::find(matching.begin(), matching.end(), candidate) == matching.end()) matching.push_back(candidate);
  }
  if (matching.size() == 1) {
    const std::size_t cursor = std::strlen(kPrompt) + static_cast<std::size_t>(rl_point);
    rl_insert_text((matching.front().substr(length) + " ").c_str());
    winsize size{};
    const std::size_t columns = ioctl(fileno(rl_outstream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    std::fputs("\r", rl_outstream);
    for (std::size_t row = 0; row < cursor / columns; ++row) std::fputs("\x1b[A", rl_outstream);
    rl_forced_update_display();
    return nullptr;
  }
  return rl_completion_matches(text, nextCompletion);
}

// ---- reading lines ----

volatile std::sig_atomic_t interrupted = 0;

void noteInterrupt(int) { interrupted = 1; }

// libedit's key reader: a Ctrl-C that came before the wait (the prompt
// just written, the terminal not yet in libedit's mode) would otherwise
// leave the wait blocked. SIGINT is let through only within ppoll, so the
// flag is seen whenever it came; it ends the line as the end of input does.
int readKey(FILE *) {
  sigset_t interrupt, others;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, &others);
  int key = EOF;
  while (interrupted == 0) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ppoll(&input, 1, nullptr, &others);
    if (ready < 0 && errno == EINTR) continue;
    unsigned char byte = 0;
    if (ready > 0 && ::read(STDIN_FILENO, &byte, 1) == 1) key = byte;
    break;
  }
  pthread_sigmask(SIG_SETMASK, &others, nullptr);
  return key;
}

// Keys typed once the prompt shows must reach libedit one by one. libedit
// leaves line mode only inside readline, after the prompt may already be
// out; a Ctrl-D typed in that gap is taken by the line discipline as the
// end of a line (a NUL byte once raw mode comes) and the shell never sees
// it. So the terminal leaves line mode before readline writes anything,
// and goes back to the mode it had once the line is read. Signals (Ctrl-C)
// stay on.
class KeyByKeyInput {
 public:
  KeyByKeyInput() : changed_(tcgetattr(STDIN_FILENO, &saved_) == 0) {
    if (!changed_) return;
    termios keys = saved_;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    changed_ = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
  }
  ~KeyByKeyInput() {
    if (changed_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  KeyByKeyInput(const KeyByKeyInput &) = delete;
  KeyByKeyInput &operator=(const KeyByKeyInput &) = delete;

 private:
  termios saved_{};
  bool changed_;
};

// KD2700_HISTORY names the history file (empty: none), else ~/.kd2700_history.
std::string historyFile() {
  if (const char *named = std::getenv("KD2700_HISTORY")) return named;
  const char *home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.kd2700_history" : std::string();
}

class LineReader {
 public:
  LineReader() : terminal_(isatty(STDIN_FILENO) != 0) {
    if (!terminal_) return;
    rl_readline_name = "kd2700";
    // The prompt and the echo stay off a standard output that is no
    // terminal, where they would mix with the answers.
    rl_outstream = isatty(STDOUT_FILENO) ? stdout : stderr;
    rl_attempted_completion_function = complete;
    rl_getc_function = readKey;
    // This sets libedit up, so it learns the terminal's line mode (the one
    // it restores after each line) here, while the terminal is still in it.
    using_history();
    stifle_history(kHistoryLines);
    history_ = historyFile();
    if (!history_.empty()) read_history(history_.c_str());
  }
  LineReader(const LineReader &) = delete;
  LineReader &operator=(const LineReader &) = delete;

  // The next line; nothing at the end of the input (Ctrl-D on a terminal).
  std::optional<std::string> next() {
    if (!terminal_) {
      std::string line;
      if (!std::getline(std::cin, line)) return std::nullopt;
      return line;
    }
    char *read = nullptr;
    for (;;) {
      // Ctrl-C at the prompt drops the line typed so far; while a command
      // runs it ends the tool as usual, the default action being back then.
      interrupted = 0;
      const SignalFlag interrupts({SIGINT}, noteInterrupt);
      const KeyByKeyInput keys;
      read = readline(kPrompt);
      if (read != nullptr || interrupted == 0) break;
      std::fputs("^C\n", rl_outstream);
    }
    if (read == nullptr) {
      // The cursor stands after the prompt: the shell's end starts a line.
      std::fputs("\n", rl_outstream);
      std::fflush(rl_outstream);
      return std::nullopt;
    }
    std::string line(read);
    std::free(read);
    remember(line);
    return line;
  }

 private:
  void remember(const std::string &line) {
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    const HIST_ENTRY *last = history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
    if (last != nullptr && line == last->line) return;
    add_history(line.c_str());
    if (!history_.empty()) write_history(history_.c_str());
  }

  bool terminal_;
  std::string history_;
};

#else
// Without libedit (the Windows build): plain lines from standard input, the
// prompt only when that is a console; no history, no completion.
class LineReader {
 public:
  LineReader() : terminal_(_isatty(_fileno(stdin)) != 0) {}

  std::optional<std::string> next() {
    if (terminal_) {
      std::fputs(kPrompt, stdout);
      std::fflush(stdout);
    }
    std::string line;
    if (!std::getline(std::cin, line)) {
      if (terminal_) std::fputs("\n", stdout);
      return std::nullopt;
    }
    return line;
  }

 private:
  bool terminal_;
};

#endif

std::string trimmed(const std::string &line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// A command line of the shell, or a raw SCPI line for the module.
int runLine(const std::string &line, SessionSource &sessions, Session &session, const Options &defaults) {
  const std::optional<std::vector<std::string>> words = splitWords(line);
  const std::vector<std::string> names = commandNames(Mode::kShell);
  if (words && !words->empty()) {
    const std::string &first = words->front();
    if (first[0] == '-' || std::find(names.begin(), names.end(), first) != names.end()) return execute(*words, sessions, defaults);
    if (first == "shell") return reportError(defaults.json, kExitUsageError, "usage", "already in the shell", nullptr);
  }
  // Anything else, an unclosed quote included, is the module's to judge.
  const int code = sendLine(line, session, defaults);
  // A mistyped command reaches the module as an unknown header.
  if (code == kExitDriverError && words && !words->empty() && !defaults.json) {
    if (const std::optional<std::string> nearest = nearestName(words->front(), names)) std::cerr << "kd2700: did you mean the command '" << *nearest << "'?\n";
  }
  return code;
}

}  // namespace

int runShell(const Options &options) {
  Session session(chooseResource(options.resource));
  SessionSource sessions(&session);
  Options defaults;
  defaults.json = options.json;
  LineReader reader;
  int result = kExitSuccess;
  while (const std::optional<std::string> line = reader.next()) {
    const std::string text = trimmed(*line);
    // Blank lines and # comments, for scripts.
    if (text.empty() || text[0] == '#') continue;
    if (std::find(kEndWords.begin(), kEndWords.end(), text) != kEndWords.end()) break;
    const int code = runLine(text, sessions, session, defaults);
    if (code == kExitOutputError) return code;
    if (code != kExitSuccess) result = code;
  }
  return result;
}

}  // namespace kd2700
