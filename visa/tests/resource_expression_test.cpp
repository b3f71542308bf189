/*
 * Exercises ResourceExpression, which compiles a search expression made of a name pattern and an
 * optional attribute condition in braces. Compiling yields an empty optional for malformed text; a
 * compiled expression then answers two separate questions, whether a name fits the pattern and
 * whether a resource's attributes, fetched through a callback, satisfy the condition. Two tables
 * of cases drive the parameterized tests for these two questions. The remaining tests cover
 * rejected syntax, the cost of matching, limits on nesting and the list of attributes an
 * expression names.
 */
#include "resource_expression.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace simvisa {
namespace {

// One expression tried on one name. The expression has to compile, so malformed ones belong in
// RejectsMalformedExpressions and not in this table.
struct MatchCase {
  const char* expression;
  const char* name;
  bool matches;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MatchCase; without it a failing case would be shown as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* out) { *out << '"' << c.expression << "\" ~ \"" << c.name << "\" -> " << c.matches; }

class ResourceExpressionMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(ResourceExpressionMatchTest, MatchesWholeNameIgnoringCase) {
  const MatchCase& c = GetParam();
  auto expression = ResourceExpression::compile(c.expression);
  // Stops before an empty optional is dereferenced below.
  ASSERT_TRUE(expression.has_value()) << c.expression;
  EXPECT_EQ(expression->matches(c.name), c.matches) << c.expression << " ~ " << c.name;
}

// A ? stands for one character, and * or + repeats the element before it, so ?* also fits the
// empty name while ?+ needs one character. In the first search, ?* takes "GPIB-" from
// GPIB-VXI1::10::INSTR and [0-9]* takes the 1. [^0-4]5 fits 55 because the first 5 lies outside 0
// to 4, and a hyphen at either end of a list stands for itself. (ab)*c fails on "abac", since
// after one "ab" the remaining "ac" is neither another "ab" nor "c".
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
  // The cases fall into a few kinds: a repetition with nothing before it, an empty branch or
  // group, an unclosed or unopened bracket, an empty list, a range that runs backwards as in 9-0,
  // and a backslash with nothing after it.
  for (const char* bad : {"", "*", "+VXI", "a|", "|a", "()", "(VXI", "VXI)", "[0-9", "[]", "[^]", "[9-0]", "VXI\\", "[a\\", "(a|)", "a**|*"}) {
    EXPECT_FALSE(ResourceExpression::compile(bad).has_value()) << bad;
  }
}

TEST(ResourceExpressionTest, StaysFastOnPathologicalExpressions) {
  // Classic backtracking killers: a backtracking matcher would take 2^40 steps.
  std::string name(40, 'a');
  // The name is forty letters a and has no b, so the match must fail however the letters are
  // shared out among the stars. No time is measured: a matcher that tried each way of sharing them
  // would simply not finish.
  auto nested = ResourceExpression::compile("(a*)*(a*)*(a*)*b");
  ASSERT_TRUE(nested.has_value());
  EXPECT_FALSE(nested->matches(name));

  std::string optionalChain;
  for (int i = 0; i < 40; ++i) optionalChain += "a*";
  // Forty optional a* are followed by forty required letters and a b. The name of forty letters
  // and a b fits only if each a* takes nothing, while forty-one letters without a b can't fit at
  // all.
  optionalChain += std::string(40, 'a') + "b";
  auto chain = ResourceExpression::compile(optionalChain);
  ASSERT_TRUE(chain.has_value());
  EXPECT_FALSE(chain->matches(name + "a"));
  EXPECT_TRUE(chain->matches(name + "b"));
}

TEST(ResourceExpressionTest, RefusesNestingDeepEnoughToExhaustTheStack) {
  // A depth of 100000 must be refused by compile, and a depth of 50 must still work, so any limit
  // on nesting has to lie between the two.
  std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
  EXPECT_FALSE(ResourceExpression::compile(deep).has_value());
  std::string fine = std::string(50, '(') + "a" + std::string(50, ')');
  auto expression = ResourceExpression::compile(fine);
  ASSERT_TRUE(expression.has_value());
  EXPECT_TRUE(expression->matches("A"));
}

