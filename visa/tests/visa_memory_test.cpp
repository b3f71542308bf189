// Register and memory access: widths, spaces, moves, windows, shared memory,
// and the MEMACC / BACKPLANE resources.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

// Each logical address has a 64-byte block from 0xC000 up, so LA 55 starts at 0xC000 + 0xDC0 =
// 0xCDC0.
constexpr ViBusAddress kBlock55 = 0xC000 + 64 * 55;
constexpr ViBusAddress kShared = 0x200000;  // the slot-0 controller's A24 memory

// The test chassis with a slot-0 controller at LA 0, which has shared memory.
class MemoryTest : public VisaTest {
 protected:
  void SetUp() override {
    simvisa::control::installChassis(testChassisWithController());
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    kd2700 = open("VXI0::55::INSTR");
    memacc = open("VXI0::MEMACC");
    controllerSession = open("VXI0::0::INSTR");
  }
  // Looks at the simulated module directly, so a test can check latches and recorded accesses
  // without going over the bus.
  kdsim::Module& module() { return simvisa::control::module(55); }

  ViSession kd2700 = VI_NULL;
  // Takes absolute bus addresses, while the two INSTR sessions take offsets from their own
  // device's base. The same byte is therefore kShared + n here and n on the controller.
  ViSession memacc = VI_NULL;
  ViSession controllerSession = VI_NULL;
};

// One access, tried as both a read and a write, with the same status expected each way.
struct AccessCase {
  const char* what;
  int session;  // 0 KD2700, 1 MEMACC, 2 controller, 3 backplane
  ViUInt16 space;
  ViBusAddress offset;
  int width;
  ViStatus expected;
};

// Picks the call for the width and widens the result to 64 bits. Plain and Ex calls are mixed, so
// the tests go through both forms.
ViStatus readAt(ViSession vi, ViUInt16 space, ViBusAddress offset, int width, ViUInt64* value) {
  ViStatus status = VI_ERROR_SYSTEM_ERROR;
  switch (width) {
    case 8: {
      ViUInt8 v = 0;
      status = viIn8Ex(vi, space, offset, &v);
      *value = v;
      break;
    }
    case 16: {
      ViUInt16 v = 0;
      status = viIn16(vi, space, offset, &v);
      *value = v;
      break;
    }
    case 32: {
      ViUInt32 v = 0;
      status = viIn32(vi, space, offset, &v);
      *value = v;
      break;
    }
    // Takes every width that is not 8, 16 or 32, so a mistyped width in a table would run as a
    // 64-bit access.
    default: {
      ViUInt64 v = 0;
      status = viIn64Ex(vi, space, offset, &v);
      *value = v;
      break;
    }
  }
  return status;
}

// The counterpart of readAt. Narrow widths keep only the low bits of the value, and the 16- and
// 64-bit cases use the other call form than readAt does.
ViStatus writeAt(ViSession vi, ViUInt16 space, ViBusAddress offset, int width, ViUInt64 value) {
  switch (width) {
    case 8: return viOut8Ex(vi, space, offset, static_cast<ViUInt8>(value));
    case 16: return viOut16Ex(vi, space, offset, static_cast<ViUInt16>(value));
    case 32: return viOut32(vi, space, offset, static_cast<ViUInt32>(value));
    default: return viOut64(vi, space, offset, value);
  }
}

