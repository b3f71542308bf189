/*
 * Compiles a viFindRsrc expression and tests resources against it in two independent steps.
 * compile() cuts the text at the first free '{': Parser turns what stands before it into a
 * nondeterministic automaton, FilterParser turns what stands in the braces into a tree of
 * comparisons. matches() walks a name through the automaton, holding the set of states it could be
 * in; accepts() evaluates the tree, asking a callback for attribute values. States and tree nodes
 * refer to each other by index, because their vectors grow during parsing. A failed parse leaves
 * half-built tables, which compile() drops.
 */
#include "resource_expression.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <cstdint>
#include <utility>
#include <vector>

namespace simvisa {

namespace {

// Char, Any and Set consume one character of the name and then go to `next`. Split and Jump
// consume nothing and are resolved by addClosure, so they never appear in the sets that matches()
// steps through.
enum class Op {
  Char,   // one character, already folded to lower case
  Any,    // ?
  Set,    // [list] / [^list]
  Split,  // epsilon to `next` and `alt`
  Jump,   // epsilon to `next`
  Match,
};

struct State {
  Op op = Op::Match;
  unsigned char ch = 0;
  int set = -1;  // index into Program::sets
  int next = -1;
  int alt = -1;
};

// Nesting beyond this is refused rather than risking the stack on hostile input.
constexpr int kMaxDepth = 200;

// Applied both to the pattern and to the name, which is what makes matching ignore case. The
// unsigned parameter matters: std::tolower is undefined for negative values other than EOF.
unsigned char fold(unsigned char c) { return static_cast<unsigned char>(std::tolower(c)); }

}  // namespace

// Defined here and only declared in the header, so the automaton's layout can change without
// touching users of the class.
struct ResourceExpression::Program {
  std::vector<State> states;
  std::vector<std::bitset<256>> sets;
  int start = -1;
};

namespace {

// A piece of automaton under construction: its entry state and the states
// whose `next` is still open (to be patched to what follows).
struct Fragment {
  int start = -1;
  std::vector<int> danglingNext;
};

class Parser {
 public:
  Parser(std::string_view text, ResourceExpression::Program& program) : text_(text), program_(program) {}

  // A stray ')' ends the outermost alternation early without an error there; the test that all
  // text was used is what refuses "a)b".
  bool parse() {
    Fragment whole;
    if (!parseAlternation(0, whole) || pos_ != text_.size()) return false;
    int match = add({Op::Match});
    patch(whole, match);
    program_.start = whole.start;
    return true;
  }

 private:
  // May reallocate `states`, so callers keep the returned index and never a reference across a
  // call.
  int add(State state) {
    program_.states.push_back(state);
    return static_cast<int>(program_.states.size()) - 1;
  }

  // Sets only `next`. A Split therefore never stands in danglingNext: both of its exits are filled
  // in by whoever creates it.
  void patch(const Fragment& fragment, int target) {
    for (int index : fragment.danglingNext) program_.states[index].next = target;
  }

  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  // Further alternatives are handled in the loop, so only parentheses add depth. For "a|b" the
  // states are a=0, b=1 and Split=2; the fragment starts at 2 and both 0 and 1 stay open, to be
  // patched to whatever follows. A third alternative puts another Split in front of this one.
  bool parseAlternation(int depth, Fragment& out) {
    if (depth > kMaxDepth) return false;
    if (!parseSequence(depth, out)) return false;
    while (!atEnd() && peek() == '|') {
      ++pos_;
      Fragment right;
      if (!parseSequence(depth, right)) return false;
      int split = add({Op::Split});
      program_.states[split].next = out.start;
      program_.states[split].alt = right.start;
      out.start = split;
      out.danglingNext.insert(out.danglingNext.end(), right.danglingNext.begin(), right.danglingNext.end());
    }
    return true;
  }

  // One or more repeated atoms; an empty sequence (as in "a|" or "()") is malformed.
  bool parseSequence(int depth, Fragment& out) {
    bool any = false;
    while (!atEnd() && peek() != '|' && peek() != ')') {
      Fragment piece;
      if (!parseRepeat(depth, piece)) return false;
      if (!any) {
        out = std::move(piece);
        any = true;
      } else {
        // Concatenation: the open ends of what came before lead into the new piece, and only the
        // new piece's ends remain open. The start stays that of the first piece.
        patch(out, piece.start);
        out.danglingNext = std::move(piece.danglingNext);
      }
    }
    return any;
  }

