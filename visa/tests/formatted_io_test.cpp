// Formatted I/O: the format language through viSPrintf and viSScanf, and
// viPrintf/viScanf/viQueryf against the module, with what it received.
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kdsim/module.h"
#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

using simvisa::control::module;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Exercises the VISA formatted I/O calls, first as pure text conversion and then against the
// simulated module. Most conversion checks are tables: a row holds a callable or a format with its
// expected result, and one shared TEST_P body runs it. viSPrintf and viSScanf rows need no device
// traffic, while the session tests compare module(55).received(), the messages that reached the
// module, with what was written. Buffers are filled with marker values beforehand, so that a store
// that went too far or did not happen shows up. Binary expectations are built from numbers,
// because they may hold zero bytes that a C string could not carry.
std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text += static_cast<char>(value);
  return text;
}

// ---- writing: viSPrintf formats without any device I/O

struct PrintCase {
  // Becomes the last part of the test's name through the lambda at the end of the instantiation,
  // so it must be unique in the table and hold letters and digits, as GoogleTest demands.
  const char* name;
  // A callable and not a format with arguments, since the variadic argument list differs in number
  // and type from row to row.
  std::function<ViStatus(ViSession, ViPBuf)> print;
  // A std::string with its own length, so that zero bytes inside a binary block count as part of
  // the expected output.
  std::string expected;
};

class PrintTest : public Kd2700SessionTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintTest, FormatsAsExpected) {
  // Filled with 0xEE so that the terminating NUL checked below must have been written by the call
  // and cannot be left over. The size must exceed the longest expected output by at least one
  // byte.
  std::vector<ViByte> buffer(256, 0xEE);
  ASSERT_EQ(GetParam().print(vi, buffer.data()), VI_SUCCESS);
  const std::string& expected = GetParam().expected;
  // Compared over the expected length and not as a C string: the float block of 1.0 ends in two
  // zero bytes, where a C string comparison would stop.
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(buffer[expected.size()], 0) << "NUL after the output";
}

const int kInts[] = {1, -2, 3};
const short kShorts[] = {-1, 2};
// 1L << 40 is 1099511627776, which does not fit 32 bits, so the rows that use it fail if the l
// modifier is read as an int. It needs a 64-bit long.
const long kLongs[] = {1L << 40, -5};
const float kFloats[] = {0.5f, 1.5f};
const double kDoubles[] = {0.25, -2};
const unsigned char kBytes[] = {'a', 'b', 'c'};
// The bytes of these words all differ, so the output shows the byte order: 0x0102, 0x0304 goes out
// as 1, 2, 3, 4 by default and as 2, 1, 4, 3 with the !ol modifier.
const unsigned short kWords[] = {0x0102, 0x0304};
const unsigned int kLongWords[] = {0x01020304};
// In IEEE 754 single precision 1.0 is 0x3F800000, hence the bytes 3F 80 00 00 in the expected
// block.
const float kOne[] = {1.0f};
const double kOneDouble[] = {-2.0};

// Some rows worked out: %hd of 70000 keeps the low 16 bits, 70000 - 65536 = 4464. A star width of
// -4 means width 4 with left alignment, giving 1 and three blanks. In a definite block such as
// #13abc, the first digit says how many digits the length has, here 1, and the length is in bytes:
// %2hb sends two words of two bytes, so its header is #14. An empty block is #10. The Escapes row
// doubles its backslashes so that viSPrintf, not the C++ compiler, interprets them.
INSTANTIATE_TEST_SUITE_P(
    Conversions, PrintTest,
    ::testing::Values(
        PrintCase{"Decimal", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%d|%i", 42, -7); }, "42|-7"},
        PrintCase{"WidthAndFlags", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 7, 7); }, "   42|42   |-0042|+7| 7"},
        PrintCase{"StarWidthAndPrecision", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%*.*f|%-*d|", 8, 2, 3.14159, -4, 1); }, "    3.14|1   |"},
        PrintCase{"UnsignedRadixes", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%x %X %#x %o %u", 255, 255, 255, 8, -1); }, "ff FF 0xff 10 4294967295"},
        PrintCase{"SizeModifiers", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%hd %ld %lld %hx", 70000, 1L << 40, -(1LL << 50), -1); },
                  "4464 1099511627776 -1125899906842624 ffff"},
        PrintCase{"Reals", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%f %.2f %e %E %g %G %Lf", 3.5, 3.14159, 12345.678, 0.5, 0.0001, 1e20, 2.5L); },
                  "3.500000 3.14 1.234568e+04 5.000000E-01 0.0001 1E+20 2.500000"},
        PrintCase{"CharactersAndStrings", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%c%c|%s|%.2s|%5s|%-4s|%%", 'O', 'K', "abc", "abc", "abc", "ab"); },
                  "OK|abc|ab|  abc|ab  |%"},
        PrintCase{"Arrays", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%,3d;%,*hd;%,2ld;%,2f;%,2lf", kInts, 2, kShorts, kLongs, kFloats, kDoubles); },
                  "1,-2,3;-1,2;1099511627776,-5;0.500000,1.500000;0.250000,-2.000000"},
        PrintCase{"ArrayElementsTakeTheWidth", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%3,3d", kInts); }, "  1, -2,  3"},
        PrintCase{"Ieee4882NumericForms", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%@1d %@1f %@1f %@2d %@3f", 12, 12.7, -0.5, 12, 1234.5); },
                  "12 12 0 12.000000 1.234500E+03"},
        PrintCase{"NonDecimalForms", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%@Hd %@Qd %@Bd %@Hd %@Hhd %@H8d", 255, 8, 5, -1, -1, 26); },
                  "#HFF #Q10 #B101 #HFFFFFFFF #HFFFF     #H1A"},
        PrintCase{"DefiniteBlocks", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%3b|%2hb|%!ol2hb|%*lb", kBytes, kWords, kWords, 1, kLongWords); },
                  "#13abc|#14" + bytes({1, 2, 3, 4}) + "|#14" + bytes({2, 1, 4, 3}) + "|#14" + bytes({1, 2, 3, 4})},
        PrintCase{"FloatBlocksAreIeee754BigEndian", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%1zb|%1Zb", kOne, kOneDouble); },
                  "#14" + bytes({0x3F, 0x80, 0, 0}) + "|#18" + bytes({0xC0, 0, 0, 0, 0, 0, 0, 0})},
        PrintCase{"IndefiniteBlockAndRawBinary", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%2B%3y", kBytes, kBytes); }, "#0ab\nabc"},
        PrintCase{"EmptyBlock", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%*b", 0, kBytes); }, "#10"},
        PrintCase{"ZeroCountBlocks", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "%0b|%0hb|%0y|%0B", kBytes, kWords, kBytes, kBytes); }, "#10|#10||#0\n"},
        PrintCase{"Escapes", [](ViSession vi, ViPBuf b) { return viSPrintf(vi, b, "a\\tb\\101\\\\\\\"\\r\\n"); }, "a\tbA\\\"\r\n"},
        PrintCase{
            "CountSoFar",
            [](ViSession vi, ViPBuf b) {
              // Receives what %n stores: three characters have been written when the format
              // reaches it.
              static int count = 0;
              ViStatus status = viSPrintf(vi, b, "abc%n", &count);
              // A PrintCase can compare just a status and text, so a wrong count is turned into an
              // error status that fails the ASSERT in FormatsAsExpected.
              return status == VI_SUCCESS && count == 3 ? VI_SUCCESS : VI_ERROR_SYSTEM_ERROR;
            },
            "abc"}),
    [](const ::testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.name); });

// ---- reading: viSScanf parses a string whose end acts as END

struct ScanCase {
  // Used as the test name's last part, under the same rules as in PrintCase.
  const char* name;
  // Scans and tells what was stored, as text.
  std::function<std::string(ViSession, ViStatus&)> scan;
  // What the row's lambda makes of its variables after the scan. Variables start from known
  // values, so this can also show that a conversion left one alone.
  std::string expected;
};

class ScanTest : public Kd2700SessionTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanTest, ParsesAsExpected) {
  // Starts as an error, so a row that failed to assign the status would not pass by accident.
  ViStatus status = VI_ERROR_SYSTEM_ERROR;
  // The scan runs inside this expectation and sets status by reference, so the status can be
  // checked only after this line.
  EXPECT_EQ(GetParam().scan(vi, status), GetParam().expected);
  EXPECT_EQ(status, VI_SUCCESS);
}

