#include "format.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <iterator>
#include <optional>
#include <type_traits>

namespace simvisa::format {
namespace {

// Digits in a format are bounded by what an int can say.
constexpr std::size_t kMaxFormatNumber = INT_MAX;
// A number's text is built in memory: more digits than this after the point
// is a valid request this implementation declines.
constexpr std::size_t kMaxNumericPrecision = 1000;
// A definite-length block header has at most nine length digits.
constexpr std::size_t kMaxDefiniteBlockBytes = 999'999'999;

bool isSpace(int byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f'; }
bool isDigit(int byte) { return byte >= '0' && byte <= '9'; }

bool isIntegerCode(char code) { return std::strchr("diouxX", code) != nullptr && code != 0; }
bool isRealCode(char code) { return std::strchr("feEgG", code) != nullptr && code != 0; }
bool isNumericCode(char code) { return isIntegerCode(code) || isRealCode(code); }
bool isUnsignedCode(char code) { return code == 'o' || code == 'u' || code == 'x' || code == 'X'; }
bool isBlockCode(char code) { return code == 'b' || code == 'B' || code == 'y'; }

// ---- shared by both engines

// What one element of a conversion is in the caller's memory: an array
// element, a block element or the target of a read. A scalar written by
// viPrintf comes through `...` as its promoted type instead.
enum class Element : unsigned char { Invalid, Int8, Int16, Int32, Int64, Long, Float, Double, LongDouble };

enum class Conversion : unsigned char { Integer, Real, Block, Text };

Conversion conversionOf(char code) {
  if (isIntegerCode(code) || code == 'n') return Conversion::Integer;
  if (isRealCode(code)) return Conversion::Real;
  if (isBlockCode(code)) return Conversion::Block;
  return Conversion::Text;
}

// The element of each conversion and size modifier; Invalid where the
// modifier does not go with the code. Reals are float without a modifier,
// on reading and in arrays alike; block elements count bits (`l` is 32).
using E = Element;
constexpr std::size_t kSizeCount = static_cast<std::size_t>(Size::Float64) + 1;
constexpr Element kElements[][kSizeCount] = {
    //             none     h          l         ll         L              z          Z
    /* integer */ {E::Int32, E::Int16, E::Long, E::Int64, E::Invalid, E::Invalid, E::Invalid},
    /* real    */ {E::Float, E::Invalid, E::Double, E::Invalid, E::LongDouble, E::Invalid, E::Invalid},
    /* block   */ {E::Int8, E::Int16, E::Int32, E::Int64, E::Invalid, E::Float, E::Double},
    /* text    */ {E::Int8, E::Invalid, E::Invalid, E::Invalid, E::Invalid, E::Invalid, E::Invalid},
};

Element elementOf(char code, Size size) { return kElements[static_cast<std::size_t>(conversionOf(code))][static_cast<std::size_t>(size)]; }

// How a scalar of an element comes through `...`.
enum class Promoted : unsigned char { Int, Long, LongLong, Double, LongDouble };

// Loads and stores an element as its own type: integers as a 64-bit
// pattern (sign-extended on loading), reals as long double.
struct ElementType {
  std::size_t bytes = 0;
  unsigned bits = 0;
  Promoted promoted = Promoted::Int;
  long long (*loadInteger)(const unsigned char*) = nullptr;
  void (*storeInteger)(unsigned char*, unsigned long long) = nullptr;
  long double (*loadReal)(const unsigned char*) = nullptr;
  void (*storeReal)(unsigned char*, long double) = nullptr;
};

// A long double narrowed to `Narrow`; beyond its range gives infinity, as
// strtof and strtod would.
template <typename Narrow>
Narrow narrowed(long double value) {
  constexpr auto most = static_cast<long double>(std::numeric_limits<Narrow>::max());
  if (std::isfinite(value) && std::fabs(value) > most) {
    return value < 0 ? -std::numeric_limits<Narrow>::infinity() : std::numeric_limits<Narrow>::infinity();
  }
  return static_cast<Narrow>(value);
}

template <typename T>
T loaded(const unsigned char* at) {
  T element;
  std::memcpy(&element, at, sizeof element);
  return element;
}

template <typename T>
void stored(unsigned char* at, T element) {
  std::memcpy(at, &element, sizeof element);
}

template <typename T, Promoted promoted>
constexpr ElementType typed() {
  ElementType type{sizeof(T), sizeof(T) * CHAR_BIT, promoted};
  if constexpr (std::is_integral_v<T>) {
    type.loadInteger = [](const unsigned char* at) -> long long { return loaded<T>(at); };
    type.storeInteger = [](unsigned char* at, unsigned long long value) { stored(at, static_cast<T>(value)); };
    type.loadReal = [](const unsigned char* at) -> long double { return static_cast<long double>(loaded<T>(at)); };
    type.storeReal = [](unsigned char* at, long double value) { stored(at, static_cast<T>(value)); };
  } else {
    type.loadInteger = [](const unsigned char* at) -> long long { return static_cast<long long>(loaded<T>(at)); };
    type.storeInteger = [](unsigned char* at, unsigned long long value) { stored(at, static_cast<T>(value)); };
    type.loadReal = [](const unsigned char* at) -> long double { return loaded<T>(at); };
    type.storeReal = [](unsigned char* at, long double value) { stored(at, narrowed<T>(value)); };
  }
  return type;
}

// Indexed by Element.
constexpr ElementType kElementTypes[] = {
    {},
    typed<signed char, Promoted::Int>(),
    typed<short, Promoted::Int>(),
    typed<int, Promoted::Int>(),
    typed<long long, Promoted::LongLong>(),
    typed<long, Promoted::Long>(),
    typed<float, Promoted::Double>(),
    typed<double, Promoted::Double>(),
    typed<long double, Promoted::LongDouble>(),
};
static_assert(std::size(kElementTypes) == static_cast<std::size_t>(Element::LongDouble) + 1);

const ElementType& typeOf(const Specifier& specifier) { return kElementTypes[static_cast<std::size_t>(elementOf(specifier.code, specifier.size))]; }

// A count (of bytes formatted or consumed) as the element holds it: the
// largest value it can hold when the count is larger.
void storeCount(unsigned char* at, const ElementType& type, std::size_t count) {
  const unsigned long long most = (1ULL << (type.bits - 1)) - 1;
  type.storeInteger(at, std::min<unsigned long long>(count, most));
}

// ---- parsing

class Parser {
 public:
  Parser(std::string_view text, Direction direction) : text_(text), direction_(direction) {}

  ViStatus run(std::vector<Piece>& pieces) {
    pieces.clear();
    pieces.reserve(2 * static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '%')) + 2);
    std::string literal;
    auto flushLiteral = [&] {
      if (literal.empty()) return;
      Piece piece;
      piece.literal = std::move(literal);
      pieces.push_back(std::move(piece));
      literal.clear();
    };
    auto endOfLine = [&] {
      flushLiteral();
      Piece piece;
      piece.kind = Piece::Kind::EndOfLine;
      pieces.push_back(std::move(piece));
    };
    // A byte of the format that is not a specifier: on reading, white space
    // is ignored; on writing, a line feed ends the message.
    auto plain = [&](char byte) {
      if (direction_ == Direction::Read) {
        if (!isSpace(static_cast<unsigned char>(byte))) literal += byte;
      } else if (byte == '\n') {
        endOfLine();
      } else {
        literal += byte;
      }
    };
    while (at_ < text_.size()) {
      char byte = text_[at_++];
      if (byte == '\\') {
        std::optional<char> escaped = escape();
        if (!escaped) return VI_ERROR_INV_FMT;
        plain(*escaped);
      } else if (byte == '%') {
        if (at_ < text_.size() && text_[at_] == '%') {
          ++at_;
          literal += '%';
          continue;
        }
        flushLiteral();
        Piece piece;
        piece.kind = Piece::Kind::Specifier;
        if (ViStatus status = parseSpecifier(piece.specifier); status != VI_SUCCESS) return status;
        pieces.push_back(std::move(piece));
      } else {
        plain(byte);
      }
    }
    flushLiteral();
    return VI_SUCCESS;
  }

