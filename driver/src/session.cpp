// Sessions: open with identity check and reset, reset, close.
#include "transport.h"
#include "visa_binding.h"
#include "visa_object.h"

namespace {

constexpr ViUInt16 kTwelveBits = 0x0FFF;

ViStatus checkIdentity(ViSession vi) {
  ViUInt16 manufacturer = 0;
  MORVEK_RETURN_IF_ERROR(morvek::visa().viGetAttribute(vi, VI_ATTR_MANF_ID, &manufacturer));
  if ((manufacturer & kTwelveBits) != MORVEK_MANF_ID) return MORVEK_ERROR_INVALID_MANF_ID;
  ViUInt16 model = 0;
  MORVEK_RETURN_IF_ERROR(morvek::visa().viGetAttribute(vi, VI_ATTR_MODEL_CODE, &model));
  if ((model & kTwelveBits) != MORVEK_MODEL_CODE) return MORVEK_ERROR_INVALID_MODEL_CODE;
  return VI_SUCCESS;
}

}  // namespace

ViStatus morvek_init(ViConstRsrc resourceName, ViBoolean idQuery, ViBoolean resetDevice, ViPSession vi) {
  return morvek::guarded([&]() -> ViStatus {
    if (resourceName == nullptr || resourceName[0] == '\0') return VI_ERROR_PARAMETER1;
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(idQuery, 0, 1, VI_ERROR_PARAMETER2));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(resetDevice, 0, 1, VI_ERROR_PARAMETER3));
    if (vi == nullptr) return VI_ERROR_PARAMETER4;

    // Each session gets a resource manager of its own: closing a resource
    // manager ends every session opened through it, so this one lives exactly
    // as long as the session and morvek_close releases both. Until init has
    // succeeded both are closed on any failure (the session first).
    morvek::VisaObject resourceManager;
    MORVEK_RETURN_IF_ERROR(resourceManager.opened(morvek::visa().viOpenDefaultRM(resourceManager.out())));

    *vi = VI_NULL;
    morvek::VisaObject session;
    MORVEK_RETURN_IF_ERROR(session.opened(morvek::visa().viOpen(resourceManager.get(), resourceName, VI_NULL, 0, session.out())));

    // The transport's readiness limits bound every transfer; VISA must not
    // end one on its own.
    MORVEK_RETURN_IF_ERROR(morvek::visa().viSetAttribute(session.get(), VI_ATTR_TMO_VALUE, VI_TMO_INFINITE));
    if (idQuery == 1) MORVEK_RETURN_IF_ERROR(checkIdentity(session.get()));
    // The device clear empties the module's output queue: under the lock, so
    // that it never takes the answer of another program's exchange.
    morvek::SessionLock lock(session.get());
    MORVEK_RETURN_IF_ERROR(lock.take());
    if (resetDevice == 1) MORVEK_RETURN_IF_ERROR(morvek::command(session.get(), "*RST"));
    MORVEK_RETURN_IF_ERROR(morvek::visa().viClear(session.get()));
    MORVEK_RETURN_IF_ERROR(lock.release());

    // The session is the caller's now, and morvek_close ends its resource
    // manager with it.
    resourceManager.release();
    *vi = session.release();
    return VI_SUCCESS;
  });
}

ViStatus morvek_reset(ViSession vi) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    return morvek::command(vi, "*RST");
  });
}

ViStatus morvek_close(ViSession vi) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    // The resource manager that morvek_init opened for this session; read
    // before the session ends, released after it.
    ViSession resourceManager = VI_NULL;
    if (morvek::visa().viGetAttribute(vi, VI_ATTR_RM_SESSION, &resourceManager) < VI_SUCCESS) {
      resourceManager = VI_NULL;
    }
    if (morvek::visa().viClose(vi) < VI_SUCCESS) return VI_ERROR_CLOSING_FAILED;
    if (resourceManager != VI_NULL && resourceManager != vi) morvek::visa().viClose(resourceManager);
    return VI_SUCCESS;
  });
}