// The text is passed without a length and so ends at its first NUL. Binary inputs in the tables
// below therefore avoid zero bytes, for instance by using 3F C0 01 01 where 1.5 itself would be 3F
// C0 00 00.
ViConstBuf in(const char* text) { return reinterpret_cast<ViConstBuf>(text); }

// Puts commas between the values and none at the ends: {1, 2, 3} gives 1,2,3 and a count of zero
// gives an empty string. The caller must make sure that count values are there to read.
template <typename T>
std::string joined(const T* values, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(values[i]);
  return text;
}

// A row runs its scan, hands the status out through s and returns the stored variables as text. A
// scan that stops early still ends in VI_SUCCESS, as the last two rows show, so the text is what
// tells how far it got.
INSTANTIATE_TEST_SUITE_P(Conversions, ScanTest,
                         ::testing::Values(ScanCase{"IntegersFromAnyNumericForm",
                                                    [](ViSession vi, ViStatus& s) {
                                                      int v[7] = {};
                                                      // A plain %d takes numbers in other notations too:
                                                      // 3.14 is cut to 3, -1.5E2 becomes -150, and the
                                                      // prefixed forms give #H1F = 31, #B101 = 5 and #q17
                                                      // = 15, the last with a small letter.
                                                      s = viSScanf(vi, in("42 3.14 -1.5E2 #H1F #B101 #q17 +8"), "%d%d%d%d%d%d%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
                                                      return joined(v, 7);
                                                    },
                                                    "42,3,-150,31,5,15,8"},
                                           ScanCase{"RadixCodesAndSizes",
                                                    [](ViSession vi, ViStatus& s) {
                                                      unsigned x = 0, o = 0;
                                                      short h = 0;
                                                      long l = 0;
                                                      long long ll = 0;
                                                      // The input has no radix prefixes, so the code
                                                      // decides: ff under %x is 255 and 17 under %o is 15.
                                                      // 70000 into a short keeps 70000 - 65536 = 4464.
                                                      s = viSScanf(vi, in("ff 17 70000 1099511627776 -3"), "%x %o %hd %ld %lld", &x, &o, &h, &l, &ll);
                                                      return std::to_string(x) + "," + std::to_string(o) + "," + std::to_string(h) + "," + std::to_string(l) + "," +
                                                             std::to_string(ll);
                                                    },
                                                    "255,15,4464,1099511627776,-3"},
                                           ScanCase{"RealsIntoFloatDoubleAndLongDouble",
                                                    [](ViSession vi, ViStatus& s) {
                                                      float f = 0;
                                                      double d = 0;
                                                      long double ld = 0;
                                                      // The comma and semicolon are literals that must
                                                      // match the input. The sizes select the target type,
                                                      // and #H10 shows that a real conversion accepts a
                                                      // hexadecimal integer, here 16.
                                                      s = viSScanf(vi, in("2.5,1e-3;#H10"), "%f,%lf;%Lf", &f, &d, &ld);
                                                      return std::to_string(f) + " " + std::to_string(d) + " " + std::to_string(static_cast<double>(ld));
                                                    },
                                                    "2.500000 0.001000 16.000000"},
                                           ScanCase{"StringsStopAtWhiteSpaceOrWidth",
                                                    [](ViSession vi, ViStatus& s) {
                                                      char a[16] = {}, b[16] = {};
                                                      // Leading blanks are skipped by both conversions:
                                                      // the first stops at the blank after hello, and the
                                                      // second skips that blank and takes three characters
                                                      // of world.
                                                      s = viSScanf(vi, in("  hello world"), "%s%3s", a, b);
                                                      return std::string(a) + "|" + b;
                                                    },
                                                    "hello|wor"},
                                           ScanCase{"StringWithCapacityArgument",
                                                    [](ViSession vi, ViStatus& s) {
                                                      char a[4] = {'x', 'x', 'x', 'x'};
                                                      ViInt32 capacity = 4;
                                                      // The # modifier takes the array's capacity from the
                                                      // argument before it. The capacity of 4 includes the
                                                      // NUL, so three characters fit, and the variable
                                                      // comes back as 3, the number stored.
                                                      s = viSScanf(vi, in("abcdef"), "%#s", &capacity, a);
                                                      return std::string(a) + "|" + std::to_string(capacity);
                                                    },
                                                    "abc|3"},
                                           ScanCase{"CharactersKeepWhiteSpaceAndAddNoNul",
                                                    [](ViSession vi, ViStatus& s) {
                                                      char c = 0;
                                                      // Filled with dashes so that the fourth one, still
                                                      // there in the expected text, proves that %3c added
                                                      // no NUL.
                                                      char three[4] = {'-', '-', '-', '-'};
                                                      // White space counts here: after x, the three
                                                      // characters taken are blank, y and blank, and z
                                                      // stays unread.
                                                      s = viSScanf(vi, in("x y z"), "%c%3c", &c, three);
                                                      return std::string(1, c) + "|" + std::string(three, 4);
                                                    },
                                                    "x| y -"},
                                           ScanCase{"ToEndToLineFeedAndSets",
                                                    [](ViSession vi, ViStatus& s) {
                                                      char line[16] = {}, set[16] = {}, negated[16] = {}, rest[16] = {};
                                                      // Step by step: %T takes one up to and including the
                                                      // line feed, the set takes abc, the literals d and
                                                      // comma match, the negated set takes ef up to the
                                                      // blank, and %t takes the rest, starting with that
                                                      // blank.
                                                      s = viSScanf(vi, in("one\nabcd,ef gh"), "%T%[a-c]d,%[^ ]%t", line, set, negated, rest);
                                                      return std::string(line) + "|" + set + "|" + negated + "|" + rest;
                                                    },
                                                    "one\n|abc|ef| gh"},
                                           ScanCase{"ArraysUpToTheirCount",
                                                    [](ViSession vi, ViStatus& s) {
                                                      int fixed[3] = {};
                                                      double counted[5] = {};
                                                      ViInt32 count = 5;
                                                      // The first array stops at its count of 3, so the 4
                                                      // is left for the literal part of the format to
                                                      // match. The second gets its capacity from count,
                                                      // which comes back as 2, the number of elements
                                                      // found.
                                                      s = viSScanf(vi, in("1,2,3,4;0.5,-1"), "%,3d,4;%,#lf", fixed, &count, counted);
                                                      return joined(fixed, 3) + "|" + std::to_string(count) + ":" + std::to_string(counted[1]);
                                                    },
                                                    "1,2,3|2:-1.000000"},
                                           ScanCase{"DefiniteBlockIntoBytesAndWords",
                                                    [](ViSession vi, ViStatus& s) {
                                                      unsigned char data[4] = {};
                                                      unsigned short words[2] = {}, swapped[2] = {};
                                                      // Capacities going in, counts of elements coming
                                                      // out. For bytes the two agree with the block's
                                                      // length, while for the words a four-byte block
                                                      // counts as 2.
                                                      ViInt32 n = 4, w = 2, sw = 2;
                                                      // The same four bytes are read twice as words. High
                                                      // byte first, they give 0x0102 = 258 and 0x0304 =
                                                      // 772; with !ol they give 0x0201 = 513 and 0x0403 =
                                                      // 1027.
                                                      s = viSScanf(vi, in("#13abc,#14\x01\x02\x03\x04,#14\x01\x02\x03\x04"), "%#b,%#hb,%!ol#hb", &n, data, &w, words, &sw,
                                                                   swapped);
                                                      return std::to_string(n) + ":" + std::string(reinterpret_cast<char*>(data), 3) + "|" + std::to_string(w) + ":" +
                                                             joined(words, 2) + "|" + joined(swapped, 2);
                                                    },
                                                    "3:abc|2:258,772|513,1027"},
                                           ScanCase{"BlockBeyondCapacityIsReadAndDropped",
                                                    [](ViSession vi, ViStatus& s) {
                                                      unsigned char data[2] = {};
                                                      ViInt32 n = 2;
                                                      int after = 0;
                                                      // The block announces five bytes but there is room
                                                      // for two. The other three are consumed all the
                                                      // same; otherwise the comma in the format would meet
                                                      // c and the 7 would not be found.
                                                      s = viSScanf(vi, in("#15abcde,7"), "%#b,%d", &n, data, &after);
                                                      return std::to_string(n) + ":" + std::string(reinterpret_cast<char*>(data), 2) + "|" + std::to_string(after);
                                                    },
                                                    "2:ab|7"},
                                           ScanCase{"NoBlockStopsTheFormatAndCountsNothing",
                                                    [](ViSession vi, ViStatus& s) {
                                                      unsigned char data[4] = {'-', '-', '-', '-'};
                                                      ViInt32 n = 4;
                                                      // Without a # there is no block: the count drops
                                                      // from 4 to 0, the dashes stay, and the call still
                                                      // reports success.
                                                      s = viSScanf(vi, in("xyz\n"), "%#b", &n, data);
                                                      return std::to_string(n) + ":" + std::string(reinterpret_cast<char*>(data), 4);
                                                    },
                                                    "0:----"},
                                           ScanCase{"DefiniteBlockCutShortByEndKeepsWhatCame",
                                                    [](ViSession vi, ViStatus& s) {
                                                      unsigned char data[8] = {};
                                                      unsigned short words[4] = {};
                                                      ViInt32 n = 8, w = 4;
                                                      // Five bytes are announced and three arrive before
                                                      // the string ends. They are kept, the line feed
                                                      // included, since inside a definite block it is
                                                      // data.
                                                      s = viSScanf(vi, in("#15ab\n"), "%#b", &n, data);
                                                      // Three bytes make one whole two-byte element, so w
                                                      // comes back as 1 and the odd byte does not count.
                                                      ViStatus second = viSScanf(vi, in("#15abc"), "%#hb", &w, words);
                                                      // The row has one status to report, so a failure of
                                                      // the second scan replaces the first one's result.
                                                      if (second != VI_SUCCESS) s = second;
                                                      return std::to_string(n) + ":" + std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(n)) + "|" +
                                                             std::to_string(w);
                                                    },
                                                    "3:ab\n|1"},
                                           ScanCase{"IndefiniteBlockRunsToEnd",
                                                    [](ViSession vi, ViStatus& s) {
                                                      unsigned char data[8] = {};
                                                      ViInt32 n = 8;
                                                      // A block starting with #0 has no length and runs to
                                                      // the end of the input. Its closing line feed is not
                                                      // counted as data, which leaves 3 bytes.
                                                      s = viSScanf(vi, in("#0abc\n"), "%#b", &n, data);
                                                      return std::to_string(n) + ":" + std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(n));
                                                    },
                                                    "3:abc"},
                                           ScanCase{"FloatBlockAndRawBinary",
                                                    [](ViSession vi, ViStatus& s) {
                                                      float value[1] = {};
                                                      char raw[3] = {};
                                                      // 3F C0 01 01 is about 1.5000306, since the input
                                                      // cannot hold zero bytes, and the text is cut to
                                                      // five characters, 1.500, before the comparison. The
                                                      // raw %3y then starts right behind the block.
                                                      s = viSScanf(vi, in("#14\x3F\xC0\x01\x01xyz"), "%1zb%3y", value, raw);
                                                      return std::to_string(value[0]).substr(0, 5) + "|" + std::string(raw, 3);
                                                    },
                                                    "1.500|xyz"},
                                           ScanCase{"SuppressedAndCountedSoFar",
                                                    [](ViSession vi, ViStatus& s) {
                                                      int second = 0, consumed = 0;
                                                      // The star reads the 1 without storing it and takes
                                                      // no argument, so the first pointer belongs to 22.
                                                      // %n stores 4, the characters consumed in 1 22.
                                                      s = viSScanf(vi, in("1 22 tail"), "%*d%d%n", &second, &consumed);
                                                      return std::to_string(second) + "," + std::to_string(consumed);
                                                    },
                                                    "22,4"},
                                           ScanCase{"MismatchStopsTheFormatLeavingTheRestUntouched",
                                                    [](ViSession vi, ViStatus& s) {
                                                      int a = -1, b = -1;
                                                      // The comma in the input does not match the
                                                      // semicolon, so the scan ends there: a has its
                                                      // value, b keeps -1.
                                                      s = viSScanf(vi, in("1,2"), "%d;%d", &a, &b);
                                                      return std::to_string(a) + "," + std::to_string(b);
                                                    },
                                                    "1,-1"},
                                           ScanCase{"EndOfInputStopsTheFormat",
                                                    [](ViSession vi, ViStatus& s) {
                                                      int a = -1, b = -1;
                                                      char text[4] = {'u', 0};
                                                      // The input ends after 5, so neither b nor text is
                                                      // stored and both keep their starting values.
                                                      s = viSScanf(vi, in("5"), "%d %d%s", &a, &b, text);
                                                      return std::to_string(a) + "," + std::to_string(b) + "," + text;
                                                    },
                                                    "5,-1,u"}),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// ---- element sizes: what one element of each conversion is in memory