 private:
  bool more() const { return at_ < text_.size(); }
  bool next(char expected) {
    if (!more() || text_[at_] != expected) return false;
    ++at_;
    return true;
  }

  // After a backslash: \n \r \t \\ \" and octal \### (at most 255).
  std::optional<char> escape() {
    if (!more()) return std::nullopt;
    char byte = text_[at_++];
    switch (byte) {
      case 'n': return '\n';
      case 'r': return '\r';
      case 't': return '\t';
      case '\\': return '\\';
      case '"': return '"';
      default: break;
    }
    if (byte < '0' || byte > '7') return std::nullopt;
    unsigned value = static_cast<unsigned>(byte - '0');
    for (int digits = 1; digits < 3 && more() && text_[at_] >= '0' && text_[at_] <= '7'; ++digits) {
      value = value * 8 + static_cast<unsigned>(text_[at_++] - '0');
    }
    if (value > 255) return std::nullopt;
    return static_cast<char>(value);
  }

  // Digits (possibly none, giving 0); false when the number is too large.
  bool number(std::size_t& value) {
    value = 0;
    while (more() && isDigit(static_cast<unsigned char>(text_[at_]))) {
      value = value * 10 + static_cast<std::size_t>(text_[at_++] - '0');
      if (value > kMaxFormatNumber) return false;
    }
    return true;
  }

