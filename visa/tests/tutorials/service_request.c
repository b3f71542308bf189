/* Service requests: lock the instrument, ask it to request service when an
 * answer is ready, wait for the request, then read the status byte and the
 * answer. Builds with a C compiler against visa.h and the VISA library. */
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

int main(void) {
  ViSession rm, instr;
  ViEventType type;
  ViEvent context;
  ViUInt16 statusByte;
  ViUInt32 count;
  ViChar answer[256];
  const char* command = "*SRE 16;*IDN?\n";

  CHECK(viOpenDefaultRM(&rm));
  CHECK(viOpen(rm, "VXI0::55::INSTR", VI_NULL, VI_NULL, &instr));
  CHECK(viLock(instr, VI_EXCLUSIVE_LOCK, 2000, VI_NULL, VI_NULL));
  CHECK(viEnableEvent(instr, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL));

  /* Bit 4 of *SRE: request service when a message is available (MAV). */
  CHECK(viWrite(instr, (ViConstBuf)command, (ViUInt32)strlen(command), &count));
  CHECK(viWaitOnEvent(instr, VI_EVENT_SERVICE_REQ, 5000, &type, &context));
  CHECK(viClose(context));
  CHECK(viReadSTB(instr, &statusByte));
  if ((statusByte & 0x50) != 0x50) {
    fprintf(stderr, "status byte 0x%02X: no MAV and RQS\n", statusByte);
    return 1;
  }
  CHECK(viRead(instr, (ViPBuf)answer, sizeof answer - 1, &count));
  answer[count] = '\0';
  printf("service requested, answer: %s", answer);

  CHECK(viDisableEvent(instr, VI_EVENT_SERVICE_REQ, VI_QUEUE));
  CHECK(viUnlock(instr));
  CHECK(viClose(instr));
  CHECK(viClose(rm));
  return 0;
}