  // Wraps the atom in a loop once per operator, so "a+*" is legal and nests two loops. For "a+"
  // the states are a=0, Split=1, Jump=2: a leads to the Split, which goes back to a or out through
  // the Jump.
  bool parseRepeat(int depth, Fragment& out) {
    if (!parseAtom(depth, out)) return false;
    while (!atEnd() && (peek() == '*' || peek() == '+')) {
      bool zeroAllowed = peek() == '*';
      ++pos_;
      // loop: the split either re-enters the piece or leaves through `exit`.
      int split = add({Op::Split});
      // The way out needs a state of its own, because the Split leaves through `alt` while patch()
      // can fill in only `next`.
      int exit = add({Op::Jump});
      program_.states[split].next = out.start;
      program_.states[split].alt = exit;
      // Has to come before danglingNext is replaced below, or the piece's old ends would never
      // lead back to the Split.
      patch(out, split);
      // With '*' the loop is entered at the Split, which can leave at once; with '+' the entry
      // stays at the piece, so it is passed at least once.
      if (zeroAllowed) out.start = split;
      out.danglingNext = {exit};
    }
    return true;
  }

  bool parseAtom(int depth, Fragment& out) {
    char c = peek();
    switch (c) {
      case '*':
      case '+': return false;  // nothing to repeat
      case '(': {
        ++pos_;
        if (!parseAlternation(depth + 1, out)) return false;
        if (atEnd() || peek() != ')') return false;
        ++pos_;
        return true;
      }
      case '[': return parseSet(out);
      case '?': ++pos_; return single({Op::Any}, out);
      // An escaped character falls through to the literal case, so "\?" matches a question mark. A
      // backslash at the very end has nothing to escape and is refused.
      case '\\':
        ++pos_;
        if (atEnd()) return false;
        [[fallthrough]];
      default: {
        State state{Op::Char};
        state.ch = fold(static_cast<unsigned char>(text_[pos_++]));
        return single(state, out);
      }
    }
  }

  bool single(State state, Fragment& out) {
    int index = add(state);
    out.start = index;
    out.danglingNext = {index};
    return true;
  }

  // Collects the list as a bitmap over folded characters. '^' negates only directly after the
  // bracket.
  bool parseSet(Fragment& out) {
    ++pos_;  // '['
    bool negated = !atEnd() && peek() == '^';
    if (negated) ++pos_;
    std::bitset<256> members;
    bool any = false;
    while (true) {
      if (atEnd()) return false;
      if (peek() == ']') break;
      unsigned char low = 0;
      if (!setChar(low)) return false;
      unsigned char high = low;
      // A '-' right before the closing bracket is an ordinary character: "[a-]" holds 'a' and '-'.
      if (pos_ + 1 < text_.size() && peek() == '-' && text_[pos_ + 1] != ']') {
        ++pos_;
        // A reversed range such as "[z-a]" is malformed, not empty.
        if (!setChar(high) || high < low) return false;
      }
      // The counter is wider than a character because with `high` at 255 an unsigned char would
      // wrap to 0 and the loop would not end.
      for (unsigned c = low; c <= high; ++c) {
        members.set(fold(static_cast<unsigned char>(c)));
      }
      any = true;
    }
    ++pos_;  // ']'
    if (!any) return false;
    // Flipped after folding, so "[^A]" clears the bit of 'a'. As names are folded too, that
    // excludes both cases.
    if (negated) members.flip();
    program_.sets.push_back(members);
    State state{Op::Set};
    state.set = static_cast<int>(program_.sets.size()) - 1;
    return single(state, out);
  }

