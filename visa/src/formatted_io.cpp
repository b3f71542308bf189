// Formatted and buffered message I/O: viPrintf, viScanf, viQueryf and their
// V and S forms, viBufWrite, viBufRead, viFlush, viSetBuf. The format
// language itself is format.cpp's; here are the session's buffers.
//
// Writing goes into the session's write buffer, sent to the module when it
// is full (without END: the message goes on), and with END when the format
// has a line feed, at viFlush, viSetBuf, before viQueryf reads, and at the
// end of each call in VI_FLUSH_ON_ACCESS mode. A flush on request ends the
// transfer as viWrite ends its own: without END a VXI message-based module
// would neither execute the bytes nor let them be taken back. Reading
// parses the read buffer, refilled from the module one message (or one
// buffer's worth) at a time; what a viScanf leaves stays for the next one.

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "format.h"
#include "formatted_buffers.h"
#include "operation.h"
#include "visa.h"

namespace simvisa {

namespace {

// Refills are read in pieces of at most this many bytes, so that a large
// buffer size costs memory only for the data that actually comes.
constexpr ViUInt32 kRefillPiece = 64 * 1024;

// ---- the write side

// Sends what the write buffer holds; END goes with it when the transfer
// ends here and the session sends END at all (VI_ATTR_SEND_END_EN). The
// buffer is empty afterwards either way: bytes the module refused went with
// the message they belonged to. *taken gets how many the module took.
ViStatus sendWriteBuffer(Instr& instr, bool endOfMessage, std::size_t* taken = nullptr) {
  FormattedBuffers& buffers = instr.session->buffers;
  std::size_t took = 0;
  ViStatus status = sendMessage(instr, buffers.write, endOfMessage && instr.session->sendEnd, &took);
  buffers.write.clear();
  if (taken != nullptr) *taken = took;
  return status;
}

// sendWriteBuffer for a call that has put `appended` bytes into the buffer:
// *accepted gets how many of them the module has taken or the buffer still
// holds. The call's bytes are the last of the buffer, and so are those the
// module refuses.
ViStatus sendCallersBytes(Instr& instr, bool endOfMessage, std::size_t appended, std::size_t* accepted) {
  const std::size_t buffered = instr.session->buffers.write.size();
  const std::size_t ours = std::min(appended, buffered);
  std::size_t taken = 0;
  ViStatus status = sendWriteBuffer(instr, endOfMessage, &taken);
  if (accepted != nullptr) *accepted = appended - std::min(ours, buffered - taken);
  return status;
}

// Appends to the write buffer; a full buffer is sent (without END) as soon
// as more is to go in, so the last bytes of a message can still carry END.
// Stops at the module's refusal; *accepted gets how many of `bytes` the
// module took or the buffer holds.
ViStatus bufferedWrite(Instr& instr, std::string_view bytes, std::size_t* accepted = nullptr) {
  FormattedBuffers& buffers = instr.session->buffers;
  // A size of 0 buffers a byte at a time.
  std::size_t capacity = std::max<ViUInt32>(buffers.writeSize, 1);
  std::size_t appended = 0;
  while (!bytes.empty()) {
    if (buffers.write.size() >= capacity) {
      if (ViStatus status = sendCallersBytes(instr, false, appended, accepted); status != VI_SUCCESS) return status;
    }
    std::size_t piece = std::min(capacity - buffers.write.size(), bytes.size());
    buffers.write.append(bytes.substr(0, piece));
    bytes.remove_prefix(piece);
    appended += piece;
  }
  if (accepted != nullptr) *accepted = appended;
  return VI_SUCCESS;
}

ViStatus endOfWriteCall(Instr& instr) {
  if (instr.session->buffers.writeMode != VI_FLUSH_ON_ACCESS) return VI_SUCCESS;
  return sendWriteBuffer(instr, true);
}

class SessionOutput : public format::Output {
 public:
  explicit SessionOutput(Instr& instr) : instr_(instr) {}
  ViStatus put(std::string_view bytes) override { return bufferedWrite(instr_, bytes); }
  ViStatus fill(char byte, std::size_t count) override {
    const std::string run(std::min<std::size_t>(count, 4096), byte);
    for (; count > 0; count -= std::min(count, run.size())) {
      if (ViStatus status = bufferedWrite(instr_, std::string_view(run).substr(0, std::min(count, run.size()))); status != VI_SUCCESS) {
        return status;
      }
    }
    return VI_SUCCESS;
  }
  ViStatus endMessage() override { return sendWriteBuffer(instr_, true); }

