// Attribute values and widths, and which ones can be set.
#include <array>
#include <cstring>
#include <variant>

#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

// Buffers are filled with this marker before a read, so a byte that still holds 0xA5 afterwards
// was not written by the library.
constexpr unsigned char kUntouched = 0xA5;

// One attribute and the value it must read as. The alternative held by `expected` decides how the
// case is checked: a string is compared as text and `width` is ignored, while a number is compared
// over exactly `width` bytes. Write numbers as std::uint64_t, because that is the only numeric
// alternative and std::get asks for it by type.
struct AttributeCase {
  const char* label;
  ViAttr attribute;
  std::size_t width;  // bytes written; 0 for a string
  std::variant<std::uint64_t, std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a test parameter. Without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const AttributeCase& c, std::ostream* out) { *out << c.label; }

// Reads `attribute` into a buffer prefilled with a marker, checks that exactly
// `width` bytes (or the string and its terminator) were written.
void expectAttribute(ViObject vi, const AttributeCase& c) {
  // The eight spare bytes keep the marker checks below inside the array. The longest string fills
  // VI_FIND_BUFLEN bytes with its terminator, so its check reads index VI_FIND_BUFLEN.
  std::array<unsigned char, VI_FIND_BUFLEN + 8> buffer;
  buffer.fill(kUntouched);
  // A failed ASSERT leaves only this helper. The calling test goes on, so in a loop the later
  // cases are still checked.
  ASSERT_EQ(viGetAttribute(vi, c.attribute, buffer.data()), VI_SUCCESS) << c.label;
  if (const auto* text = std::get_if<std::string>(&c.expected)) {
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data()), text->c_str()) << c.label;
    // "INSTR" takes bytes 0 to 4 and its terminator byte 5, so byte 6 must still be the marker.
    EXPECT_EQ(buffer[text->size() + 1], kUntouched) << c.label;
    return;
  }
  // Starts at zero because only the low `width` bytes are copied in. Logical address 55 at width 2
  // arrives as 37 00 and reads as 55. Had the library written just one byte, the leftover marker
  // would make it 0xA537 and the comparison would fail.
  std::uint64_t value = 0;
  std::memcpy(&value, buffer.data(), c.width);  // little-endian host
  EXPECT_EQ(value, std::get<std::uint64_t>(c.expected)) << c.label;
  // Catches a write that is too wide, which the value alone cannot show: 55 stored as four bytes
  // still reads as 55 at width 2, but it turns byte 2 from the marker into zero.
  EXPECT_EQ(buffer[c.width], kUntouched) << c.label << ": wrote more than " << c.width << " bytes";
}

// Adds the parameter interface to the VISA fixture by a second base, since the fixture already
// brings the GoogleTest base class. Each parameter runs as its own test with its own set-up.
class InstrAttributeTest : public VisaTest, public ::testing::WithParamInterface<AttributeCase> {};

// The session is opened anew for each case and nothing is set on it, so settable attributes such
// as the timeout are checked at their defaults.
TEST_P(InstrAttributeTest, HasItsValueAndWidth) { expectAttribute(open("VXI0::55::INSTR"), GetParam()); }

