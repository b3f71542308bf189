/*
 * Checks how a sample screen is fitted to terminals of unknown, exactly sufficient and too small
 * size. The expected texts also pin the order in which lines are given up.
 */
#include <gtest/gtest.h>

#include "watch.h"

namespace kd2700 {
namespace {

// Seven lines, two of them blank, so 7 rows just hold it and 5 rows hold it without the blanks.
const std::string kScreen =
    "KD2700 VXI0::55::INSTR   every 0.50 s   q or Ctrl-C quits\n"
    "\n"
    "port 0  input   00000000  0x00  clock off imm\n"
    "port 1  input   00000000  0x00  clock off imm\n"
    "\n"
    "status byte 0x00  none\n"
    "refresh 7\n";

TEST(FitScreenTest, AnUnknownSizeLeavesTheScreenAsItIs) {
  EXPECT_EQ(fitScreen(kScreen, 0, 0), kScreen);
  // One unknown dimension is enough to turn fitting off.
  EXPECT_EQ(fitScreen(kScreen, 24, 0), kScreen);
}

TEST(FitScreenTest, RoomEnoughKeepsEveryLineWithoutTheLastLineBreak) { EXPECT_EQ(fitScreen(kScreen, 7, 80), kScreen.substr(0, kScreen.size() - 1)); }

TEST(FitScreenTest, BlankLinesGoFirstThenTheBottomAndLongLinesAreCut) {
  // At 6 rows only the first blank line goes, and at 5 both do. At 3 rows the five remaining lines
  // also lose their last two.
  const struct {
    int rows, columns;
    std::string screen;
  } kCases[] = {
      {6, 80,
       "KD2700 VXI0::55::INSTR   every 0.50 s   q or Ctrl-C quits\n"
       "port 0  input   00000000  0x00  clock off imm\n"
       "port 1  input   00000000  0x00  clock off imm\n"
       "\n"
       "status byte 0x00  none\n"
       "refresh 7"},
      {5, 80,
       "KD2700 VXI0::55::INSTR   every 0.50 s   q or Ctrl-C quits\n"
       "port 0  input   00000000  0x00  clock off imm\n"
       "port 1  input   00000000  0x00  clock off imm\n"
       "status byte 0x00  none\n"
       "refresh 7"},
      {3, 30,
       "KD2700 VXI0::55::INSTR   every\n"
       "port 0  input   00000000  0x00\n"
       "port 1  input   00000000  0x00"},
      {1, 6, "KD2700"},
  };
  for (const auto &test : kCases) {
    EXPECT_EQ(fitScreen(kScreen, test.rows, test.columns), test.screen) << test.rows << "x" << test.columns;
  }
}

}  // namespace
}  // namespace kd2700
