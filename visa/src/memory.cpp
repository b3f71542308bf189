// Register and memory access: viIn / viOut at 8 to 64 bits, the block moves,
// windows (viMapAddress, viPeek, viPoke) and the controller's shared memory
// (viMemAlloc), on INSTR sessions (offsets relative to the device) and
// MEMACC sessions (absolute bus addresses).

#include <bit>
#include <cstring>
#include <limits>

#include "operation.h"
#include "visa.h"

namespace simvisa {

namespace {

// Carries register and shared-memory accesses from the VISA entry points to the simulated modules.
// Each entry point enters the system through withSystem or withSessionTurn, resolves the session
// into a Target, and sends single accesses through access(), which splits into a device-relative
// path for INSTR sessions and an absolute-address path for MEMACC sessions. Both paths end in a
// module's register block or in the controller's byte array. Block moves repeat this for each
// element after checking the bus sides, and windows keep only a space, base and size in the
// session state. Values travel as a ViUInt64 in bus order and are swapped near the callers.
constexpr ViBusAddress64 kA16Size = 0x10000;
constexpr ViBusAddress64 kA24Size = 0x1000000;
// The three sizes are exclusive upper bounds. This one is 2^32, one more than 32 bits can hold, so
// the comparisons have to be made in the 64-bit address type.
constexpr ViBusAddress64 kA32Size = 0x100000000;
// Windows are handed out at this address, which no process can dereference
// (it is not canonical on x86-64, and kernel space of a 32-bit Windows
// process): they are reached through viPeek / viPoke.
constexpr std::uintptr_t kWindowAddress = sizeof(std::uintptr_t) == 8 ? static_cast<std::uintptr_t>(0xDEAD000000000000u) : 0xDEAD0000u;

// Check runs the same range, width and alignment tests as a real access but returns before a
// device or the shared memory is touched, so it has no side effects.
enum class Access { Check, Read, Write };

// What a single access needs to know about its session. After targetOf succeeds, access() relies
// on one of instr and memacc being set, and the two pointers must be looked up again once the lock
// has been given up.
struct Target {
  LiveSystem& system;
  ViSession vi;
  const InstrObject* instr = nullptr;
  const BusObject* memacc = nullptr;
  // Set where the operation holds the session's turn: a served module's
  // registers are then reached with the lock let go.
  SystemLock* guard = nullptr;
  // Null in targets built by mapAddress, which only checks addresses. A read or write of a remote
  // module needs both this and guard.
  SessionTurn* turn = nullptr;
};

// Tries the INSTR class first and then accepts a bus object only if its resource is a MEMACC one.
// Other sessions get the status chosen by classLacksOperation, and the target keeps its null
// pointers.
ViStatus targetOf(LiveSystem& system, ViSession vi, Target& target) {
  target.instr = objectAs<InstrObject>(system, vi);
  if (target.instr != nullptr) return VI_SUCCESS;
  auto* bus = objectAs<BusObject>(system, vi);
  if (bus == nullptr || bus->resource.resourceClass != BusResource::Class::Memacc) return classLacksOperation(system, vi);
  target.memacc = bus;
  return VI_SUCCESS;
}

// The index found in the chassis configuration is also used on system.modules, so the two lists
// must stay parallel. Interface kind, interface number and logical address all have to match, and
// the first match wins.
std::optional<std::size_t> moduleAt(const LiveSystem& system, kdsim::InterfaceKind kind, std::uint16_t number, std::int16_t logicalAddress) {
  for (std::size_t i = 0; i < system.chassis.modules.size(); ++i) {
    const kdsim::ModuleConfig& config = system.chassis.modules[i];
    if (config.interfaceKind == kind && config.interfaceNumber == number && config.logicalAddress == logicalAddress) {
      return i;
    }
  }
  return std::nullopt;
}

// The module at logical address 0 stands for the shared memory. Asking this way does not create
// the memory, unlike sharedMemoryOf.
bool hasSharedMemory(const LiveSystem& system, kdsim::InterfaceKind kind, std::uint16_t number) { return moduleAt(system, kind, number, 0).has_value(); }

// The memory of an interface comes into being on first use: the map entry is inserted by the
// subscript and its bytes are filled with zeros once. Later calls find the bytes present and keep
// their contents.
SharedMemory& sharedMemoryOf(LiveSystem& system, kdsim::InterfaceKind kind, std::uint16_t number) {
  SharedMemory& memory = system.sharedMemory[{kind, number}];
  if (memory.bytes.empty()) memory.bytes.assign(kSharedMemorySize, 0);
  return memory;
}

// One access of the shared memory at `offset` from its base; big-endian as the bus.
ViStatus memoryAccess(LiveSystem& system, kdsim::InterfaceKind kind, std::uint16_t number, ViBusAddress64 offset, unsigned width, Access access, ViUInt64& value) {
  // Callers must have checked the range already, since the byte pointer below is formed without a
  // test of its own. Only alignment is left to check: a 4-byte access at offset 6 fails because 6
  // % 4 is 2.
  if (offset % width != 0) return VI_ERROR_NSUP_ALIGN_OFFSET;
  if (access == Access::Check) return VI_SUCCESS;
  std::uint8_t* bytes = sharedMemoryOf(system, kind, number).bytes.data() + offset;
  if (access == Access::Write) {
    // The most significant byte goes to the lowest address. For width 2 and value 0x1234, the
    // shift is 8 for the first byte and 0 for the second, storing 0x12 and then 0x34.
    for (unsigned i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    return VI_SUCCESS;
  }
  value = 0;
  // The mirror of the write loop: bytes 0x12 and 0x34 build up 0x12 and then 0x1234. The value
  // must start at zero, as each step shifts what is already there.
  for (unsigned i = 0; i < width; ++i) value = value << 8 | bytes[i];
  return VI_SUCCESS;
}

// One access of a module's A16 configuration block at `offset` from its
// base. The modules decode D08 and D16 only.
ViStatus registerAccess(const Target& target, const std::shared_ptr<Device>& device, ViBusAddress64 offset, unsigned width, Access access, ViUInt64& value) {
  // Testing the offset alone first keeps the sum from wrapping around for offsets near the top of
  // the 64-bit range. This test comes before the width test, so a wide access beyond the block
  // reports a bad offset and not an unsupported width.
  if (offset >= kdsim::kRegisterBlockSize || offset + width > kdsim::kRegisterBlockSize) {
    return VI_ERROR_INV_OFFSET;
  }
  if (width > 2) return VI_ERROR_NSUP_WIDTH;
  if (offset % width != 0) return VI_ERROR_NSUP_ALIGN_OFFSET;
  // A successful check says only that the address and width are acceptable. The device has not
  // been asked, so the real access may still fail.
  if (access == Access::Check) return VI_SUCCESS;
  auto at = static_cast<std::uint16_t>(offset);
  const ViUInt32 timeout = target.instr != nullptr ? target.instr->timeout : target.memacc->timeout;
  // For a write this holds the data, which fits because widths above 2 were refused. For a read it
  // is the place the device fills in.
  std::uint16_t word = static_cast<std::uint16_t>(value);
  auto reach = [&] { return access == Access::Read ? device->readRegister(at, width, timeout, &word) : device->writeRegister(at, width, timeout, word); };
  ViStatus status = VI_SUCCESS;
  // A local device is called with the lock held. A remote one is called through unlocked(), so
  // that other operations can run while the answer is awaited.
  if (device->remote()) {
    // Every remote path holds the turn (a guard-less one would deadlock
    // against an exchange waiting for the lock).
    if (target.guard == nullptr || target.turn == nullptr) return VI_ERROR_SYSTEM_ERROR;
    // The chassis may be replaced meanwhile: the device is held till the end.
    std::shared_ptr<Device> held = device;
    // The lambda uses held and not device, because device is a reference into system.modules, and
    // that entry may change while the lock is let go. The shared pointer keeps the module alive
    // through the exchange and the retire call after it.
    status = unlocked(*target.guard, *target.turn, held.get(),
                      [&] { return access == Access::Read ? held->readRegister(at, width, timeout, &word) : held->writeRegister(at, width, timeout, word); });
    retire(target.system, held);
  } else {
    status = reach();
  }
  // This also runs when the read failed, so callers must look at the status before they use the
  // value.
  if (access == Access::Read) value = word;
  return status;
}

// The session's module index selects both the configuration and the device. A24 is open only to
// the module at logical address 0. For other modules it falls through to VI_ERROR_INV_SPACE, as
// A32 does for all INSTR sessions.
ViStatus instrAccess(const Target& target, LiveSystem& system, const InstrObject& instr, ViUInt16 space, ViBusAddress64 offset, unsigned width, Access access, ViUInt64& value) {
  const kdsim::ModuleConfig& config = system.chassis.modules[instr.moduleIndex];
  if (space == VI_A24_SPACE && config.logicalAddress == 0) {
    // The slot-0 controller's own memory, relative to its base.
    if (offset >= kSharedMemorySize || offset + width > kSharedMemorySize) return VI_ERROR_INV_OFFSET;
    return memoryAccess(system, config.interfaceKind, config.interfaceNumber, offset, width, access, value);
  }
  if (space != VI_A16_SPACE) return VI_ERROR_INV_SPACE;
  return registerAccess(target, system.modules[instr.moduleIndex], offset, width, access, value);
}

// Absolute addresses: A16 reaches every module's configuration block, A24
// the slot-0 controller's shared memory; nothing else answers (bus error).
ViStatus memaccAccess(const Target& target, LiveSystem& system, const BusObject& bus, ViUInt16 space, ViBusAddress64 offset, unsigned width, Access access, ViUInt64& value) {
  const auto kind = bus.resource.interfaceKind;
  const auto number = bus.resource.interfaceNumber;
  // Two failures are kept apart here: VI_ERROR_INV_OFFSET for an address outside the space itself,
  // and VI_ERROR_BERR for one inside the space where nothing answers. mapAddress depends on the
  // difference.
  switch (space) {
    case VI_A16_SPACE: {
      if (offset >= kA16Size || offset + width > kA16Size) return VI_ERROR_INV_OFFSET;
      if (offset < kA16ConfigBase) return VI_ERROR_BERR;
      // Configuration blocks lie one after another by logical address. An offset of kA16ConfigBase
      // + 5 * kRegisterBlockSize + 4 gives logical address 5 by the division and register offset 4
      // by the remainder below.
      auto la = static_cast<std::int16_t>((offset - kA16ConfigBase) / kdsim::kRegisterBlockSize);
      auto index = moduleAt(system, kind, number, la);
      if (!index) return VI_ERROR_BERR;
      return registerAccess(target, system.modules[*index], (offset - kA16ConfigBase) % kdsim::kRegisterBlockSize, width, access, value);
    }
    case VI_A24_SPACE:
      if (offset >= kA24Size || offset + width > kA24Size) return VI_ERROR_INV_OFFSET;
      // The whole access has to lie inside the shared memory's range, so one that starts below the
      // base or runs over the end is a bus error. The base is taken off afterwards, giving
      // memoryAccess an offset into its array.
      if (!hasSharedMemory(system, kind, number) || offset < kSharedMemoryBase || offset + width > kSharedMemoryBase + kSharedMemorySize) {
        return VI_ERROR_BERR;
      }
      return memoryAccess(system, kind, number, offset - kSharedMemoryBase, width, access, value);
    case VI_A32_SPACE:
      // No device answers in A32, so an address within the space still ends in a bus error. Such a
      // range can be mapped nevertheless, and peeks in it then give all ones.
      if (offset >= kA32Size || offset + width > kA32Size) return VI_ERROR_INV_OFFSET;
      return VI_ERROR_BERR;
    default: return VI_ERROR_INV_SPACE;
  }
}

// The one way to the bus for registers, block moves and windows. It needs a target that targetOf
// has filled in, as memacc is dereferenced whenever instr is null.
ViStatus access(const Target& target, ViUInt16 space, ViBusAddress64 offset, unsigned width, Access kind, ViUInt64& value) {
  if (target.instr != nullptr) return instrAccess(target, target.system, *target.instr, space, offset, width, kind, value);
  return memaccAccess(target, target.system, *target.memacc, space, offset, width, kind, value);
}

// Reverses the lowest width bytes for VI_LITTLE_ENDIAN and returns the value as it is for other
// orders. With width 2, 0x1234 gives 0x34 after the first step and 0x3412 after the second.
// Swapping twice restores the value, so the same function serves reads and writes.
ViUInt64 inByteOrder(ViUInt64 value, unsigned width, ViUInt16 order) {
  if (order != VI_LITTLE_ENDIAN) return value;
  ViUInt64 swapped = 0;
  for (unsigned i = 0; i < width; ++i) swapped = swapped << 8 | ((value >> (8 * i)) & 0xFF);
  return swapped;
}

// The target of a bus operation: the session, which must not be barred by
// another session's lock.
ViStatus busTarget(LiveSystem& system, ViSession vi, Target& target) {
  // The class is settled before the lock is looked at, so a session of the wrong class gets that
  // error even while another session holds a lock.
  if (ViStatus status = targetOf(system, vi, target); status != VI_SUCCESS) return status;
  return lockBars(system, vi);
}

// The width follows from the type of the caller's pointer. A null pointer is refused before the
// session is looked up, and the caller's variable is written only after a successful read.
template <typename T>
ViStatus in(const char* operation, ViSession vi, ViUInt16 space, ViBusAddress64 offset, T* value) {
  if (value == nullptr) return VI_ERROR_USER_BUF;
  return withSessionTurn(operation, vi, [&](LiveSystem& system, SystemLock& guard, SessionTurn* turn) -> ViStatus {
    Target target{system, vi, nullptr, nullptr, &guard, turn};
    if (ViStatus status = busTarget(system, vi, target); status != VI_SUCCESS) return status;
    ViUInt64 read = 0;
    if (ViStatus status = access(target, space, offset, sizeof(T), Access::Read, read); status != VI_SUCCESS) {
      return status;
    }
    *value = static_cast<T>(inByteOrder(read, sizeof(T), stateOf(system, vi).sourceByteOrder));
    return VI_SUCCESS;
  });
}

// The counterpart of in(): the value is put into the session's destination byte order first and
// then written, whereas in() swaps after reading and goes by the source byte order.
template <typename T>
ViStatus out(const char* operation, ViSession vi, ViUInt16 space, ViBusAddress64 offset, T value) {
  return withSessionTurn(operation, vi, [&](LiveSystem& system, SystemLock& guard, SessionTurn* turn) -> ViStatus {
    Target target{system, vi, nullptr, nullptr, &guard, turn};
    if (ViStatus status = busTarget(system, vi, target); status != VI_SUCCESS) return status;
    ViUInt64 written = inByteOrder(value, sizeof(T), stateOf(system, vi).destinationByteOrder);
    return access(target, space, offset, sizeof(T), Access::Write, written);
  });
}

// One side of a transfer: a bus space through the session, or the caller's
// memory (VI_LOCAL_SPACE, where the offset is the address).
struct Side {
  ViUInt16 space;
  ViBusAddress64 offset;
  // Zero keeps the side at one address, as for a FIFO register. Other values advance by one
  // element per step, whatever their size.
  ViInt32 increment;
  // Applied to bus sides only. The caller's memory is read and written in the machine's own order.
  ViUInt16 byteOrder;
};

// With offset 0x100 and width 4, element 3 lies at 0x10C if the increment is nonzero and at 0x100
// if it is zero.
ViBusAddress64 elementOffset(const Side& side, ViBusAddress64 index, unsigned width) { return side.offset + (side.increment != 0 ? index * width : 0); }

// Checks every element a transfer of `length` touches on a bus side.
ViStatus checkSide(const Target& target, const Side& side, ViBusAddress64 length, unsigned width) {
  // The caller's memory is outside the bus decoding, so its addresses are taken as given.
  if (side.space == VI_LOCAL_SPACE) return VI_SUCCESS;
  // Keeps the element offsets from wrapping around to low addresses that would pass. With offset 7
  // below the maximum and width 4, the quotient is 1, so a length of 2 is refused.
  if (side.increment != 0 && length > (std::numeric_limits<ViBusAddress64>::max() - side.offset) / width) {
    return VI_ERROR_INV_LENGTH;
  }
  ViUInt64 unused = 0;
  // A side that stays at one address needs one check however long the transfer is. Otherwise the
  // loop stops at the first bad element, so an oversized length ends where the space or block
  // ends.
  ViBusAddress64 elements = side.increment != 0 ? length : 1;
  for (ViBusAddress64 i = 0; i < elements; ++i) {
    ViStatus status = access(target, side.space, elementOffset(side, i, width), width, Access::Check, unused);
    if (status != VI_SUCCESS) return status;
  }
  return VI_SUCCESS;
}

// Gives the element as a number in the machine's own order, whichever side it comes from, so
// writeElement need not know where it was read. The default branches of both functions stand for
// width 8.
ViStatus readElement(const Target& target, const Side& side, ViBusAddress64 index, unsigned width, ViUInt64& value) {
  ViBusAddress64 at = elementOffset(side, index, width);
  if (side.space == VI_LOCAL_SPACE) {
    value = 0;
    switch (width) {
      case 1: value = *reinterpret_cast<const ViUInt8*>(at); break;
      case 2: value = *reinterpret_cast<const ViUInt16*>(at); break;
      case 4: value = *reinterpret_cast<const ViUInt32*>(at); break;
      default: value = *reinterpret_cast<const ViUInt64*>(at); break;
    }
    return VI_SUCCESS;
  }
  ViStatus status = access(target, side.space, at, width, Access::Read, value);
  // The swap is done even when the access failed. The value then means nothing, and transfer drops
  // it because of the status.
  value = inByteOrder(value, width, side.byteOrder);
  return status;
}

ViStatus writeElement(const Target& target, const Side& side, ViBusAddress64 index, unsigned width, ViUInt64 value) {
  ViBusAddress64 at = elementOffset(side, index, width);
  if (side.space == VI_LOCAL_SPACE) {
    switch (width) {
      case 1: *reinterpret_cast<ViUInt8*>(at) = static_cast<ViUInt8>(value); break;
      case 2: *reinterpret_cast<ViUInt16*>(at) = static_cast<ViUInt16>(value); break;
      case 4: *reinterpret_cast<ViUInt32*>(at) = static_cast<ViUInt32>(value); break;
      default: *reinterpret_cast<ViUInt64*>(at) = value; break;
    }
    return VI_SUCCESS;
  }
  ViUInt64 ordered = inByteOrder(value, width, side.byteOrder);
  return access(target, side.space, at, width, Access::Write, ordered);
}

// A transfer of `length` elements from `source` to `destination`, checked
// whole before the first element moves, so that a bad address moves nothing.
// A long transfer moves this many elements at a time, letting the
// operations of other threads in between (the lock is given up for them).
constexpr ViBusAddress64 kTransferPiece = 4096;

// Both sides go through the same session. Each element is read and written before the next, in
// ascending order, which matters if the two ranges overlap.
ViStatus transfer(LiveSystem& system, SystemLock& guard, SessionTurn* turn, ViSession vi, Side source, Side destination, unsigned width, ViBusAddress64 length) {
  Target target{system, vi, nullptr, nullptr, &guard, turn};
  if (ViStatus status = busTarget(system, vi, target); status != VI_SUCCESS) return status;
  // An empty transfer succeeds once the session itself is accepted, and its addresses are not
  // examined.
  if (length == 0) return VI_SUCCESS;
  // Both sides are checked before the loop, so a destination that is out of range is found before
  // a source register is read.
  if (ViStatus status = checkSide(target, source, length, width); status != VI_SUCCESS) return status;
  if (ViStatus status = checkSide(target, destination, length, width); status != VI_SUCCESS) return status;
  for (ViBusAddress64 i = 0; i < length; ++i) {
    // A transfer of 10000 elements can pause before elements 4096 and 8192. The test for i > 0
    // leaves out a pause before anything has moved. When the lock was given up, the object
    // pointers in target are looked up again before use.
    if (i % kTransferPiece == 0 && i > 0 && giveWay(guard)) {
      // The session may have been closed, or the chassis replaced, meanwhile.
      if (ViStatus status = targetOf(system, vi, target); status != VI_SUCCESS) return status;
    }
    ViUInt64 value = 0;
    // A device can still fail here although the checks passed. The elements moved before the
    // failure stay moved, and their number is not reported.
    if (ViStatus status = readElement(target, source, i, width, value); status != VI_SUCCESS) return status;
    if (ViStatus status = writeElement(target, destination, i, width, value); status != VI_SUCCESS) return status;
  }
  return VI_SUCCESS;
}

// A null buffer is accepted only with a length of zero. The length counts elements of T, not
// bytes.
template <typename T>
ViStatus moveIn(const char* operation, ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusAddress64 length, T* buffer) {
  if (buffer == nullptr && length > 0) return VI_ERROR_USER_BUF;
  return withSessionTurn(operation, vi, [&](LiveSystem& system, SystemLock& guard, SessionTurn* turn) -> ViStatus {
    // In the local space the offset would be taken for a pointer. Only the viMove family accepts
    // that space from its caller.
    if (space == VI_LOCAL_SPACE) return VI_ERROR_INV_SPACE;
    SessionState& state = stateOf(system, vi);
    // The increment and byte order are copied into the side, so the whole transfer uses the
    // settings found at its start even if they change while the lock is given up.
    Side source{space, offset, state.sourceIncrement, state.sourceByteOrder};
    Side destination{VI_LOCAL_SPACE, reinterpret_cast<std::uintptr_t>(buffer), 1, VI_BIG_ENDIAN};
    return transfer(system, guard, turn, vi, source, destination, sizeof(T), length);
  });
}

// Mirrors moveIn with the sides exchanged: the caller's buffer always advances, while the bus side
// follows the session's destination increment and byte order.
template <typename T>
ViStatus moveOut(const char* operation, ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusAddress64 length, const T* buffer) {
  if (buffer == nullptr && length > 0) return VI_ERROR_USER_BUF;
  return withSessionTurn(operation, vi, [&](LiveSystem& system, SystemLock& guard, SessionTurn* turn) -> ViStatus {
    if (space == VI_LOCAL_SPACE) return VI_ERROR_INV_SPACE;
    SessionState& state = stateOf(system, vi);
    Side source{VI_LOCAL_SPACE, reinterpret_cast<std::uintptr_t>(buffer), 1, VI_BIG_ENDIAN};
    Side destination{space, offset, state.destinationIncrement, state.destinationByteOrder};
    return transfer(system, guard, turn, vi, source, destination, sizeof(T), length);
  });
}

bool validWidth(ViUInt16 width) { return width == VI_WIDTH_8 || width == VI_WIDTH_16 || width == VI_WIDTH_32 || width == VI_WIDTH_64; }

// The shared body of the viMove functions. The width is passed on to transfer as a byte count, and
// the length counts elements of that width.
ViStatus move(LiveSystem& system, SystemLock& guard, SessionTurn* turn, ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace,
              ViBusAddress64 destOffset, ViUInt16 destWidth, ViBusAddress64 length) {
  // Both widths must be valid before they are compared, so an unknown width gives
  // VI_ERROR_INV_WIDTH and two valid but different ones give VI_ERROR_NSUP_VAR_WIDTH.
  if (!validWidth(srcWidth) || !validWidth(destWidth)) return VI_ERROR_INV_WIDTH;
  if (srcWidth != destWidth) return VI_ERROR_NSUP_VAR_WIDTH;
  // An unknown handle is reported here, before its session state is asked for.
  if (system.objects.find(vi) == system.objects.end()) return VI_ERROR_INV_OBJECT;
  SessionState& state = stateOf(system, vi);
  // The session's increments describe the bus sides. A local side is fixed at 1 so that it runs
  // through the caller's memory even when the bus side stays on one register.
  Side source{srcSpace, srcOffset, srcSpace == VI_LOCAL_SPACE ? 1 : state.sourceIncrement, state.sourceByteOrder};
  Side destination{destSpace, destOffset, destSpace == VI_LOCAL_SPACE ? 1 : state.destinationIncrement, state.destinationByteOrder};
  return transfer(system, guard, turn, vi, source, destination, srcWidth, length);
}

// The result pointer is cleared at the start, so a failed mapping leaves null there. No guard or
// turn is put in the target, because the addresses are only checked and no device is called.
ViStatus mapAddress(ViSession vi, ViUInt16 space, ViBusAddress64 base, ViBusAddress64 size, ViBoolean accessMode, ViPAddr address) {
  if (address == nullptr) return VI_ERROR_USER_BUF;
  *address = nullptr;
  return withSystem("viMapAddress", [&](LiveSystem& system) -> ViStatus {
    Target target{system, vi};
    if (ViStatus status = busTarget(system, vi, target); status != VI_SUCCESS) return status;
    if (accessMode != VI_FALSE) return VI_ERROR_INV_ACC_MODE;
    SessionState& state = stateOf(system, vi);
    // A session holds at most one window, which has to be unmapped before another can be mapped.
    if (state.window) return VI_ERROR_WINDOW_MAPPED;
    // Refuses an empty window and one whose end wraps past the top of the address range. This also
    // makes base + size - 1 below a valid last address.
    if (size == 0 || base + size < base) return VI_ERROR_INV_SIZE;
    // Both ends of the window must be decoded.
    ViUInt64 unused = 0;
    // Only the first and last bytes are probed, with width 1 so that alignment cannot fail. A bus
    // error is accepted, so a window may cover addresses where nothing answers. On a MEMACC
    // session, A16 base 0xFFF0 with size 0x20 has its last byte at 0x1000F, beyond 0x10000, which
    // becomes VI_ERROR_INV_SIZE because the base itself was within the space.
    for (ViBusAddress64 at : {base, base + size - 1}) {
      ViStatus status = access(target, space, at, 1, Access::Check, unused);
      if (status == VI_ERROR_INV_OFFSET && at != base) return VI_ERROR_INV_SIZE;
      if (status != VI_SUCCESS && status != VI_ERROR_BERR) return status;
    }
    // All sessions get the same window address, so it is the session handle that selects the
    // window. The address serves only to work out a distance from the window's start.
    state.window = MappedWindow{space, base, size};
    *address = reinterpret_cast<ViAddr>(kWindowAddress);
    return VI_SUCCESS;
  });
}

// viPeek / viPoke report nothing: an address outside the window, or one
// nothing decodes, reads as all ones (a bus error on VXI) and takes no write.
template <typename T>
void peekOrPoke(ViSession vi, ViAddr address, T* peeked, T poked) {
  // A non-null peeked means a read and a null one means a write. The status returned inside does
  // not reach the caller, as the function returns nothing.
  withSessionTurn(peeked != nullptr ? "viPeek" : "viPoke", vi, [&](LiveSystem& system, SystemLock& guard, SessionTurn* turn) -> ViStatus {
    // Set before the tests, so that each early return below leaves all ones behind. The cast
    // brings the result back to T, because ~ works on int for the narrow types.
    if (peeked != nullptr) *peeked = static_cast<T>(~T{0});
    Target target{system, vi, nullptr, nullptr, &guard, turn};
    // Uses targetOf and not busTarget, so the lock held by another session is not consulted for
    // peeks and pokes.
    if (targetOf(system, vi, target) != VI_SUCCESS) return VI_ERROR_INV_OBJECT;
    SessionState& state = stateOf(system, vi);
    if (!state.window) return VI_ERROR_WINDOW_NMAPPED;
    auto at = reinterpret_cast<std::uintptr_t>(address);
    // In a 16-byte window a 4-byte access may start at distance 12 but not at 13. For a window
    // smaller than T the subtraction wraps to a huge number and the second test lets the address
    // through, which is why the third test is needed.
    if (at < kWindowAddress || at - kWindowAddress > state.window->size - sizeof(T) || state.window->size < sizeof(T)) {
      return VI_ERROR_INV_OFFSET;
    }
    // Turns the distance within the window into an offset in the mapped space, relative to the
    // device or absolute according to the session's class, as for viIn and viOut.
    ViBusAddress64 offset = state.window->base + (at - kWindowAddress);
    if (peeked != nullptr) {
      ViUInt64 value = 0;
      if (ViStatus status = access(target, state.window->space, offset, sizeof(T), Access::Read, value)) {
        return status;
      }
      *peeked = static_cast<T>(inByteOrder(value, sizeof(T), state.windowByteOrder));
      return VI_SUCCESS;
    }
    ViUInt64 ordered = inByteOrder(poked, sizeof(T), state.windowByteOrder);
    return access(target, state.window->space, offset, sizeof(T), Access::Write, ordered);
  });
}

// The slot-0 controller's INSTR session allocates from its shared memory.
ViStatus memoryOwner(LiveSystem& system, ViSession vi, SharedMemory** memory) {
  auto* instr = objectAs<InstrObject>(system, vi);
  if (instr == nullptr) return classLacksOperation(system, vi);
  const kdsim::ModuleConfig& config = system.chassis.modules[instr->moduleIndex];
  if (config.logicalAddress != 0) return VI_ERROR_MEM_NSHARED;
  *memory = &sharedMemoryOf(system, config.interfaceKind, config.interfaceNumber);
  return lockBars(system, vi);
}

// Offset: ViBusAddress or ViBusAddress64 (the same on 64-bit platforms);
// every offset handed out lies below kSharedMemorySize.
template <typename Offset>
ViStatus memAlloc(ViSession vi, ViBusAddress64 size, Offset* offset) {
  if (offset == nullptr) return VI_ERROR_USER_BUF;
  return withSystem("viMemAlloc", [&](LiveSystem& system) -> ViStatus {
    SharedMemory* memory = nullptr;
    if (ViStatus status = memoryOwner(system, vi, &memory); status != VI_SUCCESS) return status;
    // Limiting the size first keeps the sums below from overflowing.
    if (size == 0 || size > kSharedMemorySize) return VI_ERROR_INV_SIZE;
    // First fit, every piece aligned for 64-bit access.
    constexpr ViBusAddress64 kAlignment = 8;
    ViBusAddress64 candidate = 0;
    // Relies on the pieces coming in ascending order of start. With a 10-byte piece at 0 and a
    // request for 16 bytes, the candidate moves to 17 / 8 * 8 = 16. If the next piece starts at
    // 32, the gap from 16 to 32 just fits and the search stops.
    for (const auto& [start, piece] : memory->allocations) {
      if (start >= candidate + size) break;
      candidate = (start + piece.size + kAlignment - 1) / kAlignment * kAlignment;
    }
    // Reached with the candidate in a gap or after the last piece, so this one test covers a
    // memory that is full or too fragmented.
    if (candidate + size > kSharedMemorySize) return VI_ERROR_ALLOC;
    // The piece is recorded twice, with its owner in the shared memory and by offset in the
    // owner's session state. memFree removes both records, and they must stay in step.
    memory->allocations.emplace(candidate, SharedMemory::Allocation{size, vi});
    stateOf(system, vi).memoryAllocations.push_back(candidate);
    *offset = static_cast<Offset>(candidate);
    return VI_SUCCESS;
  });
}

// The offset must be the exact start of a piece; one inside it is not found and gives
// VI_ERROR_INV_OFFSET. The session that frees need not be the one that allocated, as long as it
// belongs to the controller of the same interface.
ViStatus memFree(ViSession vi, ViBusAddress64 offset) {
  return withSystem("viMemFree", [&](LiveSystem& system) -> ViStatus {
    SharedMemory* memory = nullptr;
    if (ViStatus status = memoryOwner(system, vi, &memory); status != VI_SUCCESS) return status;
    auto piece = memory->allocations.find(offset);
    if (piece == memory->allocations.end()) return VI_ERROR_INV_OFFSET;
    // The list to correct is that of the recorded owner, not of the calling session. The owner is
    // read before the piece is erased, since erasing makes the iterator unusable.
    if (auto owner = system.sessionStates.find(piece->second.owner); owner != system.sessionStates.end()) {
      std::erase(owner->second.memoryAllocations, offset);
    }
    memory->allocations.erase(piece);
    return VI_SUCCESS;
  });
}

}  // namespace

}  // namespace simvisa

using namespace simvisa;

extern "C" {

// The plain and Ex forms share one template and differ in the offset type and the operation name.
// The pointer type of the last argument fixes the access width.
ViStatus _VI_FUNC viIn8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt8 val8) { return in("viIn8", vi, space, offset, val8); }
ViStatus _VI_FUNC viIn16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt16 val16) { return in("viIn16", vi, space, offset, val16); }
ViStatus _VI_FUNC viIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt32 val32) { return in("viIn32", vi, space, offset, val32); }
ViStatus _VI_FUNC viIn64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt64 val64) { return in("viIn64", vi, space, offset, val64); }
ViStatus _VI_FUNC viIn8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt8 val8) { return in("viIn8Ex", vi, space, offset, val8); }
ViStatus _VI_FUNC viIn16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt16 val16) { return in("viIn16Ex", vi, space, offset, val16); }
ViStatus _VI_FUNC viIn32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt32 val32) { return in("viIn32Ex", vi, space, offset, val32); }
ViStatus _VI_FUNC viIn64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt64 val64) { return in("viIn64Ex", vi, space, offset, val64); }

