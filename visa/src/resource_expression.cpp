#include "resource_expression.h"

#include <array>
#include <bitset>
#include <cctype>
#include <vector>

namespace simvisa {

namespace {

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

unsigned char fold(unsigned char c) { return static_cast<unsigned char>(std::tolower(c)); }

}  // namespace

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

  bool parse() {
    Fragment whole;
    if (!parseAlternation(0, whole) || pos_ != text_.size()) return false;
    int match = add({Op::Match});
    patch(whole, match);
    program_.start = whole.start;
    return true;
  }

 private:
  int add(State state) {
    program_.states.push_back(state);
    return static_cast<int>(program_.states.size()) - 1;
  }

  void patch(const Fragment& fragment, int target) {
    for (int index : fragment.danglingNext) program_.states[index].next = target;
  }

  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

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
        patch(out, piece.start);
        out.danglingNext = std::move(piece.danglingNext);
      }
    }
    return any;
  }

  bool parseRepeat(int depth, Fragment& out) {
    if (!parseAtom(depth, out)) return false;
    while (!atEnd() && (peek() == '*' || peek() == '+')) {
      bool zeroAllowed = peek() == '*';
      ++pos_;
      // loop: the split either re-enters the piece or leaves through `exit`.
      int split = add({Op::Split});
      int exit = add({Op::Jump});
      program_.states[split].next = out.start;
      program_.states[split].alt = exit;
      patch(out, split);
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
      if (pos_ + 1 < text_.size() && peek() == '-' && text_[pos_ + 1] != ']') {
        ++pos_;
        if (!setChar(high) || high < low) return false;
      }
      for (unsigned c = low; c <= high; ++c) {
        members.set(fold(static_cast<unsigned char>(c)));
      }
      any = true;
    }
    ++pos_;  // ']'
    if (!any) return false;
    if (negated) members.flip();
    program_.sets.push_back(members);
    State state{Op::Set};
    state.set = static_cast<int>(program_.sets.size()) - 1;
    return single(state, out);
  }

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

ResourceExpression::ResourceExpression(std::unique_ptr<Program> program) : program_(std::move(program)) {}
ResourceExpression::ResourceExpression(ResourceExpression&&) noexcept = default;
ResourceExpression& ResourceExpression::operator=(ResourceExpression&&) noexcept = default;
ResourceExpression::~ResourceExpression() = default;

std::optional<ResourceExpression> ResourceExpression::compile(std::string_view expression) {
  auto program = std::make_unique<Program>();
  Parser parser(expression, *program);
  if (expression.empty() || !parser.parse()) return std::nullopt;
  return ResourceExpression(std::move(program));
}

bool ResourceExpression::matches(std::string_view name) const {
  const auto& states = program_->states;
  std::vector<char> inSet(states.size(), 0);
  std::vector<int> current;
  std::vector<int> next;
  std::vector<int> stack;
  addClosure(states, program_->start, inSet, current, stack);
  for (char raw : name) {
    unsigned char c = fold(static_cast<unsigned char>(raw));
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
  for (int index : current) {
    if (states[index].op == Op::Match) return true;
  }
  return false;
}

}  // namespace simvisa
