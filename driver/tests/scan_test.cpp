// Chassis scan against simulated chassis of various make-ups.
#include <vector>

#include "session_fixture.h"

namespace driver_test {
namespace {

using kdsim::InterfaceKind;

// Prefills every signed output, so a value the scan never wrote stays distinct from a real 0. A
// count left at -999 means the call returned before it touched its outputs.
constexpr ViInt16 kSentinel = -999;
// Room past the callers' 256 entries, to see that the scan never writes there.
constexpr std::size_t kGuard = 64;

// The defaults describe a listed module: model 258 (0x0102) on VXI interface 0. The manufacturer
// ID keeps the ModuleConfig default, so a test that needs another maker sets it on the returned
// value.
kdsim::ModuleConfig moduleAt(std::int16_t la, std::int16_t slot, std::uint16_t model = 258, InterfaceKind kind = InterfaceKind::Vxi, std::uint16_t number = 0) {
  kdsim::ModuleConfig config;
  config.interfaceKind = kind;
  config.interfaceNumber = number;
  config.logicalAddress = la;
  config.slot = slot;
  config.modelCode = model;
  return config;
}

// Tests install a chassis, pass fresh Tables to scan() and compare entries() with the expected
// rows. Checks that must hold for every outcome, failed scans included, sit in scan() and not in
// the tests.
class ScanTest : public DriverFixture {
 protected:
  // Each table has 256 + 64 = 320 elements, all prefilled. Interface numbers are unsigned, so they
  // use 0xEEEE as their mark in place of kSentinel.
  struct Tables {
    std::vector<ViInt16> logicalAddresses = std::vector<ViInt16>(MORVEK_MAX_MODULES + kGuard, kSentinel);
    std::vector<ViInt16> slots = std::vector<ViInt16>(MORVEK_MAX_MODULES + kGuard, kSentinel);
    std::vector<ViUInt16> interfaces = std::vector<ViUInt16>(MORVEK_MAX_MODULES + kGuard, 0xEEEE);
    ViInt16 count = kSentinel;
    ViInt16 interfaceType = kSentinel;

    struct Entry {
      ViInt16 la, slot;
      ViUInt16 interfaceNumber;
      bool operator==(const Entry &) const = default;
    };
    // Joins the three parallel tables into rows, but only the first `count` of them. A count of 0
    // and an untouched -999 both give an empty list, so tests that care about the difference check
    // count itself.
    std::vector<Entry> entries() const {
      std::vector<Entry> list;
      for (ViInt16 i = 0; i < count; ++i) list.push_back({logicalAddresses[i], slots[i], interfaces[i]});
      return list;
    }
    // One index serves all three tables because they have the same length. It starts at 256, the
    // first element past what a caller has to provide.
    bool guardIntact() const {
      for (std::size_t i = MORVEK_MAX_MODULES; i < logicalAddresses.size(); ++i) {
        if (logicalAddresses[i] != kSentinel || slots[i] != kSentinel || interfaces[i] != 0xEEEE) {
          return false;
        }
      }
      return true;
    }
  };

  // Replaces the whole simulated chassis. A module on an interface other than VXI 0 needs that
  // interface in the second argument too.
  static void install(std::vector<kdsim::ModuleConfig> modules, std::vector<kdsim::InterfaceConfig> interfaces = {{InterfaceKind::Vxi, 0}}) {
    kdsim::ChassisConfig chassis;
    chassis.interfaces = std::move(interfaces);
    chassis.modules = std::move(modules);
    simvisa::control::installChassis(chassis);
  }

