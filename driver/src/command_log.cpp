// The SCPI command log: one process-wide file name; while it is set, every
// command sent is appended to that file as one line.
//
// Sessions on different modules may send from different threads, so one
// lock guards the name and each append: a line goes whole to the file named
// when its command was sent, lines never interleave, and switching the log on
// or off falls between two appends, never inside one.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "transport.h"

namespace {

std::mutex logLock;
// Empty while the log is off, the state at load. Guarded by logLock.
char logFileName[MORVEK_LOG_FILE_NAME_MAX + 1] = "";
// Whether a name is stored: lets a send with the log off skip the lock.
// Written under logLock, so an append that sees it set re-reads the name
// there.
std::atomic<bool> logOn = false;

// Size of the open file, or -1 when it cannot be told.
off_t sizeOf(std::FILE *file) {
  struct stat status {};
  return fstat(fileno(file), &status) == 0 ? status.st_size : -1;
}

// Appends one line. An append that cannot be completed is cut back off, so
// that the file holds whole commands only: a half-written line would join
// the next one into a command that was never sent.
ViStatus appendLine(const ViChar *command) {
  // Opened and closed for every line, so that the file is complete whenever
  // the program stops.
  std::FILE *file = std::fopen(logFileName, "a");
  if (file == nullptr) return MORVEK_ERROR_LOG_OPEN;
  const off_t sizeBefore = sizeOf(file);
  const auto cutBack = [&] {
    if (sizeBefore >= 0) static_cast<void>(truncate(logFileName, sizeBefore));
  };
  const std::size_t length = std::strlen(command);
  auto *line = static_cast<char *>(std::calloc(length + 5, 1));
  if (line == nullptr) {
    std::fclose(file);
    return MORVEK_ERROR_LOW_RESOURCES;
  }
  std::memcpy(line, command, length);
  line[length] = '\n';
  const bool written = std::fputs(line, file) != EOF;
  std::free(line);
  if (!written) {
    std::fclose(file);
    cutBack();
    return MORVEK_ERROR_LOG_EOF;
  }
  // The line leaves the stream's buffer on closing; a disk that is full
  // shows there.
  if (std::fclose(file) != 0) {
    cutBack();
    return MORVEK_ERROR_LOG_CLOSE;
  }
  return VI_SUCCESS;
}

}  // namespace

bool morvek_logIsOn() { return logOn.load(std::memory_order_acquire); }

ViStatus morvek_enableDisableSCPILog(ViBoolean disableLog, ViConstString fileName) {
  return morvek::guarded([&]() -> ViStatus {
    if (morvek_invalidIntegerRange(disableLog, 0, 1, VI_ERROR_PARAMETER1) < VI_SUCCESS) {
      return VI_ERROR_PARAMETER1;
    }
    std::lock_guard<std::mutex> lock(logLock);
    if (disableLog == 1) {
      logFileName[0] = '\0';
      logOn.store(false, std::memory_order_release);
      return VI_SUCCESS;
    }
    // A name that does not fit is refused rather than cut, so that the log
    // never goes to a file the caller did not name.
    if (fileName == nullptr || fileName[0] == '\0' || std::strlen(fileName) > MORVEK_LOG_FILE_NAME_MAX) {
      return VI_ERROR_PARAMETER2;
    }
    // From here on the log is on, even when the file cannot be created: every
    // later send then reports the failure.
    std::strcpy(logFileName, fileName);
    logOn.store(true, std::memory_order_release);
    std::FILE *file = std::fopen(logFileName, "w");
    if (file == nullptr) return MORVEK_ERROR_LOG_OPEN;
    if (std::fclose(file) != 0) return MORVEK_ERROR_LOG_CLOSE;
    return VI_SUCCESS;
  });
}

ViStatus morvek_logCmd(const ViChar *command) {
  if (command == nullptr || command[0] == '\0') return VI_ERROR_PARAMETER1;
  if (!morvek_logIsOn()) return VI_SUCCESS;
  std::lock_guard<std::mutex> lock(logLock);
  // Switched off since the look above: nothing to log.
  if (logFileName[0] == '\0') return VI_SUCCESS;
  return appendLine(command);
}
