/*
 * Splits an instrument message into units of header and parameters, and tests those headers
 * against compiled command patterns. The intended cycle is MessageReader::next, then matches
 * against the patterns, then keepPathOf once the unit has run, so that the next unit can continue
 * in the same subtree. Nodes, words and the kept path are string_views into the pattern or message
 * text, which must therefore outlive them. Capacity is fixed: a header that is too deep is an
 * error, while surplus parameters only set a flag.
 */
#include "scpi.h"

namespace kdsim::scpi {
namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isHeaderChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Nothing between the two forms matches: for "SOURce" with shortLength 4, "sour" and "source" pass
// but "SOURC" fails.
bool nodeMatches(const Node& node, std::string_view word) { return equalsIgnoreCase(node.longForm, word) || equalsIgnoreCase(node.longForm.substr(0, node.shortLength), word); }

// Tries an optional node as present first, then as left out, and succeeds only if both lists end
// together. For "SYSTem:ERRor[:NEXT]" against SYST:ERR, the call with pi 2 finds no header word
// left, skips NEXT and ends with hi equal to 2.
bool matchFrom(const Pattern& p, std::size_t pi, const Header& h, std::size_t hi) {
  if (pi == p.nodeCount) return hi == h.nodeCount;
  const Node& node = p.nodes[pi];
  if (hi < h.nodeCount && nodeMatches(node, h.nodes[hi]) && matchFrom(p, pi + 1, h, hi + 1)) {
    return true;
  }
  return node.optional && matchFrom(p, pi + 1, h, hi);
}

}  // namespace

std::string_view shortForm(std::string_view keyword) {
  std::size_t n = 0;
  // '*' and digits count towards the short form, so "*ESE" is its own short form.
  while (n < keyword.size() && (isUpper(keyword[n]) || keyword[n] == '*' || (keyword[n] >= '0' && keyword[n] <= '9'))) {
    ++n;
  }
  return keyword.substr(0, n);
}

bool keywordMatches(std::string_view keyword, std::string_view word) { return equalsIgnoreCase(keyword, word) || equalsIgnoreCase(shortForm(keyword), word); }

std::optional<Pattern> compilePattern(std::string_view text) {
  Pattern p;
  if (!text.empty() && text.back() == '?') {
    p.query = true;
    text.remove_suffix(1);
  }
  bool first = true;
  while (!text.empty()) {
    bool optional = false;
    if (text.front() == '[') {
      const auto close = text.find(']');
      // Finding the ']' first also guarantees that text is not empty once the '[' is removed.
      if (close == std::string_view::npos) return std::nullopt;
      optional = true;
      text = text.substr(1);
    }
    if (!first || text.front() == ':') {
      if (text.front() != ':') return std::nullopt;
      text.remove_prefix(1);
    }
    first = false;
    std::size_t n = 0;
    while (n < text.size() && (isHeaderChar(text[n]) || text[n] == '*')) ++n;
    if (n == 0 || p.nodeCount == kMaxNodes) return std::nullopt;
    p.nodes[p.nodeCount++] = Node{text.substr(0, n), shortForm(text.substr(0, n)).size(), optional};
    text.remove_prefix(n);
    if (optional) {
      // A bracket holds exactly one node: "[:A:B]" is refused because ':' follows A.
      if (text.empty() || text.front() != ']') return std::nullopt;
      text.remove_prefix(1);
    }
  }
  if (p.nodeCount == 0) return std::nullopt;
  return p;
}

bool matches(const Pattern& pattern, const Header& header) {
  if (pattern.query != header.query || header.nodeCount == 0) return false;
  // Cheap first test: long and short forms share their first character.
  const Node& first = pattern.nodes[0];
  // An optional first node may be missing from the header, so a different first letter proves
  // nothing there.
  if (!first.optional && upper(first.longForm[0]) != upper(header.nodes[0][0])) return false;
  return matchFrom(pattern, 0, header, 0);
}

