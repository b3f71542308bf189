// viReadToFile and viWriteFromFile: a message transfer between the module
// and a file, as viRead and viWrite do it with a buffer.
//
// The file is opened, read and written outside the library's lock, which is
// taken only to move each piece to or from the module: a slow file, or a
// FIFO that has yet to give its bytes, holds up its own transfer and no
// other call. Files are opened without blocking, so a FIFO with no one at
// its other end fails to open (writing) or reads as empty (reading) instead
// of waiting for a partner. A piece at a time is in memory, however large
// the count.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "operation.h"
#include "visa.h"

using namespace simvisa;

namespace {

// Files are moved in pieces of the module's input buffer size: a message
// beyond it is refused within its second piece.
constexpr ViUInt32 kPiece = kdsim::Module::kInputBufferBytes;

// The count type of read() and write(): unsigned int in Windows' C library.
#if defined(_WIN32)
using IoCount = unsigned int;
#else
using IoCount = std::size_t;
#endif

class File {
 public:
  // Opens with O_NONBLOCK, then lets reads and writes wait as usual.
  File(const char* name, int flags) : descriptor_(::open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666)) {
    if (descriptor_ < 0) return;
#if !defined(_WIN32)  // Windows opens without waiting anyway
    const int status = ::fcntl(descriptor_, F_GETFL);
    if (status < 0 || ::fcntl(descriptor_, F_SETFL, status & ~O_NONBLOCK) < 0) {
      ::close(descriptor_);
      descriptor_ = -1;
    }
#endif
  }
  ~File() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool isOpen() const { return descriptor_ >= 0; }

  // Up to `most` bytes, fewer only at the end of the file.
  bool read(std::size_t most, std::string& piece) {
    piece.resize(most);
    std::size_t got = 0;
    while (got < most) {
      const ssize_t n = ::read(descriptor_, piece.data() + got, static_cast<IoCount>(most - got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    piece.resize(got);
    return true;
  }

  bool write(const char* bytes, std::size_t count) {
    while (count > 0) {
      const ssize_t n = ::write(descriptor_, bytes, static_cast<IoCount>(count));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes += n;
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int descriptor_;
};

}  // namespace

extern "C" {

ViStatus _VI_FUNC viReadToFile(ViSession vi, ViConstString filename, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (retCnt != nullptr) *retCnt = 0;
  bool append = false;
  ViStatus status = withMessageSession("viReadToFile", vi, filename == nullptr, [&](LiveSystem&, Instr& instr) -> ViStatus {
    append = instr.session->fileAppend;
    return VI_SUCCESS;
  });
  if (status != VI_SUCCESS) return status;
  File file(filename, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
  if (!file.isOpen()) return VI_ERROR_FILE_ACCESS;
  std::string piece(std::min(cnt, kPiece), '\0');
  ViUInt32 total = 0;
  status = VI_SUCCESS_MAX_CNT;
  while (total < cnt) {
    ViUInt32 got = 0;
    status = continueMessageSession(vi, [&](LiveSystem&, Instr& instr) -> ViStatus {
      // Once part of the answer has come, one that has run dry has lost its END.
      if (total > 0 && !answerPending(instr)) return VI_ERROR_TMO;
      return readMessage(instr, reinterpret_cast<ViByte*>(piece.data()), std::min(cnt - total, kPiece), &got);
    });
    if (got > 0 && !file.write(piece.data(), got)) return VI_ERROR_FILE_IO;
    total += got;
    if (retCnt != nullptr) *retCnt = total;
    if (status != VI_SUCCESS_MAX_CNT) break;
  }
  return status;
}

ViStatus _VI_FUNC viWriteFromFile(ViSession vi, ViConstString filename, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (retCnt != nullptr) *retCnt = 0;
  ViStatus status = withMessageSession("viWriteFromFile", vi, filename == nullptr, [](LiveSystem&, Instr&) { return VI_SUCCESS; });
  if (status != VI_SUCCESS) return status;
  File file(filename, O_RDONLY);
  if (!file.isOpen()) return VI_ERROR_FILE_ACCESS;
  // The piece to send and the one after it, read ahead: the last piece of
  // the message carries END.
  std::string piece, next;
  if (!file.read(std::min(cnt, kPiece), piece)) return VI_ERROR_FILE_IO;
  ViUInt32 read = static_cast<ViUInt32>(piece.size());
  ViUInt32 sent = 0;
  while (!piece.empty()) {
    next.clear();
    if (piece.size() == kPiece && read < cnt) {
      if (!file.read(std::min(cnt - read, kPiece), next)) return VI_ERROR_FILE_IO;
      read += static_cast<ViUInt32>(next.size());
    }
    std::size_t taken = 0;
    status = continueMessageSession(vi, [&](LiveSystem&, Instr& instr) -> ViStatus { return sendMessage(instr, piece, next.empty() && instr.session->sendEnd, &taken); });
    sent += static_cast<ViUInt32>(taken);
    if (retCnt != nullptr) *retCnt = sent;
    if (status != VI_SUCCESS) return status;
    piece.swap(next);
  }
  return VI_SUCCESS;
}

}  // extern "C"
