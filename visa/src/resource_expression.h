// VISA resource expressions as viFindRsrc takes them:
//   ?        any one character
//   \c       the character c itself
//   [list]   one character of the list, [^list] one not in it; a-z ranges
//   x* x+    zero or more / one or more of the preceding character or group
//   a|b      either expression
//   (exp)    grouping
// Matching ignores case and covers the whole name. The pattern may be
// followed by an attribute expression in braces, which a resource must also
// satisfy:
//   ?*INSTR{VI_ATTR_MANF_ID==0xD27 && !(VI_ATTR_MODEL_NAME=="KD2700")}
// comparisons == != < > <= >= of an attribute with a number (decimal or 0x
// hex, optionally negative) or a double-quoted string (\" and \\ escape;
// compared exactly, case included), joined by && and || (&& binds tighter),
// negated by !, grouped by ( ). A comparison with an attribute the resource
// lacks, or of a string with a number, is false.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace simvisa {

class ResourceExpression {
 public:
  // nullopt for a malformed expression.
  static std::optional<ResourceExpression> compile(std::string_view expression);

  // Whether the name fits the pattern (the attribute expression aside).
  // Runs in time proportional to the name length times the expression size
  // (a set-of-states automaton), whatever the nesting of * and +.
  bool matches(std::string_view name) const;

  // An attribute's value, or nullopt when the resource has no such attribute.
  using Value = std::variant<std::int64_t, std::string>;
  using Attributes = std::function<std::optional<Value>(std::string_view attribute)>;

  // The attributes the attribute expression names, each once (none without one).
  const std::vector<std::string>& attributeNames() const;
  // Whether a resource with these attributes satisfies the attribute
  // expression (true without one).
  bool accepts(const Attributes& attributes) const;

  struct Program;
  struct Filter;

  ResourceExpression(ResourceExpression&&) noexcept;
  ResourceExpression& operator=(ResourceExpression&&) noexcept;
  ~ResourceExpression();

 private:
  ResourceExpression(std::unique_ptr<Program> program, std::unique_ptr<Filter> filter);
  std::unique_ptr<Program> program_;
  std::unique_ptr<Filter> filter_;  // null without an attribute expression
};

}  // namespace simvisa