// A conversion read into, and written from, an array of exactly its element
// type: the read must fill the elements and nothing after them, the write must
// take the elements and nothing after them (the source is a heap block of the
// array's size, so AddressSanitizer sees any read past it).
struct ElementCase {
  // Gives the test its name through the instantiation's last argument, here the conversion code
  // itself.
  const char* name;
  const char* readFormat;
  // Must be free of zero bytes even when it holds a binary block, because it reaches viSScanf as a
  // NUL-terminated string.
  const char* input;
  const char* writeFormat;  // nullptr: the code takes no array on writing
  // Compared as a C string, so it cannot cover output with a zero byte inside. It stays empty
  // where writeFormat is null.
  std::string text;         // what the write gives
  // Multiplied by elements, this gives the exact extent a read may fill and a write may take.
  std::size_t elementBytes;
  std::size_t elements;
  // Whether `bytes` hold the expected elements, compared as values.
  std::function<bool(const unsigned char*)> holdsExpected;
  // Copies the expected elements into `bytes`.
  std::function<void(unsigned char*)> expected;
};

// Turns a typed array into an ElementCase that no longer depends on T, so rows of different
// element types fit in one table. The element size and count come from T and N, while two lambdas
// keep the typed knowledge for comparing and copying.
template <typename T, std::size_t N>
ElementCase elementCase(const char* name, const char* readFormat, const char* input, const char* writeFormat, std::string text, std::array<T, N> values) {
  // Captures the array by value, because the lambda is stored in the case and runs long after this
  // function has returned.
  auto holds = [values](const unsigned char* bytes) {
    for (std::size_t i = 0; i < N; ++i) {
      T element;
      // Copied out and not read through a cast pointer, which would break the aliasing rules for a
      // buffer of unsigned char.
      std::memcpy(&element, bytes + i * sizeof(T), sizeof(T));
      // Compared as values because a type such as long double may carry padding bytes whose
      // content says nothing, so comparing raw memory could fail on equal numbers.
      if (!(element == values[i])) return false;
    }
    return true;
  };
  auto copy = [values](unsigned char* bytes) {
    for (std::size_t i = 0; i < N; ++i) std::memcpy(bytes + i * sizeof(T), &values[i], sizeof(T));
  };
  return {name, readFormat, input, writeFormat, std::move(text), sizeof(T), N, holds, copy};
}

