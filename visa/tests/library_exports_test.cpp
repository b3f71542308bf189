// What the shared library offers to the programs that load it at run time.
#include <dlfcn.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Loads the built library afresh for each test and asks the dynamic loader which names it can
// find, so the tests see what a program calling dlopen would see. Some tests look up names listed
// by hand, others take the names from the text of the VISA header and compare them with the
// library or the readme. The handle opened in SetUp is shared by the lookups and released in
// TearDown.
class LibraryExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the library's undefined functions at load, so a missing dependency fails
    // here and not at a later call. RTLD_LOCAL keeps its symbols out of the global scope, leaving
    // the handle as the way to reach them.
    handle = dlopen(SIMVISA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    // A fatal failure here makes GoogleTest skip the test body, so no dlsym runs on a null handle.
    ASSERT_NE(handle, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown still runs after a failed SetUp, when handle is null.
    if (handle != nullptr) dlclose(handle);
  }
  void* handle = nullptr;
};

TEST_F(LibraryExportsTest, ExportsTheVisaOperationsAndTheControlApi) {
  // The C operations are looked up by plain name, the C++ control functions by mangled name. The
  // mangling encodes namespaces and parameter types:
  // _ZN7simvisa7control6moduleEsN5kdsim13InterfaceKindEt is simvisa::control::module(short,
  // kdsim::InterfaceKind, unsigned short). Changing a parameter type therefore changes the string
  // needed here.
  for (const char* name : {"viOpenDefaultRM",
                           "viOpen",
                           "viClose",
                           "viSetAttribute",
                           "viGetAttribute",
                           "viStatusDesc",
                           "viFindRsrc",
                           "viFindNext",
                           "viParseRsrc",
                           "viParseRsrcEx",
                           "viRead",
                           "viWrite",
                           "viClear",
                           "viReadSTB",
                           "viIn8",
                           "viIn16",
                           "viOut8",
                           "viOut16",
                           "viDisableEvent",
                           "viDiscardEvents",
                           "viLock",
                           "viUnlock",
                           "viEnableEvent",
                           "viWaitOnEvent",
                           "viInstallHandler",
                           "viUninstallHandler",
                           "viAssertTrigger",
                           "viVxiCommandQuery",
                           "viIn32",
                           "viIn64",
                           "viOut32",
                           "viOut64",
                           "viIn8Ex",
                           "viIn16Ex",
                           "viIn32Ex",
                           "viIn64Ex",
                           "viOut8Ex",
                           "viOut16Ex",
                           "viOut32Ex",
                           "viOut64Ex",
                           "viMoveIn8",
                           "viMoveIn16",
                           "viMoveIn32",
                           "viMoveIn64",
                           "viMoveOut8",
                           "viMoveOut16",
                           "viMoveOut32",
                           "viMoveOut64",
                           "viMoveIn8Ex",
                           "viMoveIn16Ex",
                           "viMoveIn32Ex",
                           "viMoveIn64Ex",
                           "viMoveOut8Ex",
                           "viMoveOut16Ex",
                           "viMoveOut32Ex",
                           "viMoveOut64Ex",
                           "viMove",
                           "viMoveEx",
                           "viMoveAsync",
                           "viMoveAsyncEx",
                           "viMapAddress",
                           "viMapAddressEx",
                           "viUnmapAddress",
                           "viPeek8",
                           "viPeek16",
                           "viPeek32",
                           "viPeek64",
                           "viPoke8",
                           "viPoke16",
                           "viPoke32",
                           "viPoke64",
                           "viMemAlloc",
                           "viMemAllocEx",
                           "viMemFree",
                           "viMemFreeEx",
                           "_ZN7simvisa7control14installChassisERKN5kdsim13ChassisConfigE",
                           "_ZN7simvisa7control21restoreDefaultChassisEv",
                           "_ZN7simvisa7control7chassisEv",
                           "_ZN7simvisa7control6moduleEsN5kdsim13InterfaceKindEt",
                           "_ZN7simvisa7control10visaFaultsEv",
                           "_ZN7simvisa7control11clearFaultsEv",
                           "_ZN7simvisa7control15openObjectCountEv"}) {
    EXPECT_NE(dlsym(handle, name), nullptr) << name;
  }
}

// A file that can't be opened yields an empty string, not an error, so callers have to check that
// they found what they expected.
std::string fileText(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every operation declared in visa.h, read from the header itself.
std::set<std::string> declaredOperations() {
  const std::string source = fileText(VISA_HEADER_PATH);
  std::set<std::string> names;
  // Matches a return type, the calling macro with one or two final Cs, and a name followed
  // directly by its parenthesis, with single spaces between. "ViStatus _VI_FUNC viClose(" gives
  // viClose. A prototype laid out differently is not collected.
  const std::regex prototype(R"((?:ViStatus|void) _VI_FUNCC? (vi\w+)\()");
  // The iterator refers to both source and prototype, so both must be named objects that outlive
  // the loop. A default-constructed iterator marks the end.
  for (auto match = std::sregex_iterator(source.begin(), source.end(), prototype); match != std::sregex_iterator(); ++match) {
    names.insert((*match)[1]);
  }
  return names;
}

TEST_F(LibraryExportsTest, ExportsEveryOperationTheHeaderDeclares) {
  const std::set<std::string> declared = declaredOperations();
  // The whole table: resource manager to USB control, formatted I/O included.
  for (const char* name : {"viOpenDefaultRM", "viPrintf", "viVQueryf", "viSScanf", "viFlush", "viMoveIn64Ex", "viGpibPassControl", "viUsbControlIn"}) {
    EXPECT_TRUE(declared.count(name)) << name << " not found in visa.h";
  }
  for (const std::string& name : declared) {
    EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
  }
}

TEST_F(LibraryExportsTest, TheReadmeTableNamesEveryOperation) {
  const std::string readme = fileText(VISA_README_PATH);
  const std::size_t start = readme.find("| Operation | Status |");
  // Must stop the test here, since substr would throw on npos.
  ASSERT_NE(start, std::string::npos) << "no table of operations in " << VISA_README_PATH;
  // Drops the text before the table, so a mention in the introduction doesn't count.
  const std::string table = readme.substr(start);
  for (const std::string& name : declaredOperations()) {
    // The backticks force a whole-name match: without them viIn8 would be found inside viIn8Ex.
    EXPECT_NE(table.find("`" + name + "`"), std::string::npos) << name;
  }
}

// Here a null lookup is the pass. Since a name that exists nowhere also gives null, these strings
// must follow any rename or signature change of the internals, such as kdsim::makeModule(const
// kdsim::ModuleConfig&).
TEST_F(LibraryExportsTest, HidesItsInternals) {
  for (const char* name : {"_ZN5kdsim14defaultChassisEv", "_ZN5kdsim10makeModuleERKNS_12ModuleConfigE", "_ZN7simvisa4lockEv", "_ZN7simvisa10liveSystemEv"}) {
    EXPECT_EQ(dlsym(handle, name), nullptr) << name;
  }
}

}  // namespace
