// A fuzz input as a byte stream on a socket pair, for the targets that feed
// it to code reading a socket (record marking and all).
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kdfuzz {

// Stays within a socket pair's buffer, so that the whole input is written
// before the first byte is read.
inline constexpr std::size_t kMaxStreamInput = 64 * 1024;

// A socket pair whose first end reads `bytes` and then the end of the
// stream (the second end sends nothing more; it still takes what the first
// end writes until it is closed).
inline std::array<int, 2> streamOf(const std::uint8_t *bytes, std::size_t size) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  if (::write(pair[1], bytes, size) != static_cast<ssize_t>(size)) std::abort();
  ::shutdown(pair[1], SHUT_WR);
  return {pair[0], pair[1]};
}

}  // namespace kdfuzz
