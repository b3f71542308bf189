// The read engine: parsed pieces matched against the bytes of an input,
// converted values stored through the arguments.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "format.h"
#include "format_elements.h"

namespace simvisa::format {
namespace {

using namespace detail;

// What a specifier came to: it matched, or the input ended or did not fit,
// which ends the whole format without an error.
enum class Outcome { Matched, Stopped };

struct NumberText {
  std::string digits;  // without the sign
  unsigned radix = 10;
  bool negative = false;
  bool real = false;  // a decimal point or an exponent
};

class Reader {
 public:
  Reader(Arguments& arguments, Input& input) : arguments_(arguments), input_(input) {}

  ViStatus run(const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces) {
      Outcome outcome = Outcome::Matched;
      ViStatus status = VI_SUCCESS;
      if (piece.kind == Piece::Kind::Literal) {
        status = literal(piece.literal, outcome);
      } else if (piece.kind == Piece::Kind::Specifier) {
        status = readSpecifier(piece.specifier, outcome);
      }
      if (status != VI_SUCCESS) return status;
      if (outcome == Outcome::Stopped) break;
    }
    return VI_SUCCESS;
  }

 private:
  ViStatus peek(int* byte) { return input_.peek(byte); }
  void take(std::size_t count = 1) {
    input_.take(count);
    consumed_ += count;
  }

  ViStatus literal(const std::string& text, Outcome& outcome) {
    for (char expected : text) {
      int byte = Input::kEnd;
      if (ViStatus status = peek(&byte); status != VI_SUCCESS) return status;
      if (byte != static_cast<unsigned char>(expected)) {
        outcome = Outcome::Stopped;
        return VI_SUCCESS;
      }
      take();
    }
    return VI_SUCCESS;
  }

  ViStatus skipSpace() {
    while (true) {
      int byte = Input::kEnd;
      if (ViStatus status = peek(&byte); status != VI_SUCCESS) return status;
      if (!isSpace(byte)) return VI_SUCCESS;
      take();
    }
  }

  static bool digitOf(int byte, unsigned radix) {
    if (byte == Input::kEnd) return false;
    if (radix == 16) return std::isxdigit(byte) != 0;
    return byte >= '0' && byte < '0' + static_cast<int>(radix);
  }

  // The bytes of one number as they are taken, at most `limit` of them.
  struct NumberScan {
    NumberScan(Reader& owner, std::size_t most) : reader(owner), limit(most) {}

    Reader& reader;
    std::size_t limit;
    std::size_t used = 0;
    int byte = Input::kEnd;  // the next byte, kEnd past the limit
    NumberText text;

    ViStatus look() {
      if (used >= limit) {
        byte = Input::kEnd;
        return VI_SUCCESS;
      }
      return reader.peek(&byte);
    }
    void accept() {
      reader.take();
      ++used;
    }
    ViStatus digits(unsigned radix) {
      while (true) {
        if (ViStatus status = look(); status != VI_SUCCESS) return status;
        if (!digitOf(byte, radix)) return VI_SUCCESS;
        text.digits += static_cast<char>(byte);
        accept();
      }
    }
  };

  // The sign and the radix: "#H", "#Q" or "#B", else the code's own. A '#'
  // without one of those letters makes no number (`number` false).
  static ViStatus numberPrefix(NumberScan& scan, char code, bool& number) {
    number = false;
    if (ViStatus status = scan.look(); status != VI_SUCCESS) return status;
    if (scan.byte == '+' || scan.byte == '-') {
      scan.text.negative = scan.byte == '-';
      scan.accept();
      if (ViStatus status = scan.look(); status != VI_SUCCESS) return status;
    }
    if (scan.byte == '#') {
      scan.accept();
      if (ViStatus status = scan.look(); status != VI_SUCCESS) return status;
      switch (std::toupper(scan.byte)) {
        case 'H': scan.text.radix = 16; break;
        case 'Q': scan.text.radix = 8; break;
        case 'B': scan.text.radix = 2; break;
        default: return VI_SUCCESS;
      }
      scan.accept();
    } else if (code == 'x' || code == 'X') {
      scan.text.radix = 16;
    } else if (code == 'o') {
      scan.text.radix = 8;
    }
    number = true;
    return VI_SUCCESS;
  }