 private:
  Instr& instr_;
};

// viSPrintf's output: the text, with line feeds as plain bytes.
class StringOutput : public format::Output {
 public:
  ViStatus put(std::string_view bytes) override {
    text.append(bytes);
    return VI_SUCCESS;
  }
  ViStatus fill(char byte, std::size_t count) override {
    text.append(count, byte);
    return VI_SUCCESS;
  }
  ViStatus endMessage() override { return VI_SUCCESS; }
  std::string text;
};

// ---- the read side

// Refills the empty read buffer with the next part of the module's answer:
// up to the buffer size, ending at END or the termination character.
ViStatus refill(Instr& instr) {
  FormattedBuffers& buffers = instr.session->buffers;
  buffers.discardRead();
  const std::size_t capacity = std::max<ViUInt32>(buffers.readSize, 1);
  while (buffers.readLength < capacity) {
    // Once part has come, an answer that has run dry ends the refill.
    if (buffers.readLength > 0 && !answerPending(instr)) break;
    const std::size_t had = buffers.readLength;
    auto piece = static_cast<ViUInt32>(std::min<std::size_t>(capacity - had, kRefillPiece));
    if (buffers.read.size() < had + piece) buffers.read.resize(had + piece);
    ViUInt32 got = 0;
    ViStatus status = readMessage(instr, reinterpret_cast<ViByte*>(buffers.read.data() + had), piece, &got);
    buffers.readLength += got;
    if (status < VI_SUCCESS) {
      if (buffers.readLength == 0) return status;
      break;
    }
    if (status == VI_SUCCESS || status == VI_SUCCESS_TERM_CHAR) {
      buffers.readEnd = status;
      break;
    }
  }
  return VI_SUCCESS;
}

// The read buffer as a format's input. The input ends once the byte that
// ended a refill (END or the termination character) has been taken: the
// rest of the format then goes unused, and nothing more is read.
class SessionInput : public format::Input {
 public:
  explicit SessionInput(Instr& instr) : instr_(instr), buffers_(instr.session->buffers) {}
  ViStatus run(std::string_view* bytes) override {
    *bytes = {};
    if (ended_) return VI_SUCCESS;
    if (!buffers_.readPending()) {
      if (ViStatus status = refill(instr_); status != VI_SUCCESS) return status;
    }
    *bytes = std::string_view(buffers_.read.data() + buffers_.readAt, buffers_.readLength - buffers_.readAt);
    return VI_SUCCESS;
  }
  void take(std::size_t count) override {
    buffers_.readAt += count;
    if (!buffers_.readPending() && buffers_.readEnd != VI_SUCCESS_MAX_CNT) {
      ended_ = true;
      endedWith_ = buffers_.readEnd;
    }
  }
  bool ended() const { return ended_; }
  ViStatus endedWith() const { return endedWith_; }

