#include "resource_expression.h"

#include <string>

#include <gtest/gtest.h>

namespace simvisa {
namespace {

struct MatchCase {
  const char* expression;
  const char* name;
  bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* out) { *out << '"' << c.expression << "\" ~ \"" << c.name << "\" -> " << c.matches; }

class ResourceExpressionMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(ResourceExpressionMatchTest, MatchesWholeNameIgnoringCase) {
  const MatchCase& c = GetParam();
  auto expression = ResourceExpression::compile(c.expression);
  ASSERT_TRUE(expression.has_value()) << c.expression;
  EXPECT_EQ(expression->matches(c.name), c.matches) << c.expression << " ~ " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ResourceExpressionMatchTest,
                         testing::Values(
                             // the search of every VXI and GPIB-VXI INSTR resource
                             MatchCase{"?*VXI[0-9]*::?*INSTR", "VXI0::55::INSTR", true}, MatchCase{"?*VXI[0-9]*::?*INSTR", "GPIB-VXI1::10::INSTR", true},
                             MatchCase{"?*VXI[0-9]*::?*INSTR", "VXI0::MEMACC", false}, MatchCase{"?*VXI[0-9]*::?*INSTR", "VXI0::55::INSTRX", false},
                             MatchCase{"?*VXI[0-9]*::?*INSTR", "GPIB0::5::INSTR", false}, MatchCase{"?*", "VXI0::55::INSTR", true}, MatchCase{"?*", "", true},
                             MatchCase{"?+", "", false}, MatchCase{"?+", "X", true},
                             // whole name only
                             MatchCase{"VXI0", "VXI0::55::INSTR", false}, MatchCase{"55::INSTR", "VXI0::55::INSTR", false},
                             // case
                             MatchCase{"vxi0::55::instr", "VXI0::55::INSTR", true}, MatchCase{"[a-z]XI0::55::INSTR", "VXI0::55::INSTR", true},
                             MatchCase{"[^v]XI0::55::INSTR", "VXI0::55::INSTR", false},
                             // lists and ranges
                             MatchCase{"VXI0::[1-5][0-5]::INSTR", "VXI0::55::INSTR", true}, MatchCase{"VXI0::[1-4]5::INSTR", "VXI0::55::INSTR", false},
                             MatchCase{"VXI0::[^0-4]5::INSTR", "VXI0::55::INSTR", true}, MatchCase{"VXI0::[-5]5::INSTR", "VXI0::-5::INSTR", true},
                             MatchCase{"VXI0::[5-]5::INSTR", "VXI0::-5::INSTR", true}, MatchCase{"VXI0::[\\]]5::INSTR", "VXI0::]5::INSTR", true},
                             // repetition of a character and of a group
                             MatchCase{"VXI0::5*::INSTR", "VXI0::::INSTR", true}, MatchCase{"VXI0::5+::INSTR", "VXI0::::INSTR", false},
                             MatchCase{"VXI0::5+::INSTR", "VXI0::555::INSTR", true}, MatchCase{"(VXI|GPIB-VXI)0::55::INSTR", "GPIB-VXI0::55::INSTR", true},
                             MatchCase{"(VXI|GPIB-VXI)0::55::INSTR", "VXI0::55::INSTR", true}, MatchCase{"(VXI|GPIB-VXI)0::55::INSTR", "GPIB0::55::INSTR", false},
                             MatchCase{"VXI0::(5|1)+::INSTR", "VXI0::515::INSTR", true}, MatchCase{"VXI0::(5|1)+::INSTR", "VXI0::525::INSTR", false},
                             MatchCase{"(ab)*c", "ababc", true}, MatchCase{"(ab)*c", "abac", false}, MatchCase{"((a*)*)*b", "aaab", true},
                             // alternation covers whole branches
                             MatchCase{"VXI0::55::INSTR|GPIB-VXI?*", "GPIB-VXI1::1::INSTR", true}, MatchCase{"VXI0::55::INSTR|GPIB-VXI?*", "VXI0::10::INSTR", false},
                             // escapes
                             MatchCase{"VXI0::55::INSTR\\?", "VXI0::55::INSTR?", true}, MatchCase{"VXI0::55::INSTR\\?", "VXI0::55::INSTRX", false}, MatchCase{"\\*", "*", true},
                             MatchCase{"a\\|b", "a|b", true}));

TEST(ResourceExpressionTest, RejectsMalformedExpressions) {
  for (const char* bad : {"", "*", "+VXI", "a|", "|a", "()", "(VXI", "VXI)", "[0-9", "[]", "[^]", "[9-0]", "VXI\\", "[a\\", "(a|)", "a**|*"}) {
    EXPECT_FALSE(ResourceExpression::compile(bad).has_value()) << bad;
  }
}

TEST(ResourceExpressionTest, StaysFastOnPathologicalExpressions) {
  // Classic backtracking killers: a backtracking matcher would take 2^40 steps.
  std::string name(40, 'a');
  auto nested = ResourceExpression::compile("(a*)*(a*)*(a*)*b");
  ASSERT_TRUE(nested.has_value());
  EXPECT_FALSE(nested->matches(name));

  std::string optionalChain;
  for (int i = 0; i < 40; ++i) optionalChain += "a*";
  optionalChain += std::string(40, 'a') + "b";
  auto chain = ResourceExpression::compile(optionalChain);
  ASSERT_TRUE(chain.has_value());
  EXPECT_FALSE(chain->matches(name + "a"));
  EXPECT_TRUE(chain->matches(name + "b"));
}

TEST(ResourceExpressionTest, RefusesNestingDeepEnoughToExhaustTheStack) {
  std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
  EXPECT_FALSE(ResourceExpression::compile(deep).has_value());
  std::string fine = std::string(50, '(') + "a" + std::string(50, ')');
  auto expression = ResourceExpression::compile(fine);
  ASSERT_TRUE(expression.has_value());
  EXPECT_TRUE(expression->matches("A"));
}

}  // namespace
}  // namespace simvisa