// Here the type of the value argument fixes the width, so changing a parameter type would change
// the number of bytes written.
ViStatus _VI_FUNC viOut8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt8 val8) { return out("viOut8", vi, space, offset, val8); }
ViStatus _VI_FUNC viOut16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt16 val16) { return out("viOut16", vi, space, offset, val16); }
ViStatus _VI_FUNC viOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 val32) { return out("viOut32", vi, space, offset, val32); }
ViStatus _VI_FUNC viOut64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt64 val64) { return out("viOut64", vi, space, offset, val64); }
ViStatus _VI_FUNC viOut8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt8 val8) { return out("viOut8Ex", vi, space, offset, val8); }
ViStatus _VI_FUNC viOut16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt16 val16) { return out("viOut16Ex", vi, space, offset, val16); }
ViStatus _VI_FUNC viOut32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt32 val32) { return out("viOut32Ex", vi, space, offset, val32); }
ViStatus _VI_FUNC viOut64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt64 val64) { return out("viOut64Ex", vi, space, offset, val64); }

// Each use defines the in and out moves of one width, both plain and Ex. The width is pasted into
// the function name and also turned into text for the operation name, so 16 gives viMoveIn16 and
// "viMoveIn16".
#define KD_MOVES(width, type)                                                                                                \
  ViStatus _VI_FUNC viMoveIn##width(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, type* buf) {        \
    return moveIn("viMoveIn" #width, vi, space, offset, length, buf);                                                        \
  }                                                                                                                          \
  ViStatus _VI_FUNC viMoveIn##width##Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, type* buf) {  \
    return moveIn("viMoveIn" #width "Ex", vi, space, offset, length, buf);                                                   \
  }                                                                                                                          \
  ViStatus _VI_FUNC viMoveOut##width(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, type* buf) {       \
    return moveOut("viMoveOut" #width, vi, space, offset, length, buf);                                                      \
  }                                                                                                                          \
  ViStatus _VI_FUNC viMoveOut##width##Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, type* buf) { \
    return moveOut("viMoveOut" #width "Ex", vi, space, offset, length, buf);                                                 \
  }

