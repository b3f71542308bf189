// A chassis file the parser refuses, and what it says: the table a test
// file gives INSTANTIATE_TEST_SUITE_P for BadChassisFile (chassis_test.cpp
// holds the test itself).
#pragma once

#include <gtest/gtest.h>

namespace kdsim::testing_support {

struct BadFile {
  const char* name;
  const char* text;     // read as "bad.toml"
  const char* message;  // the error's what(), file and line first
};

class BadChassisFile : public ::testing::TestWithParam<BadFile> {};

}  // namespace kdsim::testing_support
