/* A program of the MSVC ABI, linked through Morvek_xx.lib: its compiler asks
 * for _morvek_init@16 (32-bit framework) or morvek_init (WIN64), the import
 * library binds that to the DLL's plain export. No C runtime: the entry
 * point's return value is the exit status (0 when the simulated KD2700
 * answers its identity). */
#include "Morvek.h"

static int contains(const char *text, const char *part) {
  for (; *text != '\0'; ++text) {
    const char *a = text, *b = part;
    while (*b != '\0' && *a == *b) ++a, ++b;
    if (*b == '\0') return 1;
  }
  return 0;
}

int start(void) {
  ViSession vi = VI_NULL;
  ViChar answer[MORVEK_RESPONSE_BUFFER_SIZE];
  answer[0] = '\0';
  if (morvek_init("VXI0::55::INSTR", VI_TRUE, VI_FALSE, &vi) != VI_SUCCESS) return 1;
  const ViStatus status = morvek_directIO(vi, "*IDN?", answer);
  if (morvek_close(vi) != VI_SUCCESS) return 2;
  return status == VI_SUCCESS && contains(answer, "KD2700") ? 0 : 3;
}
