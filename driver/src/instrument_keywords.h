// instrument_keywords.h - SCPI word tables of the instrument functions and the
// small helpers that turn codes into command text and answers back into the
// caller's variables. Each table is shared by the set and the query of its
// setting, so a word can only ever be spelled one way.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdio>

#include "transport.h"
#include "visa.h"

namespace morvek {

// Ports 0..5 and TTL trigger lines 0..7 travel as their single digit.
inline constexpr Keywords<6> kPortWords = {"0", "1", "2", "3", "4", "5"};
inline constexpr Keywords<8> kTriggerLineWords = {"0", "1", "2", "3", "4", "5", "6", "7"};

inline constexpr Keywords<2> kOffOnWords = {"OFF", "ON"};
inline constexpr Keywords<2> kPolarityWords = {"NORM", "INV"};

// Clock source of a port.
inline constexpr Keywords<4> kClockSourceWords = {"IMM", "TTLT", "GLOB", "NONE"};
// Source of a port's input or output register.
inline constexpr Keywords<5> kRegisterSourceWords = {"IMM", "TTLT", "GLOB", "NONE", "EXT"};
inline constexpr Keywords<8> kTrigoutSourceWords = {"EXT 0", "EXT 1", "EXT 2", "EXT 3", "EXT 4", "EXT 5", "IMM", "NONE"};
inline constexpr Keywords<8> kInterruptSourceWords = {"EXT 0", "EXT 1", "EXT 2", "EXT 3", "EXT 4", "EXT 5", "GLOB", "NONE"};

// Every command is built in a buffer of this size; the longest the tables can
// produce is well under 100 characters.
inline constexpr std::size_t kCommandBufferSize = 1024;

// Command text formatted into a fixed buffer; output past the buffer is cut,
// never written beyond it.
class CommandText {
 public:
  __attribute__((format(printf, 2, 3))) explicit CommandText(const char *format, ...) {
    text_[0] = '\0';
    std::va_list args;
    va_start(args, format);
    appendV(format, args);
    va_end(args);
  }
  __attribute__((format(printf, 2, 3))) void append(const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    appendV(format, args);
    va_end(args);
  }
  const ViChar *c_str() const { return text_.data(); }

 private:
  void appendV(const char *format, std::va_list args) {
    if (length_ >= text_.size() - 1) return;
    const int written = std::vsnprintf(text_.data() + length_, text_.size() - length_, format, args);
    if (written > 0) {
      length_ += static_cast<std::size_t>(written);
      if (length_ > text_.size() - 1) length_ = text_.size() - 1;
    }
  }

  std::array<ViChar, kCommandBufferSize> text_{};
  std::size_t length_ = 0;
};

// Queries a number that must lie within min..max and stores it in a 16-bit
// variable; any other answer is MORVEK_ERROR_INVALID_RESPONSE and leaves *out
// as the caller had it, so a faulty module's 7 never lands in a ViBoolean.
template <typename Int16>
ViStatus queryNumberInto(ViSession vi, const CommandText &text, long min, long max, Int16 *out) {
  long value = 0;
  MORVEK_RETURN_IF_ERROR(queryNumber(vi, text.c_str(), min, max, &value));
  *out = static_cast<Int16>(value);
  return VI_SUCCESS;
}
// A state, direction or flag: 0 or 1.
template <typename Int16>
ViStatus queryFlagInto(ViSession vi, const CommandText &text, Int16 *out) {
  return queryNumberInto(vi, text, 0, 1, out);
}

// Queries a keyword and stores its code; an answer that matches no word is
// MORVEK_ERROR_INVALID_RESPONSE and leaves *out as the caller had it.
template <typename Int16, std::size_t N>
ViStatus queryKeywordInto(ViSession vi, const CommandText &text, const Keywords<N> &words, Int16 *out) {
  int code = -1;
  MORVEK_RETURN_IF_ERROR(queryKeyword(vi, text.c_str(), words, &code));
  *out = static_cast<Int16>(code);
  return VI_SUCCESS;
}

// A null output pointer is refused with the status of its argument position.
inline ViStatus requirePointer(const void *pointer, ViStatus errorCode) { return pointer == nullptr ? errorCode : VI_SUCCESS; }

inline constexpr ViInt32 kLastPort = 5;
inline constexpr long kLastTriggerLine = 7;

// The direction query of a port: the answer is 0 for an input port.
inline CommandText directionQuery(ViInt16 port) { return CommandText("SOUR:DATA:ENAB? %s", kPortWords[static_cast<std::size_t>(port)]); }

}  // namespace morvek