// Holds the read check as a member function, since two test suites use it: one that also writes
// arrays, and one for codes that can be checked on reading alone.
class ElementSizeTest : public Kd2700SessionTest, public ::testing::WithParamInterface<ElementCase> {
 protected:
  // Scans into a buffer with a marked zone behind the elements, then checks both the values and
  // the zone. A float conversion that stored doubles, for example, would put 24 bytes where three
  // elements take 12 and so run into the zone.
  void expectReadFillsExactlyTheElements() {
    const ElementCase& c = GetParam();
    // Room for an overrun to land inside the vector, where the comparison below can see it without
    // leaving allocated memory.
    constexpr std::size_t kGuard = 32;
    const std::size_t bytes = c.elements * c.elementBytes;
    std::vector<unsigned char> target(bytes + kGuard, 0xEE);
    // The pointer passes through the variadic list without its element type, so the format alone
    // decides how much is stored.
    ASSERT_EQ(viSScanf(vi, in(c.input), c.readFormat, target.data()), VI_SUCCESS);
    EXPECT_TRUE(c.holdsExpected(target.data()));
    // Checks the guard zone byte for byte; a changed byte means that the conversion took its
    // elements for larger or more numerous than they are.
    EXPECT_EQ(std::vector<unsigned char>(target.begin() + static_cast<long>(bytes), target.end()), std::vector<unsigned char>(kGuard, 0xEE))
        << "written past the " << c.elements << " elements";
  }
};

TEST_P(ElementSizeTest, ReadFillsExactlyTheElements) { expectReadFillsExactlyTheElements(); }

// Writes from a source that ends exactly where the elements do, then compares the text. It uses
// writeFormat without a check, so rows with a null one must not be put in this suite.
TEST_P(ElementSizeTest, WriteTakesExactlyTheElements) {
  const ElementCase& c = GetParam();
  // Allocated to the exact size without a guard zone: here the error to catch is a read past the
  // end, which a guard would hide from AddressSanitizer.
  auto source = std::make_unique<unsigned char[]>(c.elements * c.elementBytes);
  c.expected(source.get());
  // Zero-filled and larger than the longest expected text, so it can be turned into a string up to
  // its NUL.
  std::vector<char> text(1024, '\0');
  ASSERT_EQ(viSPrintf(vi, reinterpret_cast<ViPBuf>(text.data()), c.writeFormat, source.get()), VI_SUCCESS);
  EXPECT_EQ(std::string(text.data()), c.text);
}

// Codes that take no array on writing (a written scalar comes through `...`).
using ReadElementSizeTest = ElementSizeTest;

// The fixture is the same class, but the suite has its own name, so its rows run the read check
// and not WriteTakesExactlyTheElements.
TEST_P(ReadElementSizeTest, ReadFillsExactlyTheElements) { expectReadFillsExactlyTheElements(); }

// Values are picked so that a wrong size shows. 1L << 40 is 10000000000 in hexadecimal and is lost
// in 32 bits; octal 177777 is 0xFFFF, the largest unsigned short. The binary rows have no zero
// bytes, as both input and output are handled as C strings. That explains the odd decimals: 3F C0
// 01 01 is 1.5000306367874146 as a float, and C0 followed by seven 01 bytes is -2.1254901960784314
// as a double.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ElementSizeTest,
    ::testing::Values(
        elementCase<int, 3>("d", "%,3d", "1,-2,3", "%,3d", "1,-2,3", {1, -2, 3}), elementCase<short, 3>("hd", "%,3hd", "1,-2,3", "%,3hd", "1,-2,3", {1, -2, 3}),
        elementCase<long, 3>("ld", "%,3ld", "1099511627776,-2,3", "%,3ld", "1099511627776,-2,3", {1L << 40, -2, 3}),
        elementCase<long long, 3>("lld", "%,3lld", "1,-1125899906842624,3", "%,3lld", "1,-1125899906842624,3", {1, -(1LL << 50), 3}),
        elementCase<unsigned, 3>("x", "%,3x", "ff,10,a", "%,3x", "ff,10,a", {255, 16, 10}),
        elementCase<unsigned short, 3>("hx", "%,3hx", "ffff,10,a", "%,3hx", "ffff,10,a", {0xFFFF, 16, 10}),
        elementCase<unsigned long, 3>("lx", "%,3lx", "10000000000,1,2", "%,3lx", "10000000000,1,2", {1UL << 40, 1, 2}),
        elementCase<unsigned, 3>("o", "%,3o", "7,10,17", "%,3o", "7,10,17", {7, 8, 15}),
        elementCase<unsigned short, 3>("ho", "%,3ho", "7,10,177777", "%,3ho", "7,10,177777", {7, 8, 0xFFFF}),
        elementCase<float, 3>("f", "%,3f", "1.5,2.5,3.5", "%,3f", "1.500000,2.500000,3.500000", {1.5f, 2.5f, 3.5f}),
        elementCase<float, 3>("e", "%,3e", "1.5,2.5,3.5", "%,3e", "1.500000e+00,2.500000e+00,3.500000e+00", {1.5f, 2.5f, 3.5f}),
        elementCase<float, 3>("g", "%,3g", "1.5,2.5,3.5", "%,3g", "1.5,2.5,3.5", {1.5f, 2.5f, 3.5f}),
        elementCase<double, 3>("lf", "%,3lf", "1.5,2.5,3.5", "%,3lf", "1.500000,2.500000,3.500000", {1.5, 2.5, 3.5}),
        elementCase<double, 3>("le", "%,3le", "1.5,2.5,3.5", "%,3le", "1.500000e+00,2.500000e+00,3.500000e+00", {1.5, 2.5, 3.5}),
        elementCase<double, 3>("lg", "%,3lg", "1.5,2.5,3.5", "%,3lg", "1.5,2.5,3.5", {1.5, 2.5, 3.5}),
        elementCase<long double, 3>("Lf", "%,3Lf", "1.5,2.5,3.5", "%,3Lf", "1.500000,2.500000,3.500000", {1.5L, 2.5L, 3.5L}),
        elementCase<long double, 3>("Lg", "%,3Lg", "1.5,2.5,3.5", "%,3Lg", "1.5,2.5,3.5", {1.5L, 2.5L, 3.5L}),
        elementCase<unsigned char, 3>("b", "%3b", "#13abc", "%3b", "#13abc", {'a', 'b', 'c'}),
        elementCase<unsigned short, 3>("hb", "%3hb", "#16\x01\x02\x03\x04\x05\x06", "%3hb", "#16\x01\x02\x03\x04\x05\x06", {0x0102, 0x0304, 0x0506}),
        elementCase<std::uint32_t, 2>("lb", "%2lb", "#18\x01\x02\x03\x04\x05\x06\x07\x08", "%2lb", "#18\x01\x02\x03\x04\x05\x06\x07\x08", {0x01020304u, 0x05060708u}),
        elementCase<std::uint64_t, 1>("llb", "%1llb", "#18\x01\x02\x03\x04\x05\x06\x07\x08", "%1llb", "#18\x01\x02\x03\x04\x05\x06\x07\x08", {0x0102030405060708u}),
        elementCase<float, 2>("zb", "%2zb", "#18\x3F\xC0\x01\x01\x3F\x80\x01\x01", "%2zb", "#18\x3F\xC0\x01\x01\x3F\x80\x01\x01", {1.5000306367874146f, 1.0000306367874146f}),
        elementCase<double, 1>("Zb", "%1Zb", "#18\xC0\x01\x01\x01\x01\x01\x01\x01", "%1Zb", "#18\xC0\x01\x01\x01\x01\x01\x01\x01", {-2.1254901960784314}),
        elementCase<unsigned short, 2>("hy", "%2hy", "\x01\x02\x03\x04", "%2hy", "\x01\x02\x03\x04", {0x0102, 0x0304})),
    [](const ::testing::TestParamInfo<ElementCase>& info) { return std::string(info.param.name); });

// These rows have a null writeFormat and belong in this suite for that reason. Apart from %3c,
// which fills three characters, they read a single element.
INSTANTIATE_TEST_SUITE_P(Conversions, ReadElementSizeTest,
                         ::testing::Values(
                             // A float* for f, e and g without a size, as for arrays.
                             elementCase<float, 1>("f", "%f", "1.5", nullptr, "", {1.5f}), elementCase<float, 1>("e", "%e", "1.5", nullptr, "", {1.5f}),
                             elementCase<float, 1>("g", "%g", "1.5", nullptr, "", {1.5f}), elementCase<double, 1>("lf", "%lf", "1.5", nullptr, "", {1.5}),
                             elementCase<short, 1>("hd", "%hd", "-7", nullptr, "", {-7}), elementCase<char, 3>("c", "%3c", "abc", nullptr, "", {'a', 'b', 'c'})),
                         [](const ::testing::TestParamInfo<ElementCase>& info) { return std::string(info.param.name); });

