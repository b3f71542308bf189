// The format parser: format text to pieces, checked whole before use.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <optional>
#include <string>

#include "format.h"
#include "format_elements.h"

namespace simvisa::format {
namespace {

using namespace detail;

// Digits in a format are bounded by what an int can say.
constexpr std::size_t kMaxFormatNumber = INT_MAX;

// Recursive descent in one pass: each helper takes the bytes it understands at the cursor and
// leaves the rest to its caller. The cursor is never put back to the start, so a Parser serves one
// run only.
class Parser {
 public:
  Parser(std::string_view text, Direction direction) : text_(text), direction_(direction) {}

  // On an error, the pieces parsed before it stay in the vector, so a caller must go by the status
  // and not by what the vector holds.
  ViStatus run(std::vector<Piece>& pieces) {
    pieces.clear();
    // Room for a specifier and the literal before it per '%', plus the tail. Line feeds on writing
    // can need more, and the vector then grows.
    pieces.reserve(2 * static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '%')) + 2);
    std::string literal;
    auto flushLiteral = [&] {
      // Two specifiers side by side have no text between them, and no empty piece is made for it.
      if (literal.empty()) return;
      Piece piece;
      piece.literal = std::move(literal);
      pieces.push_back(std::move(piece));
      literal.clear();
    };
    // The pending text goes out first to keep its place before the line end. The line feed itself
    // is in no literal: the piece's kind stands for it.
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
        // An escaped byte goes through plain() and is not scanned again: octal 45 is a literal '%'
        // that starts no specifier, and octal 12 on writing ends the message as a real line feed
        // does.
        std::optional<char> escaped = escape();
        if (!escaped) return VI_ERROR_INV_FMT;
        plain(*escaped);
      } else if (byte == '%') {
        // A doubled percent joins the text around it, so "5%%x" gives the single literal "5%x".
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
  // Moves the cursor only on a match, so callers can try one alternative after another.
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
    // Stops after three octal digits: in \1018 the digits 101 give 65, 'A', and the 8 is ordinary
    // text.
    for (int digits = 1; digits < 3 && more() && text_[at_] >= '0' && text_[at_] <= '7'; ++digits) {
      value = value * 8 + static_cast<unsigned>(text_[at_++] - '0');
    }
    // Three digits reach 511, so \377 passes and \400, which is 256, is refused.
    if (value > 255) return std::nullopt;
    return static_cast<char>(value);
  }

  // Digits (possibly none, giving 0); false when the number is too large.
  bool number(std::size_t& value) {
    value = 0;
    while (more() && isDigit(static_cast<unsigned char>(text_[at_]))) {
      value = value * 10 + static_cast<std::size_t>(text_[at_++] - '0');
      // Tested after each digit, so a long run of digits ends at the first one that takes the
      // value past INT_MAX.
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
    // Separates the two uses: "%.f" is a precision of 0, but "%,d" has no count and is refused.
    if (digitsRequired && (!more() || !isDigit(static_cast<unsigned char>(text_[at_])))) {
      return false;
    }
    kind = Count::Fixed;
    return number(value);
  }

  // No '!' at all counts as success, with the order left as it was; this lets parseSpecifier try
  // it both among the flags and after the counts.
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
    // strchr also finds the terminating null, so a null byte in the format needs its own test.
    if (std::strchr("123HQB", form) == nullptr || form == 0) return false;
    specifier.numericForm = form;
    return true;
  }

  // Entered with '[' already taken. A ']' that comes first, or first after '^', is a member:
  // "[]a]" accepts ']' and 'a'.
  bool set(Specifier& specifier) {
    bool negate = next('^');
    std::bitset<256> members;
    bool first = true;
    while (true) {
      if (!more()) return false;
      auto byte = static_cast<unsigned char>(text_[at_++]);
      if (byte == ']' && !first) break;
      first = false;
      // A '-' makes a range only with a byte other than ']' after it: "[a-c]" is a, b, c, while
      // "[a-]" is 'a' and '-'.
      if (at_ + 1 < text_.size() && text_[at_] == '-' && text_[at_ + 1] != ']') {
        auto last = static_cast<unsigned char>(text_[at_ + 1]);
        at_ += 2;
        if (last < byte) return false;
        // The counter is wider than a byte because a range ending at 255 would otherwise wrap to 0
        // and never finish.
        for (unsigned member = byte; member <= last; ++member) members.set(member);
      } else {
        members.set(byte);
      }
    }
    specifier.set = negate ? ~members : members;
    return true;
  }

  // Entered after '%'. The parts are taken in a fixed order, and what depends on the conversion
  // code waits for validate(), since the code comes last.
  ViStatus parseSpecifier(Specifier& specifier) {
    bool writing = direction_ == Direction::Write;
    if (!writing && next('*')) specifier.suppress = true;
    // Flags, in any order.
    while (more()) {
      char flag = text_[at_];
      // On writing, a leading 0 is a flag: "%05d" sets zero, then width 5. On reading, it falls
      // through to the width digits.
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
    // Looks ahead before calling count(), which would otherwise record a fixed width of 0 where
    // none was given.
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
    // On writing, '[' skips the set and is refused by validate() as an unknown code.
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
    // 'B' exists only on writing; 'T', 't' and '[' only on reading.
    const char* codes = writing ? "diouxXfeEgGcsnbBy" : "diouxXfeEgGcsnbyTt[";
    if (code == 0 || std::strchr(codes, code) == nullptr) return VI_ERROR_INV_FMT;

    if (elementOf(code, specifier.size) == Element::Invalid) return VI_ERROR_INV_FMT;
    if (specifier.numericForm != 0 && !isNumericCode(code)) return VI_ERROR_INV_FMT;
    if (specifier.array != Count::None && !isNumericCode(code)) return VI_ERROR_INV_FMT;
    if (specifier.littleEndian && !isBlockCode(code)) return VI_ERROR_INV_FMT;
    // A suppressed conversion stores nothing, while '#' needs an argument to store its count in.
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
    // A numeric read can take '#' only as its array count: "%,#d" passes, "%#d" does not.
    if (!writing && isNumericCode(code) && specifier.width == Count::InOutArgument) {
      return VI_ERROR_INV_FMT;
    }
    // This also refuses "%0b" on reading, where the 0 was parsed as a width; on writing the same
    // text is an empty block.
    if (!writing && specifier.width == Count::Fixed && specifier.widthValue == 0) return VI_ERROR_INV_FMT;
    // Only digits in the format can be judged here: 1000 passes and 1001 does not, but the value
    // of a '*' is unknown until the format runs. Coming last, it reports only formats that passed
    // every other check.
    if (isNumericCode(code) && specifier.precision == Count::Fixed && specifier.precisionValue > kMaxNumericPrecision) {
      return VI_ERROR_NSUP_FMT;
    }
    return VI_SUCCESS;
  }

  std::string_view text_;
  Direction direction_;
  // Index of the next byte not yet taken; it only moves forward.
  std::size_t at_ = 0;
};

}  // namespace

// A new Parser per call starts the cursor at 0. The pieces own their literals, so the text need
// not outlive the call.
ViStatus parse(std::string_view text, Direction direction, std::vector<Piece>& pieces) { return Parser(text, direction).run(pieces); }

}  // namespace simvisa::format
