// Operations of the VISA interface that have no meaning on the simulated VXI
// system: they check the session and return VI_ERROR_NSUP_OPER. Why each
// has none is in visa/README.md's table of operations.

#include "operation.h"
#include "visa.h"

using namespace simvisa;

namespace {

ViStatus notSupported(const char* operation, ViSession vi) {
  return withSystem(operation, [&](LiveSystem& system) -> ViStatus {
    if (system.objects.find(vi) == system.objects.end()) return VI_ERROR_INV_OBJECT;
    return VI_ERROR_NSUP_OPER;
  });
}

}  // namespace

extern "C" {

// GPIB bus control: a GPIB-VXI session reaches its module, never the GPIB
// bus itself, and the simulation has no GPIB interface (INTFC) resource.
ViStatus _VI_FUNC viGpibControlREN(ViSession vi, ViUInt16) { return notSupported("viGpibControlREN", vi); }
ViStatus _VI_FUNC viGpibControlATN(ViSession vi, ViUInt16) { return notSupported("viGpibControlATN", vi); }
ViStatus _VI_FUNC viGpibSendIFC(ViSession vi) { return notSupported("viGpibSendIFC", vi); }
ViStatus _VI_FUNC viGpibCommand(ViSession vi, ViConstBuf, ViUInt32, ViPUInt32 retCnt) {
  if (retCnt != nullptr) *retCnt = 0;
  return notSupported("viGpibCommand", vi);
}
ViStatus _VI_FUNC viGpibPassControl(ViSession vi, ViUInt16, ViUInt16) { return notSupported("viGpibPassControl", vi); }

// USB control transfers and PXI trigger reservation: no such buses here.
ViStatus _VI_FUNC viUsbControlOut(ViSession vi, ViInt16, ViInt16, ViUInt16, ViUInt16, ViUInt16, ViConstBuf) { return notSupported("viUsbControlOut", vi); }
ViStatus _VI_FUNC viUsbControlIn(ViSession vi, ViInt16, ViInt16, ViUInt16, ViUInt16, ViUInt16, ViPBuf, ViPUInt16 retCnt) {
  if (retCnt != nullptr) *retCnt = 0;
  return notSupported("viUsbControlIn", vi);
}
ViStatus _VI_FUNC viPxiReserveTriggers(ViSession vi, ViInt16, ViAInt16, ViAInt16, ViPInt16) { return notSupported("viPxiReserveTriggers", vi); }

// The controller drives no utility (SYSRESET, SYSFAIL) or interrupt lines of
// the simulated backplane, and it has no trigger routing hardware.
ViStatus _VI_FUNC viAssertUtilSignal(ViSession vi, ViUInt16) { return notSupported("viAssertUtilSignal", vi); }
ViStatus _VI_FUNC viAssertIntrSignal(ViSession vi, ViInt16, ViUInt32) { return notSupported("viAssertIntrSignal", vi); }
ViStatus _VI_FUNC viMapTrigger(ViSession vi, ViInt16, ViInt16, ViUInt16) { return notSupported("viMapTrigger", vi); }
ViStatus _VI_FUNC viUnmapTrigger(ViSession vi, ViInt16, ViInt16) { return notSupported("viUnmapTrigger", vi); }

// Asynchronous transfers end with a VI_EVENT_IO_COMPLETION event, which this
// library does not raise: the simulated modules answer synchronously, so
// viRead and viWrite already return at once.
ViStatus _VI_FUNC viReadAsync(ViSession vi, ViPBuf, ViUInt32, ViPJobId jobId) {
  if (jobId != nullptr) *jobId = VI_NULL;
  return notSupported("viReadAsync", vi);
}
ViStatus _VI_FUNC viWriteAsync(ViSession vi, ViConstBuf, ViUInt32, ViPJobId jobId) {
  if (jobId != nullptr) *jobId = VI_NULL;
  return notSupported("viWriteAsync", vi);
}
ViStatus _VI_FUNC viTerminate(ViObject vi, ViUInt16, ViJobId) { return notSupported("viTerminate", vi); }

}  // extern "C"