// The counted form and the session's own reads take the same float elements.
TEST_F(Kd2700SessionTest, FloatArraysAreFloatsOnEveryReadPath) {
  constexpr float kUntouched = -99.0f;
  // The field after the array catches an overrun: two doubles would take 16 bytes, while the two
  // floats before it take 8.
  struct Guarded {
    float values[2];
    float after;
  };
  // Sets all three floats to -99, a value that does not occur in the input, so unwritten and
  // overwritten fields can be told apart.
  auto fresh = [&] { return Guarded{{kUntouched, kUntouched}, kUntouched}; };
  Guarded counted = fresh();
  ViInt32 capacity = 2;
  // Three numbers are offered for a capacity of 2, so the third must be left out and the count
  // must come back as 2.
  ASSERT_EQ(viSScanf(vi, in("1.5,2.5,3.5"), "%,#f", &capacity, counted.values), VI_SUCCESS);
  EXPECT_EQ(capacity, 2);
  EXPECT_EQ(counted.values[0], 1.5f);
  EXPECT_EQ(counted.values[1], 2.5f);
  EXPECT_EQ(counted.after, kUntouched);

  // Makes the module answer MEAS? with fixed text, so that the session reads below see known
  // numbers.
  module(55).faults().answerOverrides["MEAS?"] = "1.5,2.5,3.5\n";
  Guarded scanned = fresh();
  ASSERT_EQ(viPrintf(vi, "MEAS?\n"), VI_SUCCESS);
  ASSERT_EQ(viScanf(vi, "%,2e", scanned.values), VI_SUCCESS);
  EXPECT_EQ(scanned.values[1], 2.5f);
  EXPECT_EQ(scanned.after, kUntouched);
  // The scan took two of three numbers, and the remainder of the answer is still waiting. Without
  // this flush the query below would start on that remainder and not on its own answer.
  ASSERT_EQ(viFlush(vi, VI_READ_BUF), VI_SUCCESS);
  Guarded queried = fresh();
  // Goes through the combined write and read call, where the float pointer is handed over after a
  // write format that takes no arguments.
  ASSERT_EQ(viQueryf(vi, "MEAS?\n", "%,2g", queried.values), VI_SUCCESS);
  EXPECT_EQ(queried.values[0], 1.5f);
  EXPECT_EQ(queried.values[1], 2.5f);
  EXPECT_EQ(queried.after, kUntouched);
}

// Eight formats are kept parsed; a query whose read format is new must not
// lose its write format, which may be the oldest of them.
TEST_F(Kd2700SessionTest, QueryfKeepsItsFormatsWhileTheyAreInUse) {
  // Formats of this run only, so that none of them is kept already (a read
  // format ignores white space: the leading blanks make it new).
  static int run = 0;
  // Static and counted up, so that repeating the test in one process gives new format strings; a
  // repeated string might still be kept from the run before.
  ++run;
  // The remainder keeps the value within 0 to 255, the range of an eight-bit enable register,
  // however often the test repeats.
  const std::string writeFormat = "*ESE " + std::to_string(run % 256) + ";*IDN?\n";
  // The number of leading blanks equals the run number, which makes the string differ without
  // changing what it reads: the text before the first comma, with the rest discarded by %*t.
  const std::string readFormat = std::string(static_cast<std::size_t>(run), ' ') + "%[^,]%*t";
  char text[64];
  // Gets the write format parsed first, which makes it the oldest of those kept. viSPrintf sends
  // nothing, so the module does not see it yet.
  ASSERT_EQ(viSPrintf(vi, reinterpret_cast<ViPBuf>(text), writeFormat.c_str()), VI_SUCCESS);
  // Seven more formats bring the number kept to 1 + 7 = 8. The read format of the query is then
  // the ninth, and making room for it puts the write format at risk.
  for (int i = 0; i < 7; ++i) {
    const std::string other = "other " + std::to_string(run) + "." + std::to_string(i) + " %d";
    ASSERT_EQ(viSPrintf(vi, reinterpret_cast<ViPBuf>(text), other.c_str(), i), VI_SUCCESS);
  }
  char maker[64] = {};
  ASSERT_EQ(viQueryf(vi, writeFormat.c_str(), readFormat.c_str(), maker), VI_SUCCESS);
  EXPECT_STREQ(maker, "Morvek Instruments");
  // The query's message arrives intact and is the sole one, which also shows that the viSPrintf
  // calls above reached no device.
  EXPECT_THAT(module(55).received(), ElementsAre(writeFormat));
}

// ---- bad formats are refused before anything happens

struct BadFormat {
  const char* format;
  // Mostly VI_ERROR_INV_FMT for a format that breaks the rules; the precision of 5000 is answered
  // with VI_ERROR_NSUP_FMT instead.
  ViStatus status;
};

class BadWriteFormatTest : public Kd2700SessionTest, public ::testing::WithParamInterface<BadFormat> {};

// Tries the same bad format on a string and on the session. A valid beginning must have no effect
// either: in the row with *IDN? and a line feed, the first part alone would already make a
// complete message.
TEST_P(BadWriteFormatTest, IsRefusedAndNothingIsSent) {
  // Known content, so that a partial conversion before the refusal would be noticed.
  char buffer[64] = "untouched";
  EXPECT_EQ(viSPrintf(vi, reinterpret_cast<ViPBuf>(buffer), GetParam().format, 0, 0), GetParam().status);
  EXPECT_STREQ(buffer, "untouched");
  // The same format on the session sends nothing and leaves nothing buffered.
  EXPECT_EQ(viPrintf(vi, GetParam().format, 0, 0), GetParam().status);
  // Pushes out whatever the refused viPrintf might have left in the write buffer; without it the
  // next check would miss buffered text.
  ASSERT_EQ(viFlush(vi, VI_WRITE_BUF), VI_SUCCESS);
  EXPECT_THAT(module(55).received(), IsEmpty());
}

// Some reasons for refusal: the percent sign in the first row has no code after it, %b lacks the
// count that a written block needs, %t and %[abc] are reading codes, and the octal escape 400 is
// 256, one more than a byte holds. Extra arguments passed by the test do no harm.
INSTANTIATE_TEST_SUITE_P(Formats, BadWriteFormatTest,
                         ::testing::Values(BadFormat{"*IDN?\n%", VI_ERROR_INV_FMT}, BadFormat{"%q", VI_ERROR_INV_FMT}, BadFormat{"%5", VI_ERROR_INV_FMT},
                                           BadFormat{"%hf", VI_ERROR_INV_FMT}, BadFormat{"%Ld", VI_ERROR_INV_FMT}, BadFormat{"%zd", VI_ERROR_INV_FMT},
                                           BadFormat{"%,d", VI_ERROR_INV_FMT}, BadFormat{"%,3s", VI_ERROR_INV_FMT}, BadFormat{"%@Xd", VI_ERROR_INV_FMT},
                                           BadFormat{"%@1s", VI_ERROR_INV_FMT}, BadFormat{"%!old", VI_ERROR_INV_FMT}, BadFormat{"%b", VI_ERROR_INV_FMT},
                                           BadFormat{"%.3b", VI_ERROR_INV_FMT}, BadFormat{"%t", VI_ERROR_INV_FMT}, BadFormat{"%[abc]", VI_ERROR_INV_FMT},
                                           BadFormat{"%lc", VI_ERROR_INV_FMT}, BadFormat{"%99999999999d", VI_ERROR_INV_FMT}, BadFormat{"\\q", VI_ERROR_INV_FMT},
                                           BadFormat{"ab\\", VI_ERROR_INV_FMT}, BadFormat{"\\400", VI_ERROR_INV_FMT}, BadFormat{"%.5000f", VI_ERROR_NSUP_FMT}));

class BadReadFormatTest : public Kd2700SessionTest, public ::testing::WithParamInterface<BadFormat> {};

// Both pointers name the same variable, so a store by either conversion would show. In the first
// row %d could have taken the 12, and value staying at -1 proves that the whole format is checked
// beforehand.
TEST_P(BadReadFormatTest, IsRefusedAndNothingIsStored) {
  int value = -1;
  EXPECT_EQ(viSScanf(vi, in("12 34"), GetParam().format, &value, &value), GetParam().status);
  EXPECT_EQ(value, -1);
}