KD_MOVES(8, ViUInt8)
KD_MOVES(16, ViUInt16)
KD_MOVES(32, ViUInt32)
KD_MOVES(64, ViUInt64)
#undef KD_MOVES

ViStatus _VI_FUNC viMove(ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress destOffset, ViUInt16 destWidth,
                         ViBusSize srcLength) {
  return withSessionTurn("viMove", vi, [&](LiveSystem& system, SystemLock& guard, SessionTurn* turn) {
    return move(system, guard, turn, vi, srcSpace, srcOffset, srcWidth, destSpace, destOffset, destWidth, srcLength);
  });
}

// Differs from viMove only in its 64-bit offsets. A local side's offset is a pointer value, so the
// offset type has to be wide enough to hold one.
ViStatus _VI_FUNC viMoveEx(ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress64 destOffset, ViUInt16 destWidth,
                           ViBusSize srcLength) {
  return withSessionTurn("viMoveEx", vi, [&](LiveSystem& system, SystemLock& guard, SessionTurn* turn) {
    return move(system, guard, turn, vi, srcSpace, srcOffset, srcWidth, destSpace, destOffset, destWidth, srcLength);
  });
}

// The move is done before the call returns; its completion is still
// reported as VI_EVENT_IO_COMPLETION, as an asynchronous move's would be.
namespace {
ViStatus moveAsync(ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress64 destOffset, ViUInt16 destWidth,
                   ViBusSize srcLength, ViPJobId jobId) {
  // Refused before anything moves, so no transfer takes place without a way to report its job id.
  if (jobId == nullptr) return VI_ERROR_USER_BUF;
  return withSessionTurn("viMoveAsync", vi, [&](LiveSystem& system, SystemLock& guard, SessionTurn* turn) -> ViStatus {
    ViStatus status = move(system, guard, turn, vi, srcSpace, srcOffset, srcWidth, destSpace, destOffset, destWidth, srcLength);
    // A failed move is reported by the return value alone: no job id is used up and no event is
    // sent. Statuses that are not negative go on and are carried in the event.
    if (status < VI_SUCCESS) return status;
    *jobId = ++system.lastJobId;
    // The job id is stored for the caller before the event is delivered, so code that handles the
    // event can already match it. The count is the full requested length, because a move that got
    // this far moved all its elements.
    EventRecord event;
    event.type = VI_EVENT_IO_COMPLETION;
    event.attributes = {{VI_ATTR_STATUS, 4, static_cast<ViUInt32>(status)},
                        {VI_ATTR_JOB_ID, 4, *jobId},
                        {VI_ATTR_RET_COUNT, 8, srcLength},
                        {VI_ATTR_RET_COUNT_32, 4, static_cast<ViUInt32>(srcLength)}};
    event.operationName = "viMoveAsync";
    deliverEvent(system, vi, event);
    return VI_SUCCESS;
  });
}
}  // namespace