  // Compares the number of open VISA objects before and after, so an early return that forgets a
  // close fails here. The checks are EXPECTs, so the status still reaches the test.
  ViStatus scan(Tables &tables) {
    const std::size_t objects = simvisa::control::openObjectCount();
    const ViStatus status = morvek_scanChassis(tables.logicalAddresses.data(), tables.slots.data(), tables.interfaces.data(), &tables.count, &tables.interfaceType);
    EXPECT_EQ(simvisa::control::openObjectCount(), objects) << "the scan left VISA objects open";
    EXPECT_TRUE(tables.guardIntact());
    return status;
  }
  using Entries = std::vector<Tables::Entry>;
};

// Rows are {logical address, slot, interface number}. Address 55 comes before 10: the scan keeps
// the order in which the resources are found and does not sort.
TEST_F(ScanTest, DefaultChassisListsItsTwoKd2700sInOrder) {
  Tables tables;
  EXPECT_EQ(scan(tables), VI_SUCCESS);
  EXPECT_EQ(tables.entries(), (Entries{{55, 6, 0}, {10, 5, 0}}));
  EXPECT_EQ(tables.interfaceType, 0);
  // Nothing is said to the modules.
  EXPECT_TRUE(received(55).empty());
  EXPECT_TRUE(received(10).empty());
}

// 0x1102 has 0x102 = 258 in its low 12 bits but is a different 16-bit code, so the scan leaves it
// out. The identity check of morvek_init masks to 12 bits and accepts the same value.
TEST_F(ScanTest, OnlyModelCode258InAll16BitsIsListed) {
  auto foreign = moduleAt(30, 4);
  foreign.manufacturerId = 0x0FFF;  // any maker with the model code is listed
  install({moduleAt(20, 2, 0x1102), moduleAt(21, 3, 0x0103), foreign, moduleAt(40, 7, 258, InterfaceKind::Vxi, 1)}, {{InterfaceKind::Vxi, 0}, {InterfaceKind::Vxi, 1}});
  Tables tables;
  EXPECT_EQ(scan(tables), VI_SUCCESS);
  EXPECT_EQ(tables.entries(), (Entries{{30, 4, 0}, {40, 7, 1}}));
}

// The interface type is one value for the whole scan, 1 for GPIB-VXI and 0 for VXI, even when the
// listed modules sit on both kinds.
TEST_F(ScanTest, FirstResourceDecidesTheInterfaceType) {
  const std::vector<kdsim::InterfaceConfig> both = {{InterfaceKind::GpibVxi, 0}, {InterfaceKind::Vxi, 0}};
  install({moduleAt(12, 3, 258, InterfaceKind::GpibVxi), moduleAt(13, 4)}, both);
  Tables gpibFirst;
  EXPECT_EQ(scan(gpibFirst), VI_SUCCESS);
  EXPECT_EQ(gpibFirst.interfaceType, 1);
  EXPECT_EQ(gpibFirst.entries(), (Entries{{12, 3, 0}, {13, 4, 0}}));

  // Only the modules change places; the interface list still starts with GPIB-VXI. The type
  // turning to 0 shows that it follows the first module resource found.
  install({moduleAt(13, 4), moduleAt(12, 3, 258, InterfaceKind::GpibVxi)}, both);
  Tables vxiFirst;
  EXPECT_EQ(scan(vxiFirst), VI_SUCCESS);
  EXPECT_EQ(vxiFirst.interfaceType, 0);
}

TEST_F(ScanTest, ChassisWithoutKd2700ListsNothing) {
  // The only module has a foreign model code. It is not listed, yet it is a found resource, so the
  // interface type is still written and the scan succeeds with count 0.
  install({moduleAt(20, 2, 0x0103)});
  Tables tables;
  EXPECT_EQ(scan(tables), VI_SUCCESS);
  EXPECT_EQ(tables.count, 0);
  EXPECT_EQ(tables.interfaceType, 0);
}

TEST_F(ScanTest, NoResourceAtAllIsVisasNotFound) {
  // With nothing found there is no first resource to take a type from, so interfaceType keeps its
  // sentinel while count is already 0.
  install({}, {});
  Tables tables;
  EXPECT_EQ(scan(tables), VI_ERROR_RSRC_NFOUND);
  EXPECT_EQ(tables.count, 0);
  EXPECT_EQ(tables.interfaceType, kSentinel);
}

TEST_F(ScanTest, FailureToOpenTheThirdOfFiveKeepsTheFirstEntries) {
  install({moduleAt(1, 1), moduleAt(2, 2), moduleAt(3, 3), moduleAt(4, 4), moduleAt(5, 5)});
  // The third module fails to open after two complete rows. The scan stops there, returns VISA's
  // own status and does not try modules 4 and 5.
  simvisa::control::visaFaults().failNthOpen = {{3u, VI_ERROR_RSRC_BUSY}};
  Tables tables;
  EXPECT_EQ(scan(tables), VI_ERROR_RSRC_BUSY);
  EXPECT_EQ(tables.entries(), (Entries{{1, 1, 0}, {2, 2, 0}}));
}

TEST_F(ScanTest, FailedAttributeReadStopsWithoutCountingTheModule) {
  install({moduleAt(1, 1), moduleAt(2, 2), moduleAt(3, 3)});
  // The last field is the number of the call that fails. Four reads for module 1, then model code,
  // address and slot of module 2, make the slot read the 7th.
  simvisa::control::visaFaults().failOperations = {{"viGetAttribute", VI_ERROR_NSUP_ATTR, 7}};
  Tables tables;
  // Reads per listed module: model code, LA, slot, interface; the 7th is
  // the second module's slot.
  EXPECT_EQ(scan(tables), VI_ERROR_NSUP_ATTR);
  // The count rises only once a row is complete, so callers may trust rows below count even after
  // a failure.
  EXPECT_EQ(tables.entries(), (Entries{{1, 1, 0}}));
  EXPECT_EQ(tables.logicalAddresses[1], 2);  // already written, not counted
}

TEST_F(ScanTest, FindFailuresArePassedOn) {
  const char *operations[] = {"viOpenDefaultRM", "viFindRsrc"};
  for (const char *operation : operations) {
    SCOPED_TRACE(operation);
    // Both operations come before any module is seen. The count is 0 and no longer the sentinel,
    // so the scan clears it before its first VISA call.
    simvisa::control::visaFaults().failOperations = {{operation, VI_ERROR_SYSTEM_ERROR, 0}};
    Tables tables;
    EXPECT_EQ(scan(tables), VI_ERROR_SYSTEM_ERROR);
    EXPECT_EQ(tables.count, 0);
  }
  install({moduleAt(1, 1), moduleAt(2, 2), moduleAt(3, 3)});
  // viFindRsrc yields module 1 and the first viFindNext module 2. The second viFindNext fails, so
  // two rows remain.
  simvisa::control::visaFaults().failOperations = {{"viFindNext", VI_ERROR_SYSTEM_ERROR, 2}};
  Tables tables;
  EXPECT_EQ(scan(tables), VI_ERROR_SYSTEM_ERROR);
  EXPECT_EQ(tables.entries(), (Entries{{1, 1, 0}, {2, 2, 0}}));
}

// 256 modules on interface 0 and 40 on interface 1 make 296 candidates for 256 rows. The scan
// stops at a full table and still returns VI_SUCCESS; the guard check in scan() proves that row
// 257 is never written.
TEST_F(ScanTest, MoreKd2700sThanTheTablesHoldListsTheFirst256) {
  std::vector<kdsim::ModuleConfig> modules;
  for (std::int16_t la = 0; la < 256; ++la) modules.push_back(moduleAt(la, la % 13));
  for (std::int16_t la = 0; la < 40; ++la) {
    modules.push_back(moduleAt(la, la % 13, 258, InterfaceKind::Vxi, 1));
  }
  install(modules, {{InterfaceKind::Vxi, 0}, {InterfaceKind::Vxi, 1}});
  Tables tables;
  EXPECT_EQ(scan(tables), VI_SUCCESS);
  ASSERT_EQ(tables.count, MORVEK_MAX_MODULES);
  EXPECT_EQ(tables.logicalAddresses[255], 255);
  // The last row is address 255 on interface 0, so the 40 modules of interface 1 are the ones left
  // out.
  EXPECT_EQ(tables.interfaces[255], 0);
}

// Calls the driver directly, since scan() cannot pass a null. The status number is the position of
// the null argument.
TEST_F(ScanTest, NullTablesAreRefusedBeforeVisa) {
  Tables t;
  const std::size_t objects = simvisa::control::openObjectCount();
  EXPECT_EQ(morvek_scanChassis(nullptr, t.slots.data(), t.interfaces.data(), &t.count, &t.interfaceType), VI_ERROR_PARAMETER1);
  EXPECT_EQ(morvek_scanChassis(t.logicalAddresses.data(), nullptr, t.interfaces.data(), &t.count, &t.interfaceType), VI_ERROR_PARAMETER2);
  EXPECT_EQ(morvek_scanChassis(t.logicalAddresses.data(), t.slots.data(), nullptr, &t.count, &t.interfaceType), VI_ERROR_PARAMETER3);
  EXPECT_EQ(morvek_scanChassis(t.logicalAddresses.data(), t.slots.data(), t.interfaces.data(), nullptr, &t.interfaceType), VI_ERROR_PARAMETER4);
  EXPECT_EQ(morvek_scanChassis(t.logicalAddresses.data(), t.slots.data(), t.interfaces.data(), &t.count, nullptr), VI_ERROR_PARAMETER5);
  // The null checks run before the count is cleared, so a refused call changes no output.
  EXPECT_EQ(t.count, kSentinel);
  EXPECT_EQ(simvisa::control::openObjectCount(), objects);
}

}  // namespace
}  // namespace driver_test
