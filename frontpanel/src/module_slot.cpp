// The front panel's direct uses of VISA: at start-up the slot of the module
// just opened is read from the session's VI_ATTR_SLOT, as no driver function
// reports it (the connection panel takes it from the scan table); while the
// status panel polls, the port data registers are read as they are, without
// the driver's event status check, which would cost an SCPI exchange and
// take the event bits the status panel shows; and a polling pass holds the
// session's lock around its two status queries.
// The calls go through the driver's binding, so that they reach the VISA
// library the driver uses (the one "morvek-visa.so" names). Nothing else of
// the front panel includes visa_binding.h.
#include "ardwin.h"
#include "visa_binding.h"

ViStatus readModuleSlot(ViSession session, ViInt16 *slot) { return morvek::visa().viGetAttribute(session, VI_ATTR_SLOT, slot); }

ViStatus readPortDataRegisters(ViSession session, ViUInt8 bytes[kPortCount]) {
  // A16 offsets 0x20, 0x22, 0x24: ports 0 and 1, 2 and 3, 4 and 5, the odd
  // port in the high byte.
  for (int pair = 0; pair < kPortCount / 2; ++pair) {
    ViUInt16 value = 0;
    const ViStatus status = morvek::visa().viIn16(session, VI_A16_SPACE, static_cast<ViBusAddress>(0x20 + 2 * pair), &value);
    if (status < 0) return status;
    bytes[2 * pair] = static_cast<ViUInt8>(value & 0xFF);
    bytes[2 * pair + 1] = static_cast<ViUInt8>(value >> 8);
  }
  return VI_SUCCESS;
}

ViStatus lockModuleSession(ViSession session) {
  // As long as the driver waits for another holder of the lock.
  constexpr ViUInt32 kLockWaitMs = 10000;
  return morvek::visa().viLock(session, VI_EXCLUSIVE_LOCK, kLockWaitMs, VI_NULL, VI_NULL);
}

void unlockModuleSession(ViSession session) { morvek::visa().viUnlock(session); }
