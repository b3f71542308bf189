#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace kd2700 {
namespace {

// Meaningful only right after tryWriteOutput returned false; a success does not reset it.
int lastError = 0;

}  // namespace

bool tryWriteOutput(std::string_view text) {
  while (!text.empty()) {
#if defined(_WIN32)
    const int written = ::write(STDOUT_FILENO, text.data(), static_cast<unsigned int>(std::min<std::size_t>(text.size(), 1U << 30)));
#else
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
#endif
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      lastError = written < 0 ? errno : EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void writeOutput(std::string_view text) {
  if (!tryWriteOutput(text)) throw OutputError(std::string("cannot write to standard output: ") + std::strerror(lastError));
}

void reserveStandardDescriptors() {
#if !defined(_WIN32)  // Windows starts a program with its standard handles or none at all
  // Input is opened for writing, output and error for reading: each then
  // fails with EBADF, as a closed descriptor does.
  constexpr struct {
    int fd;
    int flags;
  } kStandard[] = {{STDIN_FILENO, O_WRONLY}, {STDOUT_FILENO, O_RDONLY}, {STDERR_FILENO, O_RDONLY}};
  for (const auto &standard : kStandard) {
    if (fcntl(standard.fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int fd = open("/dev/null", standard.flags | O_CLOEXEC);
    if (fd >= 0 && fd != standard.fd) {
      dup2(fd, standard.fd);
      close(fd);
    }
  }
#endif
}

}  // namespace kd2700