  // A decimal number's fraction and exponent. An 'e' without digits is
  // taken but is no part of the number.
  static ViStatus decimalTail(NumberScan& scan) {
    NumberText& text = scan.text;
    if (scan.byte == '.') {
      text.real = true;
      text.digits += '.';
      scan.accept();
      if (ViStatus status = scan.digits(10); status != VI_SUCCESS) return status;
    }
    bool mantissa = text.digits.find_first_of("0123456789") != std::string::npos;
    if (!mantissa || (scan.byte != 'e' && scan.byte != 'E')) return VI_SUCCESS;
    std::string exponent = "e";
    scan.accept();
    if (ViStatus status = scan.look(); status != VI_SUCCESS) return status;
    if (scan.byte == '+' || scan.byte == '-') {
      exponent += static_cast<char>(scan.byte);
      scan.accept();
    }
    std::size_t before = text.digits.size();
    if (ViStatus status = scan.digits(10); status != VI_SUCCESS) return status;
    std::string exponentDigits = text.digits.substr(before);
    text.digits.resize(before);
    if (!exponentDigits.empty()) {
      text.real = true;
      text.digits += exponent + exponentDigits;
    }
    return VI_SUCCESS;
  }

  // The text of one number, at most `limit` bytes: NRf (NR1, NR2, NR3),
  // #H/#Q/#B non-decimal forms, or plain hex/octal digits for x and o.
  ViStatus number(char code, std::size_t limit, std::optional<NumberText>& result) {
    result.reset();
    if (ViStatus status = skipSpace(); status != VI_SUCCESS) return status;
    NumberScan scan(*this, limit);
    bool prefixed = false;
    if (ViStatus status = numberPrefix(scan, code, prefixed); status != VI_SUCCESS || !prefixed) return status;
    if (ViStatus status = scan.digits(scan.text.radix); status != VI_SUCCESS) return status;
    if (scan.text.radix == 10) {
      if (ViStatus status = decimalTail(scan); status != VI_SUCCESS) return status;
    }
    if (scan.text.digits.find_first_of("0123456789abcdefABCDEF") == std::string::npos) return VI_SUCCESS;
    result = std::move(scan.text);
    return VI_SUCCESS;
  }

  static long double realValue(const NumberText& text) {
    long double magnitude = 0;
    if (text.radix == 10) {
      magnitude = std::strtold(text.digits.c_str(), nullptr);
    } else {
      magnitude = static_cast<long double>(std::strtoull(text.digits.c_str(), nullptr, static_cast<int>(text.radix)));
    }
    return text.negative ? -magnitude : magnitude;
  }

  // The integer a number stands for, as a 64-bit pattern: a fraction is cut
  // off ("3.14" is 3), values beyond 64 bits saturate.
  static unsigned long long integerValue(const NumberText& text) {
    if (text.real) {
      long double value = std::trunc(realValue(text));
      if (!(value < static_cast<long double>(LLONG_MAX))) return static_cast<unsigned long long>(LLONG_MAX);
      if (!(value > static_cast<long double>(LLONG_MIN))) {
        return static_cast<unsigned long long>(LLONG_MIN);
      }
      return static_cast<unsigned long long>(static_cast<long long>(value));
    }
    errno = 0;
    unsigned long long magnitude = std::strtoull(text.digits.c_str(), nullptr, static_cast<int>(text.radix));
    if (errno == ERANGE) magnitude = ULLONG_MAX;
    return text.negative ? 0 - magnitude : magnitude;
  }

  // A `#` argument: a ViInt32* whose value is the capacity.
  ViStatus inOutCount(ViInt32*& count, std::size_t& capacity) {
    count = static_cast<ViInt32*>(arguments_.output(sizeof(ViInt32)));
    if (count == nullptr) return VI_ERROR_USER_BUF;
    capacity = *count > 0 ? static_cast<std::size_t>(*count) : 0;
    return VI_SUCCESS;
  }

  // Where `capacity` elements go: none when suppressed.
  ViStatus elementTarget(const Specifier& specifier, std::size_t capacity, std::size_t elementBytes, unsigned char*& target) {
    target = nullptr;
    if (specifier.suppress) return VI_SUCCESS;
    target = static_cast<unsigned char*>(arguments_.output(capacity * elementBytes));
    return target == nullptr && capacity > 0 ? VI_ERROR_USER_BUF : VI_SUCCESS;
  }

