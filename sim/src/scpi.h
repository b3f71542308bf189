// Program-message parsing for the simulated instruments: header patterns with
// long/short mnemonics and optional nodes, compound messages, parameters.
// Patterns are compiled once; matching a message allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kdsim::scpi {

inline constexpr std::size_t kMaxNodes = 6;
inline constexpr std::size_t kMaxParams = 8;

// One mnemonic of a pattern: "SOURce" matches "SOUR" and "SOURCE" in any case.
struct Node {
  std::string_view longForm;    // as written in the pattern, e.g. "SOURce"
  std::size_t shortLength = 0;  // leading upper-case letters: the short form
  bool optional = false;        // written in brackets: "[:NEXT]"
};

struct Pattern {
  std::array<Node, kMaxNodes> nodes{};
  std::size_t nodeCount = 0;
  bool query = false;
};

// Compiles "SYSTem:ERRor[:NEXT]?" or "*ESE?". Patterns are literals of the
// command tables, so a malformed one is a programming error (returns nullopt).
std::optional<Pattern> compilePattern(std::string_view text);

// Mnemonics of one received header, the current path already prepended.
struct Header {
  std::array<std::string_view, kMaxNodes> nodes{};
  std::size_t nodeCount = 0;
  bool query = false;
  bool common = false;  // "*XXX"
};

bool matches(const Pattern& pattern, const Header& header);

// Whether `word` is the long or the short form of a keyword such as "IMMediate".
bool keywordMatches(std::string_view keyword, std::string_view word);
// "IMMediate" -> "IMM".
std::string_view shortForm(std::string_view keyword);

// One program message unit split into header and parameter words.
struct Unit {
  Header header;
  std::array<std::string_view, kMaxParams> params{};
  std::size_t paramCount = 0;
  bool tooManyParams = false;
  std::span<const std::string_view> parameters() const { return {params.data(), paramCount}; }
};

enum class ParseError { None, Syntax, TooDeep };

// Walks a program message unit by unit, keeping the path that ";" continues
// from and that ";:" resets.
class MessageReader {
 public:
  explicit MessageReader(std::string_view message) : rest_(message) {}
  // Next unit; false at the end of the message.
  bool next(Unit* unit, ParseError* error);
  // After a unit has been executed: the path its header leaves for ";".
  void keepPathOf(const Unit& unit);

 private:
  // The text of the next non-empty unit, trimmed; false at the end.
  bool takeUnitText(std::string_view* text);
  // Header of a unit into *h; *i ends just after it.
  ParseError parseHeader(std::string_view text, std::size_t* i, Header* h);
  static ParseError parseCommonHeader(std::string_view text, std::size_t* i, Header* h);
  ParseError parseProgramHeader(std::string_view text, std::size_t* i, Header* h);
  // Parameter words from position i to the end of the unit.
  static ParseError parseParameters(std::string_view text, std::size_t i, Unit* unit);

  std::string_view rest_;
  std::array<std::string_view, kMaxNodes> path_{};
  std::size_t pathCount_ = 0;
};

}  // namespace kdsim::scpi
