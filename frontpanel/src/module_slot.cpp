// The front panel's one direct use of VISA: at start-up the slot of the
// module just opened is read from the session's VI_ATTR_SLOT, as no driver
// function reports it (the connection panel takes it from the scan table).
// The call goes through the driver's binding, so that it reaches the VISA
// library the driver uses (the one "morvek-visa.so" names). Nothing else of
// the front panel includes visa_binding.h.
#include "ardwin.h"
#include "visa_binding.h"

ViStatus readModuleSlot(ViSession session, ViInt16 *slot) { return morvek::visa().viGetAttribute(session, VI_ATTR_SLOT, slot); }