  ViStatus numeric(const Specifier& specifier, Outcome& outcome) {
    bool integer = isIntegerCode(specifier.code);
    std::size_t limit = specifier.width == Count::Fixed ? specifier.widthValue : SIZE_MAX;
    const ElementType& type = typeOf(specifier);
    const std::size_t elementBytes = type.bytes;
    ViInt32* count = nullptr;
    std::size_t capacity = 1;
    if (specifier.array == Count::Fixed) capacity = specifier.arrayValue;
    if (specifier.array == Count::InOutArgument) {
      if (ViStatus status = inOutCount(count, capacity); status != VI_SUCCESS) return status;
    }
    unsigned char* target = nullptr;
    if (ViStatus status = elementTarget(specifier, capacity, elementBytes, target); status != VI_SUCCESS) return status;
    std::size_t stored = 0;
    while (stored < capacity) {
      std::optional<NumberText> text;
      if (ViStatus status = number(specifier.code, limit, text); status != VI_SUCCESS) return status;
      if (!text) break;
      if (target != nullptr) {
        unsigned char* at = target + stored * elementBytes;
        if (integer) {
          type.storeInteger(at, integerValue(*text));
        } else {
          type.storeReal(at, realValue(*text));
        }
      }
      ++stored;
      if (specifier.array == Count::None || stored == capacity) break;
      int byte = Input::kEnd;
      if (ViStatus status = peek(&byte); status != VI_SUCCESS) return status;
      if (byte != ',') break;
      take();
    }
    if (count != nullptr) *count = static_cast<ViInt32>(stored);
    if (stored == 0 && capacity > 0) outcome = Outcome::Stopped;
    return VI_SUCCESS;
  }

  // c, s, t, T and [...]: bytes into a character buffer.
  ViStatus characters(const Specifier& specifier, Outcome& outcome) {
    bool terminated = specifier.code != 'c';
    ViInt32* count = nullptr;
    std::size_t most = specifier.code == 'c' ? 1 : SIZE_MAX;
    std::size_t bufferBytes = Arguments::kUnbounded;
    if (specifier.width == Count::Fixed) {
      most = specifier.widthValue;
      bufferBytes = most + (terminated ? 1 : 0);
    } else if (specifier.width == Count::InOutArgument) {
      std::size_t capacity = 0;
      if (ViStatus status = inOutCount(count, capacity); status != VI_SUCCESS) return status;
      if (terminated && capacity == 0) return VI_ERROR_USER_BUF;  // no room for the NUL
      most = terminated ? capacity - 1 : capacity;
      bufferBytes = capacity;
    } else if (specifier.code == 'c') {
      bufferBytes = 1;
    }
    char* target = nullptr;
    if (!specifier.suppress) {
      target = static_cast<char*>(arguments_.output(bufferBytes));
      if (target == nullptr) return VI_ERROR_USER_BUF;
    }
    if (specifier.code == 's') {
      if (ViStatus status = skipSpace(); status != VI_SUCCESS) return status;
    }
    // Taken a buffered run at a time: answers are mostly read this way.
    std::size_t got = 0;
    bool stop = false;
    while (got < most && !stop) {
      std::string_view bytes;
      if (ViStatus status = input_.run(&bytes); status != VI_SUCCESS) return status;
      if (bytes.empty()) break;
      std::size_t length = 0;
      std::size_t limit = std::min(bytes.size(), most - got);
      for (; length < limit; ++length) {
        auto byte = static_cast<unsigned char>(bytes[length]);
        if ((specifier.code == 's' && isSpace(byte)) || (specifier.code == '[' && !specifier.set.test(byte))) {
          stop = true;
          break;
        }
        if (specifier.code == 'T' && byte == '\n') {
          ++length;
          stop = true;
          break;
        }
      }
      if (target != nullptr) std::memcpy(target + got, bytes.data(), length);
      take(length);
      got += length;
    }
    if (count != nullptr) *count = static_cast<ViInt32>(got);
    if (got == 0 && most > 0) {
      outcome = Outcome::Stopped;
      return VI_SUCCESS;
    }
    if (target != nullptr && terminated) target[got] = '\0';
    return VI_SUCCESS;
  }

  ViStatus bytes(std::size_t most, bool toEnd, std::string& data) {
    while (toEnd || data.size() < most) {
      std::string_view run;
      if (ViStatus status = input_.run(&run); status != VI_SUCCESS) return status;
      if (run.empty()) break;
      std::size_t length = toEnd ? run.size() : std::min(run.size(), most - data.size());
      data.append(run.substr(0, length));
      take(length);
    }
    return VI_SUCCESS;
  }