// Both asynchronous entry points widen their offsets and share moveAsync, which uses the operation
// name viMoveAsync for either of them.
ViStatus _VI_FUNC viMoveAsync(ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress destOffset, ViUInt16 destWidth,
                              ViBusSize srcLength, ViPJobId jobId) {
  return moveAsync(vi, srcSpace, srcOffset, srcWidth, destSpace, destOffset, destWidth, srcLength, jobId);
}

ViStatus _VI_FUNC viMoveAsyncEx(ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress64 destOffset, ViUInt16 destWidth,
                                ViBusSize srcLength, ViPJobId jobId) {
  return moveAsync(vi, srcSpace, srcOffset, srcWidth, destSpace, destOffset, destWidth, srcLength, jobId);
}

ViStatus _VI_FUNC viMapAddress(ViSession vi, ViUInt16 mapSpace, ViBusAddress mapOffset, ViBusSize mapSize, ViBoolean access, ViAddr suggested, ViPAddr address) {
  (void)suggested;  // only a hint, and windows are not memory here
  return mapAddress(vi, mapSpace, mapOffset, mapSize, access, address);
}

ViStatus _VI_FUNC viMapAddressEx(ViSession vi, ViUInt16 mapSpace, ViBusAddress64 mapOffset, ViBusSize mapSize, ViBoolean access, ViAddr suggested, ViPAddr address) {
  (void)suggested;
  return mapAddress(vi, mapSpace, mapOffset, mapSize, access, address);
}

