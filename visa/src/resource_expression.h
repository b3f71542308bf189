// VISA resource expressions as viFindRsrc takes them:
//   ?        any one character
//   \c       the character c itself
//   [list]   one character of the list, [^list] one not in it; a-z ranges
//   x* x+    zero or more / one or more of the preceding character or group
//   a|b      either expression
//   (exp)    grouping
// Matching ignores case and covers the whole name.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

namespace simvisa {

class ResourceExpression {
 public:
  // nullopt for a malformed expression.
  static std::optional<ResourceExpression> compile(std::string_view expression);

  // Runs in time proportional to the name length times the expression size
  // (a set-of-states automaton), whatever the nesting of * and +.
  bool matches(std::string_view name) const;

  struct Program;

  ResourceExpression(ResourceExpression&&) noexcept;
  ResourceExpression& operator=(ResourceExpression&&) noexcept;
  ~ResourceExpression();

 private:
  explicit ResourceExpression(std::unique_ptr<Program> program);
  std::unique_ptr<Program> program_;
};

}  // namespace simvisa