TEST_F(MemoryTest, AccessesGetTheStatusOfWhatDecodesThem) {
  ViSession backplane = open("VXI0::BACKPLANE");
  // The order must match the numbers in AccessCase::session, which index this array.
  const ViSession sessions[] = {kd2700, memacc, controllerSession, backplane};
  // A session on one device reports an offset past its own range as VI_ERROR_INV_OFFSET. MEMACC
  // reports that only past the end of the address space; an address inside it that nothing answers
  // is a bus error, as at kBlock55 + 64 = 0xCE00, the block of LA 56.
  const AccessCase cases[] = {
      {"the module's D16 register", 0, VI_A16_SPACE, 0x20, 16, VI_SUCCESS},
      {"no D32 on the module", 0, VI_A16_SPACE, 0x20, 32, VI_ERROR_NSUP_WIDTH},
      {"no D64 on the module", 0, VI_A16_SPACE, 0x20, 64, VI_ERROR_NSUP_WIDTH},
      {"past the 64-byte block", 0, VI_A16_SPACE, 0x40, 8, VI_ERROR_INV_OFFSET},
      {"odd 16-bit offset", 0, VI_A16_SPACE, 0x21, 16, VI_ERROR_NSUP_ALIGN_OFFSET},
      {"the module has no A24", 0, VI_A24_SPACE, 0, 16, VI_ERROR_INV_SPACE},
      {"A16 absolute: LA 55's block", 1, VI_A16_SPACE, kBlock55 + 0x20, 16, VI_SUCCESS},
      {"A16 absolute: no module at LA 56", 1, VI_A16_SPACE, kBlock55 + 64, 16, VI_ERROR_BERR},
      {"A16 absolute: below the configuration area", 1, VI_A16_SPACE, 0x100, 8, VI_ERROR_BERR},
      {"A16 absolute: past A16", 1, VI_A16_SPACE, 0x10000, 8, VI_ERROR_INV_OFFSET},
      {"A24 shared memory at D32", 1, VI_A24_SPACE, kShared + 8, 32, VI_SUCCESS},
      {"A24 shared memory at D64", 1, VI_A24_SPACE, kShared + 8, 64, VI_SUCCESS},
      {"A24 misaligned", 1, VI_A24_SPACE, kShared + 2, 32, VI_ERROR_NSUP_ALIGN_OFFSET},
      {"A24 where nothing is", 1, VI_A24_SPACE, 0x100000, 16, VI_ERROR_BERR},
      {"A32: nothing there", 1, VI_A32_SPACE, 0x1000, 32, VI_ERROR_BERR},
      {"no A64 in the chassis", 1, VI_A64_SPACE, 0, 32, VI_ERROR_INV_SPACE},
      {"the controller's memory, relative", 2, VI_A24_SPACE, 8, 32, VI_SUCCESS},
      {"past the controller's memory", 2, VI_A24_SPACE, 0x10000, 8, VI_ERROR_INV_OFFSET},
      {"the backplane has no registers", 3, VI_A16_SPACE, kBlock55, 16, VI_ERROR_NSUP_OPER},
  };
  for (const AccessCase& c : cases) {
    ViUInt64 value = 0;
    EXPECT_EQ(readAt(sessions[c.session], c.space, c.offset, c.width, &value), c.expected) << c.what << " (read)";
    EXPECT_EQ(writeAt(sessions[c.session], c.space, c.offset, c.width, 0), c.expected) << c.what << " (write)";
  }
}

TEST_F(MemoryTest, SharedMemoryKeepsBusByteOrderAndTheOneSeenFromBothSessions) {
  // The bytes go to offsets 0x10 to 0x13 as 11 22 33 44, so the single byte read at 0x10 is the
  // most significant one.
  ASSERT_EQ(viOut32(memacc, VI_A24_SPACE, kShared + 0x10, 0x11223344), VI_SUCCESS);
  ViUInt8 first = 0;
  ViUInt64 both = 0;
  EXPECT_EQ(viIn8(controllerSession, VI_A24_SPACE, 0x10, &first), VI_SUCCESS);
  EXPECT_EQ(first, 0x11);  // big-endian on the bus
  ASSERT_EQ(viOut64Ex(memacc, VI_A24_SPACE, kShared + 0x18, 0x0102030405060708ull), VI_SUCCESS);
  EXPECT_EQ(viIn64(controllerSession, VI_A24_SPACE, 0x18, &both), VI_SUCCESS);
  EXPECT_EQ(both, 0x0102030405060708ull);
  // Little-endian on one side swaps the bytes of each element.
  ASSERT_EQ(viSetAttribute(memacc, VI_ATTR_DEST_BYTE_ORDER, VI_LITTLE_ENDIAN), VI_SUCCESS);
  // Only the destination order was changed, so the write stores 34 12 while the read still takes
  // the first byte as the high one and returns 0x3412.
  ASSERT_EQ(viOut16(memacc, VI_A24_SPACE, kShared, 0x1234), VI_SUCCESS);
  ViUInt16 word = 0;
  EXPECT_EQ(viIn16(memacc, VI_A24_SPACE, kShared, &word), VI_SUCCESS);
  EXPECT_EQ(word, 0x3412);
}

