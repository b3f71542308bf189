// commands.h - kd2700's commands: what each takes from the command line and
// what it does with a session, shared by the one-shot form and the shell.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "driver.h"

namespace kd2700 {

// What one command line (or one shell line) asked for.
struct Options {
  bool json = false;
  std::optional<std::string> resource;  // RES; never set in the shell
  std::string port, text;               // PORT, TEXT
  std::optional<std::string> write, config, clock, clockSource, clockPolarity;
  std::optional<std::string> triggerIn, triggerOut, outSource, outPolarity, edge;
  bool fire = false;
  std::optional<std::string> masks;
  bool clear = false;
  double interval = 0.5;
  long count = 0;
  std::string logFile;
  std::vector<std::string> nested;
  std::optional<std::string> server;
  std::optional<std::string> helpTopic;
};

// The one-shot form names the module on each command ([RES]); the shell
// names it once, for the whole session.
enum class Mode { kOneShot, kShell };

// Where a command's session comes from: the shell's, or one of its own that
// lives as long as this context (opened only once its values are checked).
class SessionSource {
 public:
  explicit SessionSource(Session *shared = nullptr) : shared_(shared) {}
  Session &session(const Options &options);
  Mode mode() const { return shared_ != nullptr ? Mode::kShell : Mode::kOneShot; }

 private:
  Session *shared_;
  std::optional<Session> own_;
};

// Runs a whole command line (without the program's name) in the mode of
// sessions and reports its errors; returns the exit code. defaults carries
// what holds for every line of a shell (--json).
int execute(const std::vector<std::string> &args, SessionSource &sessions, const Options &defaults);

// Names of the commands of a mode, in the order of the help.
std::vector<std::string> commandNames(Mode mode);
// The long options of a command ("--write", ...), for completion.
std::vector<std::string> commandOptions(const std::string &command, Mode mode);
// The words an option takes ("input", "output" for --config); none for a
// number or a free text.
std::vector<std::string> optionWords(const std::string &option);

// Sends a raw SCPI line on a session: any '?' makes it a query (the driver's
// own rule), whose answer is printed.
int sendLine(const std::string &line, Session &session, const Options &options);

// Reports an error as text on standard error, and as a JSON line on standard
// output with --json; returns code.
int reportError(bool json, int code, const std::string &kind, const std::string &text, const DriverError *driver);

}  // namespace kd2700
