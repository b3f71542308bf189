/* Triggers and interrupts: a handler counts the module's interrupts while
 * the program sends it word-serial triggers under a shared lock. The module
 * interrupts on its global source, which each trigger drives. */
#include <stdio.h>
#include <string.h>

#include "visa.h"

#define CHECK(call)                                                         \
  do {                                                                      \
    ViStatus status_ = (call);                                              \
    if (status_ < VI_SUCCESS) {                                             \
      ViChar text_[256];                                                    \
      viStatusDesc(VI_NULL, status_, text_);                                \
      fprintf(stderr, "%s:%d: %s: %s\n", __FILE__, __LINE__, #call, text_); \
      return 1;                                                             \
    }                                                                       \
  } while (0)

static ViStatus _VI_FUNCH onInterrupt(ViSession vi, ViEventType type, ViEvent context, ViAddr user) {
  ViUInt16 statusId = 0;
  (void)vi;
  (void)type;
  viGetAttribute(context, VI_ATTR_SIGP_STATUS_ID, &statusId);
  /* The low byte of the status/ID is the interrupter's logical address. */
  if ((statusId & 0xFF) == 55) ++*(int*)user;
  return VI_SUCCESS;
}

int main(void) {
  ViSession rm, instr, watcher;
  ViChar key[VI_FIND_BUFLEN], joined[VI_FIND_BUFLEN];
  ViUInt32 count;
  int interrupts = 0;
  int i;
  const char* setup = "STAT:INT:ENAB GLOB;PTR ON\n";

  CHECK(viOpenDefaultRM(&rm));
  CHECK(viOpen(rm, "VXI0::55::INSTR", VI_NULL, VI_NULL, &instr));
  CHECK(viOpen(rm, "VXI0::55::INSTR", VI_NULL, VI_NULL, &watcher));
  /* Both sessions share the lock: others are kept out, these two cooperate. */
  CHECK(viLock(instr, VI_SHARED_LOCK, 2000, "tutorial", key));
  CHECK(viLock(watcher, VI_SHARED_LOCK, 2000, key, joined));

  CHECK(viInstallHandler(watcher, VI_EVENT_VXI_SIGP, onInterrupt, &interrupts));
  CHECK(viEnableEvent(watcher, VI_EVENT_VXI_SIGP, VI_HNDLR, VI_NULL));
  CHECK(viWrite(instr, (ViConstBuf)setup, (ViUInt32)strlen(setup), &count));
  CHECK(viSetAttribute(instr, VI_ATTR_TRIG_ID, VI_TRIG_SW));
  for (i = 0; i < 3; ++i) CHECK(viAssertTrigger(instr, VI_TRIG_PROT_DEFAULT));

  CHECK(viDisableEvent(watcher, VI_EVENT_VXI_SIGP, VI_HNDLR));
  CHECK(viUninstallHandler(watcher, VI_EVENT_VXI_SIGP, onInterrupt, &interrupts));
  printf("interrupts: %d\n", interrupts);
  CHECK(viClose(rm));
  return interrupts == 3 ? 0 : 1;
}