TEST_F(MemoryTest, MovesTransferElementsOrNothing) {
  // Makes ports 0 to 3 outputs, so that reading them gives back what was written and not the input
  // pins.
  write(kd2700, "SOUR:DATA:ENAB 0,ON;ENAB 1,ON;ENAB 2,ON;ENAB 3,ON");
  const ViUInt16 words[] = {0x0201, 0x0403};
  // The high byte of each word goes to the lower address: 0x20 gets 0x02 (port 1), 0x21 gets 0x01
  // (port 0), 0x22 gets 0x04 (port 3) and 0x23 gets 0x03 (port 2).
  ASSERT_EQ(viMoveOut16(kd2700, VI_A16_SPACE, 0x20, 2, const_cast<ViUInt16*>(words)), VI_SUCCESS);
  EXPECT_EQ(module().state().ports[0].latch, 0x01);
  EXPECT_EQ(module().state().ports[3].latch, 0x04);
  std::array<ViUInt8, 4> bytes{};
  ASSERT_EQ(viMoveIn8(kd2700, VI_A16_SPACE, 0x20, 4, bytes.data()), VI_SUCCESS);
  // Byte reads go up in address order, which gives the bytes of each word high half first.
  EXPECT_EQ(bytes, (std::array<ViUInt8, 4>{0x02, 0x01, 0x04, 0x03}));
  // With no source increment every element comes from the same register.
  ASSERT_EQ(viSetAttribute(kd2700, VI_ATTR_SRC_INCREMENT, 0), VI_SUCCESS);
  ASSERT_EQ(viMoveIn8Ex(kd2700, VI_A16_SPACE, 0x21, 3, bytes.data()), VI_SUCCESS);
  // Three elements were asked for, so the fourth keeps the 0x03 of the earlier move.
  EXPECT_EQ(bytes, (std::array<ViUInt8, 4>{0x01, 0x01, 0x01, 0x03}));

  module().clearRegisterAccesses();
  const ViUInt16 tooMany[40] = {};
  // 40 words are 80 bytes, and from 0x20 they would end at 0x70, past the 0x40-byte block. The
  // range is checked as a whole first, so not even the elements that would fit are written.
  EXPECT_EQ(viMoveOut16Ex(kd2700, VI_A16_SPACE, 0x20, 40, const_cast<ViUInt16*>(tooMany)), VI_ERROR_INV_OFFSET);
  EXPECT_TRUE(module().registerAccesses().empty());
  EXPECT_EQ(module().state().ports[0].latch, 0x01);
  ViUInt32 wide[2] = {};
  EXPECT_EQ(viMoveIn32(kd2700, VI_A16_SPACE, 0x20, 2, wide), VI_ERROR_NSUP_WIDTH);
  // The missing buffer is reported although the module has no D64 either, so that check comes
  // before the one for width.
  EXPECT_EQ(viMoveIn64(kd2700, VI_A16_SPACE, 0x20, 1, nullptr), VI_ERROR_USER_BUF);
  // With a count of 0 nothing is transferred, so even a null buffer is accepted.
  EXPECT_EQ(viMoveIn16(kd2700, VI_A16_SPACE, 0x20, 0, nullptr), VI_SUCCESS);

  // Through MEMACC: the shared memory, 32 and 64 bits wide.
  const ViUInt32 longs[] = {0xCAFEF00D, 0x12345678};
  ASSERT_EQ(viMoveOut32Ex(memacc, VI_A24_SPACE, kShared + 0x100, 2, const_cast<ViUInt32*>(longs)), VI_SUCCESS);
  ViUInt64 quad = 0;
  ASSERT_EQ(viMoveIn64Ex(memacc, VI_A24_SPACE, kShared + 0x100, 1, &quad), VI_SUCCESS);
  // The two 32-bit elements lie next to each other, and the first forms the upper half of the
  // 64-bit value.
  EXPECT_EQ(quad, 0xCAFEF00D12345678ull);
  ViUInt32 back[2] = {};
  ASSERT_EQ(viMoveIn32(controllerSession, VI_A24_SPACE, 0x100, 2, back), VI_SUCCESS);
  EXPECT_EQ(back[1], 0x12345678u);
  ViUInt16 halves[2] = {};
  ASSERT_EQ(viMoveOut8(memacc, VI_A24_SPACE, kShared + 0x200, 2, reinterpret_cast<ViUInt8*>(halves)), VI_SUCCESS);
}