 private:
  Instr& instr_;
  FormattedBuffers& buffers_;
  bool ended_ = false;
  ViStatus endedWith_ = VI_SUCCESS;
};

// After a viScanf or viBufRead: in VI_FLUSH_ON_ACCESS mode the buffer is
// emptied. Otherwise what is left stays for the next call, except a bare
// end of message (white space up to END): it belongs to the message just
// parsed, and left there it would end the next call's input at once.
void endOfReadCall(Instr& instr) {
  FormattedBuffers& buffers = instr.session->buffers;
  if (buffers.readMode == VI_FLUSH_ON_ACCESS || !buffers.readPending()) {
    buffers.discardRead();
    return;
  }
  if (buffers.readEnd == VI_SUCCESS_MAX_CNT) return;
  std::string_view rest(buffers.read.data() + buffers.readAt, buffers.readLength - buffers.readAt);
  if (rest.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos) buffers.discardRead();
}

// viSScanf's input: the string, whose end acts as END.
class StringInput : public format::Input {
 public:
  explicit StringInput(std::string_view text) : text_(text) {}
  ViStatus run(std::string_view* bytes) override {
    *bytes = text_.substr(at_);
    return VI_SUCCESS;
  }
  void take(std::size_t count) override { at_ += count; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// ---- arguments

class VaArguments : public format::Arguments {
 public:
  explicit VaArguments(va_list list) { va_copy(list_, list); }
  ~VaArguments() override { va_end(list_); }
  VaArguments(const VaArguments&) = delete;
  VaArguments& operator=(const VaArguments&) = delete;

  long long integer(Integer kind) override {
    switch (kind) {
      case Integer::Long: return va_arg(list_, long);
      case Integer::LongLong: return va_arg(list_, long long);
      default: return va_arg(list_, int);
    }
  }
  long double real(bool longDouble) override { return longDouble ? va_arg(list_, long double) : va_arg(list_, double); }
  const char* string() override { return va_arg(list_, const char*); }
  const void* data(std::size_t) override { return va_arg(list_, const void*); }
  void* output(std::size_t) override { return va_arg(list_, void*); }

 private:
  va_list list_;
};

// Programs send the same few formats over and over, so the last few parses
// are kept. Called with the library's lock held, as every operation runs.
// A call holds its own reference to the pieces it runs: a later parse (the
// read format of a viQueryf) may take the slot, never the pieces in use.
using Pieces = std::shared_ptr<const std::vector<format::Piece>>;
struct ParsedFormat {
  format::Direction direction = format::Direction::Write;
  std::string text;  // "" parses to no pieces either way
  Pieces pieces = std::make_shared<const std::vector<format::Piece>>();
};
constexpr std::size_t kKeptFormats = 8;

ViStatus parsed(ViConstString text, format::Direction direction, Pieces& pieces) {
  if (text == nullptr) return VI_ERROR_USER_BUF;
  static auto* kept = new std::array<ParsedFormat, kKeptFormats>;
  static std::size_t next = 0;
  const std::string_view wanted(text);
  for (const ParsedFormat& entry : *kept) {
    if ((entry.direction == direction || entry.text.empty()) && entry.text == wanted) {
      pieces = entry.pieces;
      return VI_SUCCESS;
    }
  }
  std::vector<format::Piece> fresh;
  if (ViStatus status = format::parse(wanted, direction, fresh); status != VI_SUCCESS) return status;
  ParsedFormat& slot = (*kept)[next];
  next = (next + 1) % kKeptFormats;
  slot = {direction, std::string(wanted), std::make_shared<const std::vector<format::Piece>>(std::move(fresh))};
  pieces = slot.pieces;
  return VI_SUCCESS;
}

ViStatus printTo(Instr& instr, ViConstString writeFmt, format::Arguments& arguments) {
  Pieces pieces;
  if (ViStatus status = parsed(writeFmt, format::Direction::Write, pieces); status != VI_SUCCESS) {
    return status;
  }
  SessionOutput output(instr);
  ViStatus status = format::write(*pieces, arguments, output);
  ViStatus flushed = endOfWriteCall(instr);
  return status != VI_SUCCESS ? status : flushed;
}

ViStatus scanFrom(Instr& instr, const std::vector<format::Piece>& pieces, format::Arguments& arguments) {
  SessionInput input(instr);
  ViStatus status = format::read(pieces, arguments, input);
  endOfReadCall(instr);
  return status;
}

ViStatus printVia(const char* operation, ViSession vi, ViConstString writeFmt, va_list params) {
  return withMessageSession(operation, vi, false, [&](LiveSystem&, Instr& instr) -> ViStatus {
    VaArguments arguments(params);
    return printTo(instr, writeFmt, arguments);
  });
}

ViStatus scanVia(const char* operation, ViSession vi, ViConstString readFmt, va_list params) {
  return withMessageSession(operation, vi, false, [&](LiveSystem&, Instr& instr) -> ViStatus {
    Pieces pieces;
    if (ViStatus status = parsed(readFmt, format::Direction::Read, pieces); status != VI_SUCCESS) {
      return status;
    }
    VaArguments arguments(params);
    return scanFrom(instr, *pieces, arguments);
  });
}

ViStatus queryVia(const char* operation, ViSession vi, ViConstString writeFmt, ViConstString readFmt, va_list params) {
  return withMessageSession(operation, vi, false, [&](LiveSystem&, Instr& instr) -> ViStatus {
    // Both formats are checked before anything is sent.
    Pieces writePieces;
    Pieces readPieces;
    if (ViStatus status = parsed(writeFmt, format::Direction::Write, writePieces); status != VI_SUCCESS) {
      return status;
    }
    if (ViStatus status = parsed(readFmt, format::Direction::Read, readPieces); status != VI_SUCCESS) {
      return status;
    }
    VaArguments arguments(params);
    SessionOutput output(instr);
    if (ViStatus status = format::write(*writePieces, arguments, output); status != VI_SUCCESS) {
      endOfWriteCall(instr);
      return status;
    }
    // The query goes out whole before its answer is read; a refused one
    // has no answer to read.
    if (ViStatus status = sendWriteBuffer(instr, true); status != VI_SUCCESS) return status;
    return scanFrom(instr, *readPieces, arguments);
  });
}

ViStatus printToString(ViSession vi, ViPBuf buf, ViConstString writeFmt, va_list params) {
  return withSystem("viSPrintf", [&](LiveSystem& system) -> ViStatus {
    Instr instr;
    if (ViStatus status = instrFor(system, vi, instr); status != VI_SUCCESS) return status;
    if (buf == nullptr) return VI_ERROR_USER_BUF;
    Pieces pieces;
    if (ViStatus status = parsed(writeFmt, format::Direction::Write, pieces); status != VI_SUCCESS) {
      return status;
    }
    VaArguments arguments(params);
    StringOutput output;
    if (ViStatus status = format::write(*pieces, arguments, output); status != VI_SUCCESS) {
      return status;
    }
    // Sizing `buf` is the caller's part, as with sprintf.
    std::memcpy(buf, output.text.data(), output.text.size());
    buf[output.text.size()] = '\0';
    return VI_SUCCESS;
  });
}

ViStatus scanString(ViSession vi, ViConstBuf buf, ViConstString readFmt, va_list params) {
  return withSystem("viSScanf", [&](LiveSystem& system) -> ViStatus {
    Instr instr;
    if (ViStatus status = instrFor(system, vi, instr); status != VI_SUCCESS) return status;
    if (buf == nullptr) return VI_ERROR_USER_BUF;
    Pieces pieces;
    if (ViStatus status = parsed(readFmt, format::Direction::Read, pieces); status != VI_SUCCESS) {
      return status;
    }
    VaArguments arguments(params);
    StringInput input(reinterpret_cast<const char*>(buf));
    return format::read(*pieces, arguments, input);
  });
}

// Reads both "two flags for one buffer" and unknown bits as a bad mask.
bool validFlushMask(ViUInt16 mask) {
  constexpr ViUInt16 kKnown =
      VI_READ_BUF | VI_WRITE_BUF | VI_READ_BUF_DISCARD | VI_WRITE_BUF_DISCARD | VI_IO_IN_BUF | VI_IO_OUT_BUF | VI_IO_IN_BUF_DISCARD | VI_IO_OUT_BUF_DISCARD;
  if (mask == 0 || (mask & ~kKnown) != 0) return false;
  auto both = [mask](unsigned a, unsigned b) { return (mask & a) != 0 && (mask & b) != 0; };
  return !both(VI_READ_BUF, VI_READ_BUF_DISCARD) && !both(VI_WRITE_BUF, VI_WRITE_BUF_DISCARD) && !both(VI_IO_IN_BUF, VI_IO_IN_BUF_DISCARD) &&
         !both(VI_IO_OUT_BUF, VI_IO_OUT_BUF_DISCARD);
}

// Throws away the read buffer; when it held part of a message, the rest of
// that message is read and thrown away too, so the next read starts afresh.
ViStatus resynchroniseRead(Instr& instr) {
  FormattedBuffers& buffers = instr.session->buffers;
  bool partOfMessage = buffers.readPending() && buffers.readEnd == VI_SUCCESS_MAX_CNT;
  buffers.discardRead();
  ViStatus status = VI_SUCCESS_MAX_CNT;
  std::string scratch(kDefaultFormattedBufferSize, '\0');
  while (partOfMessage && status == VI_SUCCESS_MAX_CNT) {
    ViUInt32 got = 0;
    status = readMessage(instr, reinterpret_cast<ViByte*>(scratch.data()), static_cast<ViUInt32>(scratch.size()), &got);
  }
  return status < VI_SUCCESS ? status : VI_SUCCESS;
}

}  // namespace
}  // namespace simvisa

using namespace simvisa;

extern "C" {

ViStatus _VI_FUNC viVPrintf(ViSession vi, ViConstString writeFmt, ViVAList params) { return printVia("viVPrintf", vi, writeFmt, params); }

ViStatus _VI_FUNCC viPrintf(ViSession vi, ViConstString writeFmt, ...) {
  va_list params;
  va_start(params, writeFmt);
  ViStatus status = printVia("viPrintf", vi, writeFmt, params);
  va_end(params);
  return status;
}

ViStatus _VI_FUNC viVSPrintf(ViSession vi, ViPBuf buf, ViConstString writeFmt, ViVAList parms) { return printToString(vi, buf, writeFmt, parms); }

ViStatus _VI_FUNCC viSPrintf(ViSession vi, ViPBuf buf, ViConstString writeFmt, ...) {
  va_list params;
  va_start(params, writeFmt);
  ViStatus status = printToString(vi, buf, writeFmt, params);
  va_end(params);
  return status;
}

ViStatus _VI_FUNC viVScanf(ViSession vi, ViConstString readFmt, ViVAList params) { return scanVia("viVScanf", vi, readFmt, params); }

ViStatus _VI_FUNCC viScanf(ViSession vi, ViConstString readFmt, ...) {
  va_list params;
  va_start(params, readFmt);
  ViStatus status = scanVia("viScanf", vi, readFmt, params);
  va_end(params);
  return status;
}

ViStatus _VI_FUNC viVSScanf(ViSession vi, ViConstBuf buf, ViConstString readFmt, ViVAList parms) { return scanString(vi, buf, readFmt, parms); }

ViStatus _VI_FUNCC viSScanf(ViSession vi, ViConstBuf buf, ViConstString readFmt, ...) {
  va_list params;
  va_start(params, readFmt);
  ViStatus status = scanString(vi, buf, readFmt, params);
  va_end(params);
  return status;
}

ViStatus _VI_FUNC viVQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ViVAList params) { return queryVia("viVQueryf", vi, writeFmt, readFmt, params); }

ViStatus _VI_FUNCC viQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ...) {
  va_list params;
  va_start(params, readFmt);
  ViStatus status = queryVia("viQueryf", vi, writeFmt, readFmt, params);
  va_end(params);
  return status;
}

ViStatus _VI_FUNC viBufWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (retCnt != nullptr) *retCnt = 0;
  return withMessageSession("viBufWrite", vi, buf == nullptr && cnt > 0, [&](LiveSystem&, Instr& instr) -> ViStatus {
    std::size_t accepted = 0;
    ViStatus status = bufferedWrite(instr, std::string_view(reinterpret_cast<const char*>(buf), cnt), &accepted);
    if (status == VI_SUCCESS && instr.session->buffers.writeMode == VI_FLUSH_ON_ACCESS) {
      status = sendCallersBytes(instr, true, cnt, &accepted);
    }
    if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(accepted);
    return status;
  });
}