// Some numbers here are derived. MEM_BASE gives each logical address 64 bytes of A16 space from
// 0xC000 up, so address 55 starts at 0xC000 + 0xDC0 = 0xCDC0, and MEM_SIZE is that same 64.
// VXI_TRIG_SUPPORT has one bit for each trigger line, and 0x3FF sets bits 0 to 9, the last being
// ECL1. An added case needs the width of the attribute's VISA type, not of the C++ constant.
INSTANTIATE_TEST_SUITE_P(
    Kd2700AtLa55, InstrAttributeTest,
    ::testing::Values(
        AttributeCase{"RSRC_CLASS", VI_ATTR_RSRC_CLASS, 0, std::string("INSTR")}, AttributeCase{"RSRC_NAME", VI_ATTR_RSRC_NAME, 0, std::string("VXI0::55::INSTR")},
        AttributeCase{"RSRC_IMPL_VERSION", VI_ATTR_RSRC_IMPL_VERSION, 4, std::uint64_t{0x00100000}},
        AttributeCase{"RSRC_LOCK_STATE", VI_ATTR_RSRC_LOCK_STATE, 4, std::uint64_t{VI_NO_LOCK}},
        AttributeCase{"RSRC_SPEC_VERSION", VI_ATTR_RSRC_SPEC_VERSION, 4, std::uint64_t{VI_SPEC_VERSION}},
        AttributeCase{"RSRC_MANF_NAME", VI_ATTR_RSRC_MANF_NAME, 0, std::string("KD2700 simulated VISA")},
        AttributeCase{"RSRC_MANF_ID", VI_ATTR_RSRC_MANF_ID, 2, std::uint64_t{0x0FFE}}, AttributeCase{"INTF_TYPE", VI_ATTR_INTF_TYPE, 2, std::uint64_t{VI_INTF_VXI}},
        AttributeCase{"INTF_NUM", VI_ATTR_INTF_NUM, 2, std::uint64_t{0}},
        AttributeCase{"INTF_INST_NAME", VI_ATTR_INTF_INST_NAME, 0, std::string("VXI0 (simulated embedded VXI controller)")},
        AttributeCase{"MANF_ID", VI_ATTR_MANF_ID, 2, std::uint64_t{0xD27}}, AttributeCase{"MODEL_CODE", VI_ATTR_MODEL_CODE, 2, std::uint64_t{258}},
        AttributeCase{"MANF_NAME", VI_ATTR_MANF_NAME, 0, std::string("Morvek Instruments")}, AttributeCase{"MODEL_NAME", VI_ATTR_MODEL_NAME, 0, std::string("KD2700")},
        AttributeCase{"VXI_LA", VI_ATTR_VXI_LA, 2, std::uint64_t{55}}, AttributeCase{"SLOT", VI_ATTR_SLOT, 2, std::uint64_t{6}},
        AttributeCase{"MAINFRAME_LA", VI_ATTR_MAINFRAME_LA, 2, std::uint64_t{0}}, AttributeCase{"VXI_DEV_CLASS", VI_ATTR_VXI_DEV_CLASS, 2, std::uint64_t{VI_VXI_CLASS_MESSAGE}},
        AttributeCase{"MEM_SPACE", VI_ATTR_MEM_SPACE, 2, std::uint64_t{VI_A16_SPACE}}, AttributeCase{"MEM_BASE", VI_ATTR_MEM_BASE, 8, std::uint64_t{0xC000 + 64 * 55}},
        AttributeCase{"MEM_SIZE", VI_ATTR_MEM_SIZE, 8, std::uint64_t{64}}, AttributeCase{"TMO_VALUE", VI_ATTR_TMO_VALUE, 4, std::uint64_t{2000}},
        AttributeCase{"SEND_END_EN", VI_ATTR_SEND_END_EN, 2, std::uint64_t{VI_TRUE}}, AttributeCase{"TERMCHAR", VI_ATTR_TERMCHAR, 1, std::uint64_t{'\n'}},
        AttributeCase{"TERMCHAR_EN", VI_ATTR_TERMCHAR_EN, 2, std::uint64_t{VI_FALSE}}, AttributeCase{"SUPPRESS_END_EN", VI_ATTR_SUPPRESS_END_EN, 2, std::uint64_t{VI_FALSE}},
        AttributeCase{"IO_PROT", VI_ATTR_IO_PROT, 2, std::uint64_t{VI_PROT_NORMAL}}, AttributeCase{"MAX_QUEUE_LENGTH", VI_ATTR_MAX_QUEUE_LENGTH, 4, std::uint64_t{50}},
        AttributeCase{"USER_DATA", VI_ATTR_USER_DATA, 8, std::uint64_t{0}}, AttributeCase{"CMDR_LA", VI_ATTR_CMDR_LA, 2, std::uint64_t{0}},
        AttributeCase{"IMMEDIATE_SERV", VI_ATTR_IMMEDIATE_SERV, 2, std::uint64_t{VI_TRUE}}, AttributeCase{"VXI_TRIG_SUPPORT", VI_ATTR_VXI_TRIG_SUPPORT, 4, std::uint64_t{0x3FF}},
        AttributeCase{"4882_COMPLIANT", VI_ATTR_4882_COMPLIANT, 2, std::uint64_t{VI_TRUE}}));