  // A width, precision or count: digits, or the argument marker of the
  // direction (`*` writing, `#` reading).
  bool count(Count& kind, std::size_t& value, bool digitsRequired) {
    char marker = direction_ == Direction::Write ? '*' : '#';
    if (next(marker)) {
      kind = direction_ == Direction::Write ? Count::Argument : Count::InOutArgument;
      return true;
    }
    if (digitsRequired && (!more() || !isDigit(static_cast<unsigned char>(text_[at_])))) {
      return false;
    }
    kind = Count::Fixed;
    return number(value);
  }

  bool byteOrder(Specifier& specifier) {
    if (!next('!')) return true;
    if (!next('o')) return false;
    if (next('b')) {
      specifier.littleEndian = false;
    } else if (next('l')) {
      specifier.littleEndian = true;
    } else {
      return false;
    }
    return true;
  }

  bool numericForm(Specifier& specifier) {
    if (!more()) return false;
    char form = text_[at_++];
    if (std::strchr("123HQB", form) == nullptr || form == 0) return false;
    specifier.numericForm = form;
    return true;
  }

  bool set(Specifier& specifier) {
    bool negate = next('^');
    std::bitset<256> members;
    bool first = true;
    while (true) {
      if (!more()) return false;
      auto byte = static_cast<unsigned char>(text_[at_++]);
      if (byte == ']' && !first) break;
      first = false;
      if (at_ + 1 < text_.size() && text_[at_] == '-' && text_[at_ + 1] != ']') {
        auto last = static_cast<unsigned char>(text_[at_ + 1]);
        at_ += 2;
        if (last < byte) return false;
        for (unsigned member = byte; member <= last; ++member) members.set(member);
      } else {
        members.set(byte);
      }
    }
    specifier.set = negate ? ~members : members;
    return true;
  }

  ViStatus parseSpecifier(Specifier& specifier) {
    bool writing = direction_ == Direction::Write;
    if (!writing && next('*')) specifier.suppress = true;
    // Flags, in any order.
    while (more()) {
      char flag = text_[at_];
      if (writing && std::strchr("-+ #0", flag) != nullptr && flag != 0) {
        ++at_;
        specifier.left |= flag == '-';
        specifier.plus |= flag == '+';
        specifier.space |= flag == ' ';
        specifier.alternate |= flag == '#';
        specifier.zero |= flag == '0';
      } else if (flag == '@') {
        ++at_;
        if (!numericForm(specifier)) return VI_ERROR_INV_FMT;
      } else if (flag == '!') {
        if (!byteOrder(specifier)) return VI_ERROR_INV_FMT;
      } else {
        break;
      }
    }
    if (more() && (text_[at_] == (writing ? '*' : '#') || isDigit(static_cast<unsigned char>(text_[at_])))) {
      if (!count(specifier.width, specifier.widthValue, false)) return VI_ERROR_INV_FMT;
    }
    if (next('.')) {
      if (!writing) return VI_ERROR_INV_FMT;
      if (!count(specifier.precision, specifier.precisionValue, false)) return VI_ERROR_INV_FMT;
    }
    if (next(',')) {
      if (!count(specifier.array, specifier.arrayValue, true)) return VI_ERROR_INV_FMT;
    }
    if (!byteOrder(specifier)) return VI_ERROR_INV_FMT;
    if (next('h')) {
      specifier.size = Size::Short;
    } else if (next('l')) {
      specifier.size = next('l') ? Size::LongLong : Size::Long;
    } else if (next('L')) {
      specifier.size = Size::LongDouble;
    } else if (next('z')) {
      specifier.size = Size::Float32;
    } else if (next('Z')) {
      specifier.size = Size::Float64;
    }
    if (!more()) return VI_ERROR_INV_FMT;
    specifier.code = text_[at_++];
    if (specifier.code == '[' && !writing && !set(specifier)) return VI_ERROR_INV_FMT;
    if (isBlockCode(specifier.code) && specifier.zero && specifier.width == Count::None) {
      // "%0b": the 0 is the element count (an empty block), not a flag.
      specifier.zero = false;
      specifier.width = Count::Fixed;
      specifier.widthValue = 0;
    }
    return validate(specifier);
  }