ViStatus _VI_FUNC viBufRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (retCnt != nullptr) *retCnt = 0;
  return withMessageSession("viBufRead", vi, buf == nullptr && cnt > 0, [&](LiveSystem&, Instr& instr) -> ViStatus {
    SessionInput input(instr);
    ViUInt32 got = 0;
    ViStatus status = VI_SUCCESS_MAX_CNT;
    while (got < cnt) {
      std::string_view bytes;
      if (ViStatus refilled = input.run(&bytes); refilled != VI_SUCCESS) {
        status = refilled;
        break;
      }
      if (bytes.empty()) break;
      std::size_t length = std::min<std::size_t>(bytes.size(), cnt - got);
      std::memcpy(buf + got, bytes.data(), length);
      input.take(length);
      got += static_cast<ViUInt32>(length);
      if (input.ended()) {
        status = input.endedWith();
        break;
      }
    }
    endOfReadCall(instr);
    if (retCnt != nullptr) *retCnt = got;
    return status;
  });
}

ViStatus _VI_FUNC viFlush(ViSession vi, ViUInt16 mask) {
  return withMessageSession("viFlush", vi, false, [&](LiveSystem&, Instr& instr) -> ViStatus {
    if (!validFlushMask(mask)) return VI_ERROR_INV_MASK;
    FormattedBuffers& buffers = instr.session->buffers;
    // The session's low-level buffers (VI_IO_*) do not exist on VXI: every
    // transfer goes straight to the module, so there is nothing to flush.
    ViStatus sent = VI_SUCCESS;
    if (mask & VI_WRITE_BUF) sent = sendWriteBuffer(instr, true);
    if (mask & VI_WRITE_BUF_DISCARD) buffers.write.clear();
    if (mask & VI_READ_BUF_DISCARD) buffers.discardRead();
    ViStatus read = (mask & VI_READ_BUF) ? resynchroniseRead(instr) : VI_SUCCESS;
    return sent != VI_SUCCESS ? sent : read;
  });
}

ViStatus _VI_FUNC viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size) {
  return withMessageSession("viSetBuf", vi, false, [&](LiveSystem&, Instr& instr) -> ViStatus {
    constexpr ViUInt16 kKnown = VI_READ_BUF | VI_WRITE_BUF | VI_IO_IN_BUF | VI_IO_OUT_BUF;
    if (mask == 0 || (mask & ~kKnown) != 0) return VI_ERROR_INV_MASK;
    FormattedBuffers& buffers = instr.session->buffers;
    if (mask & VI_WRITE_BUF) {
      // A refused flush fails the call before any size changes.
      if (ViStatus status = sendWriteBuffer(instr, true); status != VI_SUCCESS) return status;
      buffers.writeSize = size;
    }
    if (mask & VI_READ_BUF) {
      buffers.discardRead();
      buffers.readSize = size;
    }
    // VXI has no low-level transmit or receive buffers to size.
    if (mask & (VI_IO_IN_BUF | VI_IO_OUT_BUF)) return VI_WARN_NSUP_BUF;
    return VI_SUCCESS;
  });
}

}  // extern "C"