// Among the rows are a set without its closing bracket, a range that runs backwards from z to a, a
// width of zero for a string, and a star combined with #, which would suppress the storing yet ask
// for a capacity.
INSTANTIATE_TEST_SUITE_P(Formats, BadReadFormatTest,
                         ::testing::Values(BadFormat{"%d %", VI_ERROR_INV_FMT}, BadFormat{"%.2d", VI_ERROR_INV_FMT}, BadFormat{"%#d", VI_ERROR_INV_FMT},
                                           BadFormat{"%,d", VI_ERROR_INV_FMT}, BadFormat{"%[abc", VI_ERROR_INV_FMT}, BadFormat{"%[z-a]", VI_ERROR_INV_FMT},
                                           BadFormat{"%B", VI_ERROR_INV_FMT}, BadFormat{"%b", VI_ERROR_INV_FMT}, BadFormat{"%*#s", VI_ERROR_INV_FMT},
                                           BadFormat{"%0s", VI_ERROR_INV_FMT}, BadFormat{"%hf", VI_ERROR_INV_FMT}, BadFormat{"%-d", VI_ERROR_INV_FMT}));

TEST_F(Kd2700SessionTest, MissingBuffersAndFormatsAreUserBufferErrors) {
  char buffer[8];
  EXPECT_EQ(viPrintf(vi, nullptr), VI_ERROR_USER_BUF);
  EXPECT_EQ(viSPrintf(vi, nullptr, "x"), VI_ERROR_USER_BUF);
  // The format is good here and the argument is the null. The cast gives the variadic argument the
  // pointer type that %s expects.
  EXPECT_EQ(viSPrintf(vi, reinterpret_cast<ViPBuf>(buffer), "%s", static_cast<const char*>(nullptr)), VI_ERROR_USER_BUF);
  EXPECT_EQ(viSScanf(vi, nullptr, "%d", buffer), VI_ERROR_USER_BUF);
  EXPECT_EQ(viScanf(vi, nullptr), VI_ERROR_USER_BUF);
}

// ---- against the module

using SessionFormattedTest = Kd2700SessionTest;

TEST_F(SessionFormattedTest, LineFeedInTheFormatEndsTheMessage) {
  // The line feed in the format sends the first message at once, while *CLS behind it stays in the
  // write buffer.
  ASSERT_EQ(viPrintf(vi, "*ESE %d\n*CLS", 32), VI_SUCCESS);
  EXPECT_THAT(module(55).received(), ElementsAre("*ESE 32\n"));
  // A line feed from an argument is data: the message goes on.
  ASSERT_EQ(viPrintf(vi, "%s", ";*SRE 16\n"), VI_SUCCESS);
  // Unchanged: the line feed that came in through %s did not trigger a send.
  EXPECT_THAT(module(55).received(), ElementsAre("*ESE 32\n"));
  ASSERT_EQ(viFlush(vi, VI_WRITE_BUF), VI_SUCCESS);
  // The flush joins the leftover *CLS and the text of the second call into one message, in the
  // order they were written.
  EXPECT_THAT(module(55).received(), ElementsAre("*ESE 32\n", "*CLS;*SRE 16\n"));
  EXPECT_EQ(module(55).state().status.serviceRequestEnable, 16);
}

TEST_F(SessionFormattedTest, QueryfWritesFlushesAndParsesTheAnswer) {
  char maker[64] = {}, model[64] = {};
  // %*t takes the rest of the answer, which would otherwise wait for the next scan.
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%[^,],%[^,]%*t", maker, model), VI_SUCCESS);
  // The first set stops at the comma, so the maker keeps its inner blank, which %s would have
  // stopped at.
  EXPECT_STREQ(maker, "Morvek Instruments");
  EXPECT_STREQ(model, "KD2700");
  // Without a line feed the flush before reading ends the message.
  ViInt32 enable = -1;
  // One argument list serves both formats: the write format takes 36, then the read format takes
  // the pointer.
  ASSERT_EQ(viQueryf(vi, "*ESE %d;*ESE?", "%d", 36, &enable), VI_SUCCESS);
  EXPECT_EQ(enable, 36);
  EXPECT_THAT(module(55).received().back(), "*ESE 36;*ESE?");
}

TEST_F(SessionFormattedTest, EachAnswerEndsWithItsMessage) {
  // The answer's terminator does not linger to cut the next scan short.
  for (int enable : {4, 8}) {
    // Not a value the register could answer, so a scan that stored nothing fails the comparison
    // below.
    ViInt32 read = -1;
    // Two line feeds make two messages: the first sets the register and the second asks for it.
    // Using 4 and then 8 means that an old answer cannot pass for the new one.
    ASSERT_EQ(viPrintf(vi, "*ESE %d\n*ESE?\n", enable), VI_SUCCESS);
    ASSERT_EQ(viScanf(vi, "%d", &read), VI_SUCCESS);
    EXPECT_EQ(read, enable);
  }
}

TEST_F(SessionFormattedTest, ScanWithNothingToReadTimesOut) {
  int value = -1;
  // No query was sent, so there is no answer to wait for, and the scan ends in a timeout without
  // touching value.
  EXPECT_EQ(viScanf(vi, "%d", &value), VI_ERROR_TMO);
  EXPECT_EQ(value, -1);
  // The failed read also leaves its mark on the module, as the newest entry in its error queue.
  EXPECT_EQ(module(55).state().status.errorQueue.back().first, -420);
}

TEST_F(SessionFormattedTest, BinaryBlocksGoOutAndComeBackWhole) {
  // The module answers an unknown query with an error; a block written
  // into its message still arrives byte for byte.
  const unsigned short words[] = {0x4142, 0x0A0D};
  // The words become the bytes 41 42 0A 0D, that is AB, line feed and carriage return. The line
  // feed inside the block is data and must not end the message; the one at the end of the format
  // does.
  ASSERT_EQ(viPrintf(vi, "SYST:COMM %2hb\n", words), VI_SUCCESS);
  EXPECT_EQ(module(55).received().back(), "SYST:COMM #14AB\n\r\n");
  // This format has no line feed of its own, yet the message is sent: an indefinite block has no
  // length, so it finishes with a line feed that ends the message.
  ASSERT_EQ(viPrintf(vi, "X %2hB", words), VI_SUCCESS);
  EXPECT_EQ(module(55).received().back(), "X #0AB\n\r\n");
}

struct WriteModeCase {
  ViUInt16 mode;
  // The messages expected after the whole sequence in DecidesWhenAPrintfIsSent, in order of
  // arrival.
  std::vector<std::string> received;
};

class WriteModeTest : public Kd2700SessionTest, public ::testing::WithParamInterface<WriteModeCase> {};

TEST_P(WriteModeTest, DecidesWhenAPrintfIsSent) {
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_WR_BUF_OPER_MODE, GetParam().mode), VI_SUCCESS);
  // Without a line feed, so the buffer mode alone decides whether this text leaves now.
  ASSERT_EQ(viPrintf(vi, "*ESE %d", 8), VI_SUCCESS);
  // Throws away what is still buffered. When sending waits for a full buffer, *ESE 8 is lost here;
  // with flushing on access it has already gone out, so there is nothing to discard.
  ASSERT_EQ(viFlush(vi, VI_WRITE_BUF_DISCARD), VI_SUCCESS);
  ASSERT_EQ(viPrintf(vi, "*CLS\n"), VI_SUCCESS);
  EXPECT_EQ(module(55).received(), GetParam().received);
}

// The modes differ in the first message alone, because the line feed after *CLS sends that text in
// both of them.
INSTANTIATE_TEST_SUITE_P(Modes, WriteModeTest, ::testing::Values(WriteModeCase{VI_FLUSH_WHEN_FULL, {"*CLS\n"}}, WriteModeCase{VI_FLUSH_ON_ACCESS, {"*ESE 8", "*CLS\n"}}));

