// The write engine: parsed pieces and their arguments to bytes for an output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "format.h"
#include "format_elements.h"

namespace simvisa::format {
namespace {

using namespace detail;

// A definite-length block header has at most nine length digits.
constexpr std::size_t kMaxDefiniteBlockBytes = 999'999'999;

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

}  // namespace

ViStatus write(const std::vector<Piece>& pieces, Arguments& arguments, Output& output) { return Writer(arguments, output).run(pieces); }

}  // namespace simvisa::format