bool MessageReader::next(Unit* unit, ParseError* error) {
  std::string_view text;
  if (!takeUnitText(&text)) {
    *error = ParseError::None;
    return false;
  }
  *unit = Unit{};
  std::size_t i = 0;
  *error = parseHeader(text, &i, &unit->header);
  if (*error == ParseError::None) *error = parseParameters(text, i, unit);
  // A unit that failed to parse still returns true, since its text is consumed; false means only
  // that the message is over.
  return true;
}

bool MessageReader::takeUnitText(std::string_view* text) {
  do {
    if (rest_.empty()) return false;
    // A ';' inside a quoted string does not end the unit.
    std::size_t end = 0;
    bool quoted = false;
    while (end < rest_.size() && (quoted || rest_[end] != ';')) {
      if (rest_[end] == '"') quoted = !quoted;
      ++end;
    }
    *text = trim(rest_.substr(0, end));
    rest_ = end < rest_.size() ? rest_.substr(end + 1) : std::string_view{};
  } while (text->empty());
  return true;
}

ParseError MessageReader::parseHeader(std::string_view text, std::size_t* i, Header* h) {
  // text[0] exists because takeUnitText never hands out an empty unit.
  const ParseError error = text[0] == '*' ? parseCommonHeader(text, i, h) : parseProgramHeader(text, i, h);
  if (error != ParseError::None) return error;
  if (*i < text.size() && text[*i] == '?') {
    h->query = true;
    ++*i;
  }
  // Only white space may separate header and parameters, so "ENAB, 2" is a syntax error.
  if (*i < text.size() && !isBlank(text[*i])) return ParseError::Syntax;
  return ParseError::None;
}

ParseError MessageReader::parseCommonHeader(std::string_view text, std::size_t* i, Header* h) {
  h->common = true;
  *i = 1;
  while (*i < text.size() && isHeaderChar(text[*i])) ++*i;
  if (*i == 1) return ParseError::Syntax;
  // The '*' stays in the node because patterns such as "*ESE" include it.
  h->nodes[0] = text.substr(0, *i);
  h->nodeCount = 1;
  return ParseError::None;
}

ParseError MessageReader::parseProgramHeader(std::string_view text, std::size_t* i, Header* h) {
  // A leading ':' starts again from the root; otherwise the unit continues
  // from the path the previous unit left.
  if (text[0] == ':') {
    pathCount_ = 0;
    *i = 1;
  }
  // After OUT:CLOC:ENAB, the unit "SOUR 0" becomes OUT, CLOC, SOUR. The inherited nodes count
  // towards kMaxNodes.
  for (std::size_t k = 0; k < pathCount_; ++k) h->nodes[h->nodeCount++] = path_[k];
  while (true) {
    const std::size_t start = *i;
    while (*i < text.size() && isHeaderChar(text[*i])) ++*i;
    if (*i == start) return ParseError::Syntax;
    if (h->nodeCount == kMaxNodes) return ParseError::TooDeep;
    h->nodes[h->nodeCount++] = text.substr(start, *i - start);
    // After a ':' the next pass needs a word, so "SOUR:" and "SOUR::DATA" end in Syntax.
    if (*i == text.size() || text[*i] != ':') return ParseError::None;
    ++*i;
  }
}

ParseError MessageReader::parseParameters(std::string_view text, std::size_t i, Unit* unit) {
  // Words separated by white space or commas; a quoted string is one word.
  while (i < text.size()) {
    while (i < text.size() && (isBlank(text[i]) || text[i] == ',')) ++i;
    if (i == text.size()) break;
    const std::size_t start = i;
    if (text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') ++i;
      if (i == text.size()) return ParseError::Syntax;
      ++i;
    } else {
      while (i < text.size() && !isBlank(text[i]) && text[i] != ',') ++i;
    }
    if (unit->paramCount == kMaxParams) {
      unit->tooManyParams = true;
    } else {
      unit->params[unit->paramCount++] = text.substr(start, i - start);
    }
  }
  return ParseError::None;
}

void MessageReader::keepPathOf(const Unit& unit) {
  if (unit.header.common) return;
  // Needs a header that parsed: with nodeCount 0 the unsigned subtraction would wrap.
  pathCount_ = unit.header.nodeCount - 1;
  for (std::size_t k = 0; k < pathCount_; ++k) path_[k] = unit.header.nodes[k];
}

}  // namespace kdsim::scpi
