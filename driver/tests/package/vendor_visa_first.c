/* A program for a real chassis: it includes its VISA vendor's visa.h and
 * vpptype.h first, calls VISA itself, then uses the driver. Morvek.h must
 * leave the vendor's declarations in charge; valid as C99 and later and as
 * C++11 and later. */
#include <visa.h>
#include <vpptype.h>

#include "Morvek.h"

int main(void) {
  ViSession resourceManager = VI_NULL;
  ViSession vi = VI_NULL;
  ViChar description[256];
  if (viOpenDefaultRM(&resourceManager) < VI_SUCCESS) return 1;
  ViStatus status = morvek_init("VXI0::55::INSTR", VI_TRUE, VI_FALSE, &vi);
  morvek_error_message(vi, status == VI_SUCCESS ? VI_ERROR_PARAMETER2 : status, description);
  if (status == VI_SUCCESS) morvek_close(vi);
  return viClose(resourceManager) == VI_SUCCESS ? 0 : 1;
}
