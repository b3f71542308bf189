// Message transfers, device clear, serial poll and register access.
#include "kdsim/module.h"
#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

using simvisa::control::module;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using MessageTest = Kd2700SessionTest;

TEST_F(MessageTest, WriteDeliversWithEndAndReadReturnsTheAnswer) {
  ViUInt32 count = 0;
  ASSERT_EQ(write(vi, "*IDN?\n", &count), VI_SUCCESS);
  EXPECT_EQ(count, 6u);
  EXPECT_THAT(module(55).received(), ::testing::ElementsAre("*IDN?\n"));
  // Starts as an error, so the VI_SUCCESS below can only come from the read.
  ViStatus status = VI_ERROR_SYSTEM_ERROR;
  std::string answer = read(vi, 256, &status);
  EXPECT_EQ(status, VI_SUCCESS);
  EXPECT_THAT(answer, StartsWith("Morvek Instruments,KD2700,"));
}

TEST_F(MessageTest, FullBufferGivesMaxCountAndTheRestComesNext) {
  std::string whole = query(vi, "*IDN?\n");
  // Two reads of 10 bytes must both leave something behind. With exactly 20 bytes the second would
  // reach END and return VI_SUCCESS instead of VI_SUCCESS_MAX_CNT.
  ASSERT_GT(whole.size(), 20u);

  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  ViStatus status = VI_SUCCESS;
  std::string first = read(vi, 10, &status);
  EXPECT_EQ(status, VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(first.size(), 10u);
  std::string second = read(vi, 10, &status);
  EXPECT_EQ(status, VI_SUCCESS_MAX_CNT);
  std::string rest = read(vi, 1024, &status);
  EXPECT_EQ(status, VI_SUCCESS);
  // Joining the pieces shows that no byte is lost or repeated where one read stops and the next
  // goes on.
  EXPECT_EQ(first + second + rest, whole);
  // An answer exactly as long as the buffer ends with END, not MAX_CNT.
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  EXPECT_EQ(read(vi, static_cast<ViUInt32>(whole.size()), &status), whole);
  EXPECT_EQ(status, VI_SUCCESS);
}

TEST_F(MessageTest, ReadWithNothingToComeTimesOutAtOnce) {
  // Even with no time-out at all the read must not hang.
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
  // Nothing has been written in this test, so no answer is due when the read starts.
  ViStatus status = VI_SUCCESS;
  EXPECT_EQ(read(vi, 64, &status), "");
  EXPECT_EQ(status, VI_ERROR_TMO);
  // The module saw a read with nothing due (IEEE 488.2 Query UNTERMINATED).
  ASSERT_FALSE(module(55).state().status.errorQueue.empty());
  EXPECT_EQ(module(55).state().status.errorQueue.back().first, -420);
}

// END normally goes out with the last byte of a write. With the attribute off, the module keeps
// the five characters until a later write brings END, and then sees one message made of both
// parts.
TEST_F(MessageTest, WithoutSendEndTheMessageWaitsForItsEnd) {
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*IDN?"), VI_SUCCESS);
  EXPECT_TRUE(module(55).received().empty());
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_TRUE), VI_SUCCESS);
  ASSERT_EQ(write(vi, "\n"), VI_SUCCESS);
  EXPECT_THAT(module(55).received(), ::testing::ElementsAre("*IDN?\n"));
}

// The termination character is returned as part of the data, and the next read goes on right after
// it. So the first read gives "Morvek Instruments," and the second "KD2700,", although the buffer
// has room for the whole answer.
TEST_F(MessageTest, TerminationCharacterEndsARead) {
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  ViStatus status = VI_SUCCESS;
  EXPECT_EQ(read(vi, 256, &status), "Morvek Instruments,");
  EXPECT_EQ(status, VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(read(vi, 256, &status), "KD2700,");
}

TEST_F(MessageTest, TerminationCharacterOnTheLastByteReportsTheEnd) {
  const std::string whole = query(vi, "*IDN?\n");
  ASSERT_FALSE(whole.empty());
  // The case depends on the answer ending in a line feed; otherwise the termination character
  // would not fall on the byte with END.
  ASSERT_EQ(whole.back(), '\n');
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, '\n'), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  // The line feed is both the termination character and the byte that
  // carries END: the message is complete, which VI_SUCCESS says.
  ViStatus status = VI_ERROR_SYSTEM_ERROR;
  EXPECT_EQ(read(vi, 256, &status), whole);
  EXPECT_EQ(status, VI_SUCCESS);
}

