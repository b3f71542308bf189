// Self-test, error query, revision query and direct I/O against the
// simulated KD2700.
#include <cstring>
#include <string>

#include "session_fixture.h"

namespace driver_test {
namespace {

// Runs the driver's query functions against planted answers and compares the returned status, the
// outputs and the messages the module received. A test stores the reply text under the query that
// will fetch it, or sets the module's status and faults directly, and then makes the driver call.
// Received messages pile up across calls, so loops that compare the list clear it first. In those
// lists each exchange ends with an "*ESR?" check, which the driver sends itself, and the error
// query also starts with one.
class UtilityTest : public SessionFixture {
 protected:
  // The text is stored under the query string and stays until replaced, so each round of a table
  // loop overwrites the answer of the round before. It includes the line feed only where the
  // caller writes one.
  void answer(const std::string &query, const std::string &text) { module().faults().answerOverrides[query] = text; }
};

using SelfTest = decltype(&morvek_self_test);
using ErrorQuery = decltype(&morvek_error_query);
using RevisionQuery = decltype(&morvek_revision_query);

// The number is cut to its low 8 bits and zero means passed: 256 is 0x100 and gives 0, while -1
// ends in 0xFF and gives 255. Text without a number counts as 0, so it passes too.
TEST_F(UtilityTest, SelfTestKeepsTheLow8BitsOfTheAnswer) {
  const struct {
    const char *answer;
    ViInt16 result;
    const char *message;
  } cases[] = {{"0\n", 0, "PASSED"}, {"1\n", 1, "FAILED"}, {"256\n", 0, "PASSED"}, {"-1\n", 255, "FAILED"}, {"junk\n", 0, "PASSED"}};
  // Both spellings of the function go through the same table, as they must behave alike.
  for (SelfTest selfTest : {morvek_self_test, morvek_selfTest}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(c.answer);
      module().clearReceived();
      // The clock restarts for each case. Otherwise time left over from earlier cases would
      // satisfy the 5000 ms check below.
      VirtualTime::milliseconds = 0;
      answer("*TST?", c.answer);
      // -7 lies outside the possible results 0 to 255, so an output left unwritten cannot match.
      ViInt16 result = -7;
      ViChar message[16] = "";
      EXPECT_EQ(selfTest(vi, &result, message), VI_SUCCESS);
      EXPECT_EQ(result, c.result);
      EXPECT_STREQ(message, c.message);
      EXPECT_EQ(received(), (Messages{"*TST?", "*ESR?"}));
      // The module is given 5 seconds before its answer is read.
      EXPECT_GE(elapsedMs(), 5000u);
    }
  }
}

// The session counts as parameter 1, so the first pointer after it is reported as parameter 2 and
// the next as parameter 3.
TEST_F(UtilityTest, NullOutputsAreRefusedBeforeAnythingIsSent) {
  ViInt16 result = 0;
  ViInt32 code = 0;
  ViChar text[MORVEK_RESPONSE_BUFFER_SIZE];
  EXPECT_EQ(morvek_self_test(vi, nullptr, text), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_self_test(vi, &result, nullptr), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_error_query(vi, nullptr, text), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_error_query(vi, &code, nullptr), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_revision_query(vi, nullptr, text), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_revision_query(vi, text, nullptr), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_directIO(vi, nullptr, text), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_directIO(vi, "*IDN?", nullptr), VI_ERROR_PARAMETER3);
  // The session is checked first.
  EXPECT_EQ(morvek_self_test(VI_NULL, nullptr, nullptr), VI_ERROR_INV_SESSION);
  EXPECT_EQ(morvek_error_query(VI_NULL, nullptr, nullptr), VI_ERROR_INV_SESSION);
  EXPECT_EQ(morvek_revision_query(VI_NULL, nullptr, nullptr), VI_ERROR_INV_SESSION);
  EXPECT_EQ(morvek_directIO(VI_NULL, nullptr, nullptr), VI_ERROR_INV_SESSION);
  EXPECT_TRUE(received().empty());
}

// The query goes out but its answer never becomes ready, so the read times out. Both outputs must
// keep the values the caller put there.
TEST_F(UtilityTest, SelfTestFailureWritesNoOutput) {
  module().faults().neverAnswerReady = true;
  ViInt16 result = -7;
  ViChar message[16] = "before";
  EXPECT_EQ(morvek_self_test(vi, &result, message), MORVEK_ERROR_NOT_READY);
  EXPECT_EQ(result, -7);
  EXPECT_STREQ(message, "before");
}

TEST_F(UtilityTest, ErrorQueryReadsOneEntryOfTheQueue) {
  auto &queue = module().mutableState().status.errorQueue;
  queue.push_back({-113, "Undefined header"});
  queue.push_back({-222, "Data out of range"});
  // An error recorded before the call does not fail it.
  module().mutableState().status.eventStatus = 0x20;
  // Both spellings draw on the same queue, one entry per call, oldest first: the first call takes
  // -113 and leaves -222 for the second.
  for (ErrorQuery errorQuery : {morvek_error_query, morvek_errorQuery}) {
    module().clearReceived();
    ViInt32 code = 0;
    ViChar message[MORVEK_RESPONSE_BUFFER_SIZE] = "";
    EXPECT_EQ(errorQuery(vi, &code, message), VI_SUCCESS);
    // The leading "*ESR?" reads and thereby clears the 0x20 set above, so the closing one sees
    // only errors raised by the query itself.
    EXPECT_EQ(received(), (Messages{"*ESR?", "SYST:ERR?", "*ESR?"}));
    if (errorQuery == morvek_error_query) {
      EXPECT_EQ(code, -113);
      // The description is passed on as received, with its quotes and line feed.
      EXPECT_STREQ(message, "\"Undefined header\"\n");
    } else {
      EXPECT_EQ(code, -222);
      EXPECT_STREQ(message, "\"Data out of range\"\n");
    }
  }
}

// Empty fields are skipped: ",,-350,,\"Queue overflow\"" gives -350 and the text after the double
// comma. Quotes do not protect a comma, and an answer of commas alone still succeeds, with code 0.
TEST_F(UtilityTest, ErrorQuerySplitsTheAnswerAtCommas) {
  const struct {
    const char *answer;
    ViInt32 code;
    const char *message;
  } cases[] = {
      {"-113,\"Undefined header\"\n", -113, "\"Undefined header\"\n"},
      {"-222,\"Data, out of range\"\n", -222, "\"Data"},  // a comma ends the description
      {",,-350,,\"Queue overflow\"\n", -350, "\"Queue overflow\"\n"},
      {"0\n", 0, ""},  // no second field: an empty description
      {",,,", 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer);
    answer("SYST:ERR?", c.answer);
    // The preset 99 and "stale" prove that both outputs are written even where 0 and an empty text
    // are expected.
    ViInt32 code = 99;
    ViChar message[MORVEK_RESPONSE_BUFFER_SIZE] = "stale";
    EXPECT_EQ(morvek_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, c.code);
    EXPECT_STREQ(message, c.message);
  }
}

TEST_F(UtilityTest, ErrorQueryReportsAnErrorOfItsOwnQuery) {
  // Recorded before the call: read by the first check and ignored.
  module().mutableState().status.eventStatus = 0x20;
  // Raised while "SYST:ERR?" runs: reported by the second check.
  VirtualTime::onSleep = [](std::uint64_t) {
    // The hook also runs during the wait before the first message is sent, when the list is still
    // empty and back() would be undefined.
    if (!received().empty() && received().back() == "SYST:ERR?") {
      module().mutableState().status.eventStatus |= 0x04;
    }
  };
  ViInt32 code = 99;
  ViChar message[MORVEK_RESPONSE_BUFFER_SIZE] = "stale";
  EXPECT_EQ(morvek_error_query(vi, &code, message), MORVEK_ERROR_INSTR_ERROR);
  EXPECT_EQ(received(), (Messages{"*ESR?", "SYST:ERR?", "*ESR?"}));
  // The outputs are filled only after the second check succeeds, so an answer that was already
  // read is dropped here.
  EXPECT_EQ(code, 99);
  EXPECT_STREQ(message, "stale");
}

// Empty fields are skipped and a final line feed is removed, so "maker,model,," gives "model",
// while in "a,b,,\n" the line feed itself is the last field and leaves an empty text.
TEST_F(UtilityTest, RevisionQueryGivesTheLastFieldOfTheIdentification) {
  const struct {
    const char *answer;
    const char *revision;
  } cases[] = {
      {"Morvek Instruments,KD2700,KD27-000001,A.02.04\n", "A.02.04"},
      {"SINGLE\n", "SINGLE"},
      {"a,b,,\n", ""},  // the last field is the line feed alone
      {"maker,model,,", "model"},
  };
  for (RevisionQuery revisionQuery : {morvek_revision_query, morvek_revisionQuery}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(c.answer);
      answer("*IDN?", c.answer);
      ViChar driver[8] = "";
      ViChar instrument[MORVEK_RESPONSE_BUFFER_SIZE] = "stale";
      EXPECT_EQ(revisionQuery(vi, driver, instrument), VI_SUCCESS);
      EXPECT_STREQ(driver, "1.6");
      EXPECT_STREQ(instrument, c.revision);
    }
  }
}