TEST_F(MemoryTest, MoveCopiesBetweenSpacesOfOneWidth) {
  ViUInt16 local[3] = {0x1111, 0x2222, 0x3333};
  // For VI_LOCAL_SPACE the offset is a pointer in this process, hence the cast. The data then goes
  // on to 0x40 and 0x80 in shared memory, so the final check covers both moves.
  ASSERT_EQ(viMove(memacc, VI_LOCAL_SPACE, reinterpret_cast<ViBusAddress>(local), VI_WIDTH_16, VI_A24_SPACE, kShared + 0x40, VI_WIDTH_16, 3), VI_SUCCESS);
  ASSERT_EQ(viMoveEx(memacc, VI_A24_SPACE, kShared + 0x40, VI_WIDTH_16, VI_A24_SPACE, kShared + 0x80, VI_WIDTH_16, 3), VI_SUCCESS);
  ViUInt16 copied[3] = {};
  ASSERT_EQ(viMoveIn16(memacc, VI_A24_SPACE, kShared + 0x80, 3, copied), VI_SUCCESS);
  EXPECT_EQ(copied[2], 0x3333);
  EXPECT_EQ(viMove(memacc, VI_A24_SPACE, kShared, VI_WIDTH_16, VI_A24_SPACE, kShared + 8, VI_WIDTH_32, 1), VI_ERROR_NSUP_VAR_WIDTH);
  // Both widths are 3, so the refusal is for the width itself and not for a mismatch as in the
  // call above.
  EXPECT_EQ(viMove(memacc, VI_A24_SPACE, kShared, 3, VI_A24_SPACE, kShared + 8, 3, 1), VI_ERROR_INV_WIDTH);
  ViJobId job = 0;
  // Nothing answers at 0x100000, and the asynchronous call returns that error itself.
  EXPECT_EQ(viMoveAsync(memacc, VI_A24_SPACE, kShared, VI_WIDTH_8, VI_A24_SPACE, 0x100000, VI_WIDTH_8, 1, &job), VI_ERROR_BERR);
}

