/*
 * Checks how a SCPI message is split into units, how relative headers are resolved, and how the
 * results match command patterns and keywords. resolvedHeaders drives a MessageReader to its end
 * and flattens each unit into one string, so the reader tests compare plain lists. The pattern
 * test instead reads a single header and hands it to matches, so reader and matcher are exercised
 * together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scpi.h"

namespace kdsim::scpi {
namespace {

// Headers of a whole message as the reader resolves them, e.g. "OUT:CLOC:SOUR?".
std::vector<std::string> resolvedHeaders(std::string_view message) {
  std::vector<std::string> headers;
  MessageReader reader(message);
  Unit unit;
  ParseError error;
  while (reader.next(&unit, &error)) {
    // next returns true for a malformed unit too, so the error is looked at first. The marker ends
    // the list, which is why the malformed cases look at back().
    if (error != ParseError::None) {
      headers.push_back("<error>");
      break;
    }
    std::string h;
    for (std::size_t i = 0; i < unit.header.nodeCount; ++i) {
      h += (i == 0 ? "" : ":") + std::string(unit.header.nodes[i]);
    }
    if (unit.header.query) h += "?";
    for (std::string_view p : unit.parameters()) h += " " + std::string(p);
    headers.push_back(h);
    // Carries the path over to the next unit: after OUT:CLOC:ENAB, a bare SOUR becomes
    // OUT:CLOC:SOUR.
    reader.keepPathOf(unit);
  }
  return headers;
}

TEST(MessageReader, ResolvesRelativeAndAbsoluteHeaders) {
  // *OPC leaves the path alone, so STATE still lands under OUT, the path left by :OUT:TTLT.
  EXPECT_EQ(resolvedHeaders("OUT:CLOC:ENAB 0 OFF;SOUR 0 NONE;:OUT:TTLT 3;*OPC;STATE ON"),
            (std::vector<std::string>{"OUT:CLOC:ENAB 0 OFF", "OUT:CLOC:SOUR 0 NONE", "OUT:TTLT 3", "*OPC", "OUT:STATE ON"}));
  // The empty unit between the two semicolons yields no entry.
  EXPECT_EQ(resolvedHeaders("  SOUR:DATA:ENAB?\t2 ;; *IDN?\n"), (std::vector<std::string>{"SOUR:DATA:ENAB? 2", "*IDN?"}));
}

TEST(MessageReader, SplitsParametersAtBlanksAndCommas) {
  EXPECT_EQ(resolvedHeaders("OUT:TTLT:SOUR EXT 2;:X 1,2 , 3;:Y \"a;b, c\""), (std::vector<std::string>{"OUT:TTLT:SOUR EXT 2", "X 1 2 3", "Y \"a;b, c\""}));
}

TEST(MessageReader, ReportsMalformedHeaders) {
  for (const char* bad : {"A::B", "A:", "*", "A?B", "A,1", ": A", "A \"open"}) {
    EXPECT_EQ(resolvedHeaders(bad).back(), "<error>") << bad;
  }
}

TEST(Pattern, OptionalNodesAnywhere) {
  struct Case {
    const char* pattern;
    const char* header;
    bool matches;
  };
  // OUTP fails against OUTput because a node must be the short form OUT or the whole word.
  const Case cases[] = {
      {"SYSTem:ERRor[:NEXT]?", "SYST:ERR?", true},
      {"SYSTem:ERRor[:NEXT]?", "system:error:next?", true},
      {"SYSTem:ERRor[:NEXT]?", "SYST:ERR", false},
      {"SYSTem:ERRor[:NEXT]?", "SYST:ERR:NEXT:NEXT?", false},
      {"TRIGger[:SEQuence]:IMMediate", "TRIG:IMM", true},
      {"TRIGger[:SEQuence]:IMMediate", "TRIG:SEQ:IMM", true},
      {"TRIGger[:SEQuence]:IMMediate", "TRIG:SEQ", false},
      {"[SOURce]:DATA", "DATA", true},
      {"[SOURce]:DATA", "SOUR:DATA", true},
      {"OUTput:TTLTrg", "OUT:TTLTRG", true},
      {"OUTput:TTLTrg", "OUTP:TTLT", false},
      {"OUTput:TTLTrg", "OUT:TTL", false},
      {"*ESE?", "*ese?", true},
  };
  for (const Case& c : cases) {
    const auto pattern = compilePattern(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    MessageReader reader(c.header);
    Unit unit;
    ParseError error;
    ASSERT_TRUE(reader.next(&unit, &error));
    ASSERT_EQ(error, ParseError::None) << c.header;
    EXPECT_EQ(matches(*pattern, unit.header), c.matches) << c.pattern << " / " << c.header;
  }
}

TEST(Keyword, ShortAndLongFormsOnly) {
  EXPECT_TRUE(keywordMatches("IMMediate", "imm"));
  EXPECT_TRUE(keywordMatches("IMMediate", "Immediate"));
  EXPECT_FALSE(keywordMatches("IMMediate", "IMME"));
  EXPECT_FALSE(keywordMatches("IMMediate", "IM"));
  EXPECT_EQ(shortForm("TTLTrg"), "TTLT");
  EXPECT_EQ(shortForm("NONE"), "NONE");
}

}  // namespace
}  // namespace kdsim::scpi
