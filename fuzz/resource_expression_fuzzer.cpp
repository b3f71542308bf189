// Any bytes as a resource expression and a name to match: the text before the
// first line feed is the expression, the rest the name. A compiled expression
// matches every name in bounded time (libFuzzer's -timeout catches a blow-up),
// and a name with every character escaped is an expression that matches it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "resource_expression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view expression = input.substr(0, newline);
  const std::string_view name = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

  if (const auto compiled = simvisa::ResourceExpression::compile(expression)) {
    (void)compiled->matches(name);
    (void)compiled->matches("VXI0::55::INSTR");
  }

  std::string literal;
  for (const char c : name) {
    literal += '\\';
    literal += c;
  }
  const auto exact = simvisa::ResourceExpression::compile(literal);
  if (!name.empty() && (!exact || !exact->matches(name))) std::abort();
  return 0;
}