  // Needs at least one character left. A backslash makes the next character literal, which is how
  // ']' gets into a list.
  bool setChar(unsigned char& c) {
    if (peek() == '\\') {
      ++pos_;
      if (atEnd()) return false;
    }
    c = static_cast<unsigned char>(text_[pos_++]);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  ResourceExpression::Program& program_;
};

// Adds `index` and every state reachable from it without consuming a
// character. Iterative: epsilon chains can be as long as the expression.
void addClosure(const std::vector<State>& states, int index, std::vector<char>& inSet, std::vector<int>& set, std::vector<int>& stack) {
  stack.push_back(index);
  while (!stack.empty()) {
    int current = stack.back();
    stack.pop_back();
    // The mark ends cycles of Splits and Jumps, as "a**" produces, and keeps each state in the set
    // at most once. That bounds the work per character by the number of states.
    if (current < 0 || inSet[current]) continue;
    inSet[current] = 1;
    const State& state = states[current];
    if (state.op == Op::Split) {
      stack.push_back(state.alt);
      stack.push_back(state.next);
    } else if (state.op == Op::Jump) {
      stack.push_back(state.next);
    } else {
      set.push_back(current);
    }
  }
}

}  // namespace

// ---- the attribute expression

struct ResourceExpression::Filter {
  enum class Kind { Any, All, Not, Compare };
  enum class Relation { Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual };
  struct Node {
    Kind kind = Kind::Compare;
    std::vector<int> children;  // Any (||), All (&&), Not
    int attribute = -1;         // Compare: index into `names`
    Relation relation = Relation::Equal;
    Value literal;
  };
  // Children are added before their parent, so a node refers only to lower indexes and the tree
  // has no cycles.
  std::vector<Node> nodes;
  std::vector<std::string> names;
  int root = -1;
};

namespace {

using Filter = ResourceExpression::Filter;
using Value = ResourceExpression::Value;

// Recursive descent, one method per binding strength: parseAny (||) calls parseAll (&&), which
// calls parseUnary, which goes back to parseAny for a parenthesis. "a==1 && b==2 || c==3" thus
// becomes Any(All(a, b), c).
class FilterParser {
 public:
  FilterParser(std::string_view text, Filter& filter) : text_(text), filter_(filter) {}

  bool parse() {
    if (!parseAny(0, filter_.root)) return false;
    skipSpace();
    return pos_ == text_.size();
  }

 private:
  int add(Filter::Node node) {
    filter_.nodes.push_back(std::move(node));
    return static_cast<int>(filter_.nodes.size()) - 1;
  }

  void skipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // Consumes the token only if it stands there whole; the spaces before it are skipped either way.
  // Near the end substr returns fewer characters, which then compare unequal.
  bool take(std::string_view token) {
    skipSpace();
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }

  // A list of terms joined by one operator is one node, so that a long
  // chain of && or || costs no depth.
  bool parseJoined(int depth, Filter::Kind kind, std::string_view op, bool (FilterParser::*term)(int, int&), int& out) {
    int first = -1;
    if (!(this->*term)(depth, first)) return false;
    std::vector<int> terms{first};
    while (take(op)) {
      int next = -1;
      if (!(this->*term)(depth, next)) return false;
      terms.push_back(next);
    }
    // A lone term is passed up as it is, so extra parentheses add no nodes.
    if (terms.size() == 1) {
      out = first;
      return true;
    }
    Filter::Node node;
    node.kind = kind;
    node.children = std::move(terms);
    out = add(std::move(node));
    return true;
  }

  bool parseAny(int depth, int& out) { return parseJoined(depth, Filter::Kind::Any, "||", &FilterParser::parseAll, out); }
  bool parseAll(int depth, int& out) { return parseJoined(depth, Filter::Kind::All, "&&", &FilterParser::parseUnary, out); }

  bool parseUnary(int depth, int& out) {
    // Each '!' and each '(' passes through here one level deeper, so this one test bounds the
    // parser's recursion and with it that of evaluate().
    if (depth > kMaxDepth) return false;
    skipSpace();
    // "!=" is a relation, never a negation here: a term starts with !, ( or a name.
    if (take("!")) {
      int operand = -1;
      if (!parseUnary(depth + 1, operand)) return false;
      Filter::Node node;
      node.kind = Filter::Kind::Not;
      node.children = {operand};
      out = add(std::move(node));
      return true;
    }
    if (take("(")) return parseAny(depth + 1, out) && take(")");
    return parseComparison(out);
  }