class AttributeTest : public VisaTest {};

// Opens modules that differ in interface, maker and device class, so that an answer taken from the
// wrong module or fixed for the KD2700 would show.
TEST_F(AttributeTest, DescribeTheModuleBehindEachSession) {
  expectAttribute(open("GPIB-VXI1::10::INSTR"), {"GPIB-VXI INTF_TYPE", VI_ATTR_INTF_TYPE, 2, std::uint64_t{VI_INTF_GPIB_VXI}});
  expectAttribute(open("GPIB-VXI1::10::INSTR"), {"GPIB-VXI INTF_NUM", VI_ATTR_INTF_NUM, 2, std::uint64_t{1}});
  expectAttribute(open("GPIB-VXI1::10::INSTR"), {"GPIB-VXI RSRC_NAME", VI_ATTR_RSRC_NAME, 0, std::string("GPIB-VXI1::10::INSTR")});
  expectAttribute(open("VXI0::40::INSTR"), {"register-based VXI_DEV_CLASS", VI_ATTR_VXI_DEV_CLASS, 2, std::uint64_t{VI_VXI_CLASS_REGISTER}});
  expectAttribute(open("VXI0::24::INSTR"), {"other maker MANF_ID", VI_ATTR_MANF_ID, 2, std::uint64_t{0xF3A}});
  // 64 * 24 is 0x600, so the expected base is 0xC600. It has to follow this module's own address.
  expectAttribute(open("VXI0::24::INSTR"), {"other maker MEM_BASE", VI_ATTR_MEM_BASE, 8, std::uint64_t{0xC000 + 64 * 24}});
  expectAttribute(open("VXI0::40::INSTR"), {"register-based 4882_COMPLIANT", VI_ATTR_4882_COMPLIANT, 2, std::uint64_t{VI_FALSE}});
  expectAttribute(open("GPIB-VXI1::10::INSTR"), {"GPIB-VXI INTF_INST_NAME", VI_ATTR_INTF_INST_NAME, 0, std::string("GPIB-VXI1 (simulated GPIB-VXI interface)")});

  // The slot-0 controller commands the others and has no commander itself.
  simvisa::control::installChassis(testChassisWithController());
  // The session in `rm` is replaced by one opened after the new chassis was installed, and the
  // sessions below are opened after that.
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  // The unknown address is -1 in 16 bits. Only two bytes are copied into a zeroed 64-bit value, so
  // it compares as 0xFFFF and not as a 64-bit -1.
  expectAttribute(open("VXI0::0::INSTR"), {"controller CMDR_LA", VI_ATTR_CMDR_LA, 2, std::uint64_t{0xFFFF}});  // VI_UNKNOWN_LA
  expectAttribute(open("VXI0::0::INSTR"), {"controller IMMEDIATE_SERV", VI_ATTR_IMMEDIATE_SERV, 2, std::uint64_t{VI_FALSE}});
}

