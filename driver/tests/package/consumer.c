/* A program of a driver user, valid as C99 and later and as C++11 and later:
 * it reaches the VISA values and statuses through Morvek.h alone and passes
 * string literals where the driver takes input strings. Prints one driver
 * message and what morvek_init says about the module at VXI0::55. */
#include <stdio.h>

#include "Morvek.h"

static const char *statusName(ViStatus status) {
  if (status == VI_SUCCESS) return "VI_SUCCESS";
  if (status == VI_ERROR_LIBRARY_NFOUND) return "VI_ERROR_LIBRARY_NFOUND";
  if (status == VI_ERROR_TMO) return "VI_ERROR_TMO";
  if (status == VI_ERROR_INV_SESSION) return "VI_ERROR_INV_SESSION";
  if (status == VI_ERROR_RSRC_NFOUND) return "VI_ERROR_RSRC_NFOUND";
  if (status == VI_ERROR_PARAMETER2) return "VI_ERROR_PARAMETER2";
  return status < VI_SUCCESS ? "another error" : "another completion code";
}

int main(void) {
  ViChar message[MORVEK_MESSAGE_BUFFER_SIZE];
  ViChar answer[MORVEK_RESPONSE_BUFFER_SIZE];
  ViSession vi = VI_NULL;
  ViStatus status;
  morvek_error_message(VI_NULL, MORVEK_ERROR_NOT_READY, message);
  printf("message: %s\n", message);
  status = morvek_init("VXI0::55::INSTR", VI_TRUE, VI_FALSE, &vi);
  printf("init: 0x%08X %s\n", (unsigned)status, statusName(status));
  if (status < VI_SUCCESS) return 0;
  status = morvek_directIO(vi, "*IDN?", answer);
  printf("idn: %s %s\n", statusName(status), status < VI_SUCCESS ? "" : answer);
  printf("close: %s\n", statusName(morvek_close(vi)));
  return 0;
}
