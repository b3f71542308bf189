// watch.h - the live terminal view of the ports and the status byte.
#pragma once

#include <functional>
#include <string>

namespace kd2700 {

struct WatchOptions {
  double intervalSeconds = 0.5;
  long refreshes = 0;  // 0: until q or Ctrl-C
  bool json = false;   // one JSON line per refresh, no terminal handling
  // With json: takes each line instead of standard output.
  std::function<void(const std::string &)> emit;
};

// Refreshes with render() until q, Ctrl-C (SIGINT), SIGTERM or SIGHUP, or
// the count of refreshes; render() returns the text of one screen (or one
// JSON line). The terminal is put back as it was on every way out, errors
// thrown by render() included, and before any other signal whose default
// action ends the program does so (SIGQUIT, SIGUSR1, SIGALRM, ...). A write
// to standard output that fails ends the view with OutputError. Returns
// false if the view needs a terminal and standard input is none.
bool watch(const WatchOptions &options, const std::function<std::string()> &render);

// Fits a screen of text (ASCII, lines ending in '\n') to a terminal of rows
// x columns: each line is cut at the last column, and lines that outnumber
// the rows are dropped, blank ones first, then those at the bottom. The
// last line gets no line break, which would scroll the screen's first line
// away when the text takes every row. 0 rows or columns (a size the
// terminal does not know) leave the text as it is.
std::string fitScreen(const std::string &text, int rows, int columns);

}  // namespace kd2700
