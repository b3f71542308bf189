// What the format parser and both engines share: the classes of conversion
// codes and how each element of a conversion is laid out in the caller's
// memory. Internal to format.cpp, format_writer.cpp and format_reader.cpp.
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#include "format.h"

namespace simvisa::format::detail {

// A number's text is built in memory: more digits than this after the point
// is a valid request this implementation declines.
inline constexpr std::size_t kMaxNumericPrecision = 1000;

inline bool isSpace(int byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f'; }
inline bool isDigit(int byte) { return byte >= '0' && byte <= '9'; }

inline bool isIntegerCode(char code) { return std::strchr("diouxX", code) != nullptr && code != 0; }
inline bool isRealCode(char code) { return std::strchr("feEgG", code) != nullptr && code != 0; }
inline bool isNumericCode(char code) { return isIntegerCode(code) || isRealCode(code); }
inline bool isUnsignedCode(char code) { return code == 'o' || code == 'u' || code == 'x' || code == 'X'; }
inline bool isBlockCode(char code) { return code == 'b' || code == 'B' || code == 'y'; }

// What one element of a conversion is in the caller's memory: an array
// element, a block element or the target of a read. A scalar written by
// viPrintf comes through `...` as its promoted type instead.
enum class Element : unsigned char { Invalid, Int8, Int16, Int32, Int64, Long, Float, Double, LongDouble };

enum class Conversion : unsigned char { Integer, Real, Block, Text };

inline Conversion conversionOf(char code) {
  if (isIntegerCode(code) || code == 'n') return Conversion::Integer;
  if (isRealCode(code)) return Conversion::Real;
  if (isBlockCode(code)) return Conversion::Block;
  return Conversion::Text;
}

// The element of each conversion and size modifier; Invalid where the
// modifier does not go with the code. Reals are float without a modifier,
// on reading and in arrays alike; block elements count bits (`l` is 32).
using E = Element;
inline constexpr std::size_t kSizeCount = static_cast<std::size_t>(Size::Float64) + 1;
inline constexpr Element kElements[][kSizeCount] = {
    //             none     h          l         ll         L              z          Z
    /* integer */ {E::Int32, E::Int16, E::Long, E::Int64, E::Invalid, E::Invalid, E::Invalid},
    /* real    */ {E::Float, E::Invalid, E::Double, E::Invalid, E::LongDouble, E::Invalid, E::Invalid},
    /* block   */ {E::Int8, E::Int16, E::Int32, E::Int64, E::Invalid, E::Float, E::Double},
    /* text    */ {E::Int8, E::Invalid, E::Invalid, E::Invalid, E::Invalid, E::Invalid, E::Invalid},
};

inline Element elementOf(char code, Size size) { return kElements[static_cast<std::size_t>(conversionOf(code))][static_cast<std::size_t>(size)]; }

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
inline void stored(unsigned char* at, T element) {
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
inline constexpr ElementType kElementTypes[] = {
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

inline const ElementType& typeOf(const Specifier& specifier) { return kElementTypes[static_cast<std::size_t>(elementOf(specifier.code, specifier.size))]; }

// A count (of bytes formatted or consumed) as the element holds it: the
// largest value it can hold when the count is larger.
inline void storeCount(unsigned char* at, const ElementType& type, std::size_t count) {
  const unsigned long long most = (1ULL << (type.bits - 1)) - 1;
  type.storeInteger(at, std::min<unsigned long long>(count, most));
}

// Element bytes between host order and the wire order asked for.
inline void orderElement(unsigned char* element, std::size_t bytes, bool littleEndian) {
  bool hostLittle = std::endian::native == std::endian::little;
  if (hostLittle != littleEndian) std::reverse(element, element + bytes);
}

}  // namespace simvisa::format::detail
