// Status messages, the session and range checks, and the small parsers that
// every SCPI-speaking function relies on.
#include <cstring>
#include <string>

#include "session_fixture.h"
#include "response_register.h"
#include "visa_binding.h"

namespace driver_test {
namespace {

using MessageTest = DriverFixture;

// Looks a code up through either of the two message functions, so each test can hold both to the
// same text. The buffer is filled with 'x' first: the string equals the expected text only if the
// lookup wrote the text and its terminating zero itself.
std::string messageOf(ViStatus code, decltype(&morvek_error_message) lookup = morvek_error_message) {
  ViChar text[MORVEK_MESSAGE_BUFFER_SIZE];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(lookup(VI_NULL, code, text), VI_SUCCESS);
  return text;
}

// Texts are compared character for character, so their exact wording and spelling are part of what
// callers get. Unassigned codes inside the driver's block answer "Unknown Error Code", which
// differs from the "Unknown Error" used for codes outside it.
TEST_F(MessageTest, DriverCodesHaveTheirTexts) {
  const struct {
    ViStatus code;
    const char *text;
  } cases[] = {
      {static_cast<ViStatus>(0xBFFC0807), "Specifes that an error code is generated if the device is not ready"},
      {MORVEK_ERROR_INVALID_MANF_ID, "Invalid Manufacturer ID"},
      {MORVEK_ERROR_LOG_EOF, "End of Log File encountered"},
      {MORVEK_ERROR_INSTR_ERROR, "Specifies that an error code is generated if error is between 4 to 34 hexdecimal"},
      {MORVEK_ERROR_OUT_OF_RANGE, "Specified input value is out of range"},
      // Unassigned codes of the driver's block.
      {static_cast<ViStatus>(0xBFFC080A), "Unknown Error Code"},
      {static_cast<ViStatus>(0xBFFC080F), "Unknown Error Code"},
      {static_cast<ViStatus>(0xBFFC0816), "Unknown Error Code"},
      {static_cast<ViStatus>(0xBFFC0FFE), "Unknown Error Code"},
      {VI_ERROR_PARAMETER1, "Error in Parameter 1"},
      {VI_ERROR_PARAMETER3, "Error in Parameter 3"},
      {VI_ERROR_PARAMETER8, "Error in Parameter 8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(messageOf(c.code), c.text);
    EXPECT_EQ(messageOf(c.code, morvek_errorMessage), c.text);
  }
}

TEST_F(MessageTest, OtherCodesAreDescribedByVisa) {
  // Codes outside the driver's block, 0xBFFC0FFF included, go to VISA; when
  // VISA cannot describe one the text is "Unknown Error".
  const ViStatus codes[] = {VI_SUCCESS, VI_ERROR_RSRC_NFOUND, VI_ERROR_FAIL_ID_QUERY, static_cast<ViStatus>(0xBFFC0FFF), VI_ERROR_PARAMETER8 + 1, VI_SUCCESS_MAX_CNT};
  for (ViStatus code : codes) {
    SCOPED_TRACE(code);
    ViChar fromVisa[MORVEK_MESSAGE_BUFFER_SIZE] = "";
    // Asks VISA at run time in place of fixed texts, so the test holds whatever wording the bound
    // VISA library uses.
    const ViStatus described = morvek::visa().viStatusDesc(VI_NULL, code, fromVisa);
    // Only a plain VI_SUCCESS counts as described. With a warning, the text VISA may have written
    // is dropped.
    const std::string expected = described == VI_SUCCESS ? fromVisa : "Unknown Error";
    EXPECT_EQ(messageOf(code), expected);
    EXPECT_EQ(messageOf(code, morvek_errorMessage), expected);
  }
  // Without this, a VISA that described nothing would let the loop pass with "Unknown Error" on
  // both sides.
  EXPECT_NE(messageOf(VI_ERROR_RSRC_NFOUND), "Unknown Error");
}

TEST_F(MessageTest, NullBufferIsRefused) {
  // One call uses a driver code and the other a VISA code, so the null check has to come before
  // the choice between the two sources.
  EXPECT_EQ(morvek_error_message(VI_NULL, MORVEK_ERROR_NOT_READY, nullptr), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_errorMessage(VI_NULL, VI_ERROR_RSRC_NFOUND, nullptr), VI_ERROR_PARAMETER3);
}

// 1 is accepted although no such session is open. The check filters out zero alone and leaves it
// to VISA to reject stale numbers.
TEST(ChecksTest, SessionCheckRefusesOnlyZero) {
  EXPECT_EQ(morvek_invalidSession(VI_NULL), VI_ERROR_INV_SESSION);
  EXPECT_EQ(morvek_invalidSession(1), VI_SUCCESS);
  EXPECT_EQ(morvek_invalidSession(0xFFFFFFFFU), VI_SUCCESS);
}

// Value and bounds are each cut to 16 bits and read as signed: 0x10001 becomes 1, 0x8000 becomes
// -32768, and the bounds 0x10000..0x10009 become 0..9, which holds 5.
TEST(ChecksTest, RangeCheckReadsLow16BitsAsSigned) {
  const struct {
    ViInt32 value, min, max;
    bool inRange;
  } cases[] = {
      {1, 0, 1, true},
      {0, 0, 1, true},
      {2, 0, 1, false},
      {0x10001, 0, 1, true},  // only the low 16 bits count
      {0xFFFF, 0, 1, false},  // a ViBoolean of 0xFFFF reads as -1
      {-1, 0, 255, false},
      {255, 0, 255, true},
      {-32768, -32768, 32767, true},
      {0x8000, 0, 0x7FFF, false},
      {5, 0x10000, 0x10009, true},  // bounds are cut as well
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in " << c.min << ".." << c.max);
    // The last argument is the status returned for a value out of range, so each caller chooses
    // its own error.
    EXPECT_EQ(morvek_invalidIntegerRange(c.value, c.min, c.max, MORVEK_ERROR_OUT_OF_RANGE), c.inRange ? VI_SUCCESS : MORVEK_ERROR_OUT_OF_RANGE);
  }
}

// Ready needs every mask bit plus ERR* (0x0800). 0x3A00 has 0x2000 and 0x0800 and is ready; 0x3200
// lacks 0x0800 and waits. The same 0x5B80 is idle for mask 0x2000, whose bit is clear, but ready
// for 0x1200, whose bits 0x1000 and 0x0200 are both set.
TEST(ResponseRegisterTest, ReadinessFollowsTheHandshakeBits) {
  using morvek::ResponseState;
  const struct {
    ViUInt16 value;
    ViInt32 mask;
    ResponseState state;
  } cases[] = {
      {0x5B80, 0x2000, ResponseState::Idle},                                               // waiting to read: nothing to send
      {0x5B80, 0x1200, ResponseState::Ready},                                              // waiting to write: DIR, ERR*, write ready
      {0x3A00, 0x2000, ResponseState::Ready},                                              // DOR, DIR, ERR*, write ready
      {0x3A00, 0x1200, ResponseState::Ready},   {0x3200, 0x1200, ResponseState::Waiting},  // mask bits set but ERR* low
      {0x3200, 0x2000, ResponseState::Waiting}, {0x5380, 0x2000, ResponseState::Waiting},  // idle but ERR* low: not the idle pattern
      {0x0800, 0x1200, ResponseState::Waiting}, {0x1800, 0x1200, ResponseState::Waiting},  // DIR without write ready
      {0x7F80, 0x2000, ResponseState::Ready},   {0x5B81, 0x2000, ResponseState::Waiting},  // only the exact pattern is idle
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.value << " mask " << c.mask);
    EXPECT_EQ(morvek::classifyResponse(c.value, c.mask), c.state);
  }
}

// Reading stops at the first character after the digits, so "\t7;8" gives 7. Text without a
// leading number gives 0, the same as a real 0, so callers cannot tell the two apart.
TEST(ParsingTest, LeadingIntegerAllowsSpaceAndSign) {
  const struct {
    const char *text;
    long value;
  } cases[] = {{"36\n", 36}, {"+36", 36}, {"  -113,\"x\"", -113}, {"abc", 0}, {"", 0}, {"\t7;8", 7}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(morvek::leadingInteger(c.text), c.value);
  }
  // A null text counts as empty.
  EXPECT_EQ(morvek::leadingInteger(nullptr), 0);
}

// The code is the keyword's position in the list, so reordering the list changes the codes. Case,
// leading spaces and length all matter: "TTL" and "TTLTX" both miss "TTLT". Whatever follows the
// line feed is ignored, so "IMM\nGLOB" is IMM, code 0, and no match is -1.
TEST(ParsingTest, KeywordMatchIsExactUpToTheLineFeed) {
  static constexpr morvek::Keywords<4> words{"IMM", "TTLT", "GLOB", "NONE"};
  const struct {
    const char *answer;
    int code;
  } cases[] = {{"TTLT\n", 1}, {"NONE", 3}, {"IMM\nGLOB", 0}, {"imm\n", -1}, {"TTL\n", -1}, {"TTLTX\n", -1}, {"", -1}, {" IMM\n", -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(morvek::matchKeyword(c.answer, words), c.code);
  }
}

}  // namespace
}  // namespace driver_test