// A bus session has the attributes of its resource class and no others.
TEST_F(AttributeTest, BusSessionsAnswerTheAttributesOfTheirClass) {
  ViSession memacc = open("GPIB-VXI1::MEMACC");
  // These are the values before any window is mapped or any transfer made, hence VI_NMAPPED with a
  // base address of 0.
  const AttributeCase memaccCases[] = {
      {"RSRC_CLASS", VI_ATTR_RSRC_CLASS, 0, std::string("MEMACC")},
      {"RSRC_NAME", VI_ATTR_RSRC_NAME, 0, std::string("GPIB-VXI1::MEMACC")},
      {"INTF_TYPE", VI_ATTR_INTF_TYPE, 2, std::uint64_t{VI_INTF_GPIB_VXI}},
      {"INTF_NUM", VI_ATTR_INTF_NUM, 2, std::uint64_t{1}},
      {"SRC_INCREMENT", VI_ATTR_SRC_INCREMENT, 4, std::uint64_t{1}},
      {"DEST_BYTE_ORDER", VI_ATTR_DEST_BYTE_ORDER, 2, std::uint64_t{VI_BIG_ENDIAN}},
      {"WIN_ACCESS_PRIV", VI_ATTR_WIN_ACCESS_PRIV, 2, std::uint64_t{VI_DATA_PRIV}},
      {"WIN_ACCESS", VI_ATTR_WIN_ACCESS, 2, std::uint64_t{VI_NMAPPED}},
      {"WIN_BASE_ADDR", VI_ATTR_WIN_BASE_ADDR, 8, std::uint64_t{0}},
      {"MAX_QUEUE_LENGTH", VI_ATTR_MAX_QUEUE_LENGTH, 4, std::uint64_t{50}},
      {"VXI_LA", VI_ATTR_VXI_LA, 2, std::uint64_t{0}},  // the controller it works through
      {"INTF_INST_NAME", VI_ATTR_INTF_INST_NAME, 0, std::string("GPIB-VXI1 (simulated GPIB-VXI interface)")},
  };
  for (const auto& c : memaccCases) expectAttribute(memacc, c);
  ViSession backplane = open("VXI0::BACKPLANE");
  const AttributeCase backplaneCases[] = {
      {"RSRC_CLASS", VI_ATTR_RSRC_CLASS, 0, std::string("BACKPLANE")},
      {"MAINFRAME_LA", VI_ATTR_MAINFRAME_LA, 2, std::uint64_t{0}},
      {"TRIG_ID", VI_ATTR_TRIG_ID, 2, std::uint64_t{VI_TRIG_TTL0}},
      {"VXI_TRIG_STATUS", VI_ATTR_VXI_TRIG_STATUS, 4, std::uint64_t{0}},
      {"VXI_TRIG_SUPPORT", VI_ATTR_VXI_TRIG_SUPPORT, 4, std::uint64_t{0x3FF}},
      {"VXI_VME_INTR_STATUS", VI_ATTR_VXI_VME_INTR_STATUS, 2, std::uint64_t{0}},
      {"VXI_VME_SYSFAIL_STATE", VI_ATTR_VXI_VME_SYSFAIL_STATE, 2, std::uint64_t{0}},
      {"RSRC_LOCK_STATE", VI_ATTR_RSRC_LOCK_STATE, 4, std::uint64_t{VI_NO_LOCK}},
      {"INTF_INST_NAME", VI_ATTR_INTF_INST_NAME, 0, std::string("VXI0 (simulated embedded VXI controller)")},
  };
  for (const auto& c : backplaneCases) expectAttribute(backplane, c);
  // Each attribute listed below is one that another resource class does answer: TRIG_ID belongs to
  // the backplane, SRC_INCREMENT to MEMACC, MEM_BASE and TERMCHAR to INSTR. The refusal therefore
  // comes from the class of the session and not from an unknown attribute.
  struct Missing {
    ViSession session;
    ViAttr attribute;
  };
  const Missing missing[] = {{memacc, VI_ATTR_TRIG_ID},          {memacc, VI_ATTR_MAINFRAME_LA},  {memacc, VI_ATTR_VXI_TRIG_SUPPORT}, {memacc, VI_ATTR_CMDR_LA},
                             {backplane, VI_ATTR_SRC_INCREMENT}, {backplane, VI_ATTR_WIN_ACCESS}, {backplane, VI_ATTR_MEM_BASE},      {backplane, VI_ATTR_TERMCHAR}};
  for (const auto& m : missing) {
    // Eight bytes hold the widest number used in these tables, so an attribute answered by mistake
    // fails the check without writing past the variable.
    ViUInt64 value = 0;
    EXPECT_EQ(viGetAttribute(m.session, m.attribute, &value), VI_ERROR_NSUP_ATTR) << std::hex << m.attribute;
    // Absence is reported ahead of read-only: MEM_BASE is read-only on an INSTR session, yet here
    // it must give VI_ERROR_NSUP_ATTR.
    EXPECT_EQ(viSetAttribute(m.session, m.attribute, 0), VI_ERROR_NSUP_ATTR) << std::hex << m.attribute;
  }
  // These two attributes do exist in their class, so writing them gives the read-only status
  // instead of the unsupported one.
  EXPECT_EQ(viSetAttribute(backplane, VI_ATTR_VXI_TRIG_SUPPORT, 0), VI_ERROR_ATTR_READONLY);
  EXPECT_EQ(viSetAttribute(memacc, VI_ATTR_WIN_ACCESS, VI_USE_OPERS), VI_ERROR_ATTR_READONLY);
}

