// Chassis files that must be refused with ChassisFileError at their line:
// integer keys that hold what is not a fitting integer (never converted on
// the way), nesting too deep for the parser, files too large.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "kdsim/chassis.h"

namespace kd_test {
namespace {

struct BadInteger {
  const char *name;
  const char *value;
  const char *problem;  // part of the error message
};

class ChassisFileInteger : public ::testing::TestWithParam<BadInteger> {};

TEST_P(ChassisFileInteger, IsRefusedWithTheKeyNamed) {
  const std::string text = std::string(
                               "[[interface]]\nkind = \"VXI\"\n[[module]]\n"
                               "interface = \"VXI0\"\nslot = 1\nla = ") +
                           GetParam().value + "\n";
  try {
    kdsim::parseChassisText(text, "bad.toml");
    ADD_FAILURE() << "accepted la = " << GetParam().value;
  } catch (const kdsim::ChassisFileError &error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().problem), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(LogicalAddress, ChassisFileInteger,
                         ::testing::Values(BadInteger{"FloatBeyondInt64", "2e55", "'la' must be an integer"},
                                           BadInteger{"NegativeFloatBeyondInt64", "-9.3e18", "'la' must be an integer"}, BadInteger{"Infinity", "inf", "'la' must be an integer"},
                                           BadInteger{"NotANumber", "nan", "'la' must be an integer"}, BadInteger{"WholeFloat", "55.0", "'la' must be an integer"},
                                           BadInteger{"Text", "\"55\"", "'la' must be an integer"}, BadInteger{"Int64Maximum", "9223372036854775807", "outside 0..255"},
                                           BadInteger{"Negative", "-1", "outside 0..255"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Nesting that would make the TOML parser recurse once per level until the
// stack runs out: refused at the line that goes too deep, before parsing.

std::string dotted(std::size_t parts) {
  std::string key = "a";
  for (std::size_t i = 1; i < parts; ++i) key += ".a";
  return key;
}

std::string nestedArrays(std::size_t levels) { return std::string(levels, '[') + "0" + std::string(levels, ']'); }

struct DeepFile {
  const char *name;
  std::string text;
  int line;  // of the error
};

class ChassisFileNesting : public ::testing::TestWithParam<DeepFile> {};

TEST_P(ChassisFileNesting, IsRefusedAtItsLineBeforeParsing) {
  try {
    kdsim::parseChassisText(GetParam().text, "deep.toml");
    ADD_FAILURE() << "accepted";
  } catch (const kdsim::ChassisFileError &error) {
    EXPECT_EQ(error.line(), GetParam().line);
    EXPECT_EQ(std::string(error.what()), "deep.toml:" + std::to_string(GetParam().line) + ": keys, table headers and values nested more than 256 levels deep");
  }
}

const std::string kModule = "[[interface]]\nkind = \"VXI\"\n[[module]]\ninterface = \"VXI0\"\nslot = 1\nla = 2\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ChassisFileNesting,
    ::testing::Values(DeepFile{"DottedKeyOf50000Parts", kModule + dotted(50'000) + " = 1\n", 7}, DeepFile{"TableHeader", "# deep\n[" + dotted(50'000) + "]\n", 2},
                      DeepFile{"ArrayOfTablesHeader", "[[" + dotted(256) + "]]\n", 1}, DeepFile{"QuotedParts", "x = 1\n\"a\".'b'." + dotted(300) + " = 1\n", 2},
                      // Each of these stays within the parser's limit of
                      // nested values; together they do not.
                      DeepFile{"HeaderKeyAndInlineTogether", "[" + dotted(100) + "]\n" + dotted(100) + " = {" + dotted(50) + " = " + nestedArrays(10) + "}\n", 2},
                      DeepFile{"InlineTablesOfDottedKeys", "x = {" + dotted(200) + " = {" + dotted(200) + " = 1}}\n", 1},
                      DeepFile{"ArraysOverLines", "x = [\n  # comment [[[\n  \"]]\",\n" + nestedArrays(300) + "\n]\n", 4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChassisFileNesting, DepthUpToTheLimitReachesTheParser) {
  // 255 parts below a table of one: 256 levels, parsed, then refused for the key.
  try {
    kdsim::parseChassisText("[a]\n" + dotted(255) + " = \"[[[[\" # {{{{\n", "deep.toml");
    ADD_FAILURE() << "accepted";
  } catch (const kdsim::ChassisFileError &error) {
    EXPECT_STREQ(error.what(), "deep.toml:1: unknown key 'a'");
  }
}

// A file over the size limit is refused from its size alone, before the
// parser takes memory for it (a file of small integers costs it some 40
// bytes per byte).
TEST(ChassisFileSize, FileOverTheLimitIsRefusedBeforeParsing) {
  char pattern[] = "/tmp/kd-chassis-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/big.toml";
  {
    std::ofstream out(path);
    out << "x = [";
    // 2 MiB: fits no real chassis, and took the parser some 80 MB.
    for (std::size_t written = 5; written <= 2 * 1024 * 1024; written += 2) out << "0,";
    out << "0]\n";
  }
  try {
    kdsim::loadChassisFile(path);
    ADD_FAILURE() << "accepted";
  } catch (const kdsim::ChassisFileError &error) {
    EXPECT_EQ(std::string(error.what()), path + ":0: is larger than 1 MiB, the limit of a chassis file");
  }
  std::filesystem::remove_all(pattern);
}

// What a load may take: a file at the size limit, of the kind that costs the
// parser the most memory per byte (empty inline tables), loads within 128 MB
// of address space beyond what the program already has. Memory is limited in
// a child; the sanitizers reserve address space of their own.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(ChassisFileSize, LoadAtTheLimitStaysWithinItsMemoryBound) {
  char pattern[] = "/tmp/kd-chassis-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/largest.toml";
  {
    std::string text = "x = [";
    while (text.size() + 6 <= kdsim::kChassisFileSizeLimit) text += "{},";
    text += "{}]\n";
    std::ofstream(path) << text;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t bound = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + 128 * 1024 * 1024;
    const rlimit limit{bound, bound};
    setrlimit(RLIMIT_AS, &limit);
    try {
      kdsim::loadChassisFile(path);
    } catch (const kdsim::ChassisFileError &error) {
      // Parsed whole, then refused for its key.
      _exit(std::string(error.what()).find("unknown key 'x'") != std::string::npos ? 0 : 2);
    } catch (const std::bad_alloc &) {
      _exit(1);
    }
    _exit(3);
  }
  const std::optional<int> ended = kdtest::waitForChild(child);
  ASSERT_TRUE(ended) << "the load did not end within 30 s";
  const int status = *ended;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "the load ran out of its 128 MB";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::filesystem::remove_all(pattern);
}
#endif

}  // namespace
}  // namespace kd_test