TEST_F(SessionFormattedTest, AFullWriteBufferGoesOutWithoutEnd) {
  // Four bytes, one fewer than *IDN? needs, so that the fifth character forces the buffer out in
  // the middle of the text.
  ASSERT_EQ(viSetBuf(vi, VI_WRITE_BUF, 4), VI_SUCCESS);
  ViUInt32 size = 0;
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_WR_BUF_SIZE, &size), VI_SUCCESS);
  EXPECT_EQ(size, 4u);
  ASSERT_EQ(viPrintf(vi, "*IDN?"), VI_SUCCESS);  // "*IDN" went out when "?" came
  // Drops the question mark, the one character still in the buffer; the four already sent cannot
  // be taken back.
  ASSERT_EQ(viFlush(vi, VI_WRITE_BUF_DISCARD), VI_SUCCESS);
  // The module holds *IDN but has not been told that the message is over, so it does not count as
  // received.
  EXPECT_THAT(module(55).received(), IsEmpty());
  ASSERT_EQ(viPrintf(vi, "\n"), VI_SUCCESS);
  // The line feed completes the pending message. The missing question mark proves that the first
  // four bytes had gone before the discard.
  EXPECT_THAT(module(55).received(), ElementsAre("*IDN\n"));
}

struct ReadFlushCase {
  const char* name;
  // The step under test, run after the first scan has left the read buffer partly used. It must
  // return VI_SUCCESS, or the test stops there.
  std::function<ViStatus(ViSession)> between;
  // Tells apart a scan that finds more of the answer from one that times out because nothing is
  // left.
  ViStatus nextStatus;
  std::string next;  // what a "%t" scan then gives
};

class ReadBufferTest : public Kd2700SessionTest, public ::testing::WithParamInterface<ReadFlushCase> {};

// With an 8-byte read buffer, "%3c" takes "Mor" and leaves "vek I" buffered
// while the rest of the answer waits in the module.
TEST_P(ReadBufferTest, DecidesWhatTheNextScanSees) {
  // Fixes how much one refill brings in. It has to come before the query, since the rows rely on
  // the split after the eighth character.
  ASSERT_EQ(viSetBuf(vi, VI_READ_BUF, 8), VI_SUCCESS);
  char first[3];
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%3c", first), VI_SUCCESS);
  ASSERT_EQ(std::string(first, 3), "Mor");
  ASSERT_EQ(GetParam().between(vi), VI_SUCCESS);
  char next[256] = {};
  // Reads to the end of the answer, so next shows where reading resumed.
  EXPECT_EQ(viScanf(vi, "%t", next), GetParam().nextStatus);
  // Just the beginning is compared, as the rest of the identification does not matter. An empty
  // expectation matches everything, so in the timeout row the status above is the real check.
  EXPECT_THAT(next, StartsWith(GetParam().next));
}

INSTANTIATE_TEST_SUITE_P(Flushes, ReadBufferTest,
                         ::testing::Values(ReadFlushCase{"NothingKeepsTheRest", [](ViSession) { return VI_SUCCESS; }, VI_SUCCESS, "vek Instruments,KD2700,"},
                                           ReadFlushCase{"DiscardDropsTheBufferOnly", [](ViSession vi) { return viFlush(vi, VI_READ_BUF_DISCARD); }, VI_SUCCESS,
                                                         "nstruments,KD2700,"},
                                           ReadFlushCase{"ReadBufReadsOnToEnd", [](ViSession vi) { return viFlush(vi, VI_READ_BUF); }, VI_ERROR_TMO, ""},
                                           ReadFlushCase{"OnAccessModeEmptiesAfterEachScan",
                                                         [](ViSession vi) {
                                                           char two[2];
                                                           // Set between the scans, so the first scan has kept
                                                           // its remainder and the following one is the first
                                                           // to empty the buffer on finishing.
                                                           ViStatus status = viSetAttribute(vi, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS);
                                                           // Takes "ve"; "k I" goes with the end of the scan.
                                                           return status == VI_SUCCESS ? viScanf(vi, "%2c", two) : status;
                                                         },
                                                         VI_SUCCESS, "nstruments,KD2700,"}),
                         [](const ::testing::TestParamInfo<ReadFlushCase>& info) { return std::string(info.param.name); });

TEST_F(SessionFormattedTest, BufReadStopsAtEndTermCharOrCount) {
  ASSERT_EQ(viPrintf(vi, "*IDN?\n"), VI_SUCCESS);
  char part[8];
  ViUInt32 got = 0;
  // The count of 6 is reached before the answer ends, which the status reports. The rest of the
  // answer remains in the read buffer.
  EXPECT_EQ(viBufRead(vi, reinterpret_cast<ViPBuf>(part), 6, &got), VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(std::string(part, got), "Morvek");
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  // The rest of the first refill comes first; later refills end at the character.
  char rest[256];
  // Ends with plain success although the text contains commas: these bytes were fetched before the
  // termination character was enabled, and buffered data is not searched for it.
  EXPECT_EQ(viBufRead(vi, reinterpret_cast<ViPBuf>(rest), sizeof rest, &got), VI_SUCCESS);
  EXPECT_THAT(std::string(rest, got), StartsWith(" Instruments,KD2700,"));
  ASSERT_EQ(viPrintf(vi, "*IDN?\n"), VI_SUCCESS);
  // A new answer needs a new refill, now made with the termination character enabled, so it stops
  // at the first comma and includes it.
  EXPECT_EQ(viBufRead(vi, reinterpret_cast<ViPBuf>(rest), sizeof rest, &got), VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(std::string(rest, got), "Morvek Instruments,");
}

TEST_F(SessionFormattedTest, BufWriteIsSentOnFlushAsOneMessage) {
  ViUInt32 count = 0;
  // The 15 is the length without the NUL: seven characters up to and including the line feed, and
  // eight behind it.
  ASSERT_EQ(viBufWrite(vi, reinterpret_cast<ViConstBuf>("*ESE 4\n;*SRE 32"), 15, &count), VI_SUCCESS);
  EXPECT_EQ(count, 15u);
  EXPECT_THAT(module(55).received(), IsEmpty()) << "viBufWrite gives a line feed no meaning";
  ASSERT_EQ(viFlush(vi, VI_WRITE_BUF), VI_SUCCESS);
  // The inner line feed arrives as part of the message, and the flush supplies the end, so a text
  // without a final line feed is still complete.
  EXPECT_THAT(module(55).received(), ElementsAre("*ESE 4\n;*SRE 32"));
}

TEST_F(SessionFormattedTest, ClearEmptiesBothBuffers) {
  // Fills both sides: the question goes out at its line feed, and *ESE 4 stays in the write
  // buffer.
  ASSERT_EQ(viPrintf(vi, "*IDN?\n*ESE 4"), VI_SUCCESS);
  char first[3];
  // Takes three characters of the answer, so that the remainder is pending when viClear comes.
  ASSERT_EQ(viScanf(vi, "%3c", first), VI_SUCCESS);
  ASSERT_EQ(viClear(vi), VI_SUCCESS);
  // Would send *ESE 4 if the clear had left it in the buffer; the check below sees the first
  // message alone.
  ASSERT_EQ(viFlush(vi, VI_WRITE_BUF), VI_SUCCESS);
  EXPECT_THAT(module(55).received(), ElementsAre("*IDN?\n"));
  char rest[64];
  // Nothing is left to read, neither in the session's buffer nor in the module, so the scan times
  // out and does not deliver the old answer.
  EXPECT_EQ(viScanf(vi, "%t", rest), VI_ERROR_TMO);
}

TEST_F(SessionFormattedTest, SendEndOffLeavesTheMessageOpen) {
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE), VI_SUCCESS);
  // The line feed still makes viPrintf send its bytes, but they go without the END indication, so
  // the module keeps waiting for more.
  ASSERT_EQ(viPrintf(vi, "*ESE 4\n"), VI_SUCCESS);
  EXPECT_THAT(module(55).received(), IsEmpty());
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_TRUE), VI_SUCCESS);
  ASSERT_EQ(viPrintf(vi, ";*SRE 2\n"), VI_SUCCESS);
  // Both texts arrive as one message once END is sent with the second. The first line feed is
  // inside it and separated nothing.
  EXPECT_THAT(module(55).received(), ElementsAre("*ESE 4\n;*SRE 2\n"));
}

