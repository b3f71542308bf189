// The caller's arrays are never written past their size: answers of 1024
// bytes and more to the functions that copy text, message lookups of every
// kind of code, a log file name at its limit, and a chassis with more modules
// than the scan tables hold.
#include <string>
#include <vector>

#include "driver_session.h"

namespace kd_test {
namespace {

enum class TextCall { DirectIO, ErrorQuery, RevisionQuery };

struct LongAnswer {
  const char *name;
  TextCall call;
  std::size_t bytes;  // of the answer, line feed included when there is one
  ViStatus expected;
};

// The answer as the module would send it, padded to the size wanted.
std::string answerOf(TextCall call, std::size_t bytes) {
  const std::string head = call == TextCall::DirectIO ? "" : call == TextCall::ErrorQuery ? "-113,\"" : "Maker,KD2700,KD27-1,";
  std::string answer = head + std::string(bytes - head.size() - 1, 'x') + "\n";
  return answer;
}

class LongAnswerTest : public DriverSession, public ::testing::WithParamInterface<LongAnswer> {
 protected:
  ViStatus run(ResponseBuffer &buffer) {
    const LongAnswer &c = GetParam();
    const char *query = c.call == TextCall::DirectIO ? "*IDN?" : c.call == TextCall::ErrorQuery ? "SYST:ERR?" : "*IDN?";
    const ViSession session = vi();
    module().faults().answerOverrides[query] = answerOf(c.call, c.bytes);
    char command[] = "*IDN?";
    ViInt32 code = 0;
    GuardedBuffer<4> driverRevision;
    switch (c.call) {
      case TextCall::DirectIO: return morvek_directIO(session, command, buffer.data());
      case TextCall::ErrorQuery: return morvek_error_query(session, &code, buffer.data());
      case TextCall::RevisionQuery: {
        const ViStatus status = morvek_revision_query(session, driverRevision.data(), buffer.data());
        EXPECT_TRUE(driverRevision.guardIntact());
        return status;
      }
    }
    return VI_ERROR_SYSTEM_ERROR;
  }
};

TEST_P(LongAnswerTest, StaysInsideTheCallersArray) {
  ResponseBuffer buffer;
  const ViStatus status = run(buffer);
  EXPECT_EQ(status, GetParam().expected);
  EXPECT_TRUE(buffer.guardIntact());
  if (status == VI_SUCCESS) {
    EXPECT_LT(buffer.length(), buffer.items.size()) << "no terminator inside the array";
  }
}

// One read takes 1024 bytes; what is left of a longer answer is still unread
// when the error check's "*ESR?" arrives, so the module reports the query as
// interrupted (a query error) and the call fails with the instrument error.
INSTANTIATE_TEST_SUITE_P(
    Answers, LongAnswerTest,
    ::testing::Values(LongAnswer{"DirectIO1024", TextCall::DirectIO, 1024, VI_SUCCESS}, LongAnswer{"DirectIO1025", TextCall::DirectIO, 1025, MORVEK_ERROR_INSTR_ERROR},
                      LongAnswer{"DirectIO4096", TextCall::DirectIO, 4096, MORVEK_ERROR_INSTR_ERROR}, LongAnswer{"ErrorQuery1024", TextCall::ErrorQuery, 1024, VI_SUCCESS},
                      LongAnswer{"ErrorQuery1025", TextCall::ErrorQuery, 1025, MORVEK_ERROR_INSTR_ERROR},
                      LongAnswer{"ErrorQuery4096", TextCall::ErrorQuery, 4096, MORVEK_ERROR_INSTR_ERROR}, LongAnswer{"Revision1024", TextCall::RevisionQuery, 1024, VI_SUCCESS},
                      LongAnswer{"Revision1025", TextCall::RevisionQuery, 1025, MORVEK_ERROR_INSTR_ERROR},
                      LongAnswer{"Revision4096", TextCall::RevisionQuery, 4096, MORVEK_ERROR_INSTR_ERROR}),
    [](const auto &info) { return std::string(info.param.name); });

using BufferTest = DriverSession;

TEST_F(BufferTest, AnswerOfExactly1024BytesComesBackWhole) {
  module().faults().answerOverrides["*IDN?"] = std::string(1024, 'k');
  ResponseBuffer response;
  char command[] = "*IDN?";
  ASSERT_EQ(morvek_directIO(vi(), command, response.data()), VI_SUCCESS);
  EXPECT_EQ(std::string(response.data()), std::string(1024, 'k'));
  EXPECT_TRUE(response.guardIntact());
}

// Numbers and keywords parsed out of answers far longer than a read.
TEST_F(BufferTest, QueriesWithHugeAnswersFailCleanly) {
  const ViSession session = vi();
  for (const char *query : {"SOUR:DATA:ENAB? 0", "OUT:CLOC:ENAB? 0", "OUT:CLOC:SOUR? 0"}) {
    module().faults().answerOverrides[query] = std::string(4096, '9');
  }
  ViBoolean direction = 7, enable = 7, polarity = 7;
  ViInt16 source = 7;
  EXPECT_EQ(morvek_getPortParameters(session, 0, &direction, &enable, &source, &polarity), MORVEK_ERROR_INSTR_ERROR);
}

// An error queue answer without a description field: the number alone, or
// nothing but commas.
TEST_F(BufferTest, ErrorQueryAnswerWithoutDescriptionGivesEmptyText) {
  const ViSession session = vi();
  for (const char *answer : {"-113\n", ",,\n", "0"}) {
    module().faults().answerOverrides["SYST:ERR?"] = answer;
    ResponseBuffer message;
    ViInt32 code = 1;
    EXPECT_EQ(morvek_error_query(session, &code, message.data()), VI_SUCCESS) << answer;
    EXPECT_STREQ(message.data(), "") << answer;
    EXPECT_TRUE(message.guardIntact()) << answer;
  }
}

TEST_F(BufferTest, MessageLookupOfAnyCodeStaysInside256Characters) {
  const ViStatus codes[] = {VI_SUCCESS,
                            INT32_MIN,
                            INT32_MAX,
                            -1,
                            VI_ERROR_PARAMETER1,
                            VI_ERROR_PARAMETER8,
                            static_cast<ViStatus>(VI_ERROR_PARAMETER8 + 1),
                            MORVEK_ERROR_NOT_READY,
                            MORVEK_ERROR_OUT_OF_RANGE + 1,
                            static_cast<ViStatus>(0xBFFC0FFEU),
                            static_cast<ViStatus>(0xBFFC0FFFU),
                            VI_ERROR_INV_OBJECT};
  for (const ViSession session : {static_cast<ViSession>(VI_NULL), vi()}) {
    for (const ViStatus code : codes) {
      GuardedBuffer<MORVEK_MESSAGE_BUFFER_SIZE> message;
      EXPECT_EQ(morvek_error_message(session, code, message.data()), VI_SUCCESS) << code;
      EXPECT_TRUE(message.guardIntact()) << code;
      EXPECT_GT(message.length(), 0U) << code;
      EXPECT_LT(message.length(), message.items.size()) << code;
    }
  }
}

TEST_F(BufferTest, LogFileNameAtItsLimitIsTakenOneMoreIsRefused) {
  const std::string dir = tempDir().string() + "/";
  ASSERT_LT(dir.size(), static_cast<std::size_t>(MORVEK_LOG_FILE_NAME_MAX));
  std::string longest = dir + std::string(MORVEK_LOG_FILE_NAME_MAX - dir.size(), 'n');
  std::string tooLong = longest + "n";
  EXPECT_EQ(morvek_enableDisableSCPILog(0, tooLong.data()), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_enableDisableSCPILog(0, longest.data()), VI_SUCCESS);
}

// More KD2700 modules than the tables hold: the scan fills them and stops.
TEST_F(BufferTest, ScanOfMoreModulesThanTheTablesHoldStaysInside) {
  kdsim::ChassisConfig chassis;
  chassis.interfaces = {{kdsim::InterfaceKind::Vxi, 0}, {kdsim::InterfaceKind::Vxi, 1}};
  for (int n = 0; n < 300; ++n) {
    kdsim::ModuleConfig module;
    module.interfaceNumber = static_cast<std::uint16_t>(n / 256);
    module.logicalAddress = static_cast<std::int16_t>(n % 256);
    module.slot = static_cast<std::int16_t>(n % 13);
    chassis.modules.push_back(module);
  }
  simvisa::control::installChassis(chassis);

  GuardedArray<ViInt16, MORVEK_MAX_MODULES> addresses, slots;
  GuardedArray<ViUInt16, MORVEK_MAX_MODULES> interfaces;
  ViInt16 count = 0, interfaceType = 0;
  EXPECT_EQ(morvek_scanChassis(addresses.data(), slots.data(), interfaces.data(), &count, &interfaceType), VI_SUCCESS);
  EXPECT_EQ(count, MORVEK_MAX_MODULES);
  EXPECT_TRUE(addresses.guardIntact());
  EXPECT_TRUE(slots.guardIntact());
  EXPECT_TRUE(interfaces.guardIntact());
}

}  // namespace
}  // namespace kd_test