TEST_F(MemoryTest, WindowsAreReachedWithPeekAndPoke) {
  write(kd2700, "SOUR:DATA:ENAB 0,ON;ENAB 1,ON");
  ViAddr window = nullptr;
  ViUInt16 access = 0;
  EXPECT_EQ(viGetAttribute(kd2700, VI_ATTR_WIN_ACCESS, &access), VI_SUCCESS);
  EXPECT_EQ(access, VI_NMAPPED);
  // Covers block offsets 0x20 to 0x25; window offset 0 is register 0x20.
  ASSERT_EQ(viMapAddress(kd2700, VI_A16_SPACE, 0x20, 6, VI_FALSE, nullptr, &window), VI_SUCCESS);
  EXPECT_EQ(viGetAttribute(kd2700, VI_ATTR_WIN_ACCESS, &access), VI_SUCCESS);
  EXPECT_EQ(access, VI_USE_OPERS);
  ViBusAddress base = 0;
  ViBusSize size = 0;
  EXPECT_EQ(viGetAttribute(kd2700, VI_ATTR_WIN_BASE_ADDR, &base), VI_SUCCESS);
  EXPECT_EQ(viGetAttribute(kd2700, VI_ATTR_WIN_SIZE, &size), VI_SUCCESS);
  EXPECT_EQ(base, 0x20u);
  EXPECT_EQ(size, 6u);
  // Does the sum on integers because ViAddr is a void pointer. The result is only for viPeek and
  // viPoke: VI_USE_OPERS means it must not be dereferenced. `window` is captured by reference, so
  // the lambda follows later mappings.
  auto at = [&](std::uintptr_t offset) { return reinterpret_cast<ViAddr>(reinterpret_cast<std::uintptr_t>(window) + offset); };
  viPoke8(kd2700, at(1), 0x5A);  // port 0
  // The high byte 0xA5 lands at 0x20, which is port 1, and 0x5A at 0x21, port 0.
  viPoke16(kd2700, at(0), 0xA55A);
  EXPECT_EQ(module().state().ports[1].latch, 0xA5);
  ViUInt16 word = 0;
  viPeek16(kd2700, at(0), &word);
  EXPECT_EQ(word, 0xA55A);
  ViUInt8 byte = 0;
  // The last valid offset is 5. A peek returns no status, so a failed one shows only as a value
  // with all bits set.
  viPeek8(kd2700, at(6), &byte);  // outside the window
  EXPECT_EQ(byte, 0xFF);
  ViUInt32 wide = 0;
  viPeek32(kd2700, at(0), &wide);  // the module has no D32
  EXPECT_EQ(wide, 0xFFFFFFFFu);
  // The byte order is fixed while a window is mapped.
  EXPECT_EQ(viSetAttribute(kd2700, VI_ATTR_WIN_BYTE_ORDER, VI_LITTLE_ENDIAN), VI_ERROR_NSUP_ATTR_STATE);
  // A session holds one window at a time; it must unmap the first before it maps another.
  EXPECT_EQ(viMapAddress(kd2700, VI_A16_SPACE, 0, 2, VI_FALSE, nullptr, &window), VI_ERROR_WINDOW_MAPPED);
  EXPECT_EQ(viUnmapAddress(kd2700), VI_SUCCESS);
  EXPECT_EQ(viUnmapAddress(kd2700), VI_ERROR_WINDOW_NMAPPED);

  struct Case {
    const char* what;
    ViSession session;
    ViUInt16 space;
    ViBusAddress base;
    ViBusSize size;
    ViBoolean access;
    ViStatus expected;
  };
  // From 0x30, a size of 0x20 ends at 0x50, past the 0x40-byte block, so the size is at fault; a
  // window that starts at 0x40 has a bad offset instead. The MEMACC row must stay last, because
  // the poke after the loop uses its window.
  const Case cases[] = {
      {"a window past the block", kd2700, VI_A16_SPACE, 0x30, 0x20, VI_FALSE, VI_ERROR_INV_SIZE},
      {"a window starting past the block", kd2700, VI_A16_SPACE, 0x40, 2, VI_FALSE, VI_ERROR_INV_OFFSET},
      {"an empty window", kd2700, VI_A16_SPACE, 0, 0, VI_FALSE, VI_ERROR_INV_SIZE},
      {"a dereferencable window", kd2700, VI_A16_SPACE, 0, 2, VI_TRUE, VI_ERROR_INV_ACC_MODE},
      {"no A24 on the module", kd2700, VI_A24_SPACE, 0, 2, VI_FALSE, VI_ERROR_INV_SPACE},
      {"MEMACC over shared memory", memacc, VI_A24_SPACE, kShared, 0x100, VI_FALSE, VI_SUCCESS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(viMapAddressEx(c.session, c.space, c.base, c.size, c.access, nullptr, &window), c.expected) << c.what;
  }
  // Here `at` gives an address in the MEMACC window, so offset 4 is kShared + 4 on the bus.
  viPoke32(memacc, at(4), 0x0BADF00D);
  ViUInt32 read = 0;
  ASSERT_EQ(viIn32(memacc, VI_A24_SPACE, kShared + 4, &read), VI_SUCCESS);
  EXPECT_EQ(read, 0x0BADF00Du);
}

TEST_F(MemoryTest, ControllerHandsOutItsSharedMemory) {
  ViBusAddress first = 99, second = 99, third = 99;
  ASSERT_EQ(viMemAlloc(controllerSession, 100, &first), VI_SUCCESS);
  ASSERT_EQ(viMemAllocEx(controllerSession, 8, &second), VI_SUCCESS);
  EXPECT_EQ(first, 0u);
  // The first piece ends at 100, which is rounded up to the next multiple of 8.
  EXPECT_EQ(second, 104u);  // aligned for D64
  EXPECT_EQ(viMemFree(controllerSession, first), VI_SUCCESS);
  ASSERT_EQ(viMemAlloc(controllerSession, 50, &third), VI_SUCCESS);
  // The 50 bytes fit into the gap the first piece left below 104, so freed space is used again.
  EXPECT_EQ(third, 0u);
  // The piece is the controller's memory: seen at the same place through MEMACC.
  ASSERT_EQ(viOut16(controllerSession, VI_A24_SPACE, second, 0xBEEF), VI_SUCCESS);
  ViUInt16 seen = 0;
  ASSERT_EQ(viIn16(memacc, VI_A24_SPACE, kShared + second, &seen), VI_SUCCESS);
  EXPECT_EQ(seen, 0xBEEF);

  ViBusAddress offset = 0;
  // Only the start of an allocated piece can be freed, and none starts at 7.
  EXPECT_EQ(viMemFreeEx(controllerSession, 7), VI_ERROR_INV_OFFSET);
  EXPECT_EQ(viMemAlloc(controllerSession, 0, &offset), VI_ERROR_INV_SIZE);
  // This is the size of the whole memory, which cannot be had while other pieces are still held.
  EXPECT_EQ(viMemAlloc(controllerSession, 0x10000, &offset), VI_ERROR_ALLOC);
  // The module has no memory to share, whereas MEMACC, in the next line, does not support the
  // operation at all.
  EXPECT_EQ(viMemAlloc(kd2700, 16, &offset), VI_ERROR_MEM_NSHARED);
  EXPECT_EQ(viMemAlloc(memacc, 16, &offset), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viMemAlloc(controllerSession, 16, nullptr), VI_ERROR_USER_BUF);
}

TEST_F(MemoryTest, ClosingASessionGivesBackWhatItAllocated) {
  ViBusAddress whole = 99;
  ASSERT_EQ(viMemAlloc(controllerSession, 0x10000, &whole), VI_SUCCESS);
  ViSession other = open("VXI0::0::INSTR");
  ViBusAddress offset = 0;
  EXPECT_EQ(viMemAlloc(other, 8, &offset), VI_ERROR_ALLOC);  // all of it is taken
  ASSERT_EQ(viClose(controllerSession), VI_SUCCESS);
  EXPECT_EQ(viMemAlloc(other, 8, &offset), VI_SUCCESS);
  EXPECT_EQ(offset, 0u);

  // Only the closing session's own pieces go: a piece it freed and another
  // session then got at the same offset stays.
  ViSession third = open("VXI0::0::INSTR");
  // `third` may free a piece that `other` allocated, as both are sessions on the same controller.
  ASSERT_EQ(viMemFree(third, offset), VI_SUCCESS);
  ViBusAddress again = 99;
  ASSERT_EQ(viMemAlloc(third, 8, &again), VI_SUCCESS);
  ASSERT_EQ(again, offset);
  // `other` once held this offset but no longer owns it. If closing went by offset alone, it would
  // free the piece of `third`, and the viMemFree below would fail.
  ASSERT_EQ(viClose(other), VI_SUCCESS);
  EXPECT_EQ(viMemFree(third, again), VI_SUCCESS);
}

// A move of 2^62 elements from one byte to another (both increments 0) runs
// as long as the caller asked, but in pieces, giving the lock up in between:
// other sessions go on meanwhile, and closing its session ends it.
TEST_F(MemoryTest, ALongMoveGivesWayToOtherSessions) {
  ASSERT_EQ(viOut8(memacc, VI_A24_SPACE, kShared, 0x5A), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(memacc, VI_ATTR_SRC_INCREMENT, 0), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(memacc, VI_ATTR_DEST_INCREMENT, 0), VI_SUCCESS);
  ViStatus moved = VI_SUCCESS;
  std::thread mover([&] { moved = viMoveEx(memacc, VI_A24_SPACE, kShared, VI_WIDTH_8, VI_A24_SPACE, kShared + 1, VI_WIDTH_8, ViBusSize{1} << 62); });
  // Polls through the controller until the first copied byte shows up, then reads a register of
  // another module and finally closes the session that is moving. Each step needs its turn at the
  // lock.
  auto others = std::async(std::launch::async, [&] {
    ViUInt8 copied = 0;
    while (copied != 0x5A) {  // the move has begun
      if (viIn8(controllerSession, VI_A24_SPACE, 1, &copied) != VI_SUCCESS) return VI_ERROR_SYSTEM_ERROR;
    }
    ViUInt16 id = 0;
    if (ViStatus status = viIn16(kd2700, VI_A16_SPACE, 0, &id); status != VI_SUCCESS) return status;
    // Closing from this thread is what ends the move; without it the join below would not return.
    return viClose(memacc);
  });
  if (others.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // The move holds the lock for good: nothing in this process can go on.
    std::fputs("a long viMove never let other sessions in\n", stderr);
    // Returning from the test would not help: the future's destructor waits for its task, and that
    // task is stuck. Exiting the process at once runs no destructors.
    std::_Exit(1);
  }
  EXPECT_EQ(others.get(), VI_SUCCESS);
  // `moved` is written by the mover thread, so it may be read only after the join.
  mover.join();
  EXPECT_EQ(moved, VI_ERROR_INV_OBJECT);  // its session went away mid-move
}

TEST_F(MemoryTest, BusResourcesAreFoundOpenedAndDescribed) {
  struct Case {
    const char* name;
    ViStatus open;
    const char* resourceClass;
    const char* canonical;
  };
  // Names are matched without regard to case, a missing board number means 0, and the canonical
  // backplane name drops the mainframe address. A well-formed name with nothing behind it is not
  // found, while 300 is no possible logical address and makes the name itself invalid.
  const Case cases[] = {
      {"VXI0::MEMACC", VI_SUCCESS, "MEMACC", "VXI0::MEMACC"},
      {"vxi::memacc", VI_SUCCESS, "MEMACC", "VXI0::MEMACC"},
      {"VXI0::0::BACKPLANE", VI_SUCCESS, "BACKPLANE", "VXI0::BACKPLANE"},
      {"GPIB-VXI1::BACKPLANE", VI_SUCCESS, "BACKPLANE", "GPIB-VXI1::BACKPLANE"},
      {"VXI0::1::BACKPLANE", VI_ERROR_RSRC_NFOUND, nullptr, nullptr},  // well formed; the only mainframe is at LA 0
      {"VXI0::5::BACKPLANE", VI_ERROR_RSRC_NFOUND, nullptr, nullptr},
      {"VXI0::300::BACKPLANE", VI_ERROR_INV_RSRC_NAME, nullptr, nullptr},
      {"VXI0::5::5::BACKPLANE", VI_ERROR_INV_RSRC_NAME, nullptr, nullptr},
      {"VXI3::MEMACC", VI_ERROR_RSRC_NFOUND, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    ViSession session = VI_NULL;
    ASSERT_EQ(viOpen(rm, c.name, VI_NO_LOCK, 0, &session), c.open) << c.name;
    // Rows that fail to open have null strings, which the comparisons below must not reach.
    if (c.open != VI_SUCCESS) continue;
    char text[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(viGetAttribute(session, VI_ATTR_RSRC_CLASS, text), VI_SUCCESS);
    EXPECT_STREQ(text, c.resourceClass);
    EXPECT_EQ(viGetAttribute(session, VI_ATTR_RSRC_NAME, text), VI_SUCCESS);
    EXPECT_STREQ(text, c.canonical);
    ViUInt16 type = 0, number = 99;
    char parsedClass[VI_FIND_BUFLEN] = {}, expanded[VI_FIND_BUFLEN] = {}, alias[VI_FIND_BUFLEN] = {};
    // Parsing needs no open session on the resource, yet must agree with the class and name the
    // session reported.
    EXPECT_EQ(viParseRsrcEx(rm, c.name, &type, &number, parsedClass, expanded, alias), VI_SUCCESS);
    EXPECT_STREQ(parsedClass, c.resourceClass);
    EXPECT_STREQ(expanded, c.canonical);
    EXPECT_EQ(viSetAttribute(session, VI_ATTR_RSRC_CLASS, 0), VI_ERROR_ATTR_READONLY);
    EXPECT_EQ(viSetAttribute(session, VI_ATTR_TMO_VALUE, 1234), VI_SUCCESS);
    ViUInt32 timeout = 0;
    EXPECT_EQ(viGetAttribute(session, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
    EXPECT_EQ(timeout, 1234u);
    EXPECT_EQ(write(session, "*IDN?"), VI_ERROR_NSUP_OPER) << c.name;  // no messages on the bus
  }
  ViUInt16 space = 0;
  ViBusAddress base = 0;
  // These two attributes tell a program where the controller's memory lies on the bus, which it
  // needs to reach that memory through MEMACC.
  EXPECT_EQ(viGetAttribute(controllerSession, VI_ATTR_MEM_SPACE, &space), VI_SUCCESS);
  EXPECT_EQ(viGetAttribute(controllerSession, VI_ATTR_MEM_BASE, &base), VI_SUCCESS);
  EXPECT_EQ(space, VI_A24_SPACE);
  EXPECT_EQ(base, kShared);
}

}  // namespace
}  // namespace simvisa::testing_support