// The V forms, as a program's own variadic wrapper calls them.
ViStatus sprintfVia(ViSession vi, char* buffer, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ViStatus status = viVSPrintf(vi, reinterpret_cast<ViPBuf>(buffer), format, arguments);
  va_end(arguments);
  return status;
}
// Takes plain char text, which must end in a NUL since no length is passed on. The remaining
// arguments must be pointers of the types that the format names.
ViStatus sscanfVia(ViSession vi, const char* text, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ViStatus status = viVSScanf(vi, reinterpret_cast<ViConstBuf>(text), format, arguments);
  va_end(arguments);
  return status;
}
// The values belong to the caller's format, and neither this wrapper nor the compiler checks one
// against the other.
ViStatus printfVia(ViSession vi, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ViStatus status = viVPrintf(vi, format, arguments);
  va_end(arguments);
  return status;
}
ViStatus scanfVia(ViSession vi, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ViStatus status = viVScanf(vi, format, arguments);
  va_end(arguments);
  return status;
}
// The list starts after readFormat, the last named parameter. It holds the values for the write
// format first and the pointers for the read format behind them.
ViStatus queryfVia(ViSession vi, const char* writeFormat, const char* readFormat, ...) {
  va_list arguments;
  va_start(arguments, readFormat);
  ViStatus status = viVQueryf(vi, writeFormat, readFormat, arguments);
  va_end(arguments);
  return status;
}

TEST_F(SessionFormattedTest, VFormsTakeTheCallersArgumentList) {
  char text[32] = {};
  // Mixes a plain argument with an array pointer, which shows that the list advances correctly
  // from one kind to the other. Two of the three elements in kInts are used.
  ASSERT_EQ(sprintfVia(vi, text, "%s=%,2d", "pair", kInts), VI_SUCCESS);
  EXPECT_STREQ(text, "pair=1,-2");
  int first = 0;
  double second = 0;
  // The variables have different types, so a list read with the wrong size or order would spoil at
  // least one of them.
  ASSERT_EQ(sscanfVia(vi, "7;2.5", "%d;%lf", &first, &second), VI_SUCCESS);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, 2.5);
  ASSERT_EQ(printfVia(vi, "*ESE %d\n*ESE?\n", 20), VI_SUCCESS);
  ASSERT_EQ(scanfVia(vi, "%d", &first), VI_SUCCESS);
  EXPECT_EQ(first, 20);
  // 48 goes out and is read back through one list. It differs from the 20 that first already
  // holds, so a query that stored nothing would fail.
  ASSERT_EQ(queryfVia(vi, "*SRE %d;*SRE?\n", "%d", 48, &first), VI_SUCCESS);
  EXPECT_EQ(first, 48);
}

// ---- buffer attributes, masks and sessions

TEST_F(SessionFormattedTest, BufferAttributesHaveTheirDefaultsAndRules) {
  ViUInt16 writeMode = 0, readMode = 0;
  ViUInt32 writeSize = 0, readSize = 0;
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_WR_BUF_OPER_MODE, &writeMode), VI_SUCCESS);
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RD_BUF_OPER_MODE, &readMode), VI_SUCCESS);
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_WR_BUF_SIZE, &writeSize), VI_SUCCESS);
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RD_BUF_SIZE, &readSize), VI_SUCCESS);
  // The defaults are not symmetrical: writing waits until the buffer is full, while reading has
  // flushing disabled, so data remains between scans.
  EXPECT_EQ(writeMode, VI_FLUSH_WHEN_FULL);
  EXPECT_EQ(readMode, VI_FLUSH_DISABLE);
  EXPECT_EQ(writeSize, 4096u);
  EXPECT_EQ(readSize, 4096u);
  // The sizes can be read as attributes but not set that way; viSetBuf is the call that changes
  // them, as shown further down.
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_WR_BUF_SIZE, 100), VI_ERROR_ATTR_READONLY);
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_RD_BUF_SIZE, 100), VI_ERROR_ATTR_READONLY);
  // Each direction refuses a mode that is the other's default, so the two attributes do not share
  // one set of permitted values.
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_DISABLE), VI_ERROR_NSUP_ATTR_STATE);
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_WHEN_FULL), VI_ERROR_NSUP_ATTR_STATE);
  // The two bits together resize both buffers in one call, and 77 shows that an odd size is taken
  // as it is, without rounding.
  ASSERT_EQ(viSetBuf(vi, VI_READ_BUF | VI_WRITE_BUF, 77), VI_SUCCESS);
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_WR_BUF_SIZE, &writeSize), VI_SUCCESS);
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RD_BUF_SIZE, &readSize), VI_SUCCESS);
  EXPECT_EQ(writeSize, 77u);
  EXPECT_EQ(readSize, 77u);
}

struct MaskCase {
  ViUInt16 mask;
  // Kept apart from the status for viSetBuf, because some masks are good for one call and not for
  // the other.
  ViStatus flush;
  ViStatus setBuf;
};

class BufferMaskTest : public Kd2700SessionTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(BufferMaskTest, FlushAndSetBufCheckTheirMasks) {
  // Flushes first, on a session with nothing buffered, so a valid mask has no data that could make
  // it fail.
  EXPECT_EQ(viFlush(vi, GetParam().mask), GetParam().flush);
  EXPECT_EQ(viSetBuf(vi, GetParam().mask, 128), GetParam().setBuf);
}

// Asking to flush and to discard the same buffer is contradictory and is refused by both calls.
// The low-level I/O buffers can be flushed but not resized, which gives a warning, and a discard
// bit has no meaning for a size. 0x100 belongs to none of the defined buffers.
INSTANTIATE_TEST_SUITE_P(Masks, BufferMaskTest,
                         ::testing::Values(MaskCase{0, VI_ERROR_INV_MASK, VI_ERROR_INV_MASK}, MaskCase{VI_WRITE_BUF | VI_READ_BUF, VI_SUCCESS, VI_SUCCESS},
                                           MaskCase{VI_READ_BUF | VI_READ_BUF_DISCARD, VI_ERROR_INV_MASK, VI_ERROR_INV_MASK},
                                           MaskCase{VI_WRITE_BUF | VI_WRITE_BUF_DISCARD, VI_ERROR_INV_MASK, VI_ERROR_INV_MASK},
                                           MaskCase{VI_IO_IN_BUF | VI_IO_OUT_BUF, VI_SUCCESS, VI_WARN_NSUP_BUF}, MaskCase{VI_IO_IN_BUF_DISCARD, VI_SUCCESS, VI_ERROR_INV_MASK},
                                           MaskCase{0x100, VI_ERROR_INV_MASK, VI_ERROR_INV_MASK}));

TEST_F(VisaTest, FormattedIoNeedsAMessageBasedSession) {
  // A session to a register-based device: it opens, but it has no message exchange for formatted
  // text to use.
  ViSession registers = open("VXI0::40::INSTR");
  int value = 0;
  char text[8];
  ViUInt32 count = 0;
  EXPECT_EQ(viPrintf(registers, "*IDN?\n"), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viScanf(registers, "%d", &value), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viQueryf(registers, "*IDN?\n", "%d", &value), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viBufWrite(registers, reinterpret_cast<ViConstBuf>("x"), 1, &count), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viBufRead(registers, reinterpret_cast<ViPBuf>(text), 1, &count), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viFlush(registers, VI_WRITE_BUF), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viSetBuf(registers, VI_WRITE_BUF, 8), VI_ERROR_NSUP_OPER);
  // A handle that this test has not opened, far enough from the real one not to match it.
  const ViSession closed = registers + 1000;
  EXPECT_EQ(viPrintf(closed, "x"), VI_ERROR_INV_OBJECT);
  // viSPrintf and viSScanf work on memory alone, yet they still need a valid session and refuse
  // this one.
  EXPECT_EQ(viSPrintf(closed, reinterpret_cast<ViPBuf>(text), "x"), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viSScanf(closed, reinterpret_cast<ViConstBuf>("1"), "%d", &value), VI_ERROR_INV_OBJECT);
}

}  // namespace
}  // namespace simvisa::testing_support
