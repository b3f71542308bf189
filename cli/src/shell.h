// shell.h - kd2700 shell: many commands and raw SCPI lines on one session.
#pragma once

#include "commands.h"

namespace kd2700 {

// Opens the module of options.resource (or the only one), then runs the
// lines of standard input on it until quit, exit or the end of the input:
// from a terminal through libedit (prompt, history, completion), otherwise
// read plainly. Each line's errors are reported as it runs; returns 0 when
// every line succeeded, else the exit code of the last one that failed (5
// at once when the output cannot be written).
int runShell(const Options &options);

}  // namespace kd2700
