// A message session's formatted I/O buffers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "visa.h"

namespace simvisa {

// VI_ATTR_WR_BUF_SIZE and VI_ATTR_RD_BUF_SIZE of a new session.
inline constexpr ViUInt32 kDefaultFormattedBufferSize = 4096;

struct FormattedBuffers {
  // Bytes of viPrintf and viBufWrite not yet sent to the module.
  std::string write;
  ViUInt32 writeSize = kDefaultFormattedBufferSize;
  ViUInt16 writeMode = VI_FLUSH_WHEN_FULL;
  // The first `readLength` bytes of `read` came from the module; `readAt` is
  // the next one to parse. The storage stays between refills.
  std::vector<char> read;
  std::size_t readLength = 0;
  std::size_t readAt = 0;
  // How the last refill ended: with END (VI_SUCCESS), with the termination
  // character (VI_SUCCESS_TERM_CHAR), or neither (VI_SUCCESS_MAX_CNT), when
  // the message goes on beyond the buffer.
  ViStatus readEnd = VI_SUCCESS_MAX_CNT;
  ViUInt32 readSize = kDefaultFormattedBufferSize;
  ViUInt16 readMode = VI_FLUSH_DISABLE;

  bool readPending() const { return readAt < readLength; }
  void discardRead() {
    readLength = 0;
    readAt = 0;
    readEnd = VI_SUCCESS_MAX_CNT;
  }
};

}  // namespace simvisa
