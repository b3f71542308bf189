// The SCPI command log: one process-wide file name; while it is set, every
// command sent is appended to that file as one line.
//
// Sessions on different modules may send from different threads, so one
// lock guards the name and each append: a line goes whole to the file named
// when its command was sent, lines never interleave, and switching the log on
// or off falls between two appends, never inside one.
#include <fcntl.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

// Opens the log file for writing: only a regular file, or a new one, and
// without waiting. A FIFO would block the open (and with it every send of
// the process, behind the lock), a device would swallow the lines or never
// take them. -1 when the file cannot be had.
int openLogFile(int flags) {
  struct stat info {};
  // Looked at first, so that no device is opened at all; checked again on
  // what was opened, should the name have changed in between.
  if (stat(logFileName, &info) == 0 && !S_ISREG(info.st_mode)) return -1;
  const int fd = open(logFileName, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0666);
  if (fd < 0) return -1;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether bytes more fit below the process's file-size limit. Writing past
// it raises SIGXFSZ, whose default action ends the process, and leaves part
// of the line in the file.
// Windows has no such limit.
bool fitsSizeLimit([[maybe_unused]] off_t size, [[maybe_unused]] std::size_t bytes) {
#if defined(_WIN32)
  return true;
#else
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return static_cast<rlim_t>(size) + bytes <= limit.rlim_cur;
#endif
}

// How a command is written as one line: a line feed, a carriage return, a
// tab and a backslash as \n, \r, \t and \\, every other control character
// as \xHH; everything else as sent. A command that holds a line feed stays
// one line, and the line tells what was sent.
constexpr std::size_t kEscapedBytesMax = 4;  // \xHH
std::size_t escape(unsigned char c, char *out) {
  static constexpr struct {
    unsigned char byte;
    char letter;
  } kNamed[] = {{'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}, {'\\', '\\'}};
  for (const auto &named : kNamed) {
    if (c == named.byte) {
      out[0] = '\\';
      out[1] = named.letter;
      return 2;
    }
  }
  if (c < 0x20 || c == 0x7F) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out[0] = '\\';
    out[1] = 'x';
    out[2] = kHex[c >> 4];
    out[3] = kHex[c & 0xF];
    return 4;
  }
  out[0] = static_cast<char>(c);
  return 1;
}

bool writeAll(int fd, const char *bytes, std::size_t length) {
  while (length > 0) {
#if defined(_WIN32)
    const int written = write(fd, bytes, static_cast<unsigned int>(length));
#else
    const ssize_t written = write(fd, bytes, length);
#endif
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// Appends one line. An append that cannot be completed is cut back off, so
// that the file holds whole commands only: a half-written line would join
// the next one into a command that was never sent. The cut-back goes to the
// file that was opened, by its descriptor: the name may lead to another
// file by then.
ViStatus appendLine(const ViChar *command) {
  const std::size_t length = std::strlen(command);
  auto *line = static_cast<char *>(std::calloc(length * kEscapedBytesMax + 2, 1));
  if (line == nullptr) return MORVEK_ERROR_LOW_RESOURCES;
  std::size_t lineLength = 0;
  for (std::size_t i = 0; i < length; ++i) lineLength += escape(static_cast<unsigned char>(command[i]), line + lineLength);
  line[lineLength++] = '\n';

  // Opened and closed for every line, so that the file is complete whenever
  // the program stops.
  const int fd = openLogFile(O_APPEND);
  if (fd < 0) {
    std::free(line);
    return MORVEK_ERROR_LOG_OPEN;
  }
  struct stat info {};
  const bool sized = fstat(fd, &info) == 0;
  ViStatus status = VI_SUCCESS;
  if (!sized || !fitsSizeLimit(info.st_size, lineLength)) {
    status = MORVEK_ERROR_LOG_CLOSE;
  } else if (!writeAll(fd, line, lineLength)) {
    // A full disk, or a quota: cut the partial line back where possible; the
    // status reports the failure either way.
    [[maybe_unused]] const int cut = ftruncate(fd, info.st_size);
    status = MORVEK_ERROR_LOG_CLOSE;
  }
  std::free(line);
  if (close(fd) != 0 && status == VI_SUCCESS) status = MORVEK_ERROR_LOG_CLOSE;
  return status;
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
    // Emptied only once it is known to be a regular file.
    const int fd = openLogFile(0);
    if (fd < 0) return MORVEK_ERROR_LOG_OPEN;
    const bool emptied = ftruncate(fd, 0) == 0;
    if (close(fd) != 0 || !emptied) return MORVEK_ERROR_LOG_CLOSE;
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