  ViStatus validate(const Specifier& specifier) const {
    bool writing = direction_ == Direction::Write;
    const char code = specifier.code;
    const char* codes = writing ? "diouxXfeEgGcsnbBy" : "diouxXfeEgGcsnbyTt[";
    if (code == 0 || std::strchr(codes, code) == nullptr) return VI_ERROR_INV_FMT;

    if (elementOf(code, specifier.size) == Element::Invalid) return VI_ERROR_INV_FMT;
    if (specifier.numericForm != 0 && !isNumericCode(code)) return VI_ERROR_INV_FMT;
    if (specifier.array != Count::None && !isNumericCode(code)) return VI_ERROR_INV_FMT;
    if (specifier.littleEndian && !isBlockCode(code)) return VI_ERROR_INV_FMT;
    if (specifier.suppress && (specifier.width == Count::InOutArgument || specifier.array == Count::InOutArgument)) {
      return VI_ERROR_INV_FMT;
    }
    if (specifier.precision != Count::None && (code == 'c' || code == 'n' || isBlockCode(code))) {
      return VI_ERROR_INV_FMT;
    }
    if (code == 'n' && (specifier.width != Count::None || specifier.array != Count::None)) {
      return VI_ERROR_INV_FMT;
    }
    // Blocks take their element count where other codes take a width.
    if (isBlockCode(code) && specifier.width == Count::None) return VI_ERROR_INV_FMT;
    if (!writing && isNumericCode(code) && specifier.width == Count::InOutArgument) {
      return VI_ERROR_INV_FMT;
    }
    if (!writing && specifier.width == Count::Fixed && specifier.widthValue == 0) return VI_ERROR_INV_FMT;
    if (isNumericCode(code) && specifier.precision == Count::Fixed && specifier.precisionValue > kMaxNumericPrecision) {
      return VI_ERROR_NSUP_FMT;
    }
    return VI_SUCCESS;
  }

  std::string_view text_;
  Direction direction_;
  std::size_t at_ = 0;
};

// Element bytes between host order and the wire order asked for.
void orderElement(unsigned char* element, std::size_t bytes, bool littleEndian) {
  bool hostLittle = std::endian::native == std::endian::little;
  if (hostLittle != littleEndian) std::reverse(element, element + bytes);
}

// ---- writing

// `conversion` is built here from a parsed specifier, never taken from the caller.
template <typename Value>
std::string printed(const std::string& conversion, Value value) {
  int length = std::snprintf(nullptr, 0, conversion.c_str(), value);
  std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  std::snprintf(text.data(), text.size() + 1, conversion.c_str(), value);
  return text;
}

class Writer {
 public:
  Writer(Arguments& arguments, Output& output) : arguments_(arguments), output_(output) {}

  ViStatus run(const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces) {
      ViStatus status = VI_SUCCESS;
      switch (piece.kind) {
        case Piece::Kind::Literal: status = put(piece.literal); break;
        case Piece::Kind::EndOfLine:
          status = put("\n");
          if (status == VI_SUCCESS) status = output_.endMessage();
          break;
        case Piece::Kind::Specifier: status = writeSpecifier(piece.specifier); break;
      }
      if (status != VI_SUCCESS) return status;
    }
    return VI_SUCCESS;
  }