  // Input that is no block ends the format as any mismatch does; a `#`
  // count says that nothing was stored.
  static ViStatus notABlock(ViInt32* count, Outcome& outcome) {
    if (count != nullptr) *count = 0;
    outcome = Outcome::Stopped;
    return VI_SUCCESS;
  }

  // The data of an IEEE 488.2 block: definite ("#<n><length><data>") or
  // indefinite ("#0<data>" up to END, whose final line feed is the message
  // terminator, not data). `found` false: the input holds no block header.
  ViStatus blockData(std::string& data, bool& found) {
    found = false;
    if (ViStatus status = skipSpace(); status != VI_SUCCESS) return status;
    int byte = Input::kEnd;
    if (ViStatus status = peek(&byte); status != VI_SUCCESS) return status;
    if (byte != '#') return VI_SUCCESS;
    take();
    if (ViStatus status = peek(&byte); status != VI_SUCCESS) return status;
    if (!isDigit(byte)) return VI_SUCCESS;
    take();
    const auto lengthDigits = static_cast<std::size_t>(byte - '0');
    if (lengthDigits == 0) {
      if (ViStatus status = bytes(0, true, data); status != VI_SUCCESS) return status;
      if (!data.empty() && data.back() == '\n') data.pop_back();
      found = true;
      return VI_SUCCESS;
    }
    std::string length;
    if (ViStatus status = bytes(lengthDigits, false, length); status != VI_SUCCESS) return status;
    if (length.size() != lengthDigits || length.find_first_not_of("0123456789") != std::string::npos) return VI_SUCCESS;
    // A length beyond the address space is as much more than any buffer holds.
    const auto declared = std::min<unsigned long long>(std::stoull(length), std::numeric_limits<std::size_t>::max());
    found = true;
    return bytes(static_cast<std::size_t>(declared), false, data);
  }

  ViStatus block(const Specifier& specifier, Outcome& outcome) {
    std::size_t elementBytes = typeOf(specifier).bytes;
    ViInt32* count = nullptr;
    std::size_t capacity = specifier.widthValue;
    if (specifier.width == Count::InOutArgument) {
      if (ViStatus status = inOutCount(count, capacity); status != VI_SUCCESS) return status;
    }
    unsigned char* target = nullptr;
    if (ViStatus status = elementTarget(specifier, capacity, elementBytes, target); status != VI_SUCCESS) return status;
    std::string data;
    if (specifier.code == 'y') {
      if (ViStatus status = bytes(capacity * elementBytes, false, data); status != VI_SUCCESS) return status;
    } else {
      bool found = false;
      if (ViStatus status = blockData(data, found); status != VI_SUCCESS) return status;
      if (!found) return notABlock(count, outcome);
    }
    // Elements beyond the capacity were read and are dropped.
    std::size_t stored = std::min(data.size() / elementBytes, capacity);
    for (std::size_t i = 0; target != nullptr && i < stored; ++i) {
      unsigned char* element = target + i * elementBytes;
      std::memcpy(element, data.data() + i * elementBytes, elementBytes);
      orderElement(element, elementBytes, specifier.littleEndian);
    }
    if (count != nullptr) *count = static_cast<ViInt32>(stored);
    if (specifier.code == 'y' && data.empty() && capacity > 0) outcome = Outcome::Stopped;
    return VI_SUCCESS;
  }

  ViStatus readSpecifier(const Specifier& specifier, Outcome& outcome) {
    if (isNumericCode(specifier.code)) return numeric(specifier, outcome);
    if (isBlockCode(specifier.code)) return block(specifier, outcome);
    if (specifier.code == 'n') {
      if (specifier.suppress) return VI_SUCCESS;
      const ElementType& type = typeOf(specifier);
      auto* target = static_cast<unsigned char*>(arguments_.output(type.bytes));
      if (target == nullptr) return VI_ERROR_USER_BUF;
      storeCount(target, type, consumed_);
      return VI_SUCCESS;
    }
    return characters(specifier, outcome);
  }

  Arguments& arguments_;
  Input& input_;
  std::size_t consumed_ = 0;
};

}  // namespace

ViStatus read(const std::vector<Piece>& pieces, Arguments& arguments, Input& input) { return Reader(arguments, input).run(pieces); }

}  // namespace simvisa::format