// After the clear, a read behaves as if the query had never been sent: it times out instead of
// returning the old answer.
TEST_F(MessageTest, ClearDiscardsThePendingAnswer) {
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  ASSERT_EQ(viClear(vi), VI_SUCCESS);
  ViStatus status = VI_SUCCESS;
  read(vi, 64, &status);
  EXPECT_EQ(status, VI_ERROR_TMO);
}

TEST_F(MessageTest, ReadStbShowsAPendingAnswer) {
  // Bit 4 of the IEEE 488.2 status byte, Message Available. The checks mask it out so that other
  // status bits can't affect them.
  constexpr ViUInt16 kMav = 0x10;
  // All bits start set, so a clear bit below must have been written by viReadSTB.
  ViUInt16 stb = 0xFFFF;
  ASSERT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
  EXPECT_EQ(stb & kMav, 0);
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  ASSERT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
  EXPECT_EQ(stb & kMav, kMav);
  EXPECT_EQ(viReadSTB(vi, nullptr), VI_ERROR_USER_BUF);
}

// Every message operation on `vi` must fail with `expected`.
void expectMessageOperationsFail(ViSession vi, ViStatus expected) {
  ViUInt32 count = 0;
  // The buffers and pointers here are all valid, so a refusal comes from the kind of session and
  // not from a bad argument.
  ViByte buffer[8] = {'*'};
  ViUInt16 stb = 0;
  EXPECT_EQ(viWrite(vi, buffer, 1, &count), expected);
  EXPECT_EQ(viRead(vi, buffer, 8, &count), expected);
  EXPECT_EQ(viClear(vi), expected);
  EXPECT_EQ(viReadSTB(vi, &stb), expected);
}

// The two halves separate the causes: first a session of the wrong kind with good buffers, then a
// good session with null buffers.
TEST_F(MessageTest, MessageOperationsNeedAnInstrSessionAndABuffer) {
  expectMessageOperationsFail(rm, VI_ERROR_NSUP_OPER);  // a resource manager has no message operations
  ViUInt32 count = 0;
  EXPECT_EQ(viWrite(vi, nullptr, 1, &count), VI_ERROR_USER_BUF);
  EXPECT_EQ(viRead(vi, nullptr, 8, &count), VI_ERROR_USER_BUF);
}

// Message operations are refused because of the device, not the session: register access through
// the same session still works.
TEST_F(VisaTest, RegisterBasedDevicesRefuseMessageOperations) {
  ViSession vi = open("VXI0::40::INSTR");
  expectMessageOperationsFail(vi, VI_ERROR_NSUP_OPER);
  ViUInt16 value = 0;
  ASSERT_EQ(viIn16(vi, VI_A16_SPACE, 0x00, &value), VI_SUCCESS);
  // The top two bits of the ID register give the device class, 3 for register-based. The KD2700's
  // 0xBD27 would give 2, message-based.
  EXPECT_EQ(value >> 14, 3) << "register-based class in the ID register";
}

// Adds nothing to MessageTest; it gives the register tests a suite name of their own.
class RegisterTest : public MessageTest {};

