/*
 * Checks the conversion between VXI and GPIB-VXI INSTR resource names and the address they stand
 * for. A table feeds parseInstrName with names to be read or refused, and a separate test writes
 * addresses back with canonicalInstrName, once from a parsed name.
 */
#include "resource_name.h"

#include <gtest/gtest.h>

namespace simvisa {
namespace {

using kdsim::InterfaceKind;

struct NameCase {
  const char* name;
  std::optional<InstrAddress> expected;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class ResourceNameTest : public testing::TestWithParam<NameCase> {};

// An expected std::nullopt means that the name must be refused, so one comparison serves both
// kinds of case.
TEST_P(ResourceNameTest, ParsesOrRejects) { EXPECT_EQ(parseInstrName(GetParam().name), GetParam().expected) << GetParam().name; }

constexpr auto kVxi = InterfaceKind::Vxi;
constexpr auto kGpibVxi = InterfaceKind::GpibVxi;

// The board defaults to 0 and the INSTR ending may be left out, so "gpib-vxi::7" gives board 0 and
// address 7. Boards run up to 65535 and logical addresses from 0 to 255; one more is refused, as
// are spaces at either end. Leading zeros are decimal, not octal: 055 is 55.
INSTANTIATE_TEST_SUITE_P(Names, ResourceNameTest,
                         testing::Values(NameCase{"VXI0::55::INSTR", InstrAddress{kVxi, 0, 55}}, NameCase{"vxi0::55::instr", InstrAddress{kVxi, 0, 55}},
                                         NameCase{"VXI::55::INSTR", InstrAddress{kVxi, 0, 55}}, NameCase{"VXI0::55", InstrAddress{kVxi, 0, 55}},
                                         NameCase{"VXI3::0::INSTR", InstrAddress{kVxi, 3, 0}}, NameCase{"VXI0::255::INSTR", InstrAddress{kVxi, 0, 255}},
                                         NameCase{"VXI0::055::INSTR", InstrAddress{kVxi, 0, 55}}, NameCase{"GPIB-VXI1::55::INSTR", InstrAddress{kGpibVxi, 1, 55}},
                                         NameCase{"gpib-vxi::7", InstrAddress{kGpibVxi, 0, 7}}, NameCase{"VXI65535::1::INSTR", InstrAddress{kVxi, 65535, 1}},
                                         // malformed
                                         NameCase{"", std::nullopt}, NameCase{"VXI0", std::nullopt}, NameCase{"VXI0::", std::nullopt}, NameCase{"VXI0::256::INSTR", std::nullopt},
                                         NameCase{"VXI0::99999999999999999999::INSTR", std::nullopt}, NameCase{"VXI65536::1::INSTR", std::nullopt},
                                         NameCase{"VXI0::55::INSTR::", std::nullopt}, NameCase{"VXI0::55::INST", std::nullopt}, NameCase{"VXI0::55::MEMACC", std::nullopt},
                                         NameCase{"VXI0:55::INSTR", std::nullopt}, NameCase{"VXI0::-5::INSTR", std::nullopt}, NameCase{" VXI0::55::INSTR", std::nullopt},
                                         NameCase{"VXI0::55::INSTR ", std::nullopt}, NameCase{"GPIB0::5::INSTR", std::nullopt}, NameCase{"GPIB-VXI", std::nullopt},
                                         NameCase{"VXIa::55::INSTR", std::nullopt}));

TEST(CanonicalInstrNameTest, WritesBoardAndInstrClass) {
  EXPECT_EQ(canonicalInstrName({kVxi, 0, 55}), "VXI0::55::INSTR");
  EXPECT_EQ(canonicalInstrName({kGpibVxi, 1, 7}), "GPIB-VXI1::7::INSTR");
  // Case, missing board, leading zeros and missing class are all normalized on the way through.
  // The parse must succeed here, as its result is dereferenced unchecked.
  EXPECT_EQ(canonicalInstrName(*parseInstrName("vxi::0055")), "VXI0::55::INSTR");
}

}  // namespace
}  // namespace simvisa