// One expression with a condition in braces, and whether the attributes from kd2700Attributes
// satisfy it.
struct FilterCase {
  const char* expression;
  bool accepted;
};

void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.expression << " -> " << c.accepted; }

class ResourceExpressionFilterTest : public testing::TestWithParam<FilterCase> {};

// A resource with four attributes; any other name it lacks.
std::optional<ResourceExpression::Value> kd2700Attributes(std::string_view name) {
  // Numbers are returned as std::int64_t and text as std::string, since a comparison with a value
  // of the other kind counts as false. 0xD27 is 3367 in decimal, which the cases use in both
  // spellings.
  if (name == "VI_ATTR_MANF_ID") return std::int64_t{0xD27};
  if (name == "VI_ATTR_VXI_LA") return std::int64_t{55};
  if (name == "VI_ATTR_SLOT") return std::int64_t{6};
  if (name == "VI_ATTR_MODEL_NAME") return std::string("KD2700");
  return std::nullopt;
}

TEST_P(ResourceExpressionFilterTest, DecidesByTheResourcesAttributes) {
  const FilterCase& c = GetParam();
  auto expression = ResourceExpression::compile(c.expression);
  ASSERT_TRUE(expression.has_value()) << c.expression;
  // The name pattern is judged without regard to the condition, so this holds even for the cases
  // that accepts turns down.
  EXPECT_TRUE(expression->matches("VXI0::55::INSTR")) << c.expression;
  EXPECT_EQ(expression->accepts(kd2700Attributes), c.accepted) << c.expression;
}

// With slot 6 and logical address 55, the first precedence case reads (false && false) || true and
// is accepted; with the parentheses it becomes false && true and is not. A ! applies to the whole
// comparison after it, so !VI_ATTR_SLOT==7 means !(6==7), which is true. Text is ordered character
// by character: "KD2700" comes before "KD3" because 2 is less than 3. A comparison with an absent
// attribute is false, and so its negation is true.
INSTANTIATE_TEST_SUITE_P(Cases, ResourceExpressionFilterTest,
                         testing::Values(FilterCase{"?*{VI_ATTR_MANF_ID==0xD27}", true}, FilterCase{"?*{VI_ATTR_MANF_ID==3367}", true},
                                         FilterCase{"?*{VI_ATTR_MANF_ID!=0XD27}", false}, FilterCase{"?*{VI_ATTR_VXI_LA>54}", true}, FilterCase{"?*{VI_ATTR_VXI_LA>55}", false},
                                         FilterCase{"?*{VI_ATTR_VXI_LA<55}", false}, FilterCase{"?*{VI_ATTR_VXI_LA<=55}", true}, FilterCase{"?*{VI_ATTR_VXI_LA>=56}", false},
                                         FilterCase{"?*{VI_ATTR_VXI_LA>-1}", true}, FilterCase{"?*{ VI_ATTR_VXI_LA == 55 }", true},
                                         // && binds tighter than ||; parentheses and ! as usual
                                         FilterCase{"?*{VI_ATTR_SLOT==7 && VI_ATTR_VXI_LA==1 || VI_ATTR_VXI_LA==55}", true},
                                         FilterCase{"?*{VI_ATTR_SLOT==7 && (VI_ATTR_VXI_LA==1 || VI_ATTR_VXI_LA==55)}", false},
                                         FilterCase{"?*{VI_ATTR_VXI_LA>50&&VI_ATTR_SLOT==6}", true}, FilterCase{"?*{!(VI_ATTR_SLOT==6)}", false},
                                         FilterCase{"?*{!VI_ATTR_SLOT==7}", true}, FilterCase{"?*{!!(VI_ATTR_SLOT==6)}", true},
                                         // strings compare exactly
                                         FilterCase{"?*{VI_ATTR_MODEL_NAME==\"KD2700\"}", true}, FilterCase{"?*{VI_ATTR_MODEL_NAME==\"kd2700\"}", false},
                                         FilterCase{"?*{VI_ATTR_MODEL_NAME!=\"KD2700\"}", false}, FilterCase{"?*{VI_ATTR_MODEL_NAME<\"KD3\"}", true},
                                         FilterCase{"?*{VI_ATTR_MODEL_NAME==\"KD\\\"2700\"}", false},
                                         // an attribute the resource lacks, or a value of the other kind: false
                                         FilterCase{"?*{VI_ATTR_ABSENT==1}", false}, FilterCase{"?*{!(VI_ATTR_ABSENT==1)}", true}, FilterCase{"?*{VI_ATTR_MODEL_NAME==1}", false},
                                         FilterCase{"?*{VI_ATTR_MANF_ID==\"3367\"}", false}));