TEST_F(AttributeTest, LongStringsAreCutToTheVisaBufferSize) {
  kdsim::ChassisConfig chassis = testChassis();
  // Longer than VI_FIND_BUFLEN, so the name has to be cut. Module 0 is the one opened below as
  // VXI0::55.
  chassis.modules[0].modelName = std::string(400, 'M');
  simvisa::control::installChassis(chassis);
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  std::array<char, VI_FIND_BUFLEN + 8> buffer;
  buffer.fill(static_cast<char>(kUntouched));
  ASSERT_EQ(viGetAttribute(open("VXI0::55::INSTR"), VI_ATTR_MODEL_NAME, buffer.data()), VI_SUCCESS);
  // The terminator counts towards the limit, which leaves VI_FIND_BUFLEN - 1 letters. The next
  // check finds the marker in the first byte after the terminator.
  EXPECT_EQ(std::string(buffer.data()), std::string(VI_FIND_BUFLEN - 1, 'M'));
  EXPECT_EQ(buffer[VI_FIND_BUFLEN], static_cast<char>(kUntouched));
}

// Two resource manager sessions are open at once, the fixture's and `other`. The instrument must
// name the one it was opened through, and a resource manager session names itself.
TEST_F(AttributeTest, RmSessionNamesTheResourceManagerOpenedThrough) {
  ViSession other = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&other), VI_SUCCESS);
  ViSession vi = VI_NULL;
  ASSERT_EQ(viOpen(other, "VXI0::55::INSTR", VI_NO_LOCK, 0, &vi), VI_SUCCESS);
  expectAttribute(vi, {"RM_SESSION", VI_ATTR_RM_SESSION, 4, std::uint64_t{other}});
  expectAttribute(other, {"RM_SESSION of RM", VI_ATTR_RM_SESSION, 4, std::uint64_t{other}});
}

TEST_F(AttributeTest, ResourceManagerAnswersOnlyResourceManagerAttributes) {
  expectAttribute(rm, {"RM RSRC_MANF_NAME", VI_ATTR_RSRC_MANF_NAME, 0, std::string("KD2700 simulated VISA")});
  expectAttribute(rm, {"RM RSRC_SPEC_VERSION", VI_ATTR_RSRC_SPEC_VERSION, 4, std::uint64_t{VI_SPEC_VERSION}});
  // This small variable is also passed for a string attribute at the end of the test. That works
  // only because the calls using it must be refused without writing anything.
  ViInt16 la = 0;
  EXPECT_EQ(viGetAttribute(rm, VI_ATTR_VXI_LA, &la), VI_ERROR_NSUP_ATTR);
  EXPECT_EQ(viSetAttribute(rm, VI_ATTR_SEND_END_EN, VI_FALSE), VI_ERROR_NSUP_ATTR);
  // The resource manager has this attribute, so the answer is read-only and not unsupported.
  EXPECT_EQ(viSetAttribute(rm, VI_ATTR_RSRC_MANF_ID, 1), VI_ERROR_ATTR_READONLY);
  ViFindList list = VI_NULL;
  ASSERT_EQ(viFindRsrc(rm, "?*", &list, nullptr, nullptr), VI_SUCCESS);
  EXPECT_EQ(viGetAttribute(list, VI_ATTR_RSRC_NAME, &la), VI_ERROR_NSUP_ATTR);
}