// Takes no address, since a session has at most one window. The session must be of a class that
// can map, and a second call in a row gives VI_ERROR_WINDOW_NMAPPED.
ViStatus _VI_FUNC viUnmapAddress(ViSession vi) {
  return withSystem("viUnmapAddress", [&](LiveSystem& system) -> ViStatus {
    Target target{system, vi};
    if (ViStatus status = targetOf(system, vi, target); status != VI_SUCCESS) return status;
    SessionState& state = stateOf(system, vi);
    if (!state.window) return VI_ERROR_WINDOW_NMAPPED;
    // Empties the optional, after which peeks give all ones and pokes are dropped until a new
    // window is mapped.
    state.window.reset();
    return VI_SUCCESS;
  });
}

void _VI_FUNC viPeek8(ViSession vi, ViAddr address, ViPUInt8 val8) {
  // The null test is essential: peekOrPoke takes a null pointer to mean a poke, so without the
  // test a peek with a null result pointer would write 0 to the bus.
  if (val8) peekOrPoke<ViUInt8>(vi, address, val8, 0);
}
void _VI_FUNC viPeek16(ViSession vi, ViAddr address, ViPUInt16 val16) {
  if (val16) peekOrPoke<ViUInt16>(vi, address, val16, 0);
}
void _VI_FUNC viPeek32(ViSession vi, ViAddr address, ViPUInt32 val32) {
  if (val32) peekOrPoke<ViUInt32>(vi, address, val32, 0);
}
void _VI_FUNC viPeek64(ViSession vi, ViAddr address, ViPUInt64 val64) {
  if (val64) peekOrPoke<ViUInt64>(vi, address, val64, 0);
}
// The null pointer selects the write path. It carries no type, so the access width is given as an
// explicit template argument.
void _VI_FUNC viPoke8(ViSession vi, ViAddr address, ViUInt8 val8) { peekOrPoke<ViUInt8>(vi, address, nullptr, val8); }
void _VI_FUNC viPoke16(ViSession vi, ViAddr address, ViUInt16 val16) { peekOrPoke<ViUInt16>(vi, address, nullptr, val16); }
void _VI_FUNC viPoke32(ViSession vi, ViAddr address, ViUInt32 val32) { peekOrPoke<ViUInt32>(vi, address, nullptr, val32); }
void _VI_FUNC viPoke64(ViSession vi, ViAddr address, ViUInt64 val64) { peekOrPoke<ViUInt64>(vi, address, nullptr, val64); }

// The type of the result pointer selects the Offset of memAlloc. The piece must be freed by the
// same offset that is returned here.
ViStatus _VI_FUNC viMemAlloc(ViSession vi, ViBusSize size, ViPBusAddress offset) { return memAlloc(vi, size, offset); }
ViStatus _VI_FUNC viMemAllocEx(ViSession vi, ViBusSize size, ViPBusAddress64 offset) { return memAlloc(vi, size, offset); }
ViStatus _VI_FUNC viMemFree(ViSession vi, ViBusAddress offset) { return memFree(vi, offset); }
ViStatus _VI_FUNC viMemFreeEx(ViSession vi, ViBusAddress64 offset) { return memFree(vi, offset); }

}  // extern "C"