TEST(ResourceExpressionTest, ReportsTheAttributesItNamesOnce) {
  auto expression = ResourceExpression::compile("?*{VI_ATTR_SLOT==1 || VI_ATTR_VXI_LA==2 && VI_ATTR_SLOT>0}");
  ASSERT_TRUE(expression.has_value());
  // VI_ATTR_SLOT is used twice but listed once. Comparing vectors fixes the order of the names as
  // well.
  EXPECT_EQ(expression->attributeNames(), (std::vector<std::string>{"VI_ATTR_SLOT", "VI_ATTR_VXI_LA"}));
  auto plain = ResourceExpression::compile("?*");
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(plain->attributeNames().empty());
  // Without a condition a resource is accepted even if it has no attributes to offer.
  EXPECT_TRUE(plain->accepts([](std::string_view) { return std::nullopt; }));
}

TEST(ResourceExpressionTest, RejectsMalformedAttributeExpressions) {
  // Besides missing operands and unclosed brackets or quotes, this pins down that the attribute
  // stands on the left, that = and | must be doubled, that nothing may follow the closing brace
  // and that a pattern must precede the opening one. The twenty-digit number is refused because it
  // doesn't fit in 64 bits.
  for (const char* bad :
       {"?*{VI_ATTR_MANF_ID==}", "?*{}", "?*{VI_ATTR_MANF_ID}", "?*{VI_ATTR_MANF_ID=0xD27}", "?*{VI_ATTR_MANF_ID==0xD27", "?*{VI_ATTR_MANF_ID==0xD27}x", "{VI_ATTR_MANF_ID==1}",
        "?*{(VI_ATTR_MANF_ID==1}", "?*{VI_ATTR_MANF_ID==1 &&}", "?*{|| VI_ATTR_MANF_ID==1}", "?*{VI_ATTR_MANF_ID==\"open}", "?*{VI_ATTR_MANF_ID==0x}", "?*{VI_ATTR_MANF_ID==12ab}",
        "?*{1==VI_ATTR_MANF_ID}", "?*{VI_ATTR_MANF_ID==99999999999999999999}", "?*{!}", "?*{VI_ATTR_MANF_ID==1 | VI_ATTR_SLOT==2}", "[0-9{VI_ATTR_SLOT==1}"}) {
    EXPECT_FALSE(ResourceExpression::compile(bad).has_value()) << bad;
  }
  // Each ! nests one level deeper, so this is the condition's counterpart of the deep parentheses
  // above.
  std::string deep = "?*{" + std::string(100000, '!') + "VI_ATTR_SLOT==1}";
  EXPECT_FALSE(ResourceExpression::compile(deep).has_value());
  std::string long_chain = "?*{VI_ATTR_SLOT==1";
  for (int i = 0; i < 100000; ++i) long_chain += "&&VI_ATTR_SLOT==1";
  auto chain = ResourceExpression::compile(long_chain + "}");
  ASSERT_TRUE(chain.has_value());  // a long chain costs no depth
  // The slot is 6, so the comparisons with 1 are false and so is the chain.
  EXPECT_FALSE(chain->accepts(kd2700Attributes));
}

TEST(ResourceExpressionTest, EscapedOrListedBracesArePartOfThePattern) {
  auto escaped = ResourceExpression::compile("VXI\\{1\\}");
  ASSERT_TRUE(escaped.has_value());
  EXPECT_TRUE(escaped->matches("vxi{1}"));
  // The first brace is a member of a list and belongs to the pattern; the second, outside the
  // list, opens the condition.
  auto listed = ResourceExpression::compile("[{]x{VI_ATTR_SLOT==6}");
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->matches("{x"));
  EXPECT_TRUE(listed->accepts(kd2700Attributes));
}

}  // namespace
}  // namespace simvisa
