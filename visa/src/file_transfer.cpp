// viReadToFile and viWriteFromFile: a message transfer between the module
// and a file, as viRead and viWrite do it with a buffer.

// The VISA operations are the library's C interface; everything else stays hidden.
#define _VI_FUNC __attribute__((visibility("default")))

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "operation.h"
#include "visa.h"

using namespace simvisa;

namespace {

// Files are moved through memory in pieces of this size.
constexpr ViUInt32 kPiece = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

extern "C" {

ViStatus _VI_FUNC viReadToFile(ViSession vi, ViConstString filename, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (retCnt != nullptr) *retCnt = 0;
  return withMessageSession("viReadToFile", vi, filename == nullptr, [&](LiveSystem&, Instr& instr) -> ViStatus {
    File file(std::fopen(filename, instr.session->fileAppend ? "ab" : "wb"));
    if (!file) return VI_ERROR_FILE_ACCESS;
    std::string piece(std::min(cnt, kPiece), '\0');
    ViUInt32 total = 0;
    ViStatus status = VI_SUCCESS_MAX_CNT;
    while (total < cnt) {
      // Once part of the answer has come, one that has run dry has lost its END.
      if (total > 0 && !answerPending(instr)) {
        status = VI_ERROR_TMO;
        break;
      }
      ViUInt32 got = 0;
      status = readMessage(instr, reinterpret_cast<ViByte*>(piece.data()), std::min(cnt - total, kPiece), &got);
      if (got > 0 && std::fwrite(piece.data(), 1, got, file.get()) != got) return VI_ERROR_FILE_IO;
      total += got;
      if (retCnt != nullptr) *retCnt = total;
      if (status != VI_SUCCESS_MAX_CNT) break;
    }
    if (std::fflush(file.get()) != 0) return VI_ERROR_FILE_IO;
    return status;
  });
}

ViStatus _VI_FUNC viWriteFromFile(ViSession vi, ViConstString filename, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (retCnt != nullptr) *retCnt = 0;
  return withMessageSession("viWriteFromFile", vi, filename == nullptr, [&](LiveSystem&, Instr& instr) -> ViStatus {
    File file(std::fopen(filename, "rb"));
    if (!file) return VI_ERROR_FILE_ACCESS;
    std::string data;
    std::string piece(kPiece, '\0');
    while (data.size() < cnt) {
      std::size_t got = std::fread(piece.data(), 1, std::min<std::size_t>(cnt - data.size(), kPiece), file.get());
      data.append(piece, 0, got);
      if (got == 0) break;
    }
    if (std::ferror(file.get())) return VI_ERROR_FILE_IO;
    std::size_t taken = 0;
    if (!data.empty()) sendMessage(instr, data, instr.session->sendEnd, &taken);
    if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(data.size());
    return VI_SUCCESS;
  });
}

}  // extern "C"