  bool parseComparison(int& out) {
    skipSpace();
    std::size_t start = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) ++pos_;
    if (pos_ == start || std::isdigit(static_cast<unsigned char>(text_[start]))) return false;
    Filter::Node node;
    node.attribute = nameIndex(text_.substr(start, pos_ - start));
    // Two-character relations come first: were "<" tried before "<=", the "=" would be left over
    // and refused as a literal.
    static constexpr std::pair<std::string_view, Filter::Relation> kRelations[] = {
        {"==", Filter::Relation::Equal},          {"!=", Filter::Relation::NotEqual}, {"<=", Filter::Relation::LessOrEqual},
        {">=", Filter::Relation::GreaterOrEqual}, {"<", Filter::Relation::Less},      {">", Filter::Relation::Greater},
    };
    bool related = false;
    for (const auto& [token, relation] : kRelations) {
      if (take(token)) {
        node.relation = relation;
        related = true;
        break;
      }
    }
    if (!related || !parseLiteral(node.literal)) return false;
    out = add(std::move(node));
    return true;
  }

  // Gives repeated names one index, so that evaluate() can share the answer. Names are compared
  // exactly, case included.
  int nameIndex(std::string_view name) {
    auto& names = filter_.names;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return static_cast<int>(i);
    }
    names.emplace_back(name);
    return static_cast<int>(names.size()) - 1;
  }

  bool parseLiteral(Value& literal) {
    skipSpace();
    if (pos_ >= text_.size()) return false;
    if (text_[pos_] == '"') return parseString(literal);
    return parseNumber(literal);
  }

  bool parseString(Value& literal) {
    std::string text;
    for (++pos_; pos_ < text_.size(); ++pos_) {
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        literal = std::move(text);
        return true;
      }
      if (c == '\\') {
        if (++pos_ >= text_.size()) return false;
        c = text_[pos_];
      }
      text += c;
    }
    return false;  // no closing quote
  }

  // Reads the magnitude first and applies the sign last. For 0xD27 the value runs 13, 13*16+2 =
  // 210, 210*16+7 = 3367.
  bool parseNumber(Value& literal) {
    bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    unsigned base = 10;
    if (pos_ + 1 < text_.size() && text_[pos_] == '0' && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
      base = 16;
      pos_ += 2;
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; pos_ < text_.size(); ++pos_, ++digits) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      unsigned digit = 0;
      if (std::isdigit(c)) {
        digit = c - '0';
      } else if (base == 16 && std::isxdigit(c)) {
        digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
      } else {
        break;
      }
      // Tests before multiplying, so nothing overflows. The magnitude stays at or below INT64_MAX,
      // which also makes the negation below well defined.
      if (value > (static_cast<std::uint64_t>(INT64_MAX) - digit) / base) return false;  // too large
      value = value * base + digit;
    }
    // A number ends where a name could not go on.
    if (digits == 0 || (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))) return false;
    literal = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  Filter& filter_;
};

template <typename T>
bool holds(Filter::Relation relation, const T& actual, const T& wanted) {
  switch (relation) {
    case Filter::Relation::Equal: return actual == wanted;
    case Filter::Relation::NotEqual: return actual != wanted;
    case Filter::Relation::Less: return actual < wanted;
    case Filter::Relation::Greater: return actual > wanted;
    case Filter::Relation::LessOrEqual: return actual <= wanted;
    case Filter::Relation::GreaterOrEqual: return actual >= wanted;
  }
  return false;
}

// The values the resource answered, by name index; looked up at most once each.
using Answers = std::vector<std::optional<std::optional<ResourceExpression::Value>>>;

// Any and All stop at the first child that decides them, so attributes named only in later
// children may not be asked for.
bool evaluate(const Filter& filter, int index, const ResourceExpression::Attributes& attributes, Answers& answers) {
  const Filter::Node& node = filter.nodes[index];
  switch (node.kind) {
    case Filter::Kind::Any: return std::any_of(node.children.begin(), node.children.end(), [&](int child) { return evaluate(filter, child, attributes, answers); });
    case Filter::Kind::All: return std::all_of(node.children.begin(), node.children.end(), [&](int child) { return evaluate(filter, child, attributes, answers); });
    case Filter::Kind::Not: return !evaluate(filter, node.children.front(), attributes, answers);
    case Filter::Kind::Compare: break;
  }
  auto& answer = answers[node.attribute];
  // The outer optional tells whether the attribute was asked for, the inner one whether the
  // resource has it; a missing attribute is remembered too.
  if (!answer) answer = attributes(filter.names[node.attribute]);
  const auto& value = *answer;
  // Holds for every relation, != included: with A the number 1, A!="1" is false, while !(A=="1")
  // is true.
  if (!value || value->index() != node.literal.index()) return false;
  if (const auto* number = std::get_if<std::int64_t>(&*value)) return holds(node.relation, *number, std::get<std::int64_t>(node.literal));
  return holds(node.relation, std::get<std::string>(*value), std::get<std::string>(node.literal));
}

