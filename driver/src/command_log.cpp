// The SCPI command log: one process-wide file name; while it is set, every
// command sent is appended to that file as one line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "transport.h"

namespace {

// Empty while the log is off, the state at load.
char logFileName[MORVEK_LOG_FILE_NAME_MAX + 1] = "";

}  // namespace

bool morvek_logIsOn() { return logFileName[0] != '\0'; }

ViStatus morvek_enableDisableSCPILog(ViBoolean disableLog, ViConstString fileName) {
  if (morvek_invalidIntegerRange(disableLog, 0, 1, VI_ERROR_PARAMETER1) < VI_SUCCESS) {
    return VI_ERROR_PARAMETER1;
  }
  if (disableLog == 1) {
    logFileName[0] = '\0';
    return VI_SUCCESS;
  }
  // A name that does not fit is refused rather than cut, so that the log
  // never goes to a file the caller did not name.
  if (fileName == nullptr || fileName[0] == '\0' ||
      std::strlen(fileName) > MORVEK_LOG_FILE_NAME_MAX) {
    return VI_ERROR_PARAMETER2;
  }
  // From here on the log is on, even when the file cannot be created: every
  // later send then reports the failure.
  std::strcpy(logFileName, fileName);
  std::FILE *file = std::fopen(logFileName, "w");
  if (file == nullptr) return MORVEK_ERROR_LOG_OPEN;
  if (std::fclose(file) != 0) return MORVEK_ERROR_LOG_CLOSE;
  return VI_SUCCESS;
}

ViStatus morvek_logCmd(const ViChar *command) {
  if (command == nullptr || command[0] == '\0') return VI_ERROR_PARAMETER1;
  // Opened and closed for every line, so that the file is complete whenever
  // the program stops.
  std::FILE *file = std::fopen(logFileName, "a");
  if (file == nullptr) return MORVEK_ERROR_LOG_OPEN;
  const std::size_t length = std::strlen(command);
  auto *line = static_cast<char *>(std::calloc(length + 5, 1));
  if (line == nullptr) {
    std::fclose(file);
    return MORVEK_ERROR_LOW_RESOURCES;
  }
  std::memcpy(line, command, length);
  line[length] = '\n';
  if (std::fputs(line, file) == EOF) {
    std::fclose(file);
    std::free(line);
    return MORVEK_ERROR_LOG_EOF;
  }
  std::free(line);
  return std::fclose(file) != 0 ? MORVEK_ERROR_LOG_CLOSE : VI_SUCCESS;
}