TEST_F(RegisterTest, ReadsConfigurationRegistersOfTheModule) {
  ViUInt16 id = 0;
  ViUInt16 deviceType = 0;
  ViUInt16 response = 0;
  ASSERT_EQ(viIn16(vi, VI_A16_SPACE, 0x00, &id), VI_SUCCESS);
  ASSERT_EQ(viIn16(vi, VI_A16_SPACE, 0x02, &deviceType), VI_SUCCESS);
  ASSERT_EQ(viIn16(vi, VI_A16_SPACE, 0x0A, &response), VI_SUCCESS);
  EXPECT_EQ(id, 0xB000 | 0xD27);  // message-based, A16 only, manufacturer
  // 258 is 0x102. The mask leaves the top four bits of the register out of the comparison.
  EXPECT_EQ(deviceType & 0x0FFF, 258);
  EXPECT_EQ(response, kdsim::kRespIdle);
  ViUInt8 high = 0;
  ASSERT_EQ(viIn8(vi, VI_A16_SPACE, 0x00, &high), VI_SUCCESS);
  // The byte at the even offset is the high half of the word, so for an ID of 0xBD27 the read at
  // 0x00 gives 0xBD.
  EXPECT_EQ(high, id >> 8);
}

TEST_F(RegisterTest, WritesReachTheModuleAtTheirOffset) {
  // Empties the log, so that entries 0 and 1 are the two writes below.
  module(55).clearRegisterAccesses();
  // An odd offset is fine for an 8-bit access; only 16-bit accesses need an even one.
  ASSERT_EQ(viOut8(vi, VI_A16_SPACE, 0x21, 0x5A), VI_SUCCESS);
  ASSERT_EQ(viOut16(vi, VI_A16_SPACE, 0x24, 0x1234), VI_SUCCESS);
  const auto& accesses = module(55).registerAccesses();
  ASSERT_EQ(accesses.size(), 2u);
  EXPECT_TRUE(accesses[0].write);
  EXPECT_EQ(accesses[0].width, 8);
  EXPECT_EQ(accesses[0].offset, 0x21);
  EXPECT_EQ(accesses[0].value, 0x5A);
  EXPECT_EQ(accesses[1].width, 16);
  EXPECT_EQ(accesses[1].offset, 0x24);
  EXPECT_EQ(accesses[1].value, 0x1234);
}

// One access that must be refused, with the exact status expected for it.
struct BadAccess {
  const char* label;
  int width;  // 8 or 16
  bool write;
  ViUInt16 space;
  // Counted from the start of the device's own 64-byte block, not from the start of A16, so valid
  // offsets run from 0x00 to 0x3F.
  ViBusAddress offset;
  ViStatus status;
};

void PrintTo(const BadAccess& c, std::ostream* out) { *out << c.label; }

class BadRegisterAccessTest : public MessageTest, public ::testing::WithParamInterface<BadAccess> {};

TEST_P(BadRegisterAccessTest, IsRefusedWithoutTouchingTheModule) {
  const BadAccess& c = GetParam();
  module(55).clearRegisterAccesses();
  ViUInt16 value16 = 0;
  ViUInt8 value8 = 0;
  // Width and direction pick one of four functions. The writes all send 1, as the value plays no
  // part in the refusal.
  ViStatus status = c.width == 16 ? (c.write ? viOut16(vi, c.space, c.offset, 1) : viIn16(vi, c.space, c.offset, &value16))
                                  : (c.write ? viOut8(vi, c.space, c.offset, 1) : viIn8(vi, c.space, c.offset, &value8));
  EXPECT_EQ(status, c.status);
  // The log must stay empty: a refusal that came only after the register was touched could already
  // have changed the module.
  EXPECT_TRUE(module(55).registerAccesses().empty());
}