// Where the attribute expression starts: the first '{' that is neither
// escaped nor inside a [list]; npos when there is none.
std::size_t filterStart(std::string_view expression) {
  bool inSet = false;
  for (std::size_t i = 0; i < expression.size(); ++i) {
    char c = expression[i];
    if (c == '\\') {
      ++i;
    } else if (inSet) {
      // "[]...]" and "[^]...]" are no sets here: a list is never empty.
      if (c == ']') inSet = false;
    } else if (c == '[') {
      inSet = true;
      if (i + 1 < expression.size() && expression[i + 1] == '^') ++i;
    } else if (c == '{') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

ResourceExpression::ResourceExpression(std::unique_ptr<Program> program, std::unique_ptr<Filter> filter) : program_(std::move(program)), filter_(std::move(filter)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Program
// and Filter to delete them. A moved-from object has no program, so matches() must not be called
// on it.
ResourceExpression::ResourceExpression(ResourceExpression&&) noexcept = default;
ResourceExpression& ResourceExpression::operator=(ResourceExpression&&) noexcept = default;
ResourceExpression::~ResourceExpression() = default;

std::optional<ResourceExpression> ResourceExpression::compile(std::string_view expression) {
  std::unique_ptr<Filter> filter;
  std::size_t brace = filterStart(expression);
  if (brace != std::string_view::npos) {
    // The closing brace has to be the last character. Braces inside a quoted string do no harm,
    // since only the first free '{' and the end are looked at.
    if (expression.back() != '}' || expression.size() - brace < 2) return std::nullopt;
    filter = std::make_unique<Filter>();
    // For "?*{A==1}" the brace is at 2 and the size is 8, so the 4 characters from 3 on, "A==1",
    // are parsed.
    FilterParser filterParser(expression.substr(brace + 1, expression.size() - brace - 2), *filter);
    if (!filterParser.parse()) return std::nullopt;
    expression = expression.substr(0, brace);
  }
  auto program = std::make_unique<Program>();
  Parser parser(expression, *program);
  // A pattern is required even with an attribute expression: "{A==1}" alone is malformed.
  if (expression.empty() || !parser.parse()) return std::nullopt;
  return ResourceExpression(std::move(program), std::move(filter));
}

const std::vector<std::string>& ResourceExpression::attributeNames() const {
  static const std::vector<std::string> kNone;
  return filter_ ? filter_->names : kNone;
}

bool ResourceExpression::accepts(const Attributes& attributes) const {
  if (!filter_) return true;
  Answers answers(filter_->names.size());
  return evaluate(*filter_, filter_->root, attributes, answers);
}

// For "a+b" and the name "ab" the set starts as {a}, becomes {a, b} after 'a' and {Match} after
// 'b'.
bool ResourceExpression::matches(std::string_view name) const {
  const auto& states = program_->states;
  std::vector<char> inSet(states.size(), 0);
  std::vector<int> current;
  std::vector<int> next;
  std::vector<int> stack;
  addClosure(states, program_->start, inSet, current, stack);
  for (char raw : name) {
    unsigned char c = fold(static_cast<unsigned char>(raw));
    // The marks belong to one step; left standing, they would keep a state from being entered
    // again at the next character.
    std::fill(inSet.begin(), inSet.end(), 0);
    next.clear();
    for (int index : current) {
      const State& state = states[index];
      bool accepts = (state.op == Op::Char && state.ch == c) || state.op == Op::Any || (state.op == Op::Set && program_->sets[state.set].test(c));
      if (accepts) addClosure(states, state.next, inSet, next, stack);
    }
    current.swap(next);
    if (current.empty()) return false;
  }
  // Match consumes nothing, so it is in the set here only if the pattern ended exactly with the
  // name.
  for (int index : current) {
    if (states[index].op == Op::Match) return true;
  }
  return false;
}

}  // namespace simvisa