// With commas alone there is no field to take. Unlike the error query, which accepts such an
// answer, this call fails after a complete exchange and leaves both outputs alone, the driver's
// own revision included.
TEST_F(UtilityTest, RevisionQueryWithoutFieldsIsAnInvalidResponse) {
  answer("*IDN?", ",,,");
  ViChar driver[8] = "old";
  ViChar instrument[MORVEK_RESPONSE_BUFFER_SIZE] = "stale";
  EXPECT_EQ(morvek_revision_query(vi, driver, instrument), MORVEK_ERROR_INVALID_RESPONSE);
  EXPECT_STREQ(driver, "old");
  EXPECT_STREQ(instrument, "stale");
  EXPECT_EQ(received(), (Messages{"*IDN?", "*ESR?"}));
}

// No answer is planted, so the module's own identification is split and must yield its configured
// revision.
TEST_F(UtilityTest, RevisionOfTheDefaultModule) {
  ViChar driver[8];
  ViChar instrument[MORVEK_RESPONSE_BUFFER_SIZE];
  ASSERT_EQ(morvek_revision_query(vi, driver, instrument), VI_SUCCESS);
  EXPECT_EQ(instrument, module().config().firmwareRevision);
}

TEST_F(UtilityTest, DirectIOReadsAnAnswerOnlyForQueries) {
  ViChar response[MORVEK_RESPONSE_BUFFER_SIZE] = "stale";
  EXPECT_EQ(morvek_directIO(vi, "*RST", response), VI_SUCCESS);
  EXPECT_STREQ(response, "");
  EXPECT_EQ(received(), (Messages{"*RST", "*ESR?"}));

  module().clearReceived();
  answer("*IDN?", "Morvek Instruments,KD2700,KD27-000001,A.02.04\n");
  EXPECT_EQ(morvek_directIO(vi, "*IDN?", response), VI_SUCCESS);
  // Direct I/O drops the final line feed, which the error query keeps.
  EXPECT_STREQ(response, "Morvek Instruments,KD2700,KD27-000001,A.02.04");
  EXPECT_EQ(received(), (Messages{"*IDN?", "*ESR?"}));

  // A "?" anywhere makes the text a query.
  module().clearReceived();
  answer("SYST:ERR \"why?\"", "quoted\n");
  EXPECT_EQ(morvek_directIO(vi, "SYST:ERR \"why?\"", response), VI_SUCCESS);
  EXPECT_STREQ(response, "quoted");
}

// The response is emptied before the command is checked, so even a refused call leaves no old
// answer behind. The self-test and the error query instead keep the caller's values on failure.
TEST_F(UtilityTest, DirectIOEmptiesTheResponseBeforeAFailingStep) {
  ViChar response[MORVEK_RESPONSE_BUFFER_SIZE] = "stale";
  EXPECT_EQ(morvek_directIO(vi, "", response), VI_ERROR_PARAMETER2);
  EXPECT_STREQ(response, "");
  EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace driver_test