TEST_F(AttributeTest, WritableAttributesKeepTheirNewValue) {
  ViSession vi = open("VXI0::55::INSTR");
  // The timeout is listed twice to cover both special values, infinite and immediate. The bytes of
  // the USER_DATA value all differ, so a lost, cut or swapped byte changes the result.
  const AttributeCase written[] = {
      {"TMO_VALUE", VI_ATTR_TMO_VALUE, 4, std::uint64_t{VI_TMO_INFINITE}}, {"TMO_VALUE", VI_ATTR_TMO_VALUE, 4, std::uint64_t{VI_TMO_IMMEDIATE}},
      {"SEND_END_EN", VI_ATTR_SEND_END_EN, 2, std::uint64_t{VI_FALSE}},    {"TERMCHAR", VI_ATTR_TERMCHAR, 1, std::uint64_t{';'}},
      {"TERMCHAR_EN", VI_ATTR_TERMCHAR_EN, 2, std::uint64_t{VI_TRUE}},     {"USER_DATA", VI_ATTR_USER_DATA, 8, std::uint64_t{0x1122334455667788}},
  };
  // Each value is read back before the next one is set. Setting them all first would leave only
  // the second timeout to be read.
  for (const auto& c : written) {
    ASSERT_EQ(viSetAttribute(vi, c.attribute, std::get<std::uint64_t>(c.expected)), VI_SUCCESS) << c.label;
    expectAttribute(vi, c);
  }
  // Each session has its own settings.
  expectAttribute(open("VXI0::55::INSTR"), {"fresh TMO", VI_ATTR_TMO_VALUE, 4, std::uint64_t{2000}});
}

TEST_F(AttributeTest, ReadWriteAttributesTakeTheirSupportedValues) {
  ViSession vi = open("VXI0::55::INSTR");
  // These are the defaults as well as the values accepted here; the test of refused settings tries
  // another value for each and must be turned down.
  const AttributeCase written[] = {
      {"SUPPRESS_END_EN", VI_ATTR_SUPPRESS_END_EN, 2, std::uint64_t{VI_FALSE}},
      {"IO_PROT", VI_ATTR_IO_PROT, 2, std::uint64_t{VI_PROT_NORMAL}},
  };
  for (const auto& c : written) {
    EXPECT_EQ(viSetAttribute(vi, c.attribute, std::get<std::uint64_t>(c.expected)), VI_SUCCESS) << c.label;
    expectAttribute(vi, c);
  }
}