 private:
  ViStatus put(std::string_view bytes) {
    written_ += bytes.size();
    return output_.put(bytes);
  }
  ViStatus fill(char byte, std::size_t count) {
    written_ += count;
    return output_.fill(byte, count);
  }

  // The flags that snprintf itself applies.
  static std::string conversion(const Specifier& specifier, std::optional<std::size_t> precision, const char* length, char code) {
    std::string text = "%";
    if (specifier.plus) text += '+';
    if (specifier.space) text += ' ';
    if (specifier.alternate) text += '#';
    if (precision) text += '.' + std::to_string(*precision);
    text += length;
    text += code;
    return text;
  }

  // `text` padded to the width; zeros go after the sign and any 0x prefix.
  ViStatus padded(const std::string& text, const Specifier& specifier, std::size_t width, bool left, bool zeroPadding) {
    if (text.size() >= width) return put(text);
    std::size_t padding = width - text.size();
    if (left) {
      if (ViStatus status = put(text); status != VI_SUCCESS) return status;
      return fill(' ', padding);
    }
    if (!zeroPadding) {
      if (ViStatus status = fill(' ', padding); status != VI_SUCCESS) return status;
      return put(text);
    }
    std::size_t prefix = 0;
    if (prefix < text.size() && (text[prefix] == '-' || text[prefix] == '+' || text[prefix] == ' ')) {
      ++prefix;
    }
    if (specifier.alternate && (specifier.code == 'x' || specifier.code == 'X') && prefix + 1 < text.size() && text[prefix] == '0' &&
        (text[prefix + 1] == 'x' || text[prefix + 1] == 'X')) {
      prefix += 2;
    }
    if (ViStatus status = put(std::string_view(text).substr(0, prefix)); status != VI_SUCCESS) {
      return status;
    }
    if (ViStatus status = fill('0', padding); status != VI_SUCCESS) return status;
    return put(std::string_view(text).substr(prefix));
  }

  static std::string radixDigits(unsigned long long value, char form, std::optional<std::size_t> precision) {
    unsigned radix = form == 'H' ? 16 : form == 'Q' ? 8 : 2;
    std::string digits;
    do {
      digits += "0123456789ABCDEF"[value % radix];
      value /= radix;
    } while (value != 0);
    if (precision && digits.size() < *precision) digits.append(*precision - digits.size(), '0');
    std::reverse(digits.begin(), digits.end());
    return std::string("#") + form + digits;
  }

  // One integer element, already widened: `bits` tells the element width for
  // the two's-complement forms of @H, @Q and @B.
  std::string integerText(const Specifier& specifier, long long value, unsigned bits, std::optional<std::size_t> precision) {
    bool isUnsigned = isUnsignedCode(specifier.code);
    unsigned long long pattern = static_cast<unsigned long long>(value);
    if (bits < 64) pattern &= (1ULL << bits) - 1;
    switch (specifier.numericForm) {
      case 'H':
      case 'Q':
      case 'B': return radixDigits(pattern, specifier.numericForm, precision);
      case '2': return printed(conversion(specifier, precision.value_or(6), "L", 'f'), isUnsigned ? static_cast<long double>(pattern) : static_cast<long double>(value));
      case '3': return printed(conversion(specifier, precision.value_or(6), "L", 'E'), isUnsigned ? static_cast<long double>(pattern) : static_cast<long double>(value));
      case '1': return isUnsigned ? printed(conversion(specifier, precision, "ll", 'u'), pattern) : printed(conversion(specifier, precision, "ll", 'd'), value);
      default: return isUnsigned ? printed(conversion(specifier, precision, "ll", specifier.code), pattern) : printed(conversion(specifier, precision, "ll", 'd'), value);
    }
  }

  std::string realText(const Specifier& specifier, long double value, std::optional<std::size_t> precision) {
    switch (specifier.numericForm) {
      case 'H':
      case 'Q':
      case 'B': {
        long long whole = 0;
        if (std::isfinite(value)) {
          long double truncated = std::trunc(value);
          if (truncated >= static_cast<long double>(LLONG_MAX)) {
            whole = LLONG_MAX;
          } else if (truncated <= static_cast<long double>(LLONG_MIN)) {
            whole = LLONG_MIN;
          } else {
            whole = static_cast<long long>(truncated);
          }
        }
        return radixDigits(static_cast<unsigned long long>(whole), specifier.numericForm, precision);
      }
      case '1': {
        long double whole = std::isfinite(value) ? std::trunc(value) : value;
        if (whole == 0) whole = 0;  // no "-0"
        return printed(conversion(specifier, 0, "L", 'f'), whole);
      }
      case '2': return printed(conversion(specifier, precision.value_or(6), "L", 'f'), value);
      case '3': return printed(conversion(specifier, precision.value_or(6), "L", 'E'), value);
      default: return printed(conversion(specifier, precision, "L", specifier.code), value);
    }
  }

