/*
 * A first VISA program, as a new user writes it: open the KD2700, identify
 * it, and set and read back a few settings with formatted I/O. Built against
 * the project's headers and linked with libsimvisa; exits non-zero when any
 * step fails.
 */
#include <stdio.h>
#include <string.h>

#include "visa.h"

static ViSession resourceManager = VI_NULL;

/* Prints the step and its status text when the step failed. */
static int failed(ViStatus status, const char* step) {
  char text[256];
  if (status >= VI_SUCCESS) return 0;
  viStatusDesc(resourceManager, status, text);
  fprintf(stderr, "%s: %s\n", step, text);
  return 1;
}

int main(void) {
  ViSession instr = VI_NULL;
  char identity[256] = "";
  char setting[64] = "";
  ViInt32 enable = -1, direction = -1, errorCode = -1;
  char errorText[128] = "";

  if (failed(viOpenDefaultRM(&resourceManager), "viOpenDefaultRM")) return 1;
  if (failed(viOpen(resourceManager, "VXI0::55::INSTR", VI_NULL, VI_NULL, &instr), "viOpen")) return 1;
  if (failed(viSetAttribute(instr, VI_ATTR_TMO_VALUE, 5000), "viSetAttribute")) return 1;

  if (failed(viPrintf(instr, "*RST;*CLS\n"), "viPrintf *RST")) return 1;
  if (failed(viQueryf(instr, "*IDN?\n", "%t", identity), "viQueryf *IDN?")) return 1;
  printf("identity: %s", identity);

  if (failed(viPrintf(instr, "*ESE %d\n", 36), "viPrintf *ESE")) return 1;
  if (failed(viPrintf(instr, "*ESE?\n"), "viPrintf *ESE?")) return 1;
  if (failed(viScanf(instr, "%d", &enable), "viScanf")) return 1;
  printf("event status enable: %d\n", (int)enable);

  /* Port 2 as an output: the command text built first, then sent. */
  if (failed(viSPrintf(instr, (ViPBuf)setting, "SOUR:DATA:ENAB %d,%s", 2, "ON"), "viSPrintf")) return 1;
  if (failed(viPrintf(instr, "%s\n", setting), "viPrintf setting")) return 1;
  if (failed(viQueryf(instr, "SOUR:DATA:ENAB? %d\n", "%d", 2, &direction), "viQueryf")) return 1;
  printf("port 2 output: %d\n", (int)direction);

  if (failed(viQueryf(instr, "SYST:ERR?\n", "%d,%t", &errorCode, errorText), "viQueryf SYST:ERR?")) {
    return 1;
  }
  printf("error queue: %d,%s", (int)errorCode, errorText);

  viClose(instr);
  viClose(resourceManager);
  if (strncmp(identity, "Morvek Instruments,KD2700,", 26) != 0 || enable != 36 || direction != 1 || errorCode != 0) {
    fprintf(stderr, "unexpected answers\n");
    return 1;
  }
  return 0;
}
