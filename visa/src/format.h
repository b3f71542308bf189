// The VISA format language of viPrintf/viScanf and their relatives: a parser
// from format text to pieces, and the two engines that run parsed pieces
// against arguments and an output sink or an input source. Nothing here
// knows sessions: formatted_io.cpp connects the engines to them.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "visa.h"

namespace simvisa::format {

enum class Direction { Write, Read };

// Where a width, precision or count comes from.
enum class Count {
  None,
  Fixed,         // digits in the format
  Argument,      // write `*`: an int argument before the value
  InOutArgument  // read `#`: a ViInt32* argument, capacity in, count out
};

enum class Size { None, Short, Long, LongLong, LongDouble, Float32, Float64 };

struct Specifier {
  char code = 0;  // d i o u x X f e E g G c s n b B y t T [ %
  // Write flags, as in ANSI C.
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  // IEEE 488.2 numeric form from `@`: '1', '2', '3', 'H', 'Q', 'B' or 0.
  char numericForm = 0;
  bool littleEndian = false;  // `!ol`; binary blocks are big-endian otherwise
  bool suppress = false;      // read `*`: parse without storing
  Count width = Count::None;  // for b, B and y: the element count
  std::size_t widthValue = 0;
  Count precision = Count::None;
  std::size_t precisionValue = 0;
  Count array = Count::None;  // the `,` modifier
  std::size_t arrayValue = 0;
  Size size = Size::None;
  std::bitset<256> set;  // %[...]: the accepted bytes (already negated for ^)
};

struct Piece {
  enum class Kind {
    Literal,    // bytes sent (write) or matched (read) unchanged
    EndOfLine,  // write: LF, then the message ends (END, flush)
    Specifier
  };
  Kind kind = Kind::Literal;
  std::string literal;
  Specifier specifier;
};

// Parses a whole format before anything is sent or read, so that a bad
// format has no effect at all. VI_ERROR_INV_FMT for a malformed format,
// VI_ERROR_NSUP_FMT for a valid one beyond this implementation's limits.
ViStatus parse(std::string_view text, Direction direction, std::vector<Piece>& pieces);

// The arguments a format consumes, in order: a va_list for the VISA
// operations, chosen values for tests and the fuzzer.
class Arguments {
 public:
  static constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);
  enum class Integer { Int, Long, LongLong };
  virtual ~Arguments() = default;
  virtual long long integer(Integer kind) = 0;
  virtual long double real(bool longDouble) = 0;
  virtual const char* string() = 0;
  // A pointer to `bytes` bytes that the format reads (arrays, blocks).
  virtual const void* data(std::size_t bytes) = 0;
  // A pointer to `bytes` bytes that the format stores into; kUnbounded for a
  // string read with no width (as long as the input gives).
  virtual void* output(std::size_t bytes) = 0;
};

class Output {
 public:
  virtual ~Output() = default;
  virtual ViStatus put(std::string_view bytes) = 0;
  virtual ViStatus fill(char byte, std::size_t count) = 0;
  // The message ends with the last byte put: END goes with it.
  virtual ViStatus endMessage() = 0;
};

class Input {
 public:
  static constexpr int kEnd = -1;
  virtual ~Input() = default;
  // The bytes available now, refilling when none are: an empty run once the
  // byte carrying END has been taken. A failed refill (a time-out) is
  // returned as the status.
  virtual ViStatus run(std::string_view* bytes) = 0;
  // Takes `count` bytes of the run.
  virtual void take(std::size_t count) = 0;

  // The next byte without taking it, or kEnd.
  ViStatus peek(int* byte) {
    std::string_view bytes;
    ViStatus status = run(&bytes);
    *byte = bytes.empty() ? kEnd : static_cast<unsigned char>(bytes.front());
    return status;
  }
};

ViStatus write(const std::vector<Piece>& pieces, Arguments& arguments, Output& output);
ViStatus read(const std::vector<Piece>& pieces, Arguments& arguments, Input& input);

}  // namespace simvisa::format