  // A scalar argument, as its element holds it ("%hd" of 70000 is 4464).
  long long integerArgument(const ElementType& type) {
    Arguments::Integer kind = type.promoted == Promoted::LongLong ? Arguments::Integer::LongLong
                              : type.promoted == Promoted::Long   ? Arguments::Integer::Long
                                                                  : Arguments::Integer::Int;
    unsigned char element[sizeof(long long)];
    type.storeInteger(element, static_cast<unsigned long long>(arguments_.integer(kind)));
    return type.loadInteger(element);
  }

  ViStatus numeric(const Specifier& specifier, std::size_t width, bool left, std::optional<std::size_t> precision, std::optional<std::size_t> elements) {
    bool integer = isIntegerCode(specifier.code);
    auto zeroPadding = [&](const std::string& text) {
      if (!specifier.zero || left || specifier.numericForm == 'H' || specifier.numericForm == 'Q' || specifier.numericForm == 'B') {
        return false;
      }
      if (integer) return !precision || specifier.numericForm == '2' || specifier.numericForm == '3';
      return text.find_first_of("0123456789") != std::string::npos && text.find_first_of("iInN") == std::string::npos;
    };
    auto one = [&](const std::string& text) { return padded(text, specifier, width, left, zeroPadding(text)); };
    const ElementType& type = typeOf(specifier);
    if (!elements) {
      if (integer) return one(integerText(specifier, integerArgument(type), type.bits, precision));
      return one(realText(specifier, arguments_.real(type.promoted == Promoted::LongDouble), precision));
    }
    const auto* base = static_cast<const unsigned char*>(arguments_.data(*elements * type.bytes));
    if (base == nullptr && *elements > 0) return VI_ERROR_USER_BUF;
    for (std::size_t i = 0; i < *elements; ++i) {
      if (i > 0) {
        if (ViStatus status = put(","); status != VI_SUCCESS) return status;
      }
      const unsigned char* at = base + i * type.bytes;
      std::string text = integer ? integerText(specifier, type.loadInteger(at), type.bits, precision) : realText(specifier, type.loadReal(at), precision);
      if (ViStatus status = one(text); status != VI_SUCCESS) return status;
    }
    return VI_SUCCESS;
  }

  ViStatus block(const Specifier& specifier, std::size_t elements) {
    std::size_t elementBytes = typeOf(specifier).bytes;
    std::size_t bytes = elements * elementBytes;
    const auto* source = static_cast<const unsigned char*>(arguments_.data(bytes));
    if (source == nullptr && bytes > 0) return VI_ERROR_USER_BUF;
    std::string data(bytes, '\0');
    for (std::size_t i = 0; i < elements; ++i) {
      auto* element = reinterpret_cast<unsigned char*>(data.data()) + i * elementBytes;
      std::memcpy(element, source + i * elementBytes, elementBytes);
      orderElement(element, elementBytes, specifier.littleEndian);
    }
    if (specifier.code == 'y') return put(data);
    if (specifier.code == 'B') {
      if (ViStatus status = put("#0"); status != VI_SUCCESS) return status;
      if (ViStatus status = put(data); status != VI_SUCCESS) return status;
      if (ViStatus status = put("\n"); status != VI_SUCCESS) return status;
      return output_.endMessage();
    }
    if (bytes > kMaxDefiniteBlockBytes) return VI_ERROR_NSUP_FMT;
    std::string length = std::to_string(bytes);
    if (ViStatus status = put("#" + std::to_string(length.size()) + length); status != VI_SUCCESS) {
      return status;
    }
    return put(data);
  }

