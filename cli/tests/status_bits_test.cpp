/*
 * Checks that set bits become names in ascending order, for both name tables.
 */
#include "status_bits.h"

#include <gtest/gtest.h>

namespace kd2700 {
namespace {

TEST(StatusBitsTest, NamesTheSetBitsLowestFirst) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(setBits(0x00, kStatusByteBits), Names{});
  // 0x44 is bits 2 and 6.
  EXPECT_EQ(setBits(0x44, kStatusByteBits), (Names{"EAV error queue not empty", "RQS service request"}));
  // 0x0B sets bits 0, 1 and 3, which have no name in this table and so show their numbers.
  EXPECT_EQ(setBits(0x0B, kStatusByteBits), (Names{"bit 0", "bit 1", "bit 3"}));
  EXPECT_EQ(setBits(0xB0, kStatusByteBits), (Names{"MAV message available", "ESB event status", "OPER operation status"}));
  EXPECT_EQ(setBits(0x34, kEventBits), (Names{"QYE query error", "EXE execution error", "CME command error"}));
  EXPECT_EQ(setBits(0x81, kEventBits), (Names{"OPC operation complete", "PON power on"}));
  // Bit 8 is dropped, leaving 0x0A: bits 1 and 3.
  EXPECT_EQ(setBits(0x10A, kEventBits), (Names{"RQC request control", "DDE device error"}));  // 8 bits only
}

}  // namespace
}  // namespace kd2700