// A value is taken at the attribute's own width, whatever the bits above it:
// pyvisa passes VI_TRIG_SW (-1) of the 16-bit VI_ATTR_TRIG_ID as a 32-bit
// 0xFFFFFFFF, C callers sign-extend it to 64 bits.
TEST_F(AttributeTest, ValuesAreTakenAtTheAttributesWidth) {
  ViSession vi = open("VXI0::55::INSTR");
  // `passed` is the full-width argument given to viSetAttribute, and `stored` is what must be read
  // back over `width` bytes.
  struct Case {
    const char* what;
    ViAttr attribute;
    ViAttrState passed;
    std::size_t width;
    std::uint64_t stored;
  };
  // The low bits alone count. 0x10D keeps 0x0D, a carriage return; 0x1'000003E8 keeps 0x3E8, which
  // is 1000; 0x1'00000000 keeps 0, so it means false although the whole number is not zero. The
  // TTL3 rows put a different line in place before each -1, so neither can pass on a value left by
  // an earlier row.
  const Case cases[] = {
      {"TRIG_ID TTL3 first", VI_ATTR_TRIG_ID, VI_TRIG_TTL3, 2, VI_TRIG_TTL3},
      {"TRIG_ID -1 as 32 bits", VI_ATTR_TRIG_ID, 0xFFFFFFFFu, 2, 0xFFFF},
      {"TRIG_ID TTL3 again", VI_ATTR_TRIG_ID, VI_TRIG_TTL3, 2, VI_TRIG_TTL3},
      {"TRIG_ID -1 as 64 bits", VI_ATTR_TRIG_ID, static_cast<ViAttrState>(ViInt64{-1}), 2, 0xFFFF},
      {"TRIG_ID ECL1 with high garbage", VI_ATTR_TRIG_ID, 0xABCD0000'00000009u, 2, VI_TRIG_ECL1},
      {"SEND_END_EN false as 64 bits", VI_ATTR_SEND_END_EN, 0x1'00000000u, 2, VI_FALSE},
      {"TERMCHAR CR above a byte", VI_ATTR_TERMCHAR, 0x10D, 1, '\r'},
      {"TMO_VALUE past 32 bits", VI_ATTR_TMO_VALUE, 0x1'000003E8u, 4, 1000},
      {"SRC_INCREMENT 0 as 64 bits", VI_ATTR_SRC_INCREMENT, 0xFFFFFFFF'00000000u, 4, 0},
  };
  // The cases share one session and build on each other's state, so their order matters.
  for (const Case& c : cases) {
    EXPECT_EQ(viSetAttribute(vi, c.attribute, c.passed), VI_SUCCESS) << c.what;
    expectAttribute(vi, {c.what, c.attribute, c.width, c.stored});
  }
}

TEST_F(AttributeTest, RefusesReadOnlyUnknownAndInvalidSettings) {
  ViSession vi = open("VXI0::55::INSTR");
  for (ViAttr readOnly : {VI_ATTR_VXI_LA, VI_ATTR_RSRC_NAME, VI_ATTR_MANF_ID, VI_ATTR_RM_SESSION, VI_ATTR_MEM_BASE, VI_ATTR_CMDR_LA, VI_ATTR_4882_COMPLIANT}) {
    EXPECT_EQ(viSetAttribute(vi, readOnly, 1), VI_ERROR_ATTR_READONLY) << std::hex << readOnly;
  }
  // An attribute number the library does not know must be refused for reading and for writing
  // alike.
  constexpr ViAttr kUnknown = 0x3FFF7777;
  ViUInt32 value = 0;
  EXPECT_EQ(viGetAttribute(vi, kUnknown, &value), VI_ERROR_NSUP_ATTR);
  EXPECT_EQ(viSetAttribute(vi, kUnknown, 1), VI_ERROR_NSUP_ATTR);
  // The attribute exists and is writable, but a boolean takes no 2. This gives a third status,
  // separate from read-only and unsupported.
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, 2), VI_ERROR_NSUP_ATTR_STATE);
  // Settable, but only to what the simulated transfers do.
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_SUPPRESS_END_EN, VI_TRUE), VI_ERROR_NSUP_ATTR_STATE);
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_IO_PROT, VI_PROT_4882_STRS), VI_ERROR_NSUP_ATTR_STATE);
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TRIG_ID, 10), VI_ERROR_NSUP_ATTR_STATE);  // ECL2: not on this mainframe
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, nullptr), VI_ERROR_USER_BUF);
  // The handle is no open object, so the call fails on it even though the attribute and the buffer
  // are good.
  EXPECT_EQ(viGetAttribute(0xDEADBEEF, VI_ATTR_TMO_VALUE, &value), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viSetAttribute(0xDEADBEEF, VI_ATTR_TMO_VALUE, 1), VI_ERROR_INV_OBJECT);
}

}  // namespace
}  // namespace simvisa::testing_support