  ViStatus writeSpecifier(const Specifier& specifier) {
    // Arguments for `*` come first, in the order width, precision, count.
    std::size_t width = specifier.widthValue;
    bool left = specifier.left;
    if (specifier.width == Count::Argument) {
      long long value = arguments_.integer(Arguments::Integer::Int);
      if (value < 0) {
        if (isBlockCode(specifier.code)) return VI_ERROR_INV_FMT;
        left = true;
        value = -value;
      }
      width = static_cast<std::size_t>(value);
    }
    std::optional<std::size_t> precision;
    if (specifier.precision == Count::Fixed) precision = specifier.precisionValue;
    if (specifier.precision == Count::Argument) {
      long long value = arguments_.integer(Arguments::Integer::Int);
      if (value >= 0) precision = static_cast<std::size_t>(value);
      if (precision && isNumericCode(specifier.code) && *precision > kMaxNumericPrecision) {
        return VI_ERROR_NSUP_FMT;
      }
    }
    std::optional<std::size_t> elements;
    if (specifier.array == Count::Fixed) elements = specifier.arrayValue;
    if (specifier.array == Count::Argument) {
      long long value = arguments_.integer(Arguments::Integer::Int);
      if (value < 0) return VI_ERROR_INV_FMT;
      elements = static_cast<std::size_t>(value);
    }

    if (isNumericCode(specifier.code)) return numeric(specifier, width, left, precision, elements);
    if (isBlockCode(specifier.code)) return block(specifier, width);
    switch (specifier.code) {
      case 'c': {
        char byte = static_cast<char>(arguments_.integer(Arguments::Integer::Int));
        return padded(std::string(1, byte), specifier, width, left, false);
      }
      case 's': {
        const char* text = arguments_.string();
        if (text == nullptr) return VI_ERROR_USER_BUF;
        std::size_t length = precision ? strnlen(text, *precision) : std::strlen(text);
        return padded(std::string(text, length), specifier, width, left, false);
      }
      case 'n': {
        const ElementType& type = typeOf(specifier);
        auto* target = static_cast<unsigned char*>(arguments_.output(type.bytes));
        if (target == nullptr) return VI_ERROR_USER_BUF;
        storeCount(target, type, written_);
        return VI_SUCCESS;
      }
      default: return VI_ERROR_NSUP_FMT;
    }
  }

  Arguments& arguments_;
  Output& output_;
  std::size_t written_ = 0;
};

