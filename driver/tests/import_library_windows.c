/* A C program linked as MinGW programs link the driver: through its import
 * library, with the names its compiler gives the declared functions
 * (morvek_init@16 in the 32-bit framework), bound to the DLL's plain
 * exports. Opens the simulated KD2700 and asks its identity. */
#include <stdio.h>
#include <string.h>

#include "Morvek.h"

int main(void) {
  ViSession vi = VI_NULL;
  ViChar answer[MORVEK_RESPONSE_BUFFER_SIZE] = "";
  ViStatus status = morvek_init("VXI0::55::INSTR", VI_TRUE, VI_TRUE, &vi);
  if (status != VI_SUCCESS) {
    printf("FAILED: morvek_init gave 0x%08lX\n", (unsigned long)status);
    return 1;
  }
  status = morvek_directIO(vi, "*IDN?", answer);
  const ViStatus closed = morvek_close(vi);
  if (status != VI_SUCCESS || strstr(answer, "KD2700") == NULL || closed != VI_SUCCESS) {
    printf("FAILED: *IDN? gave 0x%08lX \"%s\", morvek_close 0x%08lX\n", (unsigned long)status, answer, (unsigned long)closed);
    return 1;
  }
  printf("%s", answer);
  return 0;
}
