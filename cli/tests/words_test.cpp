/*
 * Checks the splitting of shell lines and the guess at a mistyped command, each through a table of
 * inputs and expected results. Unclosed quotes have their own test, since they yield no word list
 * at all.
 */
#include "words.h"

#include <gtest/gtest.h>

namespace kd2700 {
namespace {

using Words = std::vector<std::string>;

TEST(SplitWordsTest, BlanksQuotesAndBackslashes) {
  const struct {
    const char *line;
    Words words;
  } kCases[] = {
      {"", {}},
      {"  port\t 0  --write 0x5A ", {"port", "0", "--write", "0x5A"}},
      {R"(send "SOUR:DATA:ENAB 2 ON")", {"send", "SOUR:DATA:ENAB 2 ON"}},
      {R"(query 'a "b" c?')", {"query", R"(a "b" c?)"}},
      {R"(x "it's" y)", {"x", "it's", "y"}},
      {R"(a\ b c)", {"a b", "c"}},
      {R"(log '' -- list)", {"log", "", "--", "list"}},  // an empty word is still a word
      {R"(pre"fix suf"fix)", {"prefix suffix"}},
  };
  for (const auto &test : kCases) {
    const auto words = splitWords(test.line);
    // Stops the test here on failure, because the next line dereferences the optional.
    ASSERT_TRUE(words.has_value()) << test.line;
    EXPECT_EQ(*words, test.words) << test.line;
  }
}

TEST(SplitWordsTest, AnUnclosedQuoteIsNoLine) {
  EXPECT_FALSE(splitWords(R"(send "SOUR:DATA)").has_value());
  EXPECT_FALSE(splitWords("query 'x?").has_value());
}

TEST(NearestNameTest, PrefixOrFewEdits) {
  // The results depend on this list: another name beginning with "st" or "sel" would make those
  // prefixes ambiguous.
  const Words names{"list", "idn", "query", "send", "port", "trigger", "status", "errors", "selftest", "log", "watch", "shell", "help"};
  // "stauts" has two letters swapped, which costs two substitutions. "s" begins four names, and a
  // one-letter word may then be only one edit away, which none is.
  const struct {
    const char *word;
    const char *nearest;  // nullptr: none
  } kCases[] = {
      {"lis", "list"},        {"sel", "selftest"},  // the only command it begins
      {"s", nullptr},         {"st", "status"},     // several begin "s"; "st" one only
      {"trigegr", "trigger"}, {"stauts", "status"}, {"prot", "port"}, {"qeury", "query"}, {"bogus", nullptr}, {"x", nullptr}, {"", nullptr}, {"ab", nullptr},
  };
  for (const auto &test : kCases) {
    const auto nearest = nearestName(test.word, names);
    if (test.nearest == nullptr) {
      EXPECT_FALSE(nearest.has_value()) << test.word << " -> " << nearest.value_or("");
    } else {
      // The placeholder makes a missing result fail as a plain mismatch.
      EXPECT_EQ(nearest.value_or("(none)"), test.nearest) << test.word;
    }
  }
}

}  // namespace
}  // namespace kd2700