// ---- reading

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

  // The text of one number, at most `limit` bytes: NRf (NR1, NR2, NR3),
  // #H/#Q/#B non-decimal forms, or plain hex/octal digits for x and o.
  ViStatus number(char code, std::size_t limit, std::optional<NumberText>& result) {
    result.reset();
    if (ViStatus status = skipSpace(); status != VI_SUCCESS) return status;
    NumberText text;
    std::size_t used = 0;
    int byte = Input::kEnd;
    auto look = [&]() -> ViStatus {
      if (used >= limit) {
        byte = Input::kEnd;
        return VI_SUCCESS;
      }
      return peek(&byte);
    };
    auto accept = [&] {
      take();
      ++used;
    };
    if (ViStatus status = look(); status != VI_SUCCESS) return status;
    if (byte == '+' || byte == '-') {
      text.negative = byte == '-';
      accept();
      if (ViStatus status = look(); status != VI_SUCCESS) return status;
    }
    if (byte == '#') {
      accept();
      if (ViStatus status = look(); status != VI_SUCCESS) return status;
      switch (std::toupper(byte)) {
        case 'H': text.radix = 16; break;
        case 'Q': text.radix = 8; break;
        case 'B': text.radix = 2; break;
        default: return VI_SUCCESS;  // not a number
      }
      accept();
    } else if (code == 'x' || code == 'X') {
      text.radix = 16;
    } else if (code == 'o') {
      text.radix = 8;
    }
    auto digits = [&](unsigned radix) -> ViStatus {
      while (true) {
        if (ViStatus status = look(); status != VI_SUCCESS) return status;
        if (!digitOf(byte, radix)) return VI_SUCCESS;
        text.digits += static_cast<char>(byte);
        accept();
      }
    };
    if (ViStatus status = digits(text.radix); status != VI_SUCCESS) return status;
    if (text.radix == 10) {
      if (byte == '.') {
        text.real = true;
        text.digits += '.';
        accept();
        if (ViStatus status = digits(10); status != VI_SUCCESS) return status;
      }
      bool mantissa = text.digits.find_first_of("0123456789") != std::string::npos;
      if (mantissa && (byte == 'e' || byte == 'E')) {
        std::string exponent = "e";
        accept();
        if (ViStatus status = look(); status != VI_SUCCESS) return status;
        if (byte == '+' || byte == '-') {
          exponent += static_cast<char>(byte);
          accept();
        }
        std::size_t before = text.digits.size();
        if (ViStatus status = digits(10); status != VI_SUCCESS) return status;
        std::string exponentDigits = text.digits.substr(before);
        text.digits.resize(before);
        if (!exponentDigits.empty()) {
          text.real = true;
          text.digits += exponent + exponentDigits;
        }
      }
    }
    if (text.digits.find_first_of("0123456789abcdefABCDEF") == std::string::npos) return VI_SUCCESS;
    result = std::move(text);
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
    if (!specifier.suppress) {
      target = static_cast<unsigned char*>(arguments_.output(capacity * elementBytes));
      if (target == nullptr && capacity > 0) return VI_ERROR_USER_BUF;
    }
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

  ViStatus block(const Specifier& specifier, Outcome& outcome) {
    std::size_t elementBytes = typeOf(specifier).bytes;
    ViInt32* count = nullptr;
    std::size_t capacity = specifier.widthValue;
    if (specifier.width == Count::InOutArgument) {
      if (ViStatus status = inOutCount(count, capacity); status != VI_SUCCESS) return status;
    }
    unsigned char* target = nullptr;
    if (!specifier.suppress) {
      target = static_cast<unsigned char*>(arguments_.output(capacity * elementBytes));
      if (target == nullptr && capacity > 0) return VI_ERROR_USER_BUF;
    }
    std::string data;
    if (specifier.code == 'y') {
      if (ViStatus status = bytes(capacity * elementBytes, false, data); status != VI_SUCCESS) {
        return status;
      }
    } else {
      if (ViStatus status = skipSpace(); status != VI_SUCCESS) return status;
      int byte = Input::kEnd;
      if (ViStatus status = peek(&byte); status != VI_SUCCESS) return status;
      if (byte != '#') {
        return notABlock(count, outcome);
      }
      take();
      if (ViStatus status = peek(&byte); status != VI_SUCCESS) return status;
      if (!isDigit(byte)) {
        return notABlock(count, outcome);
      }
      take();
      int lengthDigits = byte - '0';
      if (lengthDigits == 0) {
        // Indefinite length: the data runs to END; the final line feed is
        // the message terminator, not data.
        if (ViStatus status = bytes(0, true, data); status != VI_SUCCESS) return status;
        if (!data.empty() && data.back() == '\n') data.pop_back();
      } else {
        std::string length;
        if (ViStatus status = bytes(static_cast<std::size_t>(lengthDigits), false, length); status != VI_SUCCESS) {
          return status;
        }
        if (length.size() != static_cast<std::size_t>(lengthDigits) || length.find_first_not_of("0123456789") != std::string::npos) {
          return notABlock(count, outcome);
        }
        // A length beyond the address space is as much more than any buffer holds.
        const auto declared = std::min<unsigned long long>(std::stoull(length), std::numeric_limits<std::size_t>::max());
        if (ViStatus status = bytes(static_cast<std::size_t>(declared), false, data); status != VI_SUCCESS) {
          return status;
        }
      }
    }
    // Elements beyond the capacity were read and are dropped.
    std::size_t stored = std::min(data.size() / elementBytes, capacity);
    if (target != nullptr) {
      for (std::size_t i = 0; i < stored; ++i) {
        unsigned char* element = target + i * elementBytes;
        std::memcpy(element, data.data() + i * elementBytes, elementBytes);
        orderElement(element, elementBytes, specifier.littleEndian);
      }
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

ViStatus parse(std::string_view text, Direction direction, std::vector<Piece>& pieces) { return Parser(text, direction).run(pieces); }

ViStatus write(const std::vector<Piece>& pieces, Arguments& arguments, Output& output) { return Writer(arguments, output).run(pieces); }

ViStatus read(const std::vector<Piece>& pieces, Arguments& arguments, Input& input) { return Reader(arguments, input).run(pieces); }

}  // namespace simvisa::format
