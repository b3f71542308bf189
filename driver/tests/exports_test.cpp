// The shared library exports exactly the public functions: a program that
// links libMorvek_32 reaches nothing else of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Compared as a whole set, so order does not matter, but a function added to or removed from the
// public interface must be changed here too.
const std::set<std::string> kPublicFunctions = {
    "morvek_init",
    "morvek_reset",
    "morvek_close",
    "morvek_self_test",
    "morvek_selfTest",
    "morvek_error_query",
    "morvek_errorQuery",
    "morvek_revision_query",
    "morvek_revisionQuery",
    "morvek_directIO",
    "morvek_error_message",
    "morvek_errorMessage",
    "morvek_scanChassis",
    "morvek_enableDisableSCPILog",
    "morvek_configPort",
    "morvek_getPortParameters",
    "morvek_sourceData",
    "morvek_readInstrument",
    "morvek_setupAndWriteData",
    "morvek_setupAndReadData",
    "morvek_configTRIGIN",
    "morvek_configTRIGOUT",
    "morvek_getTRIGINStatus",
    "morvek_getTRIGOUTStatus",
    "morvek_triggerEdge",
    "morvek_triggerSeqImmediate",
    "morvek_configRegister",
    "morvek_getRegisterStatus",
    "morvek_configInterrupt",
    "morvek_getInterruptStatus",
    "morvek_setStatusMask",
    "morvek_setOperComplete",
    "morvek_getOperComplete",
    "morvek_clearStatusReg",
    "morvek_queryDeviceStatusReg",
};

// Defined dynamic symbols of a shared object, as nm lists them.
std::set<std::string> exportedSymbols(const std::string &library) {
  const std::string command = "nm -D --defined-only '" + library + "'";
  // Without a pipe the result is an empty set, which cannot equal kPublicFunctions, so the test
  // fails and does not pass by default.
  std::FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::set<std::string> names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    // A line such as "0000000000001139 T morvek_init" splits into address, type and name; lines
    // with fewer than three fields are passed over.
    if (!(fields >> address >> type >> name)) continue;
    if (type == "A") continue;  // version nodes, not symbols
    names.insert(name);
  }
  // The loop above has read to the end of the output, so nm can finish; a status other than 0
  // shows that the listing cannot be relied on.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return names;
}

// Equality checks both directions: a public function that is not exported fails, and so does an
// internal one that leaks out.
TEST(ExportsTest, LibraryExportsExactlyThePublicFunctions) { EXPECT_EQ(exportedSymbols(MORVEK_LIBRARY_FILE), kPublicFunctions); }

}  // namespace