// A 16-bit access at 0x3F would also need byte 0x40. That offset is odd too, yet the range error
// is expected, so range must be checked before alignment. The huge offset guards against
// wrap-around: adding 2 to it gives 1, which a plain end-of-block comparison would accept. The
// absolute address, 0xCDE0 for logical address 55, is refused because offsets are relative to the
// device.
INSTANTIATE_TEST_SUITE_P(Cases, BadRegisterAccessTest,
                         ::testing::Values(BadAccess{"In16 A24", 16, false, VI_A24_SPACE, 0x00, VI_ERROR_INV_SPACE},
                                           BadAccess{"Out8 A32", 8, true, VI_A32_SPACE, 0x20, VI_ERROR_INV_SPACE},
                                           BadAccess{"In8 local", 8, false, VI_LOCAL_SPACE, 0x20, VI_ERROR_INV_SPACE},
                                           BadAccess{"In16 past block", 16, false, VI_A16_SPACE, 0x40, VI_ERROR_INV_OFFSET},
                                           BadAccess{"In8 past block", 8, false, VI_A16_SPACE, 0x40, VI_ERROR_INV_OFFSET},
                                           BadAccess{"Out16 straddling end", 16, true, VI_A16_SPACE, 0x3F, VI_ERROR_INV_OFFSET},
                                           BadAccess{"In16 huge offset", 16, false, VI_A16_SPACE, ~ViBusAddress{0}, VI_ERROR_INV_OFFSET},
                                           BadAccess{"Out8 absolute address", 8, true, VI_A16_SPACE, 0xC000 + 64 * 55 + 0x20, VI_ERROR_INV_OFFSET},
                                           BadAccess{"In16 odd", 16, false, VI_A16_SPACE, 0x0B, VI_ERROR_NSUP_ALIGN_OFFSET},
                                           BadAccess{"Out16 odd", 16, true, VI_A16_SPACE, 0x21, VI_ERROR_NSUP_ALIGN_OFFSET}));

TEST_F(RegisterTest, RegisterAccessNeedsAnInstrSessionAndABuffer) {
  ViUInt16 value = 0;
  EXPECT_EQ(viIn16(rm, VI_A16_SPACE, 0x0A, &value), VI_ERROR_NSUP_OPER);
  // No session has this handle, which gives a different error from `rm`, a valid session of the
  // wrong kind.
  EXPECT_EQ(viOut8(0xDEADBEEF, VI_A16_SPACE, 0x20, 1), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viIn16(vi, VI_A16_SPACE, 0x0A, nullptr), VI_ERROR_USER_BUF);
  // 0x3F is the last byte of the block, so the null pointer is the only thing wrong here. The read
  // below shows that the same offset works with a buffer.
  EXPECT_EQ(viIn8(vi, VI_A16_SPACE, 0x3F, nullptr), VI_ERROR_USER_BUF);
  ViUInt8 last = 0xFF;
  EXPECT_EQ(viIn8(vi, VI_A16_SPACE, 0x3F, &last), VI_SUCCESS);
}

using InputBufferTest = Kd2700SessionTest;

// A write that overruns the module's input buffer fails as a write to a
// device that stops taking bytes does; only that message is lost.
TEST_F(InputBufferTest, OverrunIsATimedOutWriteAndLosesNothingElse) {
  // Sets the register to 8 and leaves the answer to the query unread, so that the first overrun
  // has both a setting and a pending answer to disturb.
  ASSERT_EQ(write(vi, "*ESE 8;*ESE?"), VI_SUCCESS);
  // Starts with a valid command that would set the register to 1. The later answer "8" proves that
  // no part of an overrun message was carried out.
  const std::string large = "*ESE 1;" + std::string(1024 * 1024, ' ');
  for (int i = 0; i < 3; ++i) {
    ViUInt32 count = 0;
    EXPECT_EQ(write(vi, large, &count), VI_ERROR_TMO);
    // The count tells how much the module took before it stopped: exactly one full input buffer,
    // the same in each round.
    EXPECT_EQ(count, kdsim::Module::kInputBufferBytes);
  }
  // The answer pending before the overrun was lost to the new message (-410),
  // as any message would lose it; the settings stand.
  EXPECT_EQ(query(vi, "*ESE?"), "8\n");
  // The queue gives the oldest error first. Only the first overrun found an answer pending, so
  // there is one -410, followed by one -363 for each of the three rounds.
  EXPECT_EQ(query(vi, "SYST:ERR?"), "-410,\"Query INTERRUPTED\"\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(query(vi, "SYST:ERR?"), "-363,\"Input buffer overrun\"\n");
  EXPECT_EQ(query(vi, "SYST:ERR?"), "0,\"No error\"\n");
  // These queries carry no line feed; END alone completes them, and the text is recorded just as
  // it was sent.
  EXPECT_EQ(module(55).received().back(), "SYST:ERR?");
}

}  // namespace
}  // namespace simvisa::testing_support
