// Chassis files whose integer keys hold what is not a fitting integer: each is
// refused with ChassisFileError naming the key, never converted on the way.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kd_test
