/* A first program of the KD2700 driver: opens the module named on the
 * command line (VXI0::55::INSTR without one), makes port 0 an output,
 * writes 0xA5 to it, reads it back and prints the module's identity. Every
 * status that is not VI_SUCCESS is printed as the driver's message.
 *   cc first_program.c $(pkg-config --cflags --libs morvek_32) -o first_program */
#include <stdio.h>

#include "Morvek.h"

/* Prints what the driver says about a failed call; returns 1 when it failed. */
static int failed(ViSession vi, const char *call, ViStatus status) {
  ViChar message[MORVEK_MESSAGE_BUFFER_SIZE];
  if (status >= VI_SUCCESS) return 0;
  morvek_error_message(vi, status, message);
  fprintf(stderr, "%s: 0x%08lX %s\n", call, (unsigned long)status, message);
  return 1;
}

int main(int argc, char **argv) {
  const char *resource = argc > 1 ? argv[1] : "VXI0::55::INSTR";
  ViChar identity[MORVEK_RESPONSE_BUFFER_SIZE];
  ViSession vi = VI_NULL;
  ViInt16 data = 0;
  int fault;

  /* Checks that the module is a KD2700 and resets it. */
  if (failed(VI_NULL, "morvek_init", morvek_init(resource, VI_TRUE, VI_TRUE, &vi))) return 1;
  /* Port 0 an output, clocked at once; each step only after the last one worked. */
  fault = failed(vi, "morvek_configPort", morvek_configPort(vi, 0, MORVEK_OUTPUT, MORVEK_ON, MORVEK_CLOCK_IMM, MORVEK_POLARITY_NORM));
  if (!fault) fault = failed(vi, "morvek_sourceData", morvek_sourceData(vi, 0, 0xA5));
  if (!fault) fault = failed(vi, "morvek_readInstrument", morvek_readInstrument(vi, 0, &data));
  if (!fault) fault = failed(vi, "morvek_directIO", morvek_directIO(vi, "*IDN?", identity));
  if (!fault) printf("port 0: 0x%02X\n%s\n", (unsigned)data, identity);
  fault |= failed(vi, "morvek_close", morvek_close(vi));
  return fault;
}
