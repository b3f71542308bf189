/*
 * Checks how chassis descriptions are read: what a good file yields, and the exact text with which
 * a bad one is refused. Bad texts are put together from macros in a table and run through one
 * parameterized test; a second table creates paths that are no usable file and loads them.
 * Expected errors hold file, line and problem, so adding a line to a macro shifts the numbers in
 * the rows that use it. The last tests cover the built-in chassis and the resource names.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bad_chassis_file.h"
#include "kdsim/chassis.h"

#ifndef KDSIM_CHASSIS_DIR
#error "KDSIM_CHASSIS_DIR must name sim/chassis"
#endif

namespace kdsim {
namespace {

// Keeps the order of the modules, so one comparison checks their number, addresses and order
// together.
std::vector<std::string> resourceNames(const ChassisConfig& c) {
  std::vector<std::string> names;
  for (const ModuleConfig& m : c.modules) names.push_back(resourceName(m));
  return names;
}

TEST(ChassisFile, ExampleDescribesOneInterfaceAndItsModules) {
  const ChassisConfig c = loadChassisFile(KDSIM_CHASSIS_DIR "/example.toml");
  // ASSERT ends the test here, as the next line would index an empty list.
  ASSERT_EQ(c.interfaces.size(), 1u);
  EXPECT_EQ(c.interfaces[0].kind, InterfaceKind::Vxi);
  EXPECT_EQ(resourceNames(c), (std::vector<std::string>{"VXI0::55::INSTR", "VXI0::8::INSTR", "VXI0::16::INSTR", "VXI0::24::INSTR"}));

  const ModuleConfig& first = c.modules[0];
  EXPECT_EQ(first.kind, ModuleKind::Kd2700);
  EXPECT_EQ(first.slot, 4);
  EXPECT_EQ(first.manufacturerId, kKd2700ManufacturerId);
  EXPECT_EQ(first.modelCode, kKd2700ModelCode);
  EXPECT_EQ(first.serialNumber, "KD27-004417");
  // Six different values, so a port that is swapped or shifted shows up.
  EXPECT_EQ(first.inputPins, (std::array<std::uint8_t, kPortCount>{0x00, 0xFF, 0x0F, 0xF0, 0x55, 0xAA}));
  // Each pair is output port, then input port: port 0 feeds port 1, and port 2 feeds port 3.
  EXPECT_EQ(c.modules[1].loopbacks, (std::vector<std::pair<int, int>>{{0, 1}, {2, 3}}));
  EXPECT_EQ(c.modules[2].firmwareRevision, "A.02.05");
  ASSERT_EQ(c.cables.size(), 1u);
  // The fields are interface kind, interface number, logical address and port: the cable runs from
  // port 4 of address 55 to port 0 of address 16.
  EXPECT_EQ(c.cables[0].from, (PortAddress{InterfaceKind::Vxi, 0, 55, 4}));
  EXPECT_EQ(c.cables[0].to, (PortAddress{InterfaceKind::Vxi, 0, 16, 0}));

  const ModuleConfig& other = c.modules[3];
  EXPECT_EQ(other.kind, ModuleKind::MessageBased);
  EXPECT_EQ(other.manufacturerId, 0xF3A);
  EXPECT_EQ(other.modelCode, 0x311);
  EXPECT_EQ(other.modelName, "HT-311 Counter");
}

TEST(ChassisFile, MixedExampleListsTheGpibVxiModuleFirst) {
  const ChassisConfig c = loadChassisFile(KDSIM_CHASSIS_DIR "/example-mixed.toml");
  EXPECT_EQ(resourceNames(c), (std::vector<std::string>{"GPIB-VXI0::55::INSTR", "VXI0::8::INSTR", "VXI0::16::INSTR"}));
}

TEST(ChassisFile, OptionalKeysTakeTheirDefaults) {
  // The interface gives no number and the first module no kind. The modules can still name "VXI0",
  // because the missing number counts as 0.
  const ChassisConfig c = parseChassisText(
      "[[interface]]\nkind = \"VXI\"\n[[module]]\ninterface = \"VXI0\"\nla = 1\nslot = 1\n"
      "[[module]]\ninterface = \"VXI0\"\nla = 2\nslot = 2\nkind = \"register-based\"\n",
      "t.toml");
  ASSERT_EQ(c.modules.size(), 2u);
  EXPECT_EQ(c.interfaces[0].number, 0);
  EXPECT_EQ(c.modules[0].kind, ModuleKind::Kd2700);
  EXPECT_EQ(c.modules[0].modelName, "KD2700");
  EXPECT_EQ(c.modules[1].kind, ModuleKind::RegisterBased);
  // Ties down just that the defaults of a register-based module differ from a KD2700's, so other
  // default codes can be chosen without touching this test.
  EXPECT_NE(c.modules[1].manufacturerId, kKd2700ManufacturerId);
  EXPECT_NE(c.modules[1].modelCode, kKd2700ModelCode);
}

using testing_support::BadChassisFile;
using testing_support::BadFile;

TEST_P(BadChassisFile, NamesTheLineAndTheProblem) {
  try {
    parseChassisText(GetParam().text, "bad.toml");
    // Reached when the parser accepts the text. FAIL records the failure and returns; it throws
    // nothing the catch below could take.
    FAIL() << "accepted";
  } catch (const ChassisFileError& e) {
    // Compares the whole message, so a reworded error or a shifted line number needs its row
    // changed too.
    EXPECT_STREQ(e.what(), GetParam().message);
    EXPECT_EQ(e.file(), "bad.toml");
  }
}

#define MODULE "[[module]]\ninterface = \"VXI0\"\nslot = 2\n"
// Three lines long; the line numbers expected below count on that.
#define VXI0 "[[interface]]\nkind = \"VXI\"\nnumber = 0\n"

// Two KD2700s (LA 2 with a loopback into its port 1) and a message-based
// module (LA 3), on lines 1-17.
#define CABLED                                                                      \
  VXI0 "[[module]]\ninterface = \"VXI0\"\nla = 1\nslot = 1\n"                       \
       "[[module]]\ninterface = \"VXI0\"\nla = 2\nslot = 2\nloopbacks = [[0, 1]]\n" \
       "[[module]]\ninterface = \"VXI0\"\nla = 3\nslot = 3\nkind = \"message-based\"\n"
#define CABLE(from, to) "[[cable]]\nfrom = " from "\nto = " to "\n"
// A valid end, port 0 of address 1, so that a row using it has its fault in 'to' or after it.
#define FROM "{ interface = \"VXI0\", la = 1, port = 0 }"

const BadFile kBadFiles[] = {
    {"Syntax", VXI0 "[[module]\n", "bad.toml:4: Error while parsing table header: expected ']', saw '\\n'"},
    {"UnknownRootKey", "chassis = 1\n" VXI0, "bad.toml:1: unknown key 'chassis'"},
    {"UnknownModuleKey", VXI0 MODULE "la = 3\ncolour = \"red\"\n", "bad.toml:8: unknown key 'colour' in [[module]]"},
    {"UnknownInterfaceKey", "[[interface]]\nkind = \"VXI\"\nbus = 2\n", "bad.toml:3: unknown key 'bus' in [[interface]]"},
    {"InterfaceKind", "[[interface]]\nkind = \"PXI\"\n", "bad.toml:2: 'kind' is \"PXI\", expected one of \"VXI\", \"GPIB-VXI\""},
    {"ModuleKind", VXI0 MODULE "la = 3\nkind = \"KD2800\"\n", "bad.toml:8: 'kind' is \"KD2800\", expected one of \"KD2700\", \"message-based\", \"register-based\""},
    {"WrongType", VXI0 MODULE "la = \"55\"\n", "bad.toml:7: 'la' must be an integer"},
    {"StringExpected", VXI0 MODULE "la = 3\nserial = 5\n", "bad.toml:8: 'serial' must be a string"},
    {"LaTooBig", VXI0 MODULE "la = 256\n", "bad.toml:7: 'la' is 256, outside 0..255"},
    {"NegativeSlot", VXI0 "[[module]]\ninterface = \"VXI0\"\nla = 1\nslot = -1\n", "bad.toml:7: 'slot' is -1, outside 0..12"},
    {"PinOutOfRange", VXI0 MODULE "la = 3\ninput_pins = [0, 0, 0, 256, 0, 0]\n", "bad.toml:8: 'input_pins' is 256, outside 0..255"},
    {"PinCount", VXI0 MODULE "la = 3\ninput_pins = [0, 0]\n", "bad.toml:8: 'input_pins' must be an array of 6 integers"},
    {"LoopbackPort", VXI0 MODULE "la = 3\nloopbacks = [[0, 6]]\n", "bad.toml:8: 'loopbacks' is 6, outside 0..5"},
    {"LoopbackShape", VXI0 MODULE "la = 3\nloopbacks = [[0, 1, 2]]\n", "bad.toml:8: 'loopbacks' must be an array of [output port, input port] pairs"},
    {"LoopbackSelf", VXI0 MODULE "la = 3\nloopbacks = [[2, 2]]\n", "bad.toml:8: a loopback joins two different ports"},
    {"MissingLa", VXI0 MODULE, "bad.toml:4: missing key 'la' in [[module]]"},
    {"DuplicateLa", VXI0 MODULE "la = 3\n" MODULE "la = 3\n", "bad.toml:11: logical address 3 is used twice on VXI0"},
    {"UndeclaredInterface", VXI0 "[[module]]\ninterface = \"VXI1\"\nla = 3\nslot = 2\n", "bad.toml:5: interface 'VXI1' is not declared by an [[interface]] table"},
    {"DuplicateInterface", VXI0 VXI0, "bad.toml:4: interface VXI0 is declared twice"},
    {"ModuleNotATableArray", "module = 3\n", "bad.toml:1: 'module' must be written as [[module]] tables"},
    {"LoopbackTwoDrivers", VXI0 MODULE "la = 3\nloopbacks = [[0, 1], [2, 1]]\n", "bad.toml:8: port 1 already has a driver: the loopback from port 0"},
    {"AcceptTime", VXI0 MODULE "la = 3\naccept_time_us = 10000001\n", "bad.toml:8: 'accept_time_us' is 10000001, outside 0..10000000"},
    {"AnswerTime", VXI0 MODULE "la = 3\nanswer_time_us = -1\n", "bad.toml:8: 'answer_time_us' is -1, outside 0..10000000"},
    // Cables: the [[cable]] table starts at line 18, its 'from' on 19, 'to' on 20.
    {"CableNotATableArray", "cable = 3\n" VXI0, "bad.toml:1: 'cable' must be written as [[cable]] tables"},
    {"CableUnknownKey", CABLED CABLE(FROM, "{ interface = \"VXI0\", la = 2, port = 3 }") "length = 2\n", "bad.toml:21: unknown key 'length' in [[cable]]"},
    {"CableMissingEnd", CABLED "[[cable]]\nfrom = " FROM "\n", "bad.toml:18: missing key 'to' in [[cable]]"},
    {"CableEndNotATable", CABLED CABLE(FROM, "3"), "bad.toml:20: 'to' must be a table { interface = \"VXI0\", la = 55, port = 0 }"},
    {"CableEndUnknownKey", CABLED CABLE(FROM, "{ interface = \"VXI0\", la = 2, port = 3, pin = 1 }"), "bad.toml:20: unknown key 'pin' in 'to' of [[cable]]"},
    {"CableEndMissingPort", CABLED CABLE(FROM, "{ interface = \"VXI0\", la = 2 }"), "bad.toml:20: missing key 'port' in 'to' of [[cable]]"},
    {"CableInterface", CABLED CABLE("{ interface = \"VXI1\", la = 1, port = 0 }", "{ interface = \"VXI0\", la = 2, port = 3 }"),
     "bad.toml:19: interface 'VXI1' is not declared by an [[interface]] table"},
    {"CableNoModule", CABLED CABLE(FROM, "{ interface = \"VXI0\", la = 9, port = 3 }"), "bad.toml:20: no module has logical address 9 on VXI0"},
    {"CableModuleWithoutPorts", CABLED CABLE(FROM, "{ interface = \"VXI0\", la = 3, port = 3 }"), "bad.toml:20: the module at VXI0::3 has no ports"},
    {"CablePort", CABLED CABLE(FROM, "{ interface = \"VXI0\", la = 2, port = 6 }"), "bad.toml:20: 'port' is 6, outside 0..5"},
    {"CableWithinAModule", CABLED CABLE(FROM, "{ interface = \"VXI0\", la = 1, port = 3 }"),
     "bad.toml:20: a cable joins two modules; ports of one module are joined by its 'loopbacks'"},
    {"CableIntoLoopback", CABLED CABLE(FROM, "{ interface = \"VXI0\", la = 2, port = 1 }"), "bad.toml:20: port 1 of VXI0::2 already has a driver: the loopback from port 0"},
    {"StimulusOnACabledPort", CABLED CABLE(FROM, "{ interface = \"VXI0\", la = 2, port = 3 }") "[[stimulus]]\ninterface = \"VXI0\"\nla = 2\nport = 3\nsteps = [[0, 1]]\n",
     "bad.toml:21: port 3 of VXI0::2 already has a driver: the cable at line 18"},
    {"StimulusOnALoopedBackPort", CABLED "[[stimulus]]\ninterface = \"VXI0\"\nla = 2\nport = 1\nsteps = [[0, 1]]\n",
     "bad.toml:18: port 1 of VXI0::2 already has a driver: the loopback from port 0"},
    {"CableTwoDrivers",
     CABLED CABLE(FROM, "{ interface = \"VXI0\", la = 2, port = 3 }") CABLE("{ interface = \"VXI0\", la = 1, port = 2 }", "{ interface = \"VXI0\", la = 2, port = 3 }"),
     "bad.toml:23: port 3 of VXI0::2 already has a driver: the cable at line 18"},
};
// Names each test after its row instead of its index. GoogleTest wants these names unique and made
// of letters, digits and underscores, so a new row has to keep to that.
INSTANTIATE_TEST_SUITE_P(Table, BadChassisFile, ::testing::ValuesIn(kBadFiles), [](const auto& info) { return std::string(info.param.name); });

// The cables join the same two modules in opposite directions and end at different free ports,
// which the parser must accept; both are expected in file order.
TEST(ChassisFile, CablesAndLatenciesAreRead) {
  const ChassisConfig c = parseChassisText(
      CABLED CABLE(FROM, "{ interface = \"VXI0\", la = 2, port = 3 }")
          CABLE("{ interface = \"VXI0\", la = 2, port = 5 }",
                "{ interface = \"VXI0\", la = 1, port = 4 }") "[[module]]\ninterface = \"VXI0\"\nla = 4\nslot = 4\naccept_time_us = 1500\nanswer_time_us = 10000000\n",
      "t.toml");
  ASSERT_EQ(c.cables.size(), 2u);
  EXPECT_EQ(c.cables[0].from, (PortAddress{InterfaceKind::Vxi, 0, 1, 0}));
  EXPECT_EQ(c.cables[0].to, (PortAddress{InterfaceKind::Vxi, 0, 2, 3}));
  EXPECT_EQ(c.cables[1].from, (PortAddress{InterfaceKind::Vxi, 0, 2, 5}));
  EXPECT_EQ(c.cables[1].to, (PortAddress{InterfaceKind::Vxi, 0, 1, 4}));
  // The modules of CABLED give no times, so 0 is the default.
  EXPECT_EQ(c.modules[0].acceptTimeUs, 0u);
  EXPECT_EQ(c.modules[0].answerTimeUs, 0u);
  // Index 3 is the module added after the three of CABLED. Its answer time is the largest accepted
  // value; the AcceptTime row shows 10000001 being refused for the other key.
  EXPECT_EQ(c.modules[3].acceptTimeUs, 1500u);
  EXPECT_EQ(c.modules[3].answerTimeUs, 10'000'000u);
}

// Counterpart of the DuplicateLa row: an address has to be unique within its interface, not in the
// whole chassis. Both modules also share slot 2.
TEST(ChassisFile, SameAddressOnTwoInterfacesIsFine) {
  const ChassisConfig c = parseChassisText(VXI0 "[[interface]]\nkind = \"GPIB-VXI\"\nnumber = 1\n" MODULE
                                                "la = 55\n"
                                                "[[module]]\ninterface = \"GPIB-VXI1\"\nla = 55\nslot = 2\n",
                                           "t.toml");
  ASSERT_EQ(c.modules.size(), 2u);
  EXPECT_EQ(resourceName(c.modules[1]), "GPIB-VXI1::55::INSTR");
}

TEST(ChassisFile, UnreadableFileIsLineZero) {
  try {
    loadChassisFile("/nonexistent/chassis.toml");
    FAIL() << "accepted";
  } catch (const ChassisFileError& e) {
    // Lines in a file count from 1, so 0 stands for the file as a whole.
    EXPECT_EQ(e.line(), 0);
    EXPECT_STREQ(e.what(), "/nonexistent/chassis.toml:0: cannot open the file");
  }
}

// A chassis file in the platform's temporary folder, in a folder whose name
// has a space: on Windows a path with a drive letter and backslashes. It
// loads, and an error names the path as given.
TEST(ChassisFile, PlatformPathsLoadAndErrorsNameThem) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kdsim chassis-XXXXXX").string();
  // mkdtemp writes the folder's real name over the six X's, so it needs a writable buffer, and the
  // path below must be built after the call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  const std::string good = (dir / "example.toml").string();
  std::filesystem::copy_file(KDSIM_CHASSIS_DIR "/example.toml", good);
  // Compares with the original file instead of a fixed number, so the example can gain modules
  // without breaking this test.
  EXPECT_EQ(loadChassisFile(good).modules.size(), loadChassisFile(KDSIM_CHASSIS_DIR "/example.toml").modules.size());
  const std::string bad = (dir / "bad.toml").string();
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load.
  std::ofstream(bad) << "chassis = 1\n";
  try {
    loadChassisFile(bad);
    // Records the failure and carries on; FAIL would return and leave the folder behind.
    ADD_FAILURE() << "accepted " << bad;
  } catch (const ChassisFileError& e) {
    EXPECT_EQ(e.what(), bad + ":1: unknown key 'chassis'");
  }
  std::filesystem::remove_all(dir);
}

// Paths that name no regular file, or one too large, are refused with line 0
// before anything is read: a FIFO would block start-up, /dev/zero never ends.
struct NotAChassisFile {
  const char* name;
  // A plain function pointer, so the lambdas in the table can capture nothing; what they create
  // goes into the folder they are given.
  std::string (*make)(const std::string& dir);  // returns the path to load
  // The message after the path and ":0: ", which the test puts in front.
  const char* problem;
};

const NotAChassisFile kNotChassisFiles[] = {
    {"Directory", [](const std::string& dir) { return dir; }, "is a directory, not a chassis file"},
#if !defined(_WIN32)  // Windows has neither FIFOs nor /dev
    {"Fifo",
     [](const std::string& dir) {
       const std::string path = dir + "/fifo.toml";
       // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
       // return the path.
       EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
       return path;
     },
     "is not a regular file (a device, FIFO or socket), not a chassis file"},
    {"CharacterDevice", [](const std::string&) { return std::string("/dev/zero"); }, "is not a regular file (a device, FIFO or socket), not a chassis file"},
#endif
    {"OverTheSizeLimit",
     [](const std::string& dir) {
       // Sparse: the size is refused before a byte is read.
       const std::string path = dir + "/huge.toml";
       // Creates the empty file, as truncate works on an existing one.
       std::ofstream(path).close();
       // One byte over the limit, the smallest size that must be refused: 1,048,577 bytes for the
       // 1 MiB the message names.
       EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(kChassisFileSizeLimit) + 1), 0);
       return path;
     },
     "is larger than 1 MiB, the limit of a chassis file"},
};

// A fixture of its own, because a GoogleTest parameter type belongs to the fixture and these rows
// differ from BadFile.
class NotChassisFile : public ::testing::TestWithParam<NotAChassisFile> {};

TEST_P(NotChassisFile, IsRefusedAtLineZeroBeforeReading) {
  // An array and not a pointer to a literal, since mkdtemp changes the text in place.
  char pattern[] = "/tmp/kdsim-chassis-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string path = GetParam().make(dir);
  try {
    // A loader that opened the FIFO for reading first would hang here, with no writer at the other
    // end, instead of failing a comparison.
    loadChassisFile(path);
    ADD_FAILURE() << "accepted " << path;
  } catch (const ChassisFileError& e) {
    EXPECT_EQ(e.line(), 0);
    EXPECT_EQ(e.what(), path + ":0: " + GetParam().problem);
  }
  // Removes what make() created too; in the Directory row the path loaded is this folder itself.
  std::filesystem::remove_all(dir);
}
INSTANTIATE_TEST_SUITE_P(Table, NotChassisFile, ::testing::ValuesIn(kNotChassisFiles), [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultChassis, HoldsTwoKd2700sAndAForeignInstrumentOnVxi0) {
  const ChassisConfig c = defaultChassis();
  ASSERT_EQ(c.interfaces.size(), 1u);
  EXPECT_EQ(c.interfaces[0].kind, InterfaceKind::Vxi);
  std::vector<std::tuple<std::int16_t, std::int16_t, ModuleKind>> modules;
  for (const ModuleConfig& m : c.modules) modules.emplace_back(m.logicalAddress, m.slot, m.kind);
  // Address, slot and kind in stored order, which is not sorted: 55 comes before 10.
  EXPECT_EQ(modules, (std::vector<std::tuple<std::int16_t, std::int16_t, ModuleKind>>{
                         {0, 0, ModuleKind::MessageBased}, {55, 6, ModuleKind::Kd2700}, {10, 5, ModuleKind::Kd2700}, {24, 3, ModuleKind::MessageBased}}));
  // The two message-based modules must not pass for KD2700s: the first is told apart by its model
  // code, the other by its manufacturer.
  EXPECT_NE(c.modules[0].modelCode, kKd2700ModelCode);
  EXPECT_NE(c.modules[3].manufacturerId, kKd2700ManufacturerId);
}

TEST(ResourceName, IsCanonical) {
  ModuleConfig m;
  m.logicalAddress = 55;
  // Just the address was set, so this also checks that a new ModuleConfig starts on VXI interface
  // 0.
  EXPECT_EQ(resourceName(m), "VXI0::55::INSTR");
  m.interfaceKind = InterfaceKind::GpibVxi;
  m.interfaceNumber = 1;
  m.logicalAddress = 7;
  // The interface number follows the kind directly, and the address is written without padding.
  EXPECT_EQ(resourceName(m), "GPIB-VXI1::7::INSTR");
}

}  // namespace
}  // namespace kdsim
