// output.h - kd2700's standard output: every write is checked, and one that
// fails ends the tool (a full disk, a closed pipe or descriptor).
#pragma once

#include <stdexcept>
#include <string_view>

namespace kd2700 {

// Standard output could not take what the tool wrote.
struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes all of text to standard output; throws OutputError when a write
// fails (with SIGPIPE ignored, a reader that went away is EPIPE here).
void writeOutput(std::string_view text);
// The same without throwing; false when a write failed.
bool tryWriteOutput(std::string_view text);

// Makes standard input, output and error that are closed at start-up point
// to /dev/null opened the wrong way round, so that a file the tool or the
// driver opens never takes their numbers (a log opened as descriptor 1
// would receive the output) and every use of them fails as it would have.
void reserveStandardDescriptors();

}  // namespace kd2700
