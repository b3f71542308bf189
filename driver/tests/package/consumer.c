/* Prints one driver message and what morvek_init says about the module at
 * VXI0::55: enough to show that headers, library and VISA binding fit. */
#include <stdio.h>

#include "Morvek.h"

int main(void) {
  ViChar message[MORVEK_MESSAGE_BUFFER_SIZE];
  ViSession vi = VI_NULL;
  ViChar resource[] = "VXI0::55::INSTR";
  ViStatus status;
  morvek_error_message(VI_NULL, MORVEK_ERROR_NOT_READY, message);
  printf("message: %s\n", message);
  status = morvek_init(resource, VI_TRUE, VI_FALSE, &vi);
  printf("init: 0x%08X\n", (unsigned)status);
  if (status >= 0) morvek_close(vi);
  return 0;
}
